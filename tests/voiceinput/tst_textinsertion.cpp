#include "TestEnv.h"

#include "platform/fake/FakeFrontmostApplication.h"
#include "platform/fake/FakeKeySynthesizer.h"
#include "platform/fake/FakePasteboard.h"
#include "voiceinput/ClipboardService.h"
#include "voiceinput/TextInsertionService.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace {
// Records the clipboard's text at the moment of every chord, and lets a test act right then.
class HookKeys : public FakeKeySynthesizer {
public:
    bool postKeyChord(quint16 keyCode, quint64 modifierFlags) override
    {
        heldAtPost.append(held);
        clipboardAtPost.append(pasteboard ? textOf(*pasteboard) : QString());
        const bool ok = FakeKeySynthesizer::postKeyChord(keyCode, modifierFlags);
        if (onChord)
            onChord(keyCode);
        return ok;
    }
    static QString textOf(const Pasteboard& pb)
    {
        for (const auto& item : pb.items())
            for (const auto& e : item.entries)
                if (e.first == QLatin1String("text/plain"))
                    return QString::fromUtf8(e.second);
        return {};
    }
    Pasteboard* pasteboard = nullptr;
    QList<quint64> heldAtPost;
    QStringList clipboardAtPost;
    std::function<void(quint16)> onChord;
};

RunningApplication app(const QString& id, const QString& windowClass = QStringLiteral("editor"), quint64 window = 1)
{
    return RunningApplication{id, id, windowClass, 100, window};
}

constexpr quint64 kCtrl = ModifierFlag::control;
constexpr quint64 kShift = ModifierFlag::shift;
// One insertion runs 1.0 s + 0.05 s + 0.5 s; allow generous slack.
constexpr int kOneInsertionMs = 4000;
}  // namespace

class TestTextInsertion : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    std::unique_ptr<FakePasteboard> pasteboard;
    std::unique_ptr<ClipboardService> clipboard;
    std::unique_ptr<HookKeys> keys;
    std::unique_ptr<FakeFrontmostApplication> front;
    std::unique_ptr<TextInsertionService> service;

    void seedUserClipboard(const QString& text)
    {
        pasteboard->setItems({Pasteboard::Item{{{QStringLiteral("text/plain"), text.toUtf8()},
                                                {QStringLiteral("text/html"), ("<b>" + text + "</b>").toUtf8()}}}});
    }
    void insertAndWait(const QString& text)
    {
        QSignalSpy finished(service.get(), &TextInsertionService::insertionFinished);
        service->insert(text);
        QVERIFY(finished.wait(kOneInsertionMs));
    }

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<TestEnv>();
        env->settings();
        pasteboard = std::make_unique<FakePasteboard>();
        clipboard = std::make_unique<ClipboardService>(*pasteboard);
        keys = std::make_unique<HookKeys>();
        keys->pasteboard = pasteboard.get();
        front = std::make_unique<FakeFrontmostApplication>();
        front->setCurrent(app(QStringLiteral("org.example.Chat")));
        service = std::make_unique<TextInsertionService>(*clipboard, *keys, *front);
    }
    void cleanup()
    {
        service.reset();
        env.reset();
    }

    void pastesAndRestoresTheUserClipboard()
    {
        seedUserClipboard(QStringLiteral("user's own"));
        const auto before = pasteboard->items();
        insertAndWait(QStringLiteral("dictated"));
        QCOMPARE(keys->chords.size(), 1);
        QCOMPARE(keys->chords[0], (FakeKeySynthesizer::Chord{TextInsertionService::kKeyCodeV, kCtrl}));
        QCOMPARE(keys->clipboardAtPost, QStringList{QStringLiteral("dictated")});
        QCOMPARE(pasteboard->items(), before);
    }

    // A text meant for one window is pasted only into that window; when another one is in front
    // at the paste nothing is typed, the user's clipboard is back and the caller gets the text.
    void textMeantForAWindowGoesOnlyThere_data()
    {
        QTest::addColumn<bool>("focusMoves");
        QTest::newRow("the window is still in front: pasted") << false;
        QTest::newRow("another window came to the front: not pasted") << true;
    }
    void textMeantForAWindowGoesOnlyThere()
    {
        QFETCH(bool, focusMoves);
        seedUserClipboard(QStringLiteral("user's own"));
        const auto before = pasteboard->items();
        TextInsertionService::Target target;
        target.pinned = true;
        target.window = app(QStringLiteral("org.example.Chat"));
        QStringList undelivered;
        target.undelivered = [&](const QString& text) { undelivered << text; };
        if (focusMoves)
            front->setCurrent(app(QStringLiteral("org.example.Alert"), QStringLiteral("dialog"), 2));
        QSignalSpy finished(service.get(), &TextInsertionService::insertionFinished);
        service->insertFor(QStringLiteral("dictated"), target);
        QVERIFY(finished.wait(kOneInsertionMs));
        QCOMPARE(keys->chords.size(), focusMoves ? 0 : 1);
        QCOMPARE(undelivered, focusMoves ? QStringList{QStringLiteral("dictated")} : QStringList());
        QCOMPARE(pasteboard->items(), before);
        QVERIFY(!service->isBusy());
    }

    void emptyClipboardKeepsTheDictatedText()
    {
        insertAndWait(QStringLiteral("dictated"));
        const auto items = pasteboard->items();
        QCOMPARE(items.size(), 1);
        QStringList types;
        for (const auto& e : items[0].entries)
            types << e.first;
        QCOMPARE(types, (QStringList{QStringLiteral("text/plain"), ClipboardService::transientType,
                                     ClipboardService::autoGeneratedType, ClipboardService::passwordManagerHintType}));
    }

    void anotherApplicationsCopyIsKept()
    {
        seedUserClipboard(QStringLiteral("old"));
        keys->onChord = [this](quint16) { pasteboard->simulateForeignWrite(QStringLiteral("copied meanwhile")); };
        insertAndWait(QStringLiteral("dictated"));
        QCOMPARE(HookKeys::textOf(*pasteboard), QStringLiteral("copied meanwhile"));
    }

    void terminalsPasteWithShift()
    {
        front->setCurrent(app(QStringLiteral("lxterminal"), QStringLiteral("Lxterminal")));
        insertAndWait(QStringLiteral("ls"));
        QCOMPARE(keys->chords.value(0), (FakeKeySynthesizer::Chord{TextInsertionService::kKeyCodeV, kCtrl | kShift}));
    }

    // xterm and its kin paste PRIMARY on Shift+Insert: the text is in PRIMARY at the chord, and
    // PRIMARY (like the clipboard) gets the user's contents back afterwards.
    void primarySelectionTerminals_data()
    {
        QTest::addColumn<QString>("windowClass");
        QTest::addColumn<bool>("userSelectsMeanwhile");
        QTest::newRow("xterm") << "XTerm" << false;
        QTest::newRow("uxterm") << "UXTerm" << false;
        QTest::newRow("urxvt") << "URxvt" << false;
        QTest::newRow("xterm, user selects text meanwhile") << "XTerm" << true;
    }
    void primarySelectionTerminals()
    {
        QFETCH(QString, windowClass);
        QFETCH(bool, userSelectsMeanwhile);
        FakePasteboard primary;
        Pasteboard::setSelectionOverride(&primary);
        primary.setItems({Pasteboard::Item{{{QStringLiteral("text/plain"), QByteArray("selected by the user")}}}});
        seedUserClipboard(QStringLiteral("old"));
        front->setCurrent(app(QStringLiteral("xterm"), windowClass));
        QString primaryAtChord;
        keys->onChord = [&](quint16) {
            primaryAtChord = HookKeys::textOf(primary);
            if (userSelectsMeanwhile)
                primary.simulateForeignWrite(QStringLiteral("new selection"));
        };
        insertAndWait(QStringLiteral("echo hi"));
        Pasteboard::setSelectionOverride(nullptr);
        QCOMPARE(keys->chords.value(0), (FakeKeySynthesizer::Chord{TextInsertionService::kKeyCodeInsert, kShift}));
        QCOMPARE(keys->releases.value(0), (FakeKeySynthesizer::Chord{TextInsertionService::kKeyCodeInsert, kShift}));
        QCOMPARE(primaryAtChord, QStringLiteral("echo hi"));
        QCOMPARE(keys->clipboardAtPost.value(0), QStringLiteral("echo hi"));  // the clipboard holds it too
        QCOMPARE(HookKeys::textOf(primary),
                 userSelectsMeanwhile ? QStringLiteral("new selection") : QStringLiteral("selected by the user"));
        QCOMPARE(HookKeys::textOf(*pasteboard), QStringLiteral("old"));
    }

    // The chord is held for a moment: key-down at 1.0 s, key-up 0.05 s later, before the send.
    void pasteChordComesUpAfterItsHold()
    {
        env->settings().setEnableAutoEnter(true);
        env->settings().setAutoEnterApps({{QStringLiteral("org.example.Chat"), QStringLiteral("enter")}});
        const qint64 start = keys->clock.elapsed();
        insertAndWait(QStringLiteral("hi"));
        QTRY_COMPARE(keys->chords.size(), 2);
        QCOMPARE(keys->releases.size(), 1);
        QCOMPARE(keys->releases[0], (FakeKeySynthesizer::Chord{TextInsertionService::kKeyCodeV, kCtrl}));
        const qint64 down = keys->chordAtMs[0] - start;
        const qint64 up = keys->releaseAtMs[0] - start;
        QVERIFY2(down >= TextInsertionService::kPasteDelayMs, qPrintable(QString::number(down)));
        QVERIFY2(up - down >= TextInsertionService::kKeyUpDelayMs - 1, qPrintable(QString("%1 %2").arg(down).arg(up)));
        QVERIFY(keys->chordAtMs[1] - keys->releaseAtMs[0] >= TextInsertionService::kAutoSendDelayMs - 1);
    }

    void waitsForHeldModifiers()
    {
        keys->held = ModifierFlag::option;
        QTimer::singleShot(TextInsertionService::kPasteDelayMs + 300, this, [this] { keys->held = 0; });
        insertAndWait(QStringLiteral("text"));
        QCOMPARE(keys->chords.size(), 1);
        QCOMPARE(keys->heldAtPost, QList<quint64>{0});
    }

    void autoSend_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("chords");
        QTest::addColumn<quint64>("sendModifiers");
        QTest::newRow("enter") << true << "enter" << 2 << quint64(0);
        QTest::newRow("cmdEnter is Control+Return here") << true << "cmdEnter" << 2 << kCtrl;
        QTest::newRow("shiftEnter") << true << "shiftEnter" << 2 << kShift;
        QTest::newRow("unknown method sends Return") << true << "bogus" << 2 << quint64(0);
        QTest::newRow("auto-send off sends nothing") << false << "enter" << 1 << quint64(0);
    }
    void autoSend()
    {
        QFETCH(bool, enabled);
        QFETCH(QString, method);
        QFETCH(int, chords);
        QFETCH(quint64, sendModifiers);
        env->settings().setEnableAutoEnter(enabled);
        env->settings().setAutoEnterApps({{QStringLiteral("org.example.Chat"), method}});
        insertAndWait(QStringLiteral("hi"));
        QCOMPARE(keys->chords.size(), chords);
        if (chords == 2)
            QCOMPARE(keys->chords[1], (FakeKeySynthesizer::Chord{TextInsertionService::kKeyCodeReturn, sendModifiers}));
    }

    void autoSendSkippedWhenAnotherWindowCameToFront()
    {
        env->settings().setEnableAutoEnter(true);
        env->settings().setAutoEnterApps({{QStringLiteral("org.example.Chat"), QStringLiteral("enter")}});
        keys->onChord = [this](quint16 key) {
            if (key == TextInsertionService::kKeyCodeV)
                front->setCurrent(app(QStringLiteral("org.example.Other"), QStringLiteral("other"), 2));
        };
        insertAndWait(QStringLiteral("hi"));
        QCOMPARE(keys->chords.size(), 1);
    }

    // The user switches to another window between the call and the paste: the text goes there,
    // but no Return; and none either when the first window is back in front by the send.
    void autoSendOnlyIntoTheWindowAskedFor_data()
    {
        QTest::addColumn<bool>("backBeforeSend");
        QTest::newRow("switched before the paste") << false;
        QTest::newRow("switched away and back before the send") << true;
    }
    void autoSendOnlyIntoTheWindowAskedFor()
    {
        QFETCH(bool, backBeforeSend);
        env->settings().setEnableAutoEnter(true);
        env->settings().setAutoEnterApps({{QStringLiteral("org.example.Chat"), QStringLiteral("enter")},
                                          {QStringLiteral("org.example.Term"), QStringLiteral("enter")}});
        QTimer::singleShot(TextInsertionService::kPasteDelayMs / 2, this, [this] {
            front->setCurrent(app(QStringLiteral("org.example.Term"), QStringLiteral("Lxterminal"), 2));
        });
        if (backBeforeSend) {
            keys->onChord = [this](quint16 key) {
                if (key == TextInsertionService::kKeyCodeV)
                    front->setCurrent(app(QStringLiteral("org.example.Chat")));
            };
        }
        insertAndWait(QStringLiteral("hi"));
        QCOMPARE(keys->chords.size(), 1);
        QCOMPARE(keys->chords[0], (FakeKeySynthesizer::Chord{TextInsertionService::kKeyCodeV, kCtrl | kShift}));
    }

    void overlappingInsertionsKeepTheUserClipboard()
    {
        seedUserClipboard(QStringLiteral("user's own"));
        const auto before = pasteboard->items();
        QSignalSpy finished(service.get(), &TextInsertionService::insertionFinished);
        QSignalSpy busy(service.get(), &TextInsertionService::busyChanged);
        service->insert(QStringLiteral("first"));
        service->insert(QStringLiteral("second"));
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 2 * kOneInsertionMs);
        QCOMPARE(keys->clipboardAtPost, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
        QCOMPARE(pasteboard->items(), before);
        QVERIFY(!service->isBusy());
        QCOMPARE(busy.size(), 2);  // busy once, idle once
    }

    // Whatever asked for it (server reply, recogniser, skill), the window gets no control key.
    void controlCharactersAreNotTyped_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("typed");
        QTest::newRow("escape and bell") << QStringLiteral("echo hi\x1b[201~\x07; id")
                                         << QStringLiteral("echo hi[201~; id");
        QTest::newRow("interrupt and backspace") << QStringLiteral(
                                                        "ab\x03\x08"
                                                        "c")
                                                 << QStringLiteral("abc");
        QTest::newRow("line breaks and tabs kept") << QStringLiteral("a\r\n\tb\n") << QStringLiteral("a\n\tb\n");
    }
    void controlCharactersAreNotTyped()
    {
        QFETCH(QString, text);
        QFETCH(QString, typed);
        insertAndWait(text);
        QCOMPARE(keys->clipboardAtPost, QStringList{typed});
    }

    void onlyControlCharactersTypeNothing()
    {
        service->insert(QStringLiteral("\x1b\x03\x7f"));
        QVERIFY(!service->isBusy());
        QCOMPARE(pasteboard->writeCount(), 0);
    }

    void emptyTextDoesNothing()
    {
        service->insert(QString());
        QVERIFY(!service->isBusy());
        QCOMPARE(pasteboard->writeCount(), 0);
    }

    void terminalClasses_data()
    {
        QTest::addColumn<QString>("windowClass");
        QTest::addColumn<bool>("terminal");
        QTest::newRow("xterm") << "XTerm" << true;
        QTest::newRow("rxvt-unicode") << "rxvt-unicode" << true;
        QTest::newRow("gnome terminal") << "Gnome-terminal" << true;
        QTest::newRow("any *terminal") << "Foo-Terminal" << true;
        QTest::newRow("konsole") << "konsole" << true;
        QTest::newRow("editor") << "gedit" << false;
        QTest::newRow("empty") << "" << false;
    }
    void terminalClasses()
    {
        QFETCH(QString, windowClass);
        QFETCH(bool, terminal);
        QCOMPARE(TextInsertionService::isTerminalWindowClass(windowClass), terminal);
        const auto chord = TextInsertionService::pasteChordFor(windowClass);
        const QString lower = windowClass.toLower();
        const bool primary = lower == "xterm" || lower == "rxvt-unicode";
        QCOMPARE(chord == TextInsertionService::PasteChord::shiftInsert, primary);
    }
};

QTEST_MAIN(TestTextInsertion)
#include "tst_textinsertion.moc"
