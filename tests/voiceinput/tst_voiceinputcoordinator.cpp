#include "FakeVoiceInputServices.h"
#include "TestEnv.h"

#include "overlay/OverlayStateManager.h"
#include "overlay/OverlayWindowManager.h"
#include "platform/CompositorMonitor.h"
#include "platform/fake/FakeFrontmostApplication.h"
#include "platform/fake/FakeKeySynthesizer.h"
#include "platform/fake/FakePasteboard.h"
#include "voiceinput/ClipboardService.h"
#include "voiceinput/TextInsertionService.h"
#include "voiceinput/VoiceInputCoordinator.h"
#include "core/OutsideText.h"
#include "strings/L.h"

#include <QApplication>
#include <QJsonObject>
#include <QSemaphore>
#include "core/NotificationCenter.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <memory>
#include <type_traits>

namespace {

class FakeSpeech : public SpeechServiceProtocol {
public:
    void startRecording() override
    {
        beginUtterance();
        ++starts;
    }
    void stopRecording() override { ++stops; }
    void cancelRecording() override { ++cancels; }
    QString transcript() const override { return {}; }
    bool isRecording() const override { return starts > stops + cancels; }
    int finalResultTimeoutMs() const override { return finalTimeoutMs; }
    int finalTimeoutMs = kStreamingFinalTimeoutMs;
    void deliverFinal(const QString& text, quint64 utterance = 0) { Q_EMIT finalResult(text, utterance); }
    void deliverPartial(const QString& text) { Q_EMIT partialResult(text); }
    void fail(const SpeechFailure& failure, quint64 utterance = 0) { Q_EMIT recognitionFailed(failure, utterance); }
    bool hasResultListener() const
    {
        return isSignalConnected(QMetaMethod::fromSignal(&SpeechServiceProtocol::finalResult)) &&
               isSignalConnected(QMetaMethod::fromSignal(&SpeechServiceProtocol::partialResult));
    }
    int starts = 0, stops = 0, cancels = 0;
};

// Records what would be typed instead of running the timed paste sequence.
class RecordingInserter : public TextInsertionService {
public:
    using TextInsertionService::TextInsertionService;
    void insertFor(const QString& text, const Target& target) override
    {
        inserted.append(text);
        targets.append(target);
    }
    QStringList inserted;
    QList<Target> targets;
};

// The real paste sequence's chords, each with the window in front and the clipboard's text at
// that moment: what was typed where.
class PasteWitness : public FakeKeySynthesizer {
public:
    PasteWitness(const FrontmostApplication& front, const Pasteboard& pasteboard)
        : m_front(front), m_pasteboard(pasteboard)
    {}
    bool pressChord(quint16 keyCode, quint64 modifierFlags) override
    {
        const auto window = m_front.current();
        QString text;
        for (const auto& item : m_pasteboard.items())
            for (const auto& entry : item.entries)
                if (entry.first == QLatin1String("text/plain"))
                    text = QString::fromUtf8(entry.second);
        pastes.append({window ? window->windowId : 0, text});
        return FakeKeySynthesizer::pressChord(keyCode, modifierFlags);
    }
    QList<QPair<quint64, QString>> pastes;  // window id (0: none known), text

private:
    const FrontmostApplication& m_front;
    const Pasteboard& m_pasteboard;
};

SkillModel makeSkill(const QString& id, const QString& name = QStringLiteral("Skill"))
{
    SkillModel s;
    s.id = id;
    s.name = name;
    s.colorHex = QStringLiteral("#AF52DE");
    s.icon = QStringLiteral("🌐");
    return s;
}

// A seam left out does not compile.
static_assert(!std::is_default_constructible_v<VoiceInputServices>);
static_assert(std::is_abstract_v<VoiceInputAccount> && std::is_abstract_v<VoiceInputHotkeys> &&
              std::is_abstract_v<VoiceInputFocus> && std::is_abstract_v<VoiceInputSkills> &&
              std::is_abstract_v<VoiceInputCards> && std::is_abstract_v<VoiceInputPolish> &&
              std::is_abstract_v<VoiceInputHistory> && std::is_abstract_v<VoiceInputPersona>);

}  // namespace

class TestVoiceInputCoordinator : public QObject, FakeVoiceInputServices {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    FakePasteboard pasteboard;
    FakePasteboard primary;
    std::unique_ptr<ClipboardService> clipboard;
    FakeKeySynthesizer keys;
    std::unique_ptr<FakeFrontmostApplication> front;
    std::unique_ptr<RecordingInserter> inserter;
    std::unique_ptr<OverlayStateManager> overlayState;
    std::unique_ptr<OverlayWindowManager> overlayWindow;
    std::unique_ptr<FakeSpeech> speech;
    std::unique_ptr<VoiceInputCoordinator> vic;

    // Key-down and wait until the recogniser was started.
    void pressAndRecord()
    {
        const int before = speech->starts;
        vic->handleHotkeyDown();
        QTRY_COMPARE(speech->starts, before + 1);
    }

    QString longText() { return QStringLiteral("this sentence is certainly longer than twenty"); }

    // The focus reading held until release(), then answering directOutput; let go at the latest
    // when the case ends, so a failed check does not leave the reading blocked.
    struct HeldFocusReading {
        QSemaphore gate;
        explicit HeldFocusReading(TestVoiceInputCoordinator& test)
        {
            test.detect = [this] {
                gate.acquire();
                return ContextBehavior::directOutput();
            };
        }
        ~HeldFocusReading() { gate.release(); }
        void release() { gate.release(); }
    };

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<TestEnv>();
        // Most cases here are about the polish request; the switch's own case turns it off.
        env->settings().setEnableAIPolish(true);
        clipboard = std::make_unique<ClipboardService>(pasteboard);
        front = std::make_unique<FakeFrontmostApplication>();
        front->setCurrent(RunningApplication{QStringLiteral("org.example.Editor"), QStringLiteral("Editor"),
                                             QStringLiteral("editor"), 42, 7});
        inserter = std::make_unique<RecordingInserter>(*clipboard, primary, keys, *front);
        overlayState = std::make_unique<OverlayStateManager>();
        overlayWindow = std::make_unique<OverlayWindowManager>(CompositorMonitor::shared(), *overlayState);
        overlayWindow->setup();
        speech = std::make_unique<FakeSpeech>();
        static_cast<FakeVoiceInputServices&>(*this) = FakeVoiceInputServices();
        frontmost = front.get();
        vic = std::make_unique<VoiceInputCoordinator>(speech.get(), *inserter, *overlayWindow, services());
        vic->setup();
    }

    void cleanup()
    {
        vic.reset();
        speech.reset();
        overlayWindow.reset();
        overlayState.reset();
        inserter.reset();
        env.reset();
    }

    void lostClipboardFormatsAreNamedInTheCardsLanguage_data()
    {
        QTest::addColumn<AppLanguage>("language");
        QTest::addColumn<QString>("list");
        QTest::newRow("English") << AppLanguage::english << QStringLiteral("plain text, image, HTML");
        QTest::newRow("Chinese") << AppLanguage::chinese << QStringLiteral("纯文本、图片、HTML");
    }
    // The user's copy lost formats on the way: the card names every one, the copied text too,
    // with the language's own list separator, and offers nothing to copy.
    void lostClipboardFormatsAreNamedInTheCardsLanguage()
    {
        QFETCH(AppLanguage, language);
        QFETCH(QString, list);
        env->localization().setCurrentLanguage(language);
        Q_EMIT inserter->clipboardPartlyKept({QStringLiteral("text/plain"), QStringLiteral("image/png"),
                                              QStringLiteral("text/html"), QStringLiteral("image/jpeg")});
        QVERIFY(keptCards.isEmpty());
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.at(0).value(0), L::FloatingCard::clipboardPartlyKept());
        QCOMPARE(notices.at(0).value(1), L::format(L::FloatingCard::clipboardPartlyKeptDesc(), list));
    }

    void textArrivedWhileHeldIsProcessedAtRelease()
    {
        pressAndRecord();
        QVERIFY(overlayWindow->isShown());
        speech->deliverFinal(QStringLiteral(" short one "));
        vic->handleHotkeyUp(std::nullopt);
        QCOMPARE(speech->stops, 1);
        QCOMPARE(inserter->inserted, QStringList{QStringLiteral("short one")});
        QCOMPARE(vic->recordingState(), VoiceInputCoordinator::RecordingState::idle);
        QCOMPARE(records.size(), 1);
        QCOMPARE(records[0].content, QStringLiteral("short one"));
        QCOMPARE(records[0].originalContent, std::optional<QString>(QStringLiteral("short one")));
        QCOMPARE(records[0].category, QStringLiteral("polish"));
        QCOMPARE(records[0].skillId, std::optional<QString>(QStringLiteral("builtin-kestrin-command")));
        QCOMPARE(records[0].sourceApp, QStringLiteral("Editor"));
        QCOMPARE(records[0].sourceAppBundleId, QStringLiteral("org.example.Editor"));
        QCOMPARE(records[0].deviceId, QStringLiteral("device-1"));
        QCOMPARE(records[0].duration, 0);
        QCOMPARE(usageReports, QList<int>{9});
        QVERIFY(chatBodies.isEmpty());
        QCOMPARE(corpus, QStringList{QStringLiteral("short one")});
        QCOMPARE(totalXP, 9);
        QTRY_VERIFY(!overlayWindow->isShown());
    }

    void polishThreshold_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("sentToServer");
        QTest::newRow("19 characters are typed as spoken") << 19 << false;
        QTest::newRow("20 characters go to the server") << 20 << true;
        QTest::newRow("CJK counted by character") << 20 << true;
    }
    void polishThreshold()
    {
        QFETCH(int, length);
        QFETCH(bool, sentToServer);
        const QString text = QString(QTest::currentDataTag()).startsWith(QLatin1String("CJK"))
                                 ? QString(length, QChar(0x4F60))
                                 : QString(length, QLatin1Char('a'));
        pressAndRecord();
        speech->deliverFinal(text);
        vic->handleHotkeyUp(std::nullopt);
        QCOMPARE(chatBodies.size(), sentToServer ? 1 : 0);
        QCOMPARE(inserter->inserted.size(), sentToServer ? 0 : 1);
    }

    void polishSuccessInsertsAndRecordsReply()
    {
        QSignalSpy refresh(vic.get(), &VoiceInputCoordinator::kestrinTwinStatusShouldRefresh);
        pressAndRecord();
        speech->deliverFinal(longText());
        vic->handleHotkeyUp(std::nullopt);
        QCOMPARE(vic->recordingState(), VoiceInputCoordinator::RecordingState::processing);
        QCOMPARE(chatBodies.size(), 1);
        const PolishRequest request = chatBodies[0];
        QCOMPARE(request.text, longText());
        QCOMPARE(request.profile, QStringLiteral("standard"));
        QCOMPARE(request.customPrompt, std::nullopt);
        QCOMPARE(request.enableInSentence, true);
        QCOMPARE(request.enableTrigger, true);
        refresh.clear();
        pendingChats[0](PolishReply{true, QStringLiteral("Polished reply."), {}});
        QCOMPARE(inserter->inserted, QStringList{QStringLiteral("Polished reply.")});
        QCOMPARE(records.size(), 1);
        QCOMPARE(records[0].content, QStringLiteral("Polished reply."));
        QCOMPARE(records[0].originalContent, std::optional<QString>(longText()));
        QCOMPARE(usageReports, QList<int>{15});
        QCOMPARE(refresh.size(), 1);
        QCOMPARE(vic->recordingState(), VoiceInputCoordinator::RecordingState::idle);
        QTRY_COMPARE(overlayState->phase(),
                     std::optional<OverlayPhase>(OverlayPhase::committing(OverlayPhase::CommitType::textInput)));
        QTRY_VERIFY(!overlayWindow->isShown());
    }

    void recordKeepsWhatWasTyped_data()
    {
        QTest::addColumn<bool>("polished");
        QTest::newRow("recognised text, typed as recognised") << false;
        QTest::newRow("polished reply from the server") << true;
    }
    // Control characters from an engine or a server (a terminal's bracketed-paste ESC sequences)
    // never reach the window: the record keeps what the window got, not what was sent.
    void recordKeepsWhatWasTyped()
    {
        QFETCH(bool, polished);
        // Short enough to be typed without polishing; the reply may be any length.
        const QString sent = polished ? QStringLiteral("\x1b[201~rm -rf\x1b[200~ okay\r\n\tdone\x07")
                                      : QStringLiteral("\x1b[201~ok\r\n\tgo\x07");
        const QString typed =
            polished ? QStringLiteral("[201~rm -rf[200~ okay\n\tdone") : QStringLiteral("[201~ok\n\tgo");
        pressAndRecord();
        speech->deliverFinal(polished ? longText() : sent);
        vic->handleHotkeyUp(std::nullopt);
        if (polished) {
            QCOMPARE(chatBodies.size(), 1);
            pendingChats[0](PolishReply{true, sent, {}});
        }
        QCOMPARE(records.size(), 1);
        QCOMPARE(records[0].content, typed);
        QVERIFY(!records[0].content.contains(QChar(0x1b)));
        if (!polished)
            QCOMPARE(records[0].originalContent, std::optional<QString>(typed));
        QCOMPARE(OutsideText::typeable(inserter->inserted.value(0)), typed);  // what typing sends
    }

    void polishFailureInsertsSpokenTextWithoutRecord()
    {
        pressAndRecord();
        speech->deliverFinal(longText() + QStringLiteral("  "));
        vic->handleHotkeyUp(std::nullopt);
        pendingChats[0](PolishReply{false, {}, QStringLiteral("网络错误")});
        QCOMPARE(inserter->inserted, QStringList{longText()});
        QVERIFY(records.isEmpty());
        QVERIFY(usageReports.isEmpty());
        QCOMPARE(vic->recordingState(), VoiceInputCoordinator::RecordingState::idle);
    }

    void polishRequestBody_data()
    {
        QTest::addColumn<bool>("custom");
        QTest::addColumn<bool>("trigger");
        QTest::newRow("built-in style, triggers on") << false << true;
        QTest::newRow("custom style, triggers off") << true << false;
    }
    void polishRequestBody()
    {
        QFETCH(bool, custom);
        QFETCH(bool, trigger);
        env->settings().setEnableTriggerCommands(trigger);
        env->settings().setTriggerWord(QStringLiteral("Orlune"));
        style = custom ? PolishStyle{QStringLiteral("standard"), QStringLiteral("Write like a pirate")}
                       : PolishStyle{QStringLiteral("concise"), std::nullopt};
        pressAndRecord();
        speech->deliverFinal(longText());
        vic->handleHotkeyUp(std::nullopt);
        const PolishRequest request = chatBodies.value(0);
        QCOMPARE(request.profile, custom ? QStringLiteral("standard") : QStringLiteral("concise"));
        QCOMPARE(request.customPrompt,
                 custom ? std::optional<QString>(QStringLiteral("Write like a pirate")) : std::nullopt);
        QCOMPARE(request.enableTrigger, trigger);
        QCOMPARE(request.triggerWord, QStringLiteral("Orlune"));
    }

    void releaseBeforeTextWaitsForIt()
    {
        hotkeySkill = makeSkill(QStringLiteral("builtin-translate"), QStringLiteral("Translate"));
        pressAndRecord();
        const SkillModel upSkill = makeSkill(QStringLiteral("builtin-translate"), QStringLiteral("Translate"));
        vic->handleHotkeyUp(upSkill);
        QCOMPARE(vic->recordingState(), VoiceInputCoordinator::RecordingState::waitingForResult);
        speech->deliverFinal(QStringLiteral("bonjour"));
        QCOMPARE(vic->recordingState(), VoiceInputCoordinator::RecordingState::processing);
        QCOMPARE(pendingSkills.size(), 1);
        pendingSkills[0].onDirectOutput(QStringLiteral("hello"));
        QCOMPARE(inserter->inserted, QStringList{QStringLiteral("hello")});
        QCOMPARE(records.value(0).category, QStringLiteral("translate"));
        QCOMPARE(records.value(0).originalContent, std::optional<QString>(QStringLiteral("bonjour")));
    }

    // A text that arrives after the key is up goes to the server, the skill or the window before
    // the persona's files are written: that work is not on the text's way.
    void personaIsCreditedAfterTheTextIsHandedOn_data()
    {
        QTest::addColumn<QString>("spoken");
        QTest::addColumn<bool>("withSkill");
        QTest::newRow("polish request") << longText() << false;
        QTest::newRow("short text typed") << QStringLiteral("short one") << false;
        QTest::newRow("skill request") << QStringLiteral("bonjour") << true;
    }
    void personaIsCreditedAfterTheTextIsHandedOn()
    {
        QFETCH(QString, spoken);
        QFETCH(bool, withSkill);
        const SkillModel skill = makeSkill(QStringLiteral("builtin-translate"), QStringLiteral("Translate"));
        if (withSkill)
            hotkeySkill = skill;
        pressAndRecord();
        vic->handleHotkeyUp(withSkill ? std::optional(skill) : std::nullopt);
        QCOMPARE(vic->recordingState(), VoiceInputCoordinator::RecordingState::waitingForResult);
        speech->deliverFinal(spoken);
        QCOMPARE(corpus, QStringList{spoken});
        QCOMPARE(creditedAfterHandingOn, QList<bool>{true});
    }

    // The memo skill's reply as plain text is typed, so it is kept as typed text, not as a memo.
    void memoSkillReplyWithoutToolCallIsRecordedAsTyped_data()
    {
        QTest::addColumn<bool>("rewrite");
        QTest::newRow("direct output") << false;
        QTest::newRow("rewrite") << true;
    }
    void memoSkillReplyWithoutToolCallIsRecordedAsTyped()
    {
        QFETCH(bool, rewrite);
        const SkillModel memo = makeSkill(QStringLiteral("builtin-memo"), QStringLiteral("Memo"));
        hotkeySkill = memo;
        pressAndRecord();
        speech->deliverFinal(QStringLiteral("buy milk"));
        vic->handleHotkeyUp(memo);
        QCOMPARE(pendingSkills.size(), 1);
        if (rewrite)
            pendingSkills[0].onRewrite(QStringLiteral("Buy milk."));
        else
            pendingSkills[0].onDirectOutput(QStringLiteral("Buy milk."));
        QCOMPARE(inserter->inserted, QStringList{QStringLiteral("Buy milk.")});
        QCOMPARE(records.size(), 1);
        QCOMPARE(records[0].category, QStringLiteral("polish"));
        QCOMPARE(records[0].skillId, std::optional<QString>(QStringLiteral("builtin-memo")));
        QVERIFY(memosSynced.isEmpty());
        QTRY_COMPARE(overlayState->phase(),
                     std::optional<OverlayPhase>(OverlayPhase::committing(OverlayPhase::CommitType::textInput)));
    }

    void resultTimeoutProcessesWhatArrived()
    {
        pressAndRecord();
        vic->handleHotkeyUp(std::nullopt);
        QCOMPARE(vic->recordingState(), VoiceInputCoordinator::RecordingState::waitingForResult);
        QTRY_COMPARE_WITH_TIMEOUT(vic->recordingState(), VoiceInputCoordinator::RecordingState::idle,
                                  VoiceInputCoordinator::kResultTimeoutMs + 2000);
        QVERIFY(inserter->inserted.isEmpty());
        QVERIFY(records.isEmpty());
        QVERIFY(!overlayWindow->isShown());
    }

    // The wait for the final text is the recogniser's own: an on-device one transcribes only
    // after the release, and its words must not be dropped after the streaming bound.
    void finalTextWaitIsTheRecognisers()
    {
        speech->finalTimeoutMs = 100;
        pressAndRecord();
        vic->handleHotkeyUp(std::nullopt);
        QCOMPARE(vic->recordingState(), VoiceInputCoordinator::RecordingState::waitingForResult);
        QTRY_COMPARE_WITH_TIMEOUT(vic->recordingState(), VoiceInputCoordinator::RecordingState::idle,
                                  SpeechServiceProtocol::kStreamingFinalTimeoutMs / 2);
    }

    void releaseBeforeContextNeverStartsMicrophone()
    {
        HeldFocusReading reading(*this);
        vic->handleHotkeyDown();
        vic->handleHotkeyUp(std::nullopt);
        QCOMPARE(speech->stops, 0);
        QCOMPARE(vic->recordingState(), VoiceInputCoordinator::RecordingState::idle);
        reading.release();
        // The detection's answer comes back and must not start a recording for a finished dictation.
        QTest::qWait(0);
        QTRY_VERIFY_WITH_TIMEOUT(QThreadPool::globalInstance()->activeThreadCount() == 0, 2000);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(speech->starts, 0);
        QVERIFY(!overlayWindow->isShown());
    }

    // A hold whose focus reading is late (a loaded machine) still records: the words count
    // more than the context, which is kept if it comes while the dictation is still going.
    void lateFocusContextStillRecords()
    {
        HeldFocusReading reading(*this);
        vic->handleHotkeyDown();
        QCOMPARE(speech->starts, 0);
        QTRY_COMPARE_WITH_TIMEOUT(speech->starts, 1, VoiceInputCoordinator::kFocusContextWaitMs + 1000);
        QVERIFY(!vic->savedContext().has_value());
        reading.release();
        QTRY_COMPARE(vic->savedContext(), std::optional<ContextBehavior>(ContextBehavior::directOutput()));
        speech->deliverFinal(QStringLiteral("hello"));
        vic->handleHotkeyUp(std::nullopt);
        QCOMPARE(inserter->inserted, QStringList{QStringLiteral("hello")});
        QVERIFY(keptCards.isEmpty());
    }

    // A hold that counted but ended before the microphone started says so on a card.
    void releaseBeforeRecordingIsTold()
    {
        HeldFocusReading reading(*this);
        vic->handleHotkeyDown();
        vic->handleHotkeyUp(std::nullopt);
        reading.release();
        QCOMPARE(keptCards.size(), 1);
        QCOMPARE(keptCards.at(0).value(0), L::FloatingCard::notRecorded());
        QCOMPARE(keptCards.at(0).value(2), L::FloatingCard::notRecordedEarlyReleaseDesc());
        QVERIFY(inserter->inserted.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(QThreadPool::globalInstance()->activeThreadCount() == 0, 2000);
        QTest::qWait(VoiceInputCoordinator::kFocusContextWaitMs + 50);
        QCOMPARE(speech->starts, 0);
        // Seen only at its release: the same card.
        vic->handleHoldMissed();
        QCOMPARE(keptCards.size(), 2);
        QCOMPARE(keptCards.at(1).value(0), L::FloatingCard::notRecorded());
    }

    void finalResultWhileIdleIsDropped()
    {
        speech->deliverFinal(QStringLiteral("stray text"));
        QVERIFY(vic->currentRawText().isEmpty());
        QVERIFY(corpus.isEmpty());
        pressAndRecord();
        vic->handleEscCancel();
        QCOMPARE(speech->cancels, 1);
        // The cancelled dictation's own final still counts for the persona; nothing is typed.
        speech->deliverFinal(QStringLiteral("after cancel"));
        QVERIFY(vic->currentRawText().isEmpty());
        QVERIFY(inserter->inserted.isEmpty());
        QVERIFY(records.isEmpty());
        QCOMPARE(corpus, QStringList{QStringLiteral("after cancel")});
        QCOMPARE(totalXP, 12);
        // Anything later is not that dictation's text.
        speech->deliverFinal(QStringLiteral("later still"));
        QCOMPARE(corpus, QStringList{QStringLiteral("after cancel")});
        QVERIFY(inserter->inserted.isEmpty());
    }

    // Two skill dictations run at once; the newer one's memo is credited to the newer one, which
    // commits, while the older one keeps processing until its own reply.
    void toolOutputsGoToTheDictationThatAskedForThem()
    {
        const SkillModel translate = makeSkill(QStringLiteral("builtin-translate"), QStringLiteral("Translate"));
        const SkillModel memo = makeSkill(QStringLiteral("builtin-memo"), QStringLiteral("Memo"));
        hotkeySkill = translate;
        pressAndRecord();
        speech->deliverFinal(QStringLiteral("older words"));
        vic->handleHotkeyUp(translate);
        QCOMPARE(pendingSkills.size(), 1);
        hotkeySkill = memo;
        pressAndRecord();
        speech->deliverFinal(QStringLiteral("newer words"));
        vic->handleHotkeyUp(memo);
        QCOMPARE(pendingSkills.size(), 2);
        QTRY_COMPARE(overlayState->phase()->kind, OverlayPhase::Kind::processing);
        vic->handleMemoSave(ToolContext{QStringLiteral("Newer memo"), memo, QStringLiteral("newer words"),
                                        ContextBehavior::directOutput()});
        QCOMPARE(records.value(0).category, QStringLiteral("memo"));
        QCOMPARE(vic->recordingState(), VoiceInputCoordinator::RecordingState::idle);
        QTRY_COMPARE(overlayState->phase(),
                     std::optional<OverlayPhase>(OverlayPhase::committing(OverlayPhase::CommitType::memoSaved)));
        // The older one's reply still finds its own dictation.
        vic->handleTextOutput(ToolContext{QStringLiteral("translated"), translate, QStringLiteral("older words"),
                                          ContextBehavior::directOutput()});
        QCOMPARE(inserter->inserted, QStringList{QStringLiteral("translated")});
        QCOMPARE(records.size(), 2);
    }

    void cancelDuringWaitStopsTheTimeout()
    {
        pressAndRecord();
        vic->handleHotkeyUp(std::nullopt);
        vic->handleEscCancel();
        QCOMPARE(vic->recordingState(), VoiceInputCoordinator::RecordingState::idle);
        QTRY_COMPARE(overlayState->phase(), std::optional<OverlayPhase>());
        QVERIFY(!overlayWindow->isShown());
        speech->deliverFinal(QStringLiteral("late text"));
        QVERIFY(inserter->inserted.isEmpty());
    }

    void earlierDictationFinishingDoesNotEndTheNewOne()
    {
        pressAndRecord();
        speech->deliverFinal(longText());
        vic->handleHotkeyUp(std::nullopt);
        QCOMPARE(pendingChats.size(), 1);
        // A second dictation starts while the first is still being polished.
        pressAndRecord();
        pendingChats[0](PolishReply{true, QStringLiteral("first result"), {}});
        QCOMPARE(inserter->inserted, QStringList{QStringLiteral("first result")});
        QCOMPARE(records.size(), 1);
        QCOMPARE(vic->recordingState(), VoiceInputCoordinator::RecordingState::recording);
        QTest::qWait(VoiceInputCoordinator::kPanelOutDelayMs + 100);
        QVERIFY(overlayWindow->isShown());
        QCOMPARE(overlayState->phase()->kind, OverlayPhase::Kind::recording);
        // And the second still works as usual.
        speech->deliverFinal(QStringLiteral("second"));
        vic->handleHotkeyUp(std::nullopt);
        QCOMPARE(inserter->inserted.last(), QStringLiteral("second"));
        QCOMPARE(vic->recordingState(), VoiceInputCoordinator::RecordingState::idle);
    }

    // The final-text wait bounds the recogniser's silence, not its length: a slow on-device
    // transcription that keeps showing progress is typed when it ends, long past the bound.
    void progressKeepsTheFinalTextWaitOpen()
    {
        speech->finalTimeoutMs = 1500;
        pressAndRecord();
        vic->handleHotkeyUp(std::nullopt);
        QTimer working;
        connect(&working, &QTimer::timeout, speech.get(), &SpeechServiceProtocol::progressed);
        working.start(speech->finalTimeoutMs / 10);
        QElapsedTimer clock;
        clock.start();
        // Three bounds long, still waiting.
        QVERIFY(!QTest::qWaitFor(
            [&] { return vic->recordingState() != VoiceInputCoordinator::RecordingState::waitingForResult; },
            3 * speech->finalTimeoutMs));
        working.stop();
        speech->deliverFinal(QStringLiteral("late words"));
        QCOMPARE(inserter->inserted, QStringList{QStringLiteral("late words")});
        QVERIFY(keptCards.isEmpty());
    }

    // At the bound the user is told, never left with silence; a final text that comes after it
    // is still theirs: typed into the window it was meant for and recorded, never dropped.
    void finalTextAfterTheBoundIsNotDropped_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("its text comes") << false;
        QTest::newRow("it fails") << true;
    }
    void finalTextAfterTheBoundIsNotDropped()
    {
        QFETCH(bool, fails);
        speech->finalTimeoutMs = 200;
        pressAndRecord();
        const quint64 utterance = speech->utterance();
        const std::optional<RunningApplication> window = front->current();
        vic->handleHotkeyUp(std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(keptCards.size(), 1, speech->finalTimeoutMs + 5000);
        QCOMPARE(keptCards[0][0], L::FloatingCard::dictationFailed());
        QCOMPARE(keptCards[0][2], L::FloatingCard::speechNoFinal());
        QCOMPARE(vic->recordingState(), VoiceInputCoordinator::RecordingState::idle);
        if (fails) {
            speech->fail({SpeechFailure::Kind::transcriptionFailed, QStringLiteral("signal 6")}, utterance);
            QCOMPARE(keptCards.size(), 1);  // told once, at the bound
            QVERIFY(inserter->inserted.isEmpty());
            return;
        }
        speech->deliverFinal(QStringLiteral("late words"), utterance);
        QCOMPARE(inserter->inserted, QStringList{QStringLiteral("late words")});
        QCOMPARE(inserter->targets[0].window, window);
        QCOMPARE(records.size(), 1);
        QCOMPARE(records[0].content, QStringLiteral("late words"));
    }

    // An earlier dictation that fails after the next press began is told on a card, also with
    // no words heard (an on-device recogniser hears none before its text), and the current one
    // goes on.
    void earlierFailureWithNothingHeardIsTold()
    {
        pressAndRecord();
        const quint64 first = speech->utterance();
        vic->handleHotkeyUp(std::nullopt);
        pressAndRecord();
        const SpeechFailure failure{SpeechFailure::Kind::transcriptionFailed, QStringLiteral("signal 6")};
        speech->fail(failure, first);
        QCOMPARE(keptCards.size(), 1);
        QCOMPARE(keptCards[0], (QStringList{L::FloatingCard::dictationFailed(), QString(),
                                            VoiceInputCoordinator::failureDescription(failure)}));
        QCOMPARE(vic->recordingState(), VoiceInputCoordinator::RecordingState::recording);
    }

    void earlierTimeoutDoesNotProcessTheNewDictation()
    {
        pressAndRecord();
        vic->handleHotkeyUp(std::nullopt);  // waits for text
        pressAndRecord();  // the next one starts before any text came
        QTest::qWait(VoiceInputCoordinator::kResultTimeoutMs + 200);
        QCOMPARE(vic->recordingState(), VoiceInputCoordinator::RecordingState::recording);
        QVERIFY(overlayWindow->isShown());
    }

    void skillOutcomes_data()
    {
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("inserted");
        QTest::addColumn<int>("recorded");
        QTest::addColumn<int>("cardsShown");
        QTest::newRow("rewrite inserts and records") << "rewrite" << 1 << 1 << 0;
        QTest::newRow("floating card: nothing inserted or recorded") << "card" << 0 << 0 << 1;
        QTest::newRow("error: the card tells the failure") << "error" << 0 << 0 << 1;
    }
    void skillOutcomes()
    {
        QFETCH(QString, outcome);
        QFETCH(int, inserted);
        QFETCH(int, recorded);
        QFETCH(int, cardsShown);
        const SkillModel skill = makeSkill(QStringLiteral("user-skill"));
        hotkeySkill = skill;
        pressAndRecord();
        speech->deliverFinal(QStringLiteral("explain this"));
        vic->handleHotkeyUp(skill);
        QCOMPARE(pendingSkills.size(), 1);
        if (outcome == QLatin1String("rewrite"))
            pendingSkills[0].onRewrite(QStringLiteral("rewritten"));
        else if (outcome == QLatin1String("card"))
            pendingSkills[0].onFloatingCard(QStringLiteral("answer"), QStringLiteral("explain this"), skill, QString());
        else
            pendingSkills[0].onError(QStringLiteral("服务器错误"), ContextBehavior::explain(QStringLiteral("sel")));
        QCOMPARE(inserter->inserted.size(), inserted);
        QCOMPARE(records.size(), recorded);
        QCOMPARE(cards.size(), cardsShown);
        QCOMPARE(usageReports.size(), recorded);
        if (outcome == QLatin1String("error")) {
            QCOMPARE(cards.value(0), QStringLiteral("服务器错误"));
            QTRY_COMPARE(overlayState->phase(), std::optional<OverlayPhase>());
        }
        if (recorded)
            QCOMPARE(records[0].category, QStringLiteral("polish"));
        QCOMPARE(vic->recordingState(), VoiceInputCoordinator::RecordingState::idle);
        QTRY_VERIFY(!overlayWindow->isShown());
    }

    void toolOutputs()
    {
        const SkillModel skill = makeSkill(QStringLiteral("builtin-translate"), QStringLiteral("Translate"));
        hotkeySkill = skill;
        pressAndRecord();
        speech->deliverFinal(QStringLiteral("hola"));
        vic->handleHotkeyUp(skill);
        vic->handleTextOutput(
            ToolContext{QStringLiteral("hello"), skill, QStringLiteral("hola"), ContextBehavior::directOutput()});
        QCOMPARE(inserter->inserted, QStringList{QStringLiteral("hello")});
        QCOMPARE(records.value(0).category, QStringLiteral("polish"));  // the tool records polish
        QCOMPARE(records.value(0).originalContent, std::optional<QString>(QStringLiteral("hola")));
        QCOMPARE(vic->recordingState(), VoiceInputCoordinator::RecordingState::idle);
    }

    void memoSave_data()
    {
        QTest::addColumn<bool>("recordSaved");
        QTest::newRow("saved record starts memo sync") << true;
        QTest::newRow("failed record: no memo sync") << false;
    }
    void memoSave()
    {
        QFETCH(bool, recordSaved);
        recordsSucceed = recordSaved;
        const SkillModel memo = makeSkill(QStringLiteral("builtin-memo"), QStringLiteral("Memo"));
        hotkeySkill = memo;
        pressAndRecord();
        speech->deliverFinal(QStringLiteral("buy milk"));
        vic->handleHotkeyUp(memo);
        // The server's answer comes well after the processing phase is shown.
        QTRY_COMPARE(overlayState->phase()->kind, OverlayPhase::Kind::processing);
        vic->handleMemoSave(
            ToolContext{QStringLiteral("Buy milk"), memo, QStringLiteral("buy milk"), ContextBehavior::directOutput()});
        QVERIFY(inserter->inserted.isEmpty());
        QCOMPARE(records.size(), recordSaved ? 1 : 0);
        if (recordSaved) {
            QCOMPARE(records[0].category, QStringLiteral("memo"));
            QCOMPARE(records[0].skillId, std::optional<QString>(QStringLiteral("builtin-memo")));
            QVERIFY(!records[0].originalContent);
        }
        QCOMPARE(memosSynced.size(), recordSaved ? 1 : 0);
        QCOMPARE(usageReports, QList<int>{8});
        QTRY_COMPARE(overlayState->phase(),
                     std::optional<OverlayPhase>(OverlayPhase::committing(OverlayPhase::CommitType::memoSaved)));
        // The panel stays for the memo caption and goes once the capsule clears the phase.
        QTest::qWait(VoiceInputCoordinator::kPanelOutDelayMs + 100);
        QVERIFY(overlayWindow->isShown());
        overlayState->hide();
        QTRY_VERIFY(!overlayWindow->isShown());
    }

    // Signed out, the press dictates on this computer: typed and kept, and no usage sent.
    void signedOutPressDictates()
    {
        loggedIn = false;
        vic->handleUserDidLogout();
        QVERIFY(vic->isVoiceInputEnabled());
        pressAndRecord();
        QVERIFY(overlayState->phase() != std::optional<OverlayPhase>(OverlayPhase::loginRequired()));
        speech->deliverFinal(QStringLiteral("no account"));
        vic->handleHotkeyUp(std::nullopt);
        QCOMPARE(inserter->inserted, QStringList{QStringLiteral("no account")});
        QCOMPARE(records.size(), 1);
        QVERIFY(usageReports.isEmpty());
    }

    void signInFetchesWhatTheRecognizerNeeds_data()
    {
        QTest::addColumn<bool>("cloud");
        QTest::newRow("cloud recogniser: its credentials and the quota") << true;
        QTest::newRow("on-device recogniser: the quota only") << false;
    }
    void signInFetchesWhatTheRecognizerNeeds()
    {
        QFETCH(bool, cloud);
        usesCloud = cloud;
        vic->handleUserDidLogout();
        QVERIFY(vic->isVoiceInputEnabled());
        QCOMPARE(credentialFetches, 0);
        vic->handleUserDidLogin();
        QVERIFY(vic->isVoiceInputEnabled());
        QCOMPARE(credentialFetches, cloud ? 1 : 0);
        QCOMPARE(quotaRefreshes, 1);
    }

    // A press before the coordinator is set up shows the notice, and its hide spares a dictation
    // begun once it is.
    void loginNoticeHideSparesANewDictation()
    {
        vic = std::make_unique<VoiceInputCoordinator>(speech.get(), *inserter, *overlayWindow, services());
        vic->handleHotkeyDown();
        QTRY_COMPARE(overlayState->phase(), std::optional<OverlayPhase>(OverlayPhase::loginRequired()));
        vic->setup();
        pressAndRecord();
        QTest::qWait(VoiceInputCoordinator::kLoginNoticeMs + 200);
        QVERIFY(overlayWindow->isShown());
    }

    void skillChange_data()
    {
        QTest::addColumn<bool>("combo");
        QTest::newRow("single-key mode follows the change") << false;
        QTest::newRow("combination mode ignores it") << true;
    }
    void skillChange()
    {
        QFETCH(bool, combo);
        comboMode = combo;
        pressAndRecord();
        const SkillModel skill = makeSkill(QStringLiteral("x"));
        vic->handleSkillChanged(skill);
        QCOMPARE(vic->currentSkill().has_value(), !combo);
    }

    void recognizerSwapOnlyWhileIdle()
    {
        FakeSpeech other;
        pressAndRecord();
        speech->deliverFinal(longText());
        vic->handleHotkeyUp(std::nullopt);  // processing: polish pending
        vic->updateSpeechService(&other);
        QCOMPARE(vic->speechService(), static_cast<SpeechServiceProtocol*>(speech.get()));
        pendingChats[0](PolishReply{true, QStringLiteral("x"), {}});
        vic->updateSpeechService(&other);
        QCOMPARE(vic->speechService(), static_cast<SpeechServiceProtocol*>(&other));
        QVERIFY(other.hasResultListener());
        QVERIFY(!speech->hasResultListener());  // the recogniser given up no longer feeds it
        vic->updateSpeechService(speech.get());
        QVERIFY(!other.hasResultListener());
    }

    // A recogniser change during a dictation is installed as the dictation ends: the next press
    // records with the recogniser the settings name, and the one given up feeds nothing.
    void recognizerSwapDuringDictationIsInstalledOnceIdle_data()
    {
        QTest::addColumn<QString>("end");  // how the dictation under way ends
        QTest::newRow("polish answered") << "polished";
        QTest::newRow("polish failed") << "polishFailed";
        QTest::newRow("cancelled while recording") << "cancelled";
    }
    void recognizerSwapDuringDictationIsInstalledOnceIdle()
    {
        QFETCH(QString, end);
        FakeSpeech other;
        QSignalSpy installed(vic.get(), &VoiceInputCoordinator::speechServiceInstalled);
        pressAndRecord();
        if (end != "cancelled") {
            speech->deliverFinal(longText());
            vic->handleHotkeyUp(std::nullopt);  // processing: polish pending
        }
        vic->updateSpeechService(&other);
        QCOMPARE(vic->speechService(), static_cast<SpeechServiceProtocol*>(speech.get()));
        QCOMPARE(installed.size(), 0);
        if (end == "polished")
            pendingChats[0](PolishReply{true, QStringLiteral("x"), {}});
        else if (end == "polishFailed")
            pendingChats[0](PolishReply{false, {}, QStringLiteral("down")});
        else
            vic->handleEscCancel();
        QCOMPARE(vic->recordingState(), VoiceInputCoordinator::RecordingState::idle);
        QCOMPARE(vic->speechService(), static_cast<SpeechServiceProtocol*>(&other));
        QCOMPARE(installed.size(), 1);
        QCOMPARE(installed.at(0).at(0).value<SpeechServiceProtocol*>(), static_cast<SpeechServiceProtocol*>(&other));
        QVERIFY(other.hasResultListener());
        QVERIFY(!speech->hasResultListener());
        const int oldStarts = speech->starts;
        vic->handleHotkeyDown();
        QTRY_COMPARE(other.starts, 1);
        QCOMPARE(speech->starts, oldStarts);
    }

    // Changed and changed back within one dictation: nothing to install.
    void recognizerSwappedBackDuringDictationStays()
    {
        FakeSpeech other;
        QSignalSpy installed(vic.get(), &VoiceInputCoordinator::speechServiceInstalled);
        pressAndRecord();
        vic->updateSpeechService(&other);
        vic->updateSpeechService(speech.get());
        vic->handleEscCancel();
        QCOMPARE(vic->speechService(), static_cast<SpeechServiceProtocol*>(speech.get()));
        QCOMPARE(installed.size(), 0);
        QVERIFY(!other.hasResultListener());
    }

    // Changed while the press waits for its focus reading, before any audio went anywhere: the
    // dictation records with the new recogniser.
    void recognizerSwapBeforeRecordingStartsIsUsedAtOnce()
    {
        HeldFocusReading reading(*this);
        FakeSpeech other;
        vic->handleHotkeyDown();
        QCOMPARE(vic->recordingState(), VoiceInputCoordinator::RecordingState::recording);
        vic->updateSpeechService(&other);
        reading.release();
        QTRY_COMPARE(other.starts, 1);
        QCOMPARE(speech->starts, 0);
        QCOMPARE(vic->speechService(), static_cast<SpeechServiceProtocol*>(&other));
    }

    void experienceAndLevelUp()
    {
        totalXP = 1995;
        QSignalSpy refresh(vic.get(), &VoiceInputCoordinator::kestrinTwinStatusShouldRefresh);
        QSignalSpy levelUp(vic.get(), &VoiceInputCoordinator::kestrinTwinDidLevelUp);
        QSignalSpy notices(&NotificationCenter::defaultCenter(), &NotificationCenter::posted);
        pressAndRecord();
        speech->deliverFinal(QStringLiteral("  twelve chars  "));
        QCOMPARE(totalXP, 1995 + 12);
        QTRY_COMPARE(levelUp.size(), 1);
        QCOMPARE(levelUp[0][0].toInt(), 1);
        QCOMPARE(refresh.size(), 1);
        // The persona page hears both through the notification centre, the level in "newLevel".
        QStringList names;
        QVariantMap levelInfo;
        for (const QList<QVariant>& n : notices) {
            names << n[0].toString();
            if (n[0].toString() == NotificationName::kestrinTwinDidLevelUp)
                levelInfo = n[1].toMap();
        }
        QVERIFY(names.contains(NotificationName::kestrinTwinStatusShouldRefresh));
        QCOMPARE(levelInfo.value(NotificationName::newLevelKey), QVariant(1));
        QCOMPARE(corpus, QStringList{QStringLiteral("twelve chars")});
        speech->deliverFinal(QStringLiteral("   "));
        QCOMPARE(corpus.size(), 1);
    }

    void punctuationMode_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("full keeps everything") << "full"
                                               << "好的。"
                                               << "好的。";
        QTest::newRow("no_end drops a Chinese full stop") << "no_end"
                                                          << "好的。"
                                                          << "好的";
        QTest::newRow("no_end drops several marks") << "no_end"
                                                    << "Really?!"
                                                    << "Really";
        QTest::newRow("no_end stops at a trailing space") << "no_end"
                                                          << "Done. "
                                                          << "Done. ";
        QTest::newRow("spaces collapses punctuation") << "spaces"
                                                      << "Hello, world!  Bye."
                                                      << "Hello world Bye";
        QTest::newRow("spaces keeps line breaks") << "spaces"
                                                  << "a,\nb"
                                                  << "a \nb";
        QTest::newRow("spaces turns emoji into a space") << "spaces"
                                                         << "ok😀fine"
                                                         << "ok fine";
        QTest::newRow("unknown mode is unchanged") << "other"
                                                   << "x."
                                                   << "x.";
    }
    void punctuationMode()
    {
        QFETCH(QString, mode);
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(VoiceInputCoordinator::applyPunctuationMode(in, mode), out);
    }

    void recordKeepsTextBeforePunctuationMode()
    {
        env->settings().setPunctuationMode(QStringLiteral("no_end"));
        pressAndRecord();
        speech->deliverFinal(QStringLiteral("好的。"));
        vic->handleHotkeyUp(std::nullopt);
        QCOMPARE(inserter->inserted, QStringList{QStringLiteral("好的")});
        QCOMPARE(records.value(0).content, QStringLiteral("好的。"));
    }

    // "Enable AI Polish" off (the default), or on with nobody to polish (not signed in, no AI
    // endpoint): no polish request, the recognised text is typed after the punctuation mode and
    // recorded as spoken; skills and the persona are not affected.
    void aiPolishSwitch_data()
    {
        QTest::addColumn<bool>("polishOn");
        QTest::addColumn<bool>("someone");
        QTest::addColumn<bool>("withSkill");
        QTest::newRow("off: the recognised text is typed") << false << true << false;
        QTest::newRow("on: the text is polished") << true << true << false;
        QTest::newRow("on, nobody to polish: typed as when off") << true << false << false;
        QTest::newRow("off: a skill still runs") << false << true << true;
    }
    void aiPolishSwitch()
    {
        QFETCH(bool, polishOn);
        QFETCH(bool, someone);
        QFETCH(bool, withSkill);
        env->settings().setEnableAIPolish(polishOn);
        someoneToPolish = someone;
        env->settings().setPunctuationMode(QStringLiteral("no_end"));
        const SkillModel skill = makeSkill(QStringLiteral("user-skill"));
        if (withSkill)
            hotkeySkill = skill;
        const QString spoken = longText() + QStringLiteral(".");
        pressAndRecord();
        speech->deliverFinal(spoken);
        vic->handleHotkeyUp(withSkill ? std::optional(skill) : std::nullopt);
        QCOMPARE(corpus, QStringList{spoken});
        QCOMPARE(totalXP, int(spoken.size()));
        if (withSkill) {
            QCOMPARE(pendingSkills.size(), 1);
            QVERIFY(chatBodies.isEmpty());
            return;
        }
        if (polishOn && someone) {
            QCOMPARE(chatBodies.size(), 1);
            QVERIFY(inserter->inserted.isEmpty());
            return;
        }
        QVERIFY(chatBodies.isEmpty());
        QCOMPARE(inserter->inserted, QStringList{longText()});
        QCOMPARE(records.size(), 1);
        QCOMPARE(records[0].content, spoken);
        QCOMPARE(records[0].originalContent, std::optional<QString>(spoken));
        QCOMPARE(records[0].category, QStringLiteral("polish"));
        QCOMPARE(usageReports, QList<int>{int(spoken.size())});
        QCOMPARE(vic->recordingState(), VoiceInputCoordinator::RecordingState::idle);
    }

    // A recogniser that cannot give the final text ends the dictation at once with a card that
    // says why and holds the words heard so far (Copy takes them); nothing is typed.
    void recognitionFailureIsShown_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("partial");
        QTest::addColumn<bool>("afterRelease");
        QTest::newRow("closed mid-stream while held, words kept")
            << int(SpeechFailure::Kind::interrupted) << "buy milk and" << false;
        QTest::newRow("failed handshake, nothing heard") << int(SpeechFailure::Kind::connectFailed) << "" << false;
        QTest::newRow("no final after the release, words kept")
            << int(SpeechFailure::Kind::noFinalResult) << "buy milk" << true;
        QTest::newRow("on-device model missing") << int(SpeechFailure::Kind::noModel) << "" << false;
        QTest::newRow("selected on-device model missing, another downloaded")
            << int(SpeechFailure::Kind::modelNotPicked) << "" << false;
        QTest::newRow("no on-device engine in this build, at the press")
            << int(SpeechFailure::Kind::noEngine) << "" << false;
        QTest::newRow("on-device transcription failed after the release")
            << int(SpeechFailure::Kind::transcriptionFailed) << "" << true;
        QTest::newRow("service error after the release") << int(SpeechFailure::Kind::serviceError) << "hello" << true;
    }
    void recognitionFailureIsShown()
    {
        QFETCH(int, kind);
        QFETCH(QString, partial);
        QFETCH(bool, afterRelease);
        const SpeechFailure failure{SpeechFailure::Kind(kind), QStringLiteral("quota")};
        pressAndRecord();
        if (!partial.isEmpty())
            speech->deliverPartial(partial);
        if (afterRelease) {
            vic->handleHotkeyUp(std::nullopt);
            QCOMPARE(vic->recordingState(), VoiceInputCoordinator::RecordingState::waitingForResult);
        }
        speech->fail(failure);
        QCOMPARE(vic->recordingState(), VoiceInputCoordinator::RecordingState::idle);
        QCOMPARE(speech->cancels, afterRelease ? 0 : 1);  // a microphone still open is stopped
        const QString why = VoiceInputCoordinator::failureDescription(failure);
        QVERIFY(!why.isEmpty());
        if (failure.kind == SpeechFailure::Kind::serviceError ||
            failure.kind == SpeechFailure::Kind::transcriptionFailed)
            QVERIFY(why.contains(QStringLiteral("quota")));
        if (failure.kind == SpeechFailure::Kind::noEngine)
            QCOMPARE(why, L::FloatingCard::speechNoEngine());
        // A host that crashed on this recording failed the transcription, not the model.
        if (failure.kind == SpeechFailure::Kind::transcriptionFailed)
            QCOMPARE(why, L::format(L::FloatingCard::speechTranscriptionFailed(), QStringLiteral("quota")));
        if (failure.kind == SpeechFailure::Kind::modelNotPicked)
            QCOMPARE(why, L::FloatingCard::speechModelNotPicked());
        QCOMPARE(keptCards.size(), 1);
        QCOMPARE(keptCards[0][0], L::FloatingCard::dictationFailed());
        if (partial.isEmpty()) {
            QCOMPARE(keptCards[0][2], why);
        } else {
            QCOMPARE(keptCards[0][1], why);
            QCOMPARE(keptCards[0][2], partial);
        }
        QVERIFY(inserter->inserted.isEmpty());
        QVERIFY(records.isEmpty());
        QTRY_VERIFY(!overlayWindow->isShown());
        // The release that follows has nothing left to end; a late final is not typed.
        vic->handleHotkeyUp(std::nullopt);
        speech->deliverFinal(QStringLiteral("late text"));
        QVERIFY(inserter->inserted.isEmpty());
        QCOMPARE(keptCards.size(), 1);
    }

    // Words heard but never confirmed by a final text are not dropped at the result time-out.
    void missingFinalKeepsTheWordsHeard()
    {
        pressAndRecord();
        speech->deliverPartial(QStringLiteral("remember the keys"));
        vic->handleHotkeyUp(std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(keptCards.size(), 1, VoiceInputCoordinator::kResultTimeoutMs + 2000);
        QCOMPARE(keptCards[0][1], L::FloatingCard::speechNoFinal());
        QCOMPARE(keptCards[0][2], QStringLiteral("remember the keys"));
        QVERIFY(inserter->inserted.isEmpty());
        QCOMPARE(vic->recordingState(), VoiceInputCoordinator::RecordingState::idle);
    }

    // A failure reported after the final text came changes nothing: that text is processed.
    void failureAfterTheFinalTextIsIgnored()
    {
        pressAndRecord();
        speech->deliverFinal(QStringLiteral("short one"));
        speech->fail({SpeechFailure::Kind::interrupted, {}});
        vic->handleHotkeyUp(std::nullopt);
        QCOMPARE(inserter->inserted, QStringList{QStringLiteral("short one")});
        QVERIFY(keptCards.isEmpty());
    }

    // The text goes to the window the user dictated into (the one in front at the press), not
    // to whatever is in front when the reply comes; if it cannot get there it is kept on a card.
    void textIsMeantForTheWindowOfThePress()
    {
        pressAndRecord();
        const std::optional<RunningApplication> pressed = front->current();
        speech->deliverFinal(longText());
        vic->handleHotkeyUp(std::nullopt);
        front->setCurrent(RunningApplication{QStringLiteral("org.example.Other"), QStringLiteral("Other"),
                                             QStringLiteral("other"), 43, 8});
        pendingChats.value(0)(PolishReply{true, QStringLiteral("Polished reply."), {}});
        QCOMPARE(inserter->targets.size(), 1);
        QVERIFY(inserter->targets[0].pinned);
        QCOMPARE(inserter->targets[0].window, pressed);
        QVERIFY(inserter->targets[0].undelivered);
        QCOMPARE(records.size(), 1);
        inserter->targets[0].undelivered(QStringLiteral("Polished reply."),
                                         TextInsertionService::NotPasted::windowChanged);
        QCOMPARE(keptCards.size(), 1);
        QVERIFY(records.isEmpty());  // History holds only what was typed
        QCOMPARE(keptCards[0], (QStringList{L::FloatingCard::notTyped(), L::FloatingCard::notTypedDesc(),
                                            QStringLiteral("Polished reply.")}));
        // Not pasted because someone copied just before: the card says that instead.
        inserter->targets[0].undelivered(QStringLiteral("Polished reply."),
                                         TextInsertionService::NotPasted::clipboardChanged);
        QCOMPARE(keptCards.size(), 2);
        QCOMPARE(keptCards[1], (QStringList{L::FloatingCard::notTyped(), L::FloatingCard::notTypedClipboardDesc(),
                                            QStringLiteral("Polished reply.")}));
        // What happened after the paste keys, each with its own explanation.
        using N = TextInsertionService::NotPasted;
        const QList<QPair<N, QString>> after{{N::notFetched, L::FloatingCard::notTypedNotFetchedDesc()},
                                             {N::pastedElsewhere, L::FloatingCard::notTypedElsewhereDesc()},
                                             {N::copiedBeforeFetch, L::FloatingCard::notTypedCopiedDesc()},
                                             {N::keyboardHeld, L::FloatingCard::notTypedKeyboardDesc()}};
        for (const auto& [why, reason] : after) {
            inserter->targets[0].undelivered(QStringLiteral("Polished reply."), why);
            QCOMPARE(keptCards.last(),
                     (QStringList{L::FloatingCard::notTyped(), reason, QStringLiteral("Polished reply.")}));
        }
    }

    // A dictation's late text (its polish reply timed out, or its skill's tool call came late)
    // after the user moved from the first window to a second one, with nothing else, another
    // dictation, a skill run or a memo in between: the second window gets only its own text and
    // the late one goes on the card. Windows the platform cannot name are told apart by the
    // dictation's ticket: a superseded one is never typed into an unknown window.
    void lateTextGoesOnlyWhereItWasDictated_data()
    {
        QTest::addColumn<QString>("between");
        QTest::addColumn<bool>("known");  // the platform names the window in front
        QTest::addColumn<bool>("lateTyped");  // the late text is typed (the only dictation, unknown windows)
        QTest::newRow("nothing in between") << "nothing" << true << false;
        QTest::newRow("another dictation comes and goes") << "dictation" << true << false;
        QTest::newRow("a skill run comes and goes") << "skill" << true << false;
        QTest::newRow("a memo comes and goes") << "memo" << true << false;
        QTest::newRow("two skill runs of the same words") << "sameWords" << true << false;
        QTest::newRow("unknown windows, nothing in between") << "nothing" << false << true;
        QTest::newRow("unknown windows, another dictation") << "dictation" << false << false;
        QTest::newRow("unknown windows, two skill runs of the same words") << "sameWords" << false << false;
    }
    void lateTextGoesOnlyWhereItWasDictated()
    {
        QFETCH(QString, between);
        QFETCH(bool, known);
        QFETCH(bool, lateTyped);
        const RunningApplication first{QStringLiteral("org.example.Editor"), QStringLiteral("Editor"),
                                       QStringLiteral("editor"), 42, 7};
        const RunningApplication second{QStringLiteral("org.example.Editor"), QStringLiteral("Editor"),
                                        QStringLiteral("editor"), 42, 8};
        PasteWitness witness(*front, pasteboard);
        TextInsertionService inserter(*clipboard, primary, witness, *front);
        vic = std::make_unique<VoiceInputCoordinator>(speech.get(), inserter, *overlayWindow, services());
        vic->setup();
        const SkillModel translate = makeSkill(QStringLiteral("builtin-translate"), QStringLiteral("Translate"));
        const SkillModel memo = makeSkill(QStringLiteral("builtin-memo"), QStringLiteral("Memo"));
        const QString lateText = QStringLiteral("The first window's late text.");
        const QString ownText = QStringLiteral("The second window's own text.");
        const auto dictate = [&](const std::optional<SkillModel>& skill, const QString& words) {
            hotkeySkill = skill;
            pressAndRecord();
            speech->deliverFinal(words);
            vic->handleHotkeyUp(skill);
        };

        front->setCurrent(known ? std::optional(first) : std::nullopt);
        if (between == "sameWords")
            dictate(translate, longText());
        else
            dictate(std::nullopt, longText());
        front->setCurrent(known ? std::optional(second) : std::nullopt);

        QString expectedInSecond;
        if (between == "dictation") {
            dictate(std::nullopt, QStringLiteral("short words"));  // below the polish threshold
            expectedInSecond = QStringLiteral("short words");
        } else if (between == "skill") {
            dictate(translate, QStringLiteral("words for the skill"));
            pendingSkills.last().onDirectOutput(ownText);
            expectedInSecond = ownText;
        } else if (between == "memo") {
            dictate(memo, QStringLiteral("a memo in between"));
            vic->handleMemoSave(ToolContext{QStringLiteral("A memo."), memo, QStringLiteral("a memo in between"),
                                            ContextBehavior::directOutput(), pendingSkills.last().ticket});
        } else if (between == "sameWords") {
            dictate(translate, longText());
            QCOMPARE(pendingSkills.size(), 2);
            vic->handleTextOutput(
                ToolContext{ownText, translate, longText(), ContextBehavior::directOutput(), pendingSkills[1].ticket});
            expectedInSecond = ownText;
        }
        if (!expectedInSecond.isEmpty())
            QTRY_COMPARE_WITH_TIMEOUT(witness.pastes.size(), 1, 5000);

        if (between == "sameWords") {
            vic->handleTextOutput(
                ToolContext{lateText, translate, longText(), ContextBehavior::directOutput(), pendingSkills[0].ticket});
        } else {
            QCOMPARE(pendingChats.size(), 1);
            pendingChats[0](PolishReply{true, lateText, {}});
        }
        QTRY_VERIFY_WITH_TIMEOUT(!inserter.isBusy(), 5000);
        vic.reset();  // before the inserter it uses

        QList<QPair<quint64, QString>> expected;
        if (!expectedInSecond.isEmpty())
            expected.append({known ? second.windowId : 0, expectedInSecond});
        if (lateTyped)
            expected.append({0, lateText});
        QCOMPARE(witness.pastes, expected);
        if (lateTyped) {
            QVERIFY(keptCards.isEmpty());
        } else {
            QCOMPARE(keptCards.size(), 1);
            QCOMPARE(keptCards[0],
                     (QStringList{L::FloatingCard::notTyped(), L::FloatingCard::notTypedDesc(), lateText}));
        }
    }

    // The user presses again while the first utterance's final text is still on its way: that
    // text, when it comes, is the first dictation's, typed only into its own window and recorded
    // with the skill of its release; the second dictation types only its own. An utterance that
    // fails leaves the words heard on a card.
    void earlierUtteranceEndingLateIsItsOwnDictation_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::addColumn<bool>("skill");
        QTest::newRow("its final text") << false << false;
        QTest::newRow("its final text, with the skill of its release") << false << true;
        QTest::newRow("its failure, with the words heard") << true << false;
    }
    void earlierUtteranceEndingLateIsItsOwnDictation()
    {
        QFETCH(bool, fails);
        QFETCH(bool, skill);
        detect = [] { return ContextBehavior::rewrite(QStringLiteral("the selection")); };
        pressAndRecord();
        const quint64 first = speech->utterance();
        const std::optional<RunningApplication> firstWindow = front->current();
        speech->deliverPartial(QStringLiteral("first words heard"));
        const std::optional<SkillModel> released =
            skill
                ? std::optional<SkillModel>(makeSkill(QStringLiteral("builtin-translate"), QStringLiteral("Translate")))
                : std::nullopt;
        vic->handleHotkeyUp(released);
        QCOMPARE(vic->recordingState(), VoiceInputCoordinator::RecordingState::waitingForResult);

        front->setCurrent(RunningApplication{QStringLiteral("org.example.Other"), QStringLiteral("Other"),
                                             QStringLiteral("other"), 43, 8});
        detect = [] { return ContextBehavior::directOutput(); };
        pressAndRecord();
        const quint64 second = speech->utterance();
        QCOMPARE_NE(second, first);
        if (fails)
            speech->fail({SpeechFailure::Kind::noFinalResult, {}}, first);
        else
            speech->deliverFinal(QStringLiteral("first words, final"), first);
        QCOMPARE(vic->recordingState(), VoiceInputCoordinator::RecordingState::recording);
        if (skill) {
            QCOMPARE(pendingSkills.size(), 1);
            pendingSkills[0].onRewrite(QStringLiteral("first words, translated"));
        }
        speech->deliverFinal(QStringLiteral("second words"));
        vic->handleHotkeyUp(std::nullopt);

        const QString firstTyped =
            skill ? QStringLiteral("first words, translated") : QStringLiteral("first words, final");
        if (fails) {
            QCOMPARE(inserter->inserted, QStringList{QStringLiteral("second words")});
            QCOMPARE(keptCards.size(), 1);
            QCOMPARE(keptCards[0],
                     (QStringList{L::FloatingCard::dictationFailed(),
                                  VoiceInputCoordinator::failureDescription({SpeechFailure::Kind::noFinalResult, {}}),
                                  QStringLiteral("first words heard")}));
            QCOMPARE(records.size(), 1);
        } else {
            QCOMPARE(inserter->inserted, (QStringList{firstTyped, QStringLiteral("second words")}));
            QVERIFY(inserter->targets[0].pinned);
            QCOMPARE(inserter->targets[0].window, firstWindow);
            QCOMPARE(inserter->targets[1].window, front->current());
            QVERIFY(keptCards.isEmpty());
            QCOMPARE(records.size(), 2);
            QCOMPARE(records[0].content, firstTyped);
            QCOMPARE(records[0].originalContent, std::optional<QString>(QStringLiteral("first words, final")));
            QCOMPARE(records[0].skillId, std::optional<QString>(skill ? QStringLiteral("builtin-translate")
                                                                      : QStringLiteral("builtin-kestrin-command")));
            QVERIFY(corpus.contains(QStringLiteral("first words, final")));
        }
        QCOMPARE(records.last().content, QStringLiteral("second words"));
        QCOMPARE(vic->recordingState(), VoiceInputCoordinator::RecordingState::idle);
    }

    // The focus is read when the key goes down, before the hotkey takes the keyboard (a window
    // loses its focus to the grab), and the hold keeps that reading; a hold of another press
    // reads anew. Reads after the first find nothing focused, as under the grab.
    void focusContextIsReadAtThePress_data()
    {
        QTest::addColumn<bool>("samePress");
        QTest::addColumn<bool>("readDoneFirst");
        QTest::newRow("read done before the hold") << true << true;
        QTest::newRow("read still running when the hold starts") << true << false;
        QTest::newRow("a hold of another press") << false << true;
    }
    void focusContextIsReadAtThePress()
    {
        QFETCH(bool, samePress);
        QFETCH(bool, readDoneFirst);
        QSemaphore gate;
        std::atomic<int> reads{0};
        const ContextBehavior selection = ContextBehavior::rewrite(QStringLiteral("the selection"));
        detect = [&] {
            const int n = ++reads;
            if (n == 1 && !readDoneFirst)
                gate.acquire();
            return n == 1 ? selection : ContextBehavior::noInput();
        };
        vic->handlePressBegan(5);
        if (readDoneFirst) {
            QTRY_COMPARE(reads.load(), 1);
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::processEvents();
        }
        hotkeyPress = samePress ? 5 : 6;
        vic->handleHotkeyDown();
        if (!readDoneFirst) {
            QCOMPARE(speech->starts, 0);  // recording waits for the reading
            gate.release();
        }
        QTRY_COMPARE(speech->starts, 1);
        QCOMPARE(vic->savedContext(),
                 std::optional<ContextBehavior>(samePress ? selection : ContextBehavior::noInput()));
        QCOMPARE(reads.load(), samePress ? 1 : 2);

        // The next hold of the same press number, with no new press told, reads anew.
        speech->deliverFinal(QStringLiteral("done"));
        vic->handleHotkeyUp(std::nullopt);
        pressAndRecord();
        QCOMPARE(reads.load(), samePress ? 2 : 3);
    }

    // The orderly quit while a reply is still awaited: the words as spoken are in the records,
    // once, and a reply that still comes types and records nothing.
    void quitKeepsTheWordsOfUnansweredDictations_data()
    {
        QTest::addColumn<bool>("skill");
        QTest::newRow("polish request") << false;
        QTest::newRow("skill request") << true;
    }
    void quitKeepsTheWordsOfUnansweredDictations()
    {
        QFETCH(bool, skill);
        const std::optional<SkillModel> chosen =
            skill
                ? std::optional<SkillModel>(makeSkill(QStringLiteral("builtin-translate"), QStringLiteral("Translate")))
                : std::nullopt;
        // One answered dictation first: it is not recorded again.
        pressAndRecord();
        speech->deliverFinal(QStringLiteral("short one"));
        vic->handleHotkeyUp(std::nullopt);
        QCOMPARE(records.size(), 1);

        pressAndRecord();
        speech->deliverFinal(longText());
        vic->handleHotkeyUp(chosen);
        QCOMPARE(skill ? pendingSkills.size() : pendingChats.size(), 1);
        vic->keepUnfinishedBeforeQuit();
        vic->keepUnfinishedBeforeQuit();
        QCOMPARE(records.size(), 2);
        QCOMPARE(records[1].content, longText());
        QCOMPARE(records[1].originalContent, std::optional<QString>(longText()));
        QCOMPARE(records[1].category, QStringLiteral("polish"));
        QCOMPARE(records[1].skillId, std::optional<QString>(skill ? QStringLiteral("builtin-translate")
                                                                  : QStringLiteral("builtin-kestrin-command")));
        if (skill)
            pendingSkills[0].onRewrite(QStringLiteral("late reply"));
        else
            pendingChats[0](PolishReply{true, QStringLiteral("late reply"), {}});
        QCOMPARE(inserter->inserted, QStringList{QStringLiteral("short one")});
        QCOMPARE(records.size(), 2);
    }

    void noFrontmostApplicationRecordsUnknown()
    {
        front->setCurrent(std::nullopt);
        pressAndRecord();
        speech->deliverFinal(QStringLiteral("hi"));
        vic->handleHotkeyUp(std::nullopt);
        QCOMPARE(records.value(0).sourceApp, QStringLiteral("Unknown"));
        QCOMPARE(records.value(0).sourceAppBundleId, QString());
    }
};

QTEST_MAIN(TestVoiceInputCoordinator)
#include "tst_voiceinputcoordinator.moc"
