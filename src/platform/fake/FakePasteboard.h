#pragma once

#include "platform/Pasteboard.h"

// Several items, a change count, and a hook to play another application writing.
class FakePasteboard : public Pasteboard {
public:
    QList<Item> items() const override { return m_items; }
    void setItems(const QList<Item>& items) override;
    qint64 changeCount() const override { return m_changeCount; }

    void simulateForeignWrite(const QString& text);
    int writeCount() const { return m_writes; }

private:
    QList<Item> m_items;
    qint64 m_changeCount = 0;
    int m_writes = 0;
};
