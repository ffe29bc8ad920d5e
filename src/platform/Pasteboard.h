#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// Types are MIME names. The change count rises on every change by any process, so a caller can
// tell whether anybody wrote since it last looked.
class Pasteboard {
public:
    using Entry = QPair<QString, QByteArray>;
    struct Item {
        QList<Entry> entries;
        bool operator==(const Item&) const = default;
    };

    static Pasteboard& general();
    static void setGeneralOverride(Pasteboard* instance);
    // X11 PRIMARY, which older terminals paste on Shift+Insert; empty elsewhere.
    static Pasteboard& selection();
    static void setSelectionOverride(Pasteboard* instance);

    virtual ~Pasteboard() = default;

    // Types whose data cannot be read are left out.
    virtual QList<Item> items() const = 0;
    virtual void setItems(const QList<Item>& items) = 0;
    virtual qint64 changeCount() const = 0;
};
