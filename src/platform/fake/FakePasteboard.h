#pragma once

#include "platform/Pasteboard.h"

// Several items, a change count, and hooks to play another application writing or fetching.
class FakePasteboard : public Pasteboard {
public:
    QList<Item> items() const override { return m_items; }
    void setItems(const QList<Item>& items) override;
    qint64 changeCount() const override { return m_changeCount; }
    // With answerAfterMs set, plays an owner that answers that late: past the deadline, nothing.
    void readItems(int deadlineMs, QObject* context, std::function<void(QList<Item>)> done) const override;
    // Past the deadline every type is named as missed.
    void readItemsNamingMissed(int deadlineMs, QObject* context, std::function<void(ReadResult)> done) const override;
    qint64 fetchCount() const override { return seesFetches ? m_fetches : -1; }

    // With servesWindows set, plays a platform that sees who asks.
    bool setItemsFor(const QList<Item>& items, quint64 window, const QList<Item>& others) override;
    void setRecipient(quint64 window) override { recipient = window; }
    Serving serving() const override { return m_serving; }
    void endServing() override { m_serving.active = false; }

    void simulateForeignWrite(const QString& text);
    // Another program reading what the last write put there.
    void simulateFetch() { ++m_fetches; }
    // A request for the served text, by the recipient window's program or another one.
    void simulateServedFetch(bool byRecipient);
    int writeCount() const { return m_writes; }

    bool seesFetches = false;
    bool servesWindows = false;
    quint64 recipient = 0;
    QList<Item> othersItems;
    int answerAfterMs = -1;
    // The next this many reads never call back: a read whose task never gets to run.
    int readsLost = 0;

private:
    QList<Item> m_items;
    qint64 m_changeCount = 0;
    qint64 m_fetches = 0;
    int m_writes = 0;
    Serving m_serving;
};
