#pragma once

#include "platform/Pasteboard.h"

#include <QObject>

class QClipboard;

// The general pasteboard on QClipboard (Clipboard mode; the selection pasteboard on Selection mode). QClipboard holds one data object, so
// the pasteboard has at most one item; writing several items merges their types into one (the
// first item that carries a type wins). The change count is kept here: it counts the
// clipboard's change notifications, and every write of ours counts at least once.
class QtClipboardPasteboard : public QObject, public Pasteboard {
    Q_OBJECT
public:
    explicit QtClipboardPasteboard(QClipboard* clipboard, QObject* parent = nullptr);
    QtClipboardPasteboard(QClipboard* clipboard, int mode, QObject* parent);

    QList<Item> items() const override;
    void setItems(const QList<Item>& items) override;
    qint64 changeCount() const override { return m_changeCount; }

private:
    QClipboard* m_clipboard;
    int m_mode = 0;  // QClipboard::Mode
    qint64 m_changeCount = 0;
};
