#pragma once

#include "platform/CommandRunner.h"

#include <QList>

// Records commands; answers with a fixed result.
class FakeCommandRunner : public CommandRunner {
public:
    struct Call {
        QString program;
        QStringList arguments;
        int timeoutMs;
    };
    Result run(const QString& program, const QStringList& arguments, int timeoutMs) override
    {
        calls.append({program, arguments, timeoutMs});
        return result;
    }
    QList<Call> calls;
    Result result{true, false, 0, {}, {}, {}};
};
