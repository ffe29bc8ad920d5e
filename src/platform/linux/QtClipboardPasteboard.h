#pragma once

#include "platform/Pasteboard.h"

#include <QObject>
#include <QThreadPool>

#include <memory>

class QClipboard;
class X11SelectionServer;

// QClipboard holds one data object, so there is one item at most: written items merge their types,
// the first wins. The change count counts notifications, at least once per write of ours, and a
// change of owner the notification has not reported yet.
class QtClipboardPasteboard : public QObject, public Pasteboard {
    Q_OBJECT
public:
    // Time for the whole read of another program's contents.
    static constexpr int kForeignReadDeadlineMs = 500;

    explicit QtClipboardPasteboard(QClipboard* clipboard, QObject* parent = nullptr);
    ~QtClipboardPasteboard() override;
    QtClipboardPasteboard(QClipboard* clipboard, int mode, QObject* parent);

    QList<Item> items() const override;
    void setItems(const QList<Item>& items) override;
    qint64 changeCount() const override;
    void readItems(int deadlineMs, QObject* context, std::function<void(QList<Item>)> done) const override;
    void readItemsNamingMissed(int deadlineMs, QObject* context, std::function<void(ReadResult)> done) const override;
    qint64 fetchCount() const override;
    // On X11 only: served by an owner of our own, which sees who asks.
    bool setItemsFor(const QList<Item>& items, quint64 window, const QList<Item>& others) override;
    void setRecipient(quint64 window) override;
    Serving serving() const override;
    void endServing() override;

private:
    bool servingOwn() const;
    void stopServing();

    bool ownsContents() const;
    QList<Item> ownItems() const;
    // The X window that owns the selection now; 0 off X11.
    quint32 serverOwner() const;

    QClipboard* m_clipboard;
    int m_mode = 0;  // QClipboard::Mode
    mutable qint64 m_changeCount = 0;
    // Owner right after our last write, until a change is counted.
    mutable quint32 m_ownerAfterWrite = 0;
    // Qt's owner window, once a write of ours has shown it.
    quint32 m_ownWindow = 0;
    // Shared with the data object of the last write, which Qt may drop first.
    std::shared_ptr<qint64> m_fetches = std::make_shared<qint64>(0);
    std::shared_ptr<bool> m_readingOwn = std::make_shared<bool>(false);
    std::unique_ptr<X11SelectionServer> m_server;
    // The reads of another owner's contents, which an insertion waits for. Not the global pool:
    // work queued there (focus reads) must never stand between a reader and its deadline.
    mutable QThreadPool m_readers;
    bool m_serving = false;
};
