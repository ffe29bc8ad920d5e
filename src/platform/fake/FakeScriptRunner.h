#pragma once

#include "platform/ScriptRunner.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include <functional>

// Answers through `answer` (default: success, empty); runs may come from worker threads.
class FakeScriptRunner : public ScriptRunner {
public:
    std::function<Result(const QString& script)> answer;

    Result run(const QString& script, int timeoutMs) override
    {
        std::function<Result(const QString&)> a;
        {
            QMutexLocker lock(&m_mutex);
            m_scripts.append(script);
            m_timeouts.append(timeoutMs);
            a = answer;
        }
        if (a)
            return a(script);
        Result r;
        r.status = Result::Status::ok;
        return r;
    }

    QStringList scripts() const
    {
        QMutexLocker lock(&m_mutex);
        return m_scripts;
    }
    QList<int> timeouts() const
    {
        QMutexLocker lock(&m_mutex);
        return m_timeouts;
    }

private:
    mutable QMutex m_mutex;
    QStringList m_scripts;
    QList<int> m_timeouts;
};
