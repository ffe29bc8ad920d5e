#pragma once

#include "platform/Pasteboard.h"

#include <QList>
#include <QThread>

// Owns a selection (CLIPBOARD or PRIMARY) on an X connection and window of its own and answers every
// request itself, because only the owner learns who asks (the requestor window of each
// SelectionRequest). The text goes to one program, the one that owns the recipient window (the
// same X client, the same process, or a window embedded in it); every other program gets the
// other entries, or a refusal when there are none. Large answers go by INCR. Requests are
// answered on a thread of its own: a requestor gives up on an owner that is slow (Chromium
// after 1 s), and the GUI thread of a loaded machine can be. Called from one thread.
class X11SelectionServer {
public:
    // Above this an answer goes in INCR chunks of this size.
    static constexpr int kChunkBytes = 256 * 1024;
    // A requestor that stops taking INCR chunks is dropped after this.
    static constexpr int kIncrIdleTimeoutMs = 5000;

    // `selection` names the X selection: "CLIPBOARD" or "PRIMARY".
    explicit X11SelectionServer(const char* selection = "CLIPBOARD");
    ~X11SelectionServer();
    X11SelectionServer(const X11SelectionServer&) = delete;
    X11SelectionServer& operator=(const X11SelectionServer&) = delete;

    // False without an X display (nothing is owned then).
    bool own(const QList<Pasteboard::Entry>& entries, quint64 recipientWindow,
             const QList<Pasteboard::Entry>& othersEntries);
    // 0: every program gets the entries.
    void setRecipient(quint64 window);
    // Gives the selection up to whoever takes it next; the SelectionClear that follows is ours.
    void release();
    // Leaves the selection with no owner, where it is still ours: nobody gets the entries.
    void disown();
    bool owns() const;
    quint32 window() const;
    QList<Pasteboard::Entry> entries() const;
    // Text fetches (and others' data fetches) since own(), in order.
    QList<Pasteboard::Fetch> fetches() const;
    // When another program took the selection from us; -1 while not.
    qint64 lostAtMs() const;

    class Worker;

private:
    QThread m_thread;
    Worker* m_worker = nullptr;
};
