#include "platform/SystemPermissions.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QThreadPool>
#include <QWaitCondition>

#include <mutex>
#include <optional>

namespace {
// An unresponsive server reads as no microphone instead of holding up the caller.
constexpr int kSoundServerTimeoutMs = 1000;
// Younger answers are reused without asking again.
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

// Asks the sound server: the recording's audio stack starts only with the first recording. Only
// the first reading waits; later ones reuse the latest answer and refresh it on a pool thread.
bool readMicrophone()
{
    KeptAnswer& k = kept();
    {
        QMutexLocker lock(&k.lock);
        // Already under way: use its answer.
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
