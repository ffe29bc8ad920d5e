#include "platform/fake/FakePasteboard.h"

#include <QTimer>

void FakePasteboard::setItems(const QList<Item>& items)
{
    m_items = items;
    ++m_changeCount;
    ++m_writes;
    m_fetches = 0;
}

void FakePasteboard::readItems(int deadlineMs, QObject* context, std::function<void(QList<Item>)> done) const
{
    if (answerAfterMs < 0) {
        done(m_items);
        return;
    }
    const bool inTime = answerAfterMs <= deadlineMs;
    const QList<Item> answer = inTime ? m_items : QList<Item>{};
    QTimer::singleShot(inTime ? answerAfterMs : deadlineMs, context, [answer, done] { done(answer); });
}

void FakePasteboard::simulateForeignWrite(const QString& text)
{
    m_items = {Item{{{QStringLiteral("text/plain"), text.toUtf8()}}}};
    ++m_changeCount;
}
