#include "LogRecorder.h"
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
    std::unique_ptr<FakePasteboard> selection;  // PRIMARY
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
        selection = std::make_unique<FakePasteboard>();
        clipboard = std::make_unique<ClipboardService>(*pasteboard);
        keys = std::make_unique<HookKeys>();
        keys->pasteboard = pasteboard.get();
        front = std::make_unique<FakeFrontmostApplication>();
        front->setCurrent(app(QStringLiteral("org.example.Chat")));
        service = std::make_unique<TextInsertionService>(*clipboard, *selection, *keys, *front);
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
        target.undelivered = [&](const QString& text, TextInsertionService::NotPasted) { undelivered << text; };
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

    // A copy made between our write and the paste (a password, say) must not be pasted: nothing
    // is typed, the copy stays, and the caller gets the text to show.
    void copyBeforeThePasteIsNotPasted_data()
    {
        QTest::addColumn<bool>("pinned");
        QTest::newRow("text meant for a window") << true;
        QTest::newRow("text for whatever is in front") << false;
    }
    void copyBeforeThePasteIsNotPasted()
    {
        QFETCH(bool, pinned);
        seedUserClipboard(QStringLiteral("user's own"));
        TextInsertionService::Target target;
        target.pinned = pinned;
        if (pinned)
            target.window = app(QStringLiteral("org.example.Chat"));
        QStringList undelivered;
        QList<TextInsertionService::NotPasted> why;
        target.undelivered = [&](const QString& text, TextInsertionService::NotPasted reason) {
            undelivered << text;
            why << reason;
        };
        QTimer::singleShot(TextInsertionService::kPasteDelayMs / 2, this,
                           [this] { pasteboard->simulateForeignWrite(QStringLiteral("secret password")); });
        QSignalSpy finished(service.get(), &TextInsertionService::insertionFinished);
        service->insertFor(QStringLiteral("dictated"), target);
        QVERIFY(finished.wait(kOneInsertionMs));
        QCOMPARE(keys->chords.size(), 0);
        QCOMPARE(HookKeys::textOf(*pasteboard), QStringLiteral("secret password"));
        QCOMPARE(undelivered, QStringList{QStringLiteral("dictated")});
        QCOMPARE(why, QList{TextInsertionService::NotPasted::clipboardChanged});
        QVERIFY(!service->isBusy());
    }

    // Where the platform sees the window fetch the text, the user's clipboard comes back only
    // after that fetch, or after a bounded wait when none comes.
    void restoreWaitsForTheFetch_data()
    {
        QTest::addColumn<bool>("seesFetches");
        QTest::addColumn<int>("fetchAfterMs");  // from the key-down; -1: never
        QTest::addColumn<int>("minRestoreMs");
        QTest::addColumn<int>("maxRestoreMs");
        QTest::addColumn<bool>("managerReadsFirst");  // a clipboard manager fetches before the keys
        QTest::newRow("fetched 1.2 s late") << true << 1200 << 1200 << 2000 << false;
        QTest::newRow("fetched at once") << true << 10 << TextInsertionService::kRestoreCheckDelayMs << 1000 << false;
        QTest::newRow("never fetched: forced")
            << true << -1 << TextInsertionService::kRestoreMaxTimeoutMs << 4000 << false;
        QTest::newRow("a manager's read before the keys does not count") << true << 1200 << 1200 << 2000 << true;
        QTest::newRow("platform cannot tell")
            << false << -1 << TextInsertionService::kRestoreCheckDelayMs << 1000 << false;
    }
    void restoreWaitsForTheFetch()
    {
        QFETCH(bool, seesFetches);
        QFETCH(int, fetchAfterMs);
        QFETCH(int, minRestoreMs);
        QFETCH(int, maxRestoreMs);
        QFETCH(bool, managerReadsFirst);
        pasteboard->seesFetches = seesFetches;
        if (managerReadsFirst)
            QTimer::singleShot(TextInsertionService::kPasteDelayMs / 2, this, [this] { pasteboard->simulateFetch(); });
        seedUserClipboard(QStringLiteral("user's own"));
        const auto before = pasteboard->items();
        keys->onChord = [&](quint16) {
            if (fetchAfterMs >= 0)
                QTimer::singleShot(fetchAfterMs, this, [this] { pasteboard->simulateFetch(); });
        };
        QSignalSpy finished(service.get(), &TextInsertionService::insertionFinished);
        // The restore is the job's last step.
        qint64 restoredAt = -1;
        connect(service.get(), &TextInsertionService::insertionFinished, this, [&] {
            if (!keys->chordAtMs.isEmpty() && pasteboard->items() == before)
                restoredAt = keys->clock.elapsed() - keys->chordAtMs[0];
        });
        service->insert(QStringLiteral("dictated"));
        QVERIFY(finished.wait(TextInsertionService::kPasteDelayMs + TextInsertionService::kRestoreMaxTimeoutMs + 2000));
        QCOMPARE(keys->chords.size(), 1);
        QCOMPARE(pasteboard->items(), before);
        // The service counts on the wall clock, this test on a monotonic one: a few milliseconds apart.
        constexpr int kClocksApartMs = 50;
        QVERIFY2(restoredAt >= minRestoreMs - kClocksApartMs && restoredAt <= maxRestoreMs,
                 qPrintable(QString::number(restoredAt)));
    }

    // Where the platform serves the text to the target window's program alone, only that
    // program's fetch counts: others' requests (a clipboard manager, keys that landed elsewhere)
    // do not end the wait, and a paste that the window never took is not typed, with its reason.
    void servedTextCountsOnlyTheWindowsFetch_data()
    {
        QTest::addColumn<QList<int>>("otherFetchesMs");  // from the key-down
        QTest::addColumn<int>("windowFetchMs");  // -1: never
        QTest::addColumn<int>("copyMs");  // another program copies then; -1: never
        QTest::addColumn<bool>("keyboardHeld");  // another program's grab from the keys on
        QTest::addColumn<int>("why");  // NotPasted; -1: typed
        using N = TextInsertionService::NotPasted;
        QTest::newRow("a reader first, the window 1.5 s late") << QList<int>{200} << 1500 << -1 << false << -1;
        QTest::newRow("only another program asked") << QList<int>{200} << -1 << -1 << false << int(N::pastedElsewhere);
        QTest::newRow("nobody asked") << QList<int>{} << -1 << -1 << false << int(N::notFetched);
        QTest::newRow("the keyboard was taken with the keys")
            << QList<int>{} << -1 << -1 << true << int(N::keyboardHeld);
        QTest::newRow("a copy before the window's fetch")
            << QList<int>{} << 800 << 100 << false << int(N::copiedBeforeFetch);
    }
    void servedTextCountsOnlyTheWindowsFetch()
    {
        QFETCH(QList<int>, otherFetchesMs);
        QFETCH(int, windowFetchMs);
        QFETCH(int, copyMs);
        QFETCH(bool, keyboardHeld);
        QFETCH(int, why);
        pasteboard->servesWindows = true;
        seedUserClipboard(QStringLiteral("user's own"));
        const auto before = pasteboard->items();
        QString atWindowFetch;
        QObject requests;  // what is still to come ends with the test
        keys->onChord = [&](quint16) {
            // A menu opened between the check for a grab and the keys.
            keys->heldByOther = keyboardHeld;
            for (const int ms : otherFetchesMs)
                QTimer::singleShot(ms, &requests, [this] { pasteboard->simulateServedFetch(false); });
            if (windowFetchMs >= 0)
                QTimer::singleShot(windowFetchMs, &requests, [&] {
                    atWindowFetch = HookKeys::textOf(*pasteboard);
                    pasteboard->simulateServedFetch(true);
                });
            if (copyMs >= 0)
                QTimer::singleShot(copyMs, &requests, [this] { pasteboard->simulateForeignWrite("the user's copy"); });
        };
        TextInsertionService::Target target;
        target.pinned = true;
        target.window = front->current();
        QList<int> reasons;
        target.undelivered = [&](const QString&, TextInsertionService::NotPasted w) { reasons << int(w); };
        QSignalSpy finished(service.get(), &TextInsertionService::insertionFinished);
        service->insertFor(QStringLiteral("dictated"), target);
        QVERIFY(finished.wait(TextInsertionService::kPasteDelayMs + TextInsertionService::kRestoreMaxTimeoutMs + 2000));
        QCOMPARE(pasteboard->recipient, front->current()->windowId);
        QCOMPARE(pasteboard->othersItems, before);  // others get the user's own contents
        QCOMPARE(reasons, why < 0 ? QList<int>{} : QList<int>{why});
        if (copyMs >= 0) {
            QCOMPARE(HookKeys::textOf(*pasteboard), QStringLiteral("the user's copy"));
        } else {
            QCOMPARE(pasteboard->items(), before);
            if (windowFetchMs >= 0)
                QCOMPARE(atWindowFetch, QStringLiteral("dictated"));
        }
        QVERIFY(!pasteboard->serving().active);
    }

    // The backup waits for the owner on no thread of ours; one that answers late costs the
    // deadline and the paste keeps its time.
    void slowOwnerCostsTheDeadlineOnly_data()
    {
        QTest::addColumn<int>("answerAfterMs");
        QTest::addColumn<bool>("restored");
        QTest::newRow("answers in time") << 100 << true;
        QTest::newRow("never answers") << 60000 << false;
    }
    void slowOwnerCostsTheDeadlineOnly()
    {
        QFETCH(int, answerAfterMs);
        QFETCH(bool, restored);
        seedUserClipboard(QStringLiteral("user's own"));
        const auto before = pasteboard->items();
        pasteboard->answerAfterMs = answerAfterMs;
        const qint64 start = keys->clock.elapsed();
        insertAndWait(QStringLiteral("dictated"));
        QCOMPARE(keys->clipboardAtPost, QStringList{QStringLiteral("dictated")});
        const qint64 down = keys->chordAtMs.value(0) - start;
        // The service times in wall-clock milliseconds, the keys in their own clock's: each rounds
        // down, so the two may differ by one.
        QVERIFY2(down >= TextInsertionService::kPasteDelayMs - 1 && down < TextInsertionService::kPasteDelayMs + 200,
                 qPrintable(QString::number(down)));
        // Nothing came back from an owner that never answered: the text stays.
        QCOMPARE(pasteboard->items() == before, restored);
    }

    // A backup that never comes back (its read never ran) ends its job at the bound with the text
    // offered, and the dictation queued behind it is still typed.
    void aStalledJobEndsAndTheNextIsTyped()
    {
        seedUserClipboard(QStringLiteral("user's own"));
        const auto before = pasteboard->items();
        pasteboard->readsLost = 1;
        QList<std::pair<QString, TextInsertionService::NotPasted>> undelivered;
        TextInsertionService::Target target;
        target.undelivered = [&](const QString& text, TextInsertionService::NotPasted why) {
            undelivered.append({text, why});
        };
        QSignalSpy finished(service.get(), &TextInsertionService::insertionFinished);
        service->insertFor(QStringLiteral("first"), target);
        service->insertFor(QStringLiteral("second"), target);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, TextInsertionService::kPasteBoundMs + 2 * kOneInsertionMs);
        QCOMPARE(undelivered.size(), 1);
        QCOMPARE(undelivered[0].first, QStringLiteral("first"));
        QCOMPARE(undelivered[0].second, TextInsertionService::NotPasted::stalled);
        QCOMPARE(keys->clipboardAtPost, QStringList{QStringLiteral("second")});
        QCOMPARE(pasteboard->items(), before);
        QVERIFY(!service->isBusy());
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
        FakePasteboard& primary = *selection;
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
        QCOMPARE(keys->chords.value(0), (FakeKeySynthesizer::Chord{TextInsertionService::kKeyCodeInsert, kShift}));
        QCOMPARE(keys->releases.value(0), (FakeKeySynthesizer::Chord{TextInsertionService::kKeyCodeInsert, kShift}));
        QCOMPARE(primaryAtChord, QStringLiteral("echo hi"));
        QCOMPARE(keys->clipboardAtPost.value(0), QStringLiteral("echo hi"));  // the clipboard holds it too
        QCOMPARE(HookKeys::textOf(primary),
                 userSelectsMeanwhile ? QStringLiteral("new selection") : QStringLiteral("selected by the user"));
        QCOMPARE(HookKeys::textOf(*pasteboard), QStringLiteral("old"));
    }

    // The focus moves to another window while PRIMARY is backed up and set (its owner is slow):
    // the keys must not follow it there. Nothing is pasted, the text is handed back, and both
    // selections get the user's contents back.
    void focusMovingWhilePrimaryIsSetIsNotPasted()
    {
        FakePasteboard& primary = *selection;
        primary.setItems({Pasteboard::Item{{{QStringLiteral("text/plain"), QByteArray("selected by the user")}}}});
        primary.answerAfterMs = 300;
        seedUserClipboard(QStringLiteral("old"));
        const RunningApplication xterm = app(QStringLiteral("xterm"), QStringLiteral("XTerm"), 7);
        front->setCurrent(xterm);
        TextInsertionService::Target target;
        target.pinned = true;
        target.window = xterm;
        QStringList handedBack;
        QList<TextInsertionService::NotPasted> why;
        target.undelivered = [&](const QString& text, TextInsertionService::NotPasted reason) {
            handedBack.append(text);
            why.append(reason);
        };
        // Right after the front window was checked, the selection's backup under way.
        QTimer::singleShot(TextInsertionService::kPasteDelayMs + 100, this,
                           [this] { front->setCurrent(app(QStringLiteral("gedit"), QStringLiteral("Gedit"), 8)); });
        QSignalSpy finished(service.get(), &TextInsertionService::insertionFinished);
        service->insertFor(QStringLiteral("echo hi"), target);
        QVERIFY(finished.wait(kOneInsertionMs));
        QCOMPARE(keys->chords.size(), 0);
        QCOMPARE(handedBack, QStringList{QStringLiteral("echo hi")});
        QCOMPARE(why, QList<TextInsertionService::NotPasted>{TextInsertionService::NotPasted::windowChanged});
        QCOMPARE(HookKeys::textOf(primary), QStringLiteral("selected by the user"));
        QCOMPARE(HookKeys::textOf(*pasteboard), QStringLiteral("old"));
    }

    // xterm's paste from PRIMARY, seen as the clipboard's is: served only to xterm's program
    // where the platform can (a clipboard manager recording PRIMARY gets the user's selection),
    // and a paste no window fetched is not typed: the text is handed back with its reason. A
    // selection that was empty is left with no owner afterwards, never with the text.
    void primaryPasteIsSeenLikeTheClipboards_data()
    {
        using N = TextInsertionService::NotPasted;
        QTest::addColumn<bool>("served");  // false: the platform only counts fetches
        QTest::addColumn<int>("fetchAfterMs");  // from the key-down; -1: never
        QTest::addColumn<QString>("userSelection");
        QTest::addColumn<int>("why");  // NotPasted; -1: typed
        QTest::newRow("served, fetched") << true << 300 << "selected by the user" << -1;
        QTest::newRow("served, never fetched") << true << -1 << "selected by the user" << int(N::notFetched);
        QTest::newRow("served, nothing selected before") << true << 300 << "" << -1;
        QTest::newRow("counted, fetched") << false << 300 << "selected by the user" << -1;
        QTest::newRow("counted, never fetched") << false << -1 << "selected by the user" << int(N::notFetched);
        QTest::newRow("counted, nothing selected before") << false << 300 << "" << -1;
    }
    void primaryPasteIsSeenLikeTheClipboards()
    {
        QFETCH(bool, served);
        QFETCH(int, fetchAfterMs);
        QFETCH(QString, userSelection);
        QFETCH(int, why);
        FakePasteboard& primary = *selection;
        primary.servesWindows = served;
        primary.seesFetches = !served;
        if (!userSelection.isEmpty())
            primary.setItems({Pasteboard::Item{{{QStringLiteral("text/plain"), userSelection.toUtf8()}}}});
        const auto userItems = primary.items();
        seedUserClipboard(QStringLiteral("old"));
        const RunningApplication xterm = app(QStringLiteral("xterm"), QStringLiteral("XTerm"), 7);
        front->setCurrent(xterm);
        QObject requests;  // what is still to come ends with the test
        QString atFetch;
        keys->onChord = [&](quint16) {
            if (fetchAfterMs >= 0)
                QTimer::singleShot(fetchAfterMs, &requests, [&] {
                    atFetch = HookKeys::textOf(primary);
                    if (served)
                        primary.simulateServedFetch(true);
                    else
                        primary.simulateFetch();
                });
        };
        TextInsertionService::Target target;
        target.pinned = true;
        target.window = xterm;
        QList<std::pair<QString, TextInsertionService::NotPasted>> handedBack;
        target.undelivered = [&](const QString& text, TextInsertionService::NotPasted reason) {
            handedBack.append({text, reason});
        };
        QSignalSpy finished(service.get(), &TextInsertionService::insertionFinished);
        service->insertFor(QStringLiteral("echo hi"), target);
        QVERIFY(finished.wait(TextInsertionService::kPasteDelayMs + TextInsertionService::kRestoreMaxTimeoutMs + 2000));
        QCOMPARE(keys->chords.size(), 1);
        if (served) {
            QCOMPARE(primary.recipient, xterm.windowId);
            QCOMPARE(primary.othersItems, userItems);
        }
        if (why < 0) {
            QVERIFY(handedBack.isEmpty());
            QCOMPARE(atFetch, QStringLiteral("echo hi"));
        } else {
            QCOMPARE(handedBack.size(), 1);
            QCOMPARE(handedBack[0].first, QStringLiteral("echo hi"));
            QCOMPARE(int(handedBack[0].second), why);
        }
        QCOMPARE(primary.items(), userItems);
        QCOMPARE(HookKeys::textOf(*pasteboard), QStringLiteral("old"));
        QVERIFY(!primary.serving().active);
    }

    // The log names the keys really posted.
    void logNamesThePasteKeys_data()
    {
        QTest::addColumn<QString>("windowClass");
        QTest::addColumn<QString>("line");
        QTest::newRow("an editor") << "gedit"
                                   << "[Insert] Sending Control+V...";
        QTest::newRow("a terminal") << "Lxterminal"
                                    << "[Insert] Sending Control+Shift+V...";
        QTest::newRow("Emacs") << "Emacs"
                               << "[Insert] Sending Shift+Insert...";
        QTest::newRow("xterm") << "XTerm"
                               << "[Insert] Sending Shift+Insert (PRIMARY selection)...";
    }
    void logNamesThePasteKeys()
    {
        QFETCH(QString, windowClass);
        QFETCH(QString, line);
        front->setCurrent(app(QStringLiteral("org.example.App"), windowClass));
        LogRecorder log;
        insertAndWait(QStringLiteral("dictated"));
        QVERIFY2(log.contains(line), qPrintable(log.filter(QStringLiteral("Sending")).join('\n')));
    }

    // A keyboard grab is still up when the modifiers are already up in the key map: a hold's
    // grab of our own, or another program's open menu. Keys posted then would reach that grab (a
    // menu's mnemonic could fire). The paste waits for the grab to go, then lands; a grab that
    // never goes hands the text back, with no key sent, instead of dropping it.
    void waitsForTheKeyboardGrab_data()
    {
        using N = TextInsertionService::NotPasted;
        QTest::addColumn<bool>("otherProgram");  // the grab is another program's
        QTest::addColumn<int>("grabEndsAfterMs");  // negative: never
        QTest::addColumn<bool>("copyMeanwhile");  // another program copies while the paste waits
        QTest::addColumn<QString>("windowClass");
        QTest::addColumn<int>("why");  // NotPasted when it never ends
        QTest::newRow("grab ends") << false << 400 << false << "editor" << int(N::keysHeld);
        QTest::newRow("grab never ends") << false << -1 << false << "editor" << int(N::keysHeld);
        QTest::newRow("grab never ends, a copy meanwhile: the copy stays")
            << false << -1 << true << "editor" << int(N::keysHeld);
        QTest::newRow("another program's menu closes") << true << 400 << false << "editor" << int(N::keyboardHeld);
        QTest::newRow("another program's menu stays open") << true << -1 << false << "editor" << int(N::keyboardHeld);
        QTest::newRow("another program's menu closes, xterm")
            << true << 400 << false << "XTerm" << int(N::keyboardHeld);
        QTest::newRow("another program's menu stays open, xterm")
            << true << -1 << false << "XTerm" << int(N::keyboardHeld);
    }
    void waitsForTheKeyboardGrab()
    {
        QFETCH(bool, otherProgram);
        QFETCH(int, grabEndsAfterMs);
        QFETCH(bool, copyMeanwhile);
        QFETCH(QString, windowClass);
        QFETCH(int, why);
        front->setCurrent(app(QStringLiteral("org.example.Chat"), windowClass));
        selection->setItems({Pasteboard::Item{{{QStringLiteral("text/plain"), QByteArray("selected by the user")}}}});
        seedUserClipboard(QStringLiteral("old"));
        if (copyMeanwhile)
            QTimer::singleShot(TextInsertionService::kPasteDelayMs + 500, this,
                               [this] { pasteboard->simulateForeignWrite(QStringLiteral("the user's copy")); });
        bool grabbed = true;
        bool pastedUnderGrab = false;
        if (otherProgram)
            keys->heldByOther = true;
        else
            service->setKeyboardInUse([&grabbed] { return grabbed; });
        keys->onChord = [&](quint16) { pastedUnderGrab = pastedUnderGrab || grabbed; };
        if (grabEndsAfterMs >= 0)
            QTimer::singleShot(TextInsertionService::kPasteDelayMs + grabEndsAfterMs, this, [this, &grabbed] {
                grabbed = false;
                keys->heldByOther = false;
            });
        TextInsertionService::Target target;
        target.pinned = true;
        target.window = front->current();
        QList<TextInsertionService::NotPasted> reasons;
        target.undelivered = [&](const QString&, TextInsertionService::NotPasted reason) { reasons.append(reason); };
        QSignalSpy finished(service.get(), &TextInsertionService::insertionFinished);
        service->insertFor(QStringLiteral("text"), target);
        QVERIFY(finished.wait(TextInsertionService::kModifierReleaseTimeoutMs + kOneInsertionMs));
        QVERIFY(!pastedUnderGrab);
        if (grabEndsAfterMs >= 0) {
            QCOMPARE(keys->chords.size(), 1);
            QVERIFY(reasons.isEmpty());
        } else {
            QCOMPARE(keys->chords.size(), 0);
            QCOMPARE(reasons, QList<TextInsertionService::NotPasted>{TextInsertionService::NotPasted(why)});
        }
        QCOMPARE(HookKeys::textOf(*pasteboard),
                 copyMeanwhile ? QStringLiteral("the user's copy") : QStringLiteral("old"));
        QCOMPARE(HookKeys::textOf(*selection), QStringLiteral("selected by the user"));
    }

    // A quit while the text waits for its paste: the user's contents are put back at once (the
    // desktop's clipboard manager keeps what we own at exit), and nothing is pasted afterwards.
    void quitBeforeThePasteGivesTheClipboardBack_data()
    {
        QTest::addColumn<bool>("served");  // the text served to the window's program alone
        QTest::newRow("written") << false;
        QTest::newRow("served") << true;
    }
    void quitBeforeThePasteGivesTheClipboardBack()
    {
        QFETCH(bool, served);
        pasteboard->servesWindows = served;
        seedUserClipboard(QStringLiteral("user's own"));
        const auto before = pasteboard->items();
        service->insert(QStringLiteral("dictated"));
        QTRY_COMPARE(HookKeys::textOf(*pasteboard), QStringLiteral("dictated"));
        QCOMPARE(pasteboard->serving().active, served);
        service->restoreBeforeQuit();
        QCOMPARE(pasteboard->items(), before);
        // What the platform hands to the clipboard manager at exit is the user's, not served text.
        QVERIFY(!pasteboard->serving().active);
        QVERIFY(!service->isBusy());
        QTest::qWait(TextInsertionService::kPasteDelayMs + 300);
        QCOMPARE(keys->chords.size(), 0);
        QCOMPARE(pasteboard->items(), before);
    }

    // An owner too slow for the backup's bound: the types it did not send are named.
    void incompleteBackupNamesWhatIsLost()
    {
        pasteboard->setItems({Pasteboard::Item{
            {{QStringLiteral("text/plain"), QByteArray("copied")}, {QStringLiteral("image/png"), QByteArray("PNG")}}}});
        pasteboard->answerAfterMs = 60000;
        QSignalSpy lost(service.get(), &TextInsertionService::clipboardPartlyKept);
        insertAndWait(QStringLiteral("dictated"));
        QCOMPARE(lost.size(), 1);
        // The copied text is gone too: it is named with the rest.
        QCOMPARE(lost.at(0).at(0).toStringList(),
                 (QStringList{QStringLiteral("text/plain"), QStringLiteral("image/png")}));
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

    // The chord each program pastes with (checked against the real programs where installed,
    // tst_textinsertion_desktop), and which ones take PRIMARY.
    void terminalClasses_data()
    {
        using Chord = TextInsertionService::PasteChord;
        QTest::addColumn<QString>("windowClass");
        QTest::addColumn<bool>("terminal");
        QTest::addColumn<Chord>("chord");
        QTest::addColumn<bool>("primary");
        QTest::newRow("xterm") << "XTerm" << true << Chord::shiftInsert << true;
        QTest::newRow("uxterm") << "UXTerm" << true << Chord::shiftInsert << true;
        QTest::newRow("rxvt-unicode") << "rxvt-unicode" << true << Chord::shiftInsert << true;
        QTest::newRow("urxvt") << "URxvt" << true << Chord::shiftInsert << true;
        QTest::newRow("gnome terminal") << "Gnome-terminal" << true << Chord::controlShiftV << false;
        QTest::newRow("lxterminal") << "Lxterminal" << true << Chord::controlShiftV << false;
        QTest::newRow("any *terminal") << "Foo-Terminal" << true << Chord::controlShiftV << false;
        QTest::newRow("konsole") << "konsole" << true << Chord::controlShiftV << false;
        QTest::newRow("st") << "st-256color" << true << Chord::controlShiftV << false;
        QTest::newRow("emacs: Control+V scrolls") << "Emacs" << false << Chord::shiftInsert << false;
        QTest::newRow("editor") << "gedit" << false << Chord::controlV << false;
        QTest::newRow("empty") << "" << false << Chord::controlV << false;
    }
    void terminalClasses()
    {
        using Chord = TextInsertionService::PasteChord;
        QFETCH(QString, windowClass);
        QFETCH(bool, terminal);
        QFETCH(Chord, chord);
        QFETCH(bool, primary);
        QCOMPARE(TextInsertionService::isTerminalWindowClass(windowClass), terminal);
        QCOMPARE(TextInsertionService::pasteChordFor(windowClass), chord);
        QCOMPARE(TextInsertionService::pastesPrimary(windowClass), primary);
    }

    // Emacs pastes the clipboard on Shift+Insert; PRIMARY is left alone.
    void emacsPastesWithShiftInsert()
    {
        FakePasteboard& primary = *selection;
        front->setCurrent(app(QStringLiteral("emacs"), QStringLiteral("Emacs")));
        insertAndWait(QStringLiteral("dictated"));
        QCOMPARE(keys->chords.value(0), (FakeKeySynthesizer::Chord{TextInsertionService::kKeyCodeInsert, kShift}));
        QCOMPARE(keys->clipboardAtPost.value(0), QStringLiteral("dictated"));
        QCOMPARE(primary.writeCount(), 0);
    }
};

QTEST_MAIN(TestTextInsertion)
#include "tst_textinsertion.moc"
