#pragma once

#include <QString>

// A logging facade whose file output is switched off: call sites hand it diagnostic lines and
// nothing is written anywhere. Callers must not rely on a log file; the lines that are seen are
// each component's own console lines.
class FileLogger {
public:
    static FileLogger& shared();

    bool isEnabled() const { return m_isEnabled; }
    // Returns at once; with the output off the line is dropped.
    void log(const QString& line);

private:
    FileLogger() = default;
    const bool m_isEnabled = false;
};
