#include "platform/SystemPermissions.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QThreadPool>
#include <QWaitCondition>

#include <mutex>
#include <optional>

namespace {
// A sound server that answers takes well under this; one that does not answer reads as no
// microphone instead of holding up the caller.
constexpr int kSoundServerTimeoutMs = 1000;
// An answer this recent is given as it is, without asking again.
constexpr int kAnswerFreshMs = 1000;

struct KeptAnswer {
    QMutex lock;
    QWaitCondition answered;
    std::optional<bool> answer;
    QDeadlineTimer fresh;
    bool asking = false;
};

KeptAnswer& kept()
{
    static KeptAnswer k;
    return k;
}

void keep(bool answer)
{
    KeptAnswer& k = kept();
    QMutexLocker lock(&k.lock);
    k.answer = answer;
    k.fresh.setRemainingTime(kAnswerFreshMs);
    k.asking = false;
    k.answered.wakeAll();
}

// The microphone is reachable when the sound server lists an input device, asked of the server
// directly (the audio stack the recording uses is started by the first recording). Asking takes
// a few milliseconds: the first reading waits for it (the start shows it in the tray menu);
// a later one gives the latest answer at once and, once that is more than a second old, has
// it asked again on a pool thread for the next reading, so a page that reads the permissions
// (the dashboard's banner, the preferences, their polls) never waits on the sound server.
bool readMicrophone()
{
    KeptAnswer& k = kept();
    {
        QMutexLocker lock(&k.lock);
        // The first reading already under way on another thread (asked ahead of the start's
        // check): its answer, not a second exchange with the server.
        if (!k.answer && k.asking)
            k.answered.wait(&k.lock, QDeadlineTimer(2 * kSoundServerTimeoutMs));
        if (k.answer) {
            if (k.fresh.hasExpired() && !k.asking) {
                k.asking = true;
                QThreadPool::globalInstance()->start([] { keep(soundServerListsAnInput(kSoundServerTimeoutMs)); });
            }
            return *k.answer;
        }
        k.asking = true;
    }
    const bool answer = soundServerListsAnInput(kSoundServerTimeoutMs);
    keep(answer);
    return answer;
}
}  // namespace

void installAudioInputProbeOnce()
{
    static std::once_flag once;
    std::call_once(once, []() {
        if (!hasAudioInputProbe())
            setAudioInputProbe(&readMicrophone);
    });
}
