#pragma once

#include <QList>
#include <QPair>

// Hands a key event that arrived under one of our grabs, but that the hotkey logic lets pass,
// on to the focused window: the grab is dropped by the caller, the key is posted again through
// XTest, and the raw event the post produces is recognised and skipped when it comes back.
class X11KeyReplay {
public:
    // Posts the key on the display (a Display*) and waits for the server to have delivered it,
    // so that no grab taken afterwards catches it.
    void replay(void* display, int xkeycode, bool press);
    // True (once) for the raw event of a replay of ours.
    bool consumeEcho(int xkeycode, bool press);

private:
    QList<QPair<int, bool>> m_expected;
};
