#pragma once

#include "platform/Pasteboard.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

// Reads another client's selection on an X connection of its own, so that it may run on any
// thread. One deadline covers the whole read: an owner that lists types and never sends them
// costs that much once, and the types that came before it are kept.
class X11SelectionReader {
public:
    struct Result {
        QList<Pasteboard::Entry> entries;
        bool complete = false;  // every listed type answered or refused in time
        // Listed, wanted, and not sent in time (text types as "text/plain").
        QStringList missed;
        bool connected = false;
    };

    // `selection` is an atom name: "CLIPBOARD" or "PRIMARY". Text types come back as one
    // "text/plain" entry in UTF-8, at the place of the first text type the owner lists.
    static Result read(const QByteArray& selection, int deadlineMs);
};
