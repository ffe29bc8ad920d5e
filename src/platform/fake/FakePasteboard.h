#pragma once

#include "platform/Pasteboard.h"

// An in-memory pasteboard for tests: several items, a change count, and a hook that lets a test
// play "another application" writing to it.
class FakePasteboard : public Pasteboard {
public:
    QList<Item> items() const override { return m_items; }
    void setItems(const QList<Item>& items) override;
    qint64 changeCount() const override { return m_changeCount; }

    // Another application writes plain text.
    void simulateForeignWrite(const QString& text);
    int writeCount() const { return m_writes; }

private:
    QList<Item> m_items;
    qint64 m_changeCount = 0;
    int m_writes = 0;
};
