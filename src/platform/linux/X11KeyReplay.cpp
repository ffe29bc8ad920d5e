#include "platform/linux/X11KeyReplay.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

void X11KeyReplay::replay(void* display, int xkeycode, bool press)
{
    Display* d = static_cast<Display*>(display);
    m_expected.append({xkeycode, press});
    XTestFakeKeyEvent(d, unsigned(xkeycode), press ? True : False, CurrentTime);
    // The round trip makes sure the server has delivered the replay before any new grab.
    XSync(d, False);
}

bool X11KeyReplay::consumeEcho(int xkeycode, bool press)
{
    const int i = m_expected.indexOf(qMakePair(xkeycode, press));
    if (i < 0)
        return false;
    m_expected.removeAt(i);
    return true;
}
