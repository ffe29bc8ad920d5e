#include "StartupServices.h"

// The one place where the subsystems are wired into the start-up. Every hook left empty here
// runs its stand-in (see StartupServices::fillMissing).
StartupServices appStartupServices()
{
    StartupServices s;
    StartupServices::fillMissing(s);
    return s;
}
