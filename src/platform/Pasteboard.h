#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

class QObject;

// The system clipboard, or the X11 PRIMARY selection that older terminals paste on Shift+Insert.
// Types are MIME names. The change count rises on every change by any process.
class Pasteboard {
public:
    using Entry = QPair<QString, QByteArray>;
    struct Item {
        QList<Entry> entries;
        bool operator==(const Item&) const = default;
    };

    virtual ~Pasteboard() = default;

    // Unreadable types are left out.
    virtual QList<Item> items() const = 0;
    virtual void setItems(const QList<Item>& items) = 0;
    virtual qint64 changeCount() const = 0;

    // The same items without holding up the caller's thread on another program: `done` runs on
    // `context`'s thread with the types that answered within deadlineMs, never later.
    virtual void readItems(int deadlineMs, QObject* context, std::function<void(QList<Item>)> done) const
    {
        Q_UNUSED(deadlineMs);
        Q_UNUSED(context);
        done(items());
    }
    // The same, also naming the types the owner listed but did not send within deadlineMs.
    struct ReadResult {
        QList<Item> items;
        QStringList missed;
    };
    virtual void readItemsNamingMissed(int deadlineMs, QObject* context, std::function<void(ReadResult)> done) const
    {
        readItems(deadlineMs, context, [done = std::move(done)](QList<Item> items) { done({std::move(items), {}}); });
    }
    // How many times other programs fetched the text of the last setItems(); -1 where the
    // platform cannot tell.
    virtual qint64 fetchCount() const { return -1; }

    // Serving one window's program: `items` go only to the program that owns `window` (0: every
    // program), every other program gets `others` (a refusal when empty). False where the
    // platform cannot tell who asks; nothing is written then.
    virtual bool setItemsFor(const QList<Item>& items, quint64 window, const QList<Item>& others)
    {
        Q_UNUSED(items);
        Q_UNUSED(window);
        Q_UNUSED(others);
        return false;
    }
    // The window meant from now on (0: every program).
    virtual void setRecipient(quint64 window) { Q_UNUSED(window); }
    // A request for data: the recipient's when answered, another program's also when refused.
    struct Fetch {
        qint64 atMs = 0;  // ms since the epoch, when it was answered
        bool byRecipient = false;
        bool text = false;  // a text type, not another type of the items
    };
    struct Serving {
        bool active = false;  // since setItemsFor(), until endServing() or another write
        QList<Fetch> fetches;
        qint64 lostAtMs = -1;  // when another program took the clipboard
    };
    virtual Serving serving() const { return {}; }
    // What was served stays for every program, unless another program took the clipboard.
    virtual void endServing() {}
};
