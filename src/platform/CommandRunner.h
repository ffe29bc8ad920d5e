#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Fixed argument list, no shell; killed if it overruns the time-out.
class CommandRunner {
public:
    struct Result {
        bool started = false;  // see errorString
        bool timedOut = false;
        int exitCode = -1;
        QByteArray standardOutput;
        QByteArray standardError;
        QString errorString;
    };

    static constexpr int kDefaultTimeoutMs = 5000;

    virtual ~CommandRunner() = default;
    virtual Result run(const QString& program, const QStringList& arguments, int timeoutMs = kDefaultTimeoutMs) = 0;
};
