// The real application process with one settings change right after launch, printed as
// "[Probe] changed" so a test can end the process inside the save debounce.
#include "app/AppDelegate.h"
#include "app/AppMain.h"
#include "settings/AppSettings.h"

#include <cstdio>

int main(int argc, char** argv)
{
    return runApplication(argc, argv, [](AppDelegate&) {
        AppSettings::shared().setTriggerWord(QString::fromLocal8Bit(qgetenv("ORLUNE_PROBE_TRIGGER_WORD")));
        std::fprintf(stderr, "[Probe] changed\n");
        std::fflush(stderr);
    });
}
