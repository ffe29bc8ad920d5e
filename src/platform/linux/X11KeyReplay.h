#pragma once

#include <QList>

// Replays a grabbed key that is let pass through XTest, once the caller dropped the grab; its raw
// echo is skipped.
//
// The server drops a press of a modifier the XTest keyboard holds and a release of a key it does
// not, so a post may have no echo. Any echo is queued within the post's round trip; later events
// are the user's.
class X11KeyReplay {
public:
    // `display` is a Display*. Waits for delivery so no later grab catches the key.
    void replay(void* display, int xkeycode, bool press);
    // Before each event taken from the connection is looked at.
    void eventTaken();
    // True once, for the echo of our replay.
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
