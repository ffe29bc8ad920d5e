// The real application process with one settings change right after launch, printed as
// "[Probe] changed". With ORLUNE_PROBE_RAISE set it then sends itself that signal, so the quit
// lands inside the save debounce however slow the machine is.
#include "app/AppDelegate.h"
#include "app/AppMain.h"
#include "settings/AppSettings.h"

#include <csignal>
#include <cstdio>

int main(int argc, char** argv)
{
    return runApplication(argc, argv, [](AppDelegate&) {
        AppSettings::shared().setTriggerWord(QString::fromLocal8Bit(qgetenv("ORLUNE_PROBE_TRIGGER_WORD")));
        std::fprintf(stderr, "[Probe] changed\n");
        std::fflush(stderr);
        if (const int signal = qEnvironmentVariableIntValue("ORLUNE_PROBE_RAISE"))
            std::raise(signal);
    });
}
