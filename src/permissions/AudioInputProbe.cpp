#include "platform/SystemPermissions.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <mutex>

// The microphone is reachable when the audio layer lists an input device.
void installAudioInputProbeOnce()
{
    static std::once_flag once;
    std::call_once(once, []() {
        if (!hasAudioInputProbe())
            setAudioInputProbe([]() { return !QMediaDevices::audioInputs().isEmpty(); });
    });
}
