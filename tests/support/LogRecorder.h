#pragma once

#include <QRegularExpression>
#include <QStringList>
#include <QThreadPool>
#include <QtGlobal>

#include <mutex>

// Every line the process logs while one lives, in order, from any thread; each line still
// reaches the handler installed before it. One at a time. The destructor first waits for the
// global thread pool's tasks, which may still log, so that none runs into the next test.
class LogRecorder {
public:
    LogRecorder()
    {
        const std::lock_guard<std::mutex> hold(lock());
        Q_ASSERT(!s_active);
        s_active = this;
        m_previous = qInstallMessageHandler(&LogRecorder::handle);
    }
    ~LogRecorder()
    {
        QThreadPool::globalInstance()->waitForDone();
        const std::lock_guard<std::mutex> hold(lock());
        qInstallMessageHandler(m_previous);
        s_active = nullptr;
    }
    LogRecorder(const LogRecorder&) = delete;
    LogRecorder& operator=(const LogRecorder&) = delete;

    // A copy: other threads may go on logging while the caller reads it.
    QStringList lines() const
    {
        const std::lock_guard<std::mutex> hold(lock());
        return m_lines;
    }
    qsizetype size() const
    {
        const std::lock_guard<std::mutex> hold(lock());
        return m_lines.size();
    }
    void clear()
    {
        const std::lock_guard<std::mutex> hold(lock());
        m_lines.clear();
    }
    bool contains(const QString& line) const { return lines().contains(line); }
    QStringList filter(const QString& part) const { return lines().filter(part); }
    QStringList filter(const QRegularExpression& pattern) const { return lines().filter(pattern); }

private:
    static std::mutex& lock()
    {
        static std::mutex m;
        return m;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        QtMessageHandler previous = nullptr;
        {
            const std::lock_guard<std::mutex> hold(lock());
            if (!s_active)
                return;
            s_active->m_lines.append(message);
            previous = s_active->m_previous;
        }
        // Outside the lock: the handler before may itself log.
        if (previous)
            previous(type, context, message);
    }

    static inline LogRecorder* s_active = nullptr;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};
