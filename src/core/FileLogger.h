#pragma once

#include <QString>

// File output is off: callers must not rely on a log file.
class FileLogger {
public:
    static FileLogger& shared();

    bool isEnabled() const { return m_isEnabled; }
    void log(const QString& line);

private:
    FileLogger() = default;
    const bool m_isEnabled = false;
};
