#pragma once

#include "platform/Pasteboard.h"

#include <QObject>

class QClipboard;

// QClipboard holds one data object, so there is one item at most: written items merge their types,
// the first wins. The change count counts notifications, at least once per write of ours.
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
