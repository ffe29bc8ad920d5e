#pragma once

#include <QList>

// Hands a key event that arrived under one of our grabs, but that the hotkey logic lets pass,
// on to the focused window: the grab is dropped by the caller, the key is posted again through
// XTest, and the raw event the post produces is recognised and skipped when it comes back.
//
// A post does not always produce an event: the server drops the press of a modifier that the
// synthetic keyboard already holds and the release of a key it does not hold. What comes back
// of a post is in the connection's queue once the post's round trip is over, so an echo is
// waited for only until the events queued by then have been read; a later event of the same
// key is the user's own.
class X11KeyReplay {
public:
    // Posts the key on the display (a Display*) and waits for the server to have delivered it,
    // so that no grab taken afterwards catches it.
    void replay(void* display, int xkeycode, bool press);
    // Called for every event taken from the connection, before it is looked at.
    void eventTaken();
    // True (once) for the raw event of a replay of ours.
    bool consumeEcho(int xkeycode, bool press);

private:
    struct Expected {
        int xkeycode;
        bool press;
        quint64 lastEvent;  // the echo, if any, is at most this event
    };
    QList<Expected> m_expected;
    quint64 m_taken = 0;
};
