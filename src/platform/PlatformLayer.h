#pragma once

// The system's code talks to the desktop only through the abstract classes in this folder;
// X11, AT-SPI and other platform headers are included in linux/ alone.
namespace PlatformLayer {
// A short name of the platform the layers were built for, for diagnostics.
const char* name();
}
