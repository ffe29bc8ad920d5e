#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// The system clipboard in the role of the platform's general pasteboard.
//
// A pasteboard holds a list of items, each a list of (type, data) pairs; types are MIME type
// names. The change count goes up by at least one on every change of the contents, by this
// process or another one, so a caller can tell whether anybody wrote since it last looked.
class Pasteboard {
public:
    using Entry = QPair<QString, QByteArray>;
    struct Item {
        QList<Entry> entries;
        bool operator==(const Item&) const = default;
    };

    // The platform's clipboard (Linux: QClipboard, Clipboard mode); tests may override.
    static Pasteboard& general();
    static void setGeneralOverride(Pasteboard* instance);
    // The selection that older X terminals paste on Shift+Insert (X11: PRIMARY). Where the
    // platform has none, it stays empty.
    static Pasteboard& selection();
    static void setSelectionOverride(Pasteboard* instance);

    virtual ~Pasteboard() = default;

    // The items now on the pasteboard, each with its types in the order the pasteboard lists
    // them; types whose data cannot be read are left out. Empty when the pasteboard is empty.
    virtual QList<Item> items() const = 0;
    // Replaces the whole contents with these items (clears first); an empty list clears.
    virtual void setItems(const QList<Item>& items) = 0;
    virtual qint64 changeCount() const = 0;
};
