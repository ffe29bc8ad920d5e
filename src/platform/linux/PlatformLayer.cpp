#include "platform/PlatformLayer.h"

namespace PlatformLayer {
const char* name() { return "linux-x11"; }
}
