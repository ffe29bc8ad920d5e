#include "platform/linux/X11KeyReplay.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

void X11KeyReplay::replay(void* display, int xkeycode, bool press)
{
    Display* d = static_cast<Display*>(display);
    XTestFakeKeyEvent(d, unsigned(xkeycode), press ? True : False, CurrentTime);
    // After this round trip any echo is among the events queued.
    XSync(d, False);
    m_expected.append({xkeycode, press, m_taken + quint64(XEventsQueued(d, QueuedAlready))});
}

void X11KeyReplay::eventTaken()
{
    ++m_taken;
    m_expected.removeIf([this](const Expected& e) { return e.lastEvent < m_taken; });
}

bool X11KeyReplay::consumeEcho(int xkeycode, bool press)
{
    for (qsizetype i = 0; i < m_expected.size(); ++i) {
        if (m_expected.at(i).xkeycode == xkeycode && m_expected.at(i).press == press) {
            m_expected.removeAt(i);
            return true;
        }
    }
    return false;
}
