#pragma once

#include "platform/FocusedElementReader.h"

#include <QMutex>

// Thread-safe, as the real reader is called off the GUI thread.
class FakeFocusedElementReader : public FocusedElementReader {
public:
    bool isTrusted() const override
    {
        QMutexLocker l(&m_mutex);
        return m_trusted;
    }
    FocusedElementQuery focusedElement() const override
    {
        QMutexLocker l(&m_mutex);
        ++m_calls;
        return m_answer;
    }
    void setTrusted(bool t)
    {
        QMutexLocker l(&m_mutex);
        m_trusted = t;
    }
    void setAnswer(const FocusedElementQuery& q)
    {
        QMutexLocker l(&m_mutex);
        m_answer = q;
    }
    void setElement(const FocusedElement& e) { setAnswer({0, e}); }
    int calls() const
    {
        QMutexLocker l(&m_mutex);
        return m_calls;
    }

private:
    mutable QMutex m_mutex;
    bool m_trusted = true;
    FocusedElementQuery m_answer{FocusedElementReader::errorNoValue, std::nullopt};
    mutable int m_calls = 0;
};
