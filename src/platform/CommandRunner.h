#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Runs a tool as one child process with a fixed argument list (no shell), waits for it with a
// time-out, and collects its output completely. A tool that does not exit in time is killed.
class CommandRunner {
public:
    static CommandRunner& shared();
    static void setSharedOverride(CommandRunner* instance);

    struct Result {
        bool started = false;  // false: the tool could not be started (see errorString)
        bool timedOut = false;  // killed after the time-out
        int exitCode = -1;
        QByteArray standardOutput;
        QByteArray standardError;
        QString errorString;
    };

    static constexpr int kDefaultTimeoutMs = 5000;

    virtual ~CommandRunner() = default;
    virtual Result run(const QString& program, const QStringList& arguments, int timeoutMs = kDefaultTimeoutMs) = 0;
};
