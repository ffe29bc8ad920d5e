// In-process cost of the dictation pipeline's own steps, the specified delays left out:
//   1. final recognised text -> dictated text written to the clipboard (coordinator, punctuation
//      mode, record and report calls, insertion queue, clipboard backup and write);
//   2. the paste moment (1.0 s after the write) -> the paste chord handed to the key synthesizer.
// Runs on the real QClipboard layer; keys and services are recorded, not sent.
//   bench_pipeline [iterations=200]    (without a display it draws offscreen; inside
//                                       scripts/with-desktop it uses the X clipboard)
#include "core/SharedInstance.h"
#include "overlay/OverlayStateManager.h"
#include "overlay/OverlayWindowManager.h"
#include "platform/CompositorMonitor.h"
#include "platform/fake/FakeFrontmostApplication.h"
#include "platform/linux/LinuxPlatform.h"
#include "platform/linux/QtClipboardPasteboard.h"
#include "settings/AppSettings.h"
#include "core/UserDefaults.h"
#include "voiceinput/ClipboardService.h"
#include "voiceinput/TextInsertionService.h"
#include "voiceinput/VoiceInputCoordinator.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {
class TimedKeys : public KeySynthesizer {
public:
    bool postKeyChord(quint16, quint64) override
    {
        chordAtNs = clock.nsecsElapsed();
        return true;
    }
    quint64 heldModifiers() const override { return 0; }
    QElapsedTimer clock;
    qint64 chordAtNs = 0;
};

class Speech : public SpeechServiceProtocol {
public:
    void startRecording() override {}
    void stopRecording() override {}
    void cancelRecording() override {}
    QString transcript() const override { return {}; }
    bool isRecording() const override { return false; }
    void final(const QString& t) { Q_EMIT finalResult(t); }
};

// Signed in, a field that takes the text directly, and every record saved.
class Services final : public VoiceInputAccount,
                       public VoiceInputHotkeys,
                       public VoiceInputFocus,
                       public VoiceInputSkills,
                       public VoiceInputCards,
                       public VoiceInputPolish,
                       public VoiceInputHistory,
                       public VoiceInputPersona {
public:
    explicit Services(const FrontmostApplication& front) : m_front(front) {}
    VoiceInputServices services() { return {*this, *this, *this, *this, *this, *this, *this, *this}; }

    bool isLoggedIn() const override { return true; }
    void subscribeAuth(VoiceInputCoordinator&) override {}
    bool usesCloudRecognizer() const override { return false; }
    void fetchRecognizerCredentials() override {}
    void refreshQuota() override {}
    void installHotkeyHandlers(VoiceInputCoordinator&) override {}
    std::optional<SkillModel> currentHotkeySkill() const override { return std::nullopt; }
    quint64 currentHotkeyPress() const override { return 0; }
    bool isComboHotkeyMode() const override { return false; }
    std::function<ContextBehavior()> contextReader() const override
    {
        return [] { return ContextBehavior::directOutput(); };
    }
    std::optional<RunningApplication> frontmostApplication() const override { return m_front.current(); }
    void attachToolRegistry(VoiceInputCoordinator&) override {}
    void executeSkill(const SkillModel&, const QString&, const std::optional<ContextBehavior>&,
                      const SkillOutcomeHandlers&) override
    {}
    QString localizedSkillName(const SkillModel& skill) const override { return skill.name; }
    void showFloatingCard(const SkillModel&, const QString&, const QString&, const QString&) override {}
    void showKeptText(const QString&, const QString&, const QString&) override {}
    void showNotice(const QString&, const QString&) override {}
    PolishStyle resolvePolishStyle(const std::optional<QString>&) const override { return {}; }
    void sendPolish(const PolishRequest&, std::function<void(const PolishReply&)>) override {}
    bool saveUsageRecord(const UsageRecord&) override { return true; }
    bool removeUsageRecord(const QUuid&) override { return true; }
    void reportUsage(int) override {}
    void syncMemo(const QString&, const QDateTime&) override {}
    QString deviceId() const override { return {}; }
    void creditPersona(const QString&, int, std::function<void(const ExperienceOutcome&)> done) override { done({}); }

private:
    const FrontmostApplication& m_front;
};

void report(const char* what, QList<double> ms)
{
    std::sort(ms.begin(), ms.end());
    const double median = ms.at(ms.size() / 2);
    const double p95 = ms.at(std::min<qsizetype>(ms.size() - 1, qsizetype(ms.size() * 0.95)));
    std::printf("%-46s median %.3f ms  p95 %.3f ms  max %.3f ms  (n=%lld)\n", what, median, p95, ms.last(),
                static_cast<long long>(ms.size()));
}
}  // namespace

int main(int argc, char** argv)
{
    // Without a display Qt's default platform cannot start; the clipboard works offscreen too.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int iterations = argc > 1 ? std::max(1, atoi(argv[1])) : 200;
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    qputenv("XDG_DATA_HOME", dir.path().toUtf8());
    UserDefaults defaults(dir.filePath("defaults.json"));
    AppSettings settings(defaults);
    ScopedShared<AppSettings> settingsShared(settings);
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false"));

    QtClipboardPasteboard pasteboard(QApplication::clipboard());
    const std::unique_ptr<Pasteboard> selection = LinuxPlatform::makeSelection();
    ClipboardService clipboard(pasteboard);
    TimedKeys keys;
    keys.clock.start();
    FakeFrontmostApplication front;
    front.setCurrent(RunningApplication{"org.example.Editor", "Editor", "editor", 1, 1});
    OverlayStateManager overlayState;
    OverlayWindowManager overlayWindow(CompositorMonitor::shared(), overlayState);
    Speech speech;

    Services services(front);

    // 1. final text -> clipboard write
    QList<double> toWrite;
    const QString text = QStringLiteral("short dictated text");  // under the polish threshold
    for (int i = 0; i < iterations; ++i) {
        TextInsertionService inserter(clipboard, *selection, keys, front);
        VoiceInputCoordinator vic(&speech, inserter, overlayWindow, services.services());
        vic.setup();
        vic.handleHotkeyDown();
        QEventLoop loop;
        QTimer::singleShot(0, &loop, &QEventLoop::quit);
        while (vic.recordingState() == VoiceInputCoordinator::RecordingState::recording && !vic.savedContext())
            loop.processEvents(QEventLoop::AllEvents, 5);
        vic.handleHotkeyUp(std::nullopt);  // waiting for the final text
        QElapsedTimer t;
        t.start();
        speech.final(text);
        toWrite.append(double(t.nsecsElapsed()) / 1e6);
        if (QApplication::clipboard()->text() != text) {
            std::fprintf(stderr, "clipboard not written\n");
            return 1;
        }
    }
    report("final text -> clipboard write", toWrite);

    // 2. paste moment -> chord posted (a few real insertions: each waits its 1.0 s)
    QList<double> toChord;
    const int pastes = std::min(iterations, 10);
    TextInsertionService inserter(clipboard, *selection, keys, front);
    for (int i = 0; i < pastes; ++i) {
        QEventLoop loop;
        QObject::connect(&inserter, &TextInsertionService::insertionFinished, &loop, &QEventLoop::quit);
        const qint64 writeAt = keys.clock.nsecsElapsed();
        inserter.insert(text);
        loop.exec();
        const double late = double(keys.chordAtNs - writeAt) / 1e6 - TextInsertionService::kPasteDelayMs;
        toChord.append(late);
    }
    report("paste moment -> chord posted (timer included)", toChord);
    return 0;
}
