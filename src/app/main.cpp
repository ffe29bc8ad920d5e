#include "AppMain.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    const int rc = runApplication(argc, argv);
    // Everything is saved and the application object is gone, the clipboard handed to the
    // desktop's manager with it. What is left is the libraries' static teardown, where the sound
    // library's main loop can abort in its cleanup ("io_events_please_scan == 0"), turning a clean
    // quit into a crash; nothing of ours runs there.
    std::fflush(nullptr);
    std::_Exit(rc);
}
