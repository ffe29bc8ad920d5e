#include "platform/SystemPermissions.h"

#include <mutex>

namespace {
// A sound server that answers takes well under this; one that does not answer reads as no
// microphone instead of holding up the start.
constexpr int kSoundServerTimeoutMs = 1000;
}  // namespace

// The microphone is reachable when the sound server lists an input device. Asked of the server
// directly: the audio stack the recording uses is only started by the first recording.
void installAudioInputProbeOnce()
{
    static std::once_flag once;
    std::call_once(once, []() {
        if (!hasAudioInputProbe())
            setAudioInputProbe([]() { return soundServerListsAnInput(kSoundServerTimeoutMs); });
    });
}
