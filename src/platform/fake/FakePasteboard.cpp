#include "platform/fake/FakePasteboard.h"

#include <QDateTime>
#include <QTimer>

void FakePasteboard::setItems(const QList<Item>& items)
{
    m_serving.active = false;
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

bool FakePasteboard::setItemsFor(const QList<Item>& items, quint64 window, const QList<Item>& others)
{
    if (!servesWindows)
        return false;
    setItems(items);
    m_serving = Serving{true, {}, -1};
    recipient = window;
    othersItems = others;
    return true;
}

void FakePasteboard::simulateServedFetch(bool byRecipient)
{
    if (m_serving.active)
        m_serving.fetches.append(Fetch{QDateTime::currentMSecsSinceEpoch(), byRecipient, true});
}

void FakePasteboard::readItemsNamingMissed(int deadlineMs, QObject* context, std::function<void(ReadResult)> done) const
{
    if (readsLost > 0) {
        --const_cast<FakePasteboard*>(this)->readsLost;
        return;
    }
    if (answerAfterMs < 0 || answerAfterMs <= deadlineMs) {
        readItems(deadlineMs, context, [done = std::move(done)](QList<Item> items) { done({std::move(items), {}}); });
        return;
    }
    QStringList missed;
    for (const Item& item : m_items)
        for (const Entry& entry : item.entries)
            missed.append(entry.first);
    QTimer::singleShot(deadlineMs, context, [missed, done] { done({{}, missed}); });
}

void FakePasteboard::simulateForeignWrite(const QString& text)
{
    if (m_serving.active) {
        m_serving.active = false;
        m_serving.lostAtMs = QDateTime::currentMSecsSinceEpoch();
    }
    m_items = {Item{{{QStringLiteral("text/plain"), text.toUtf8()}}}};
    ++m_changeCount;
}
