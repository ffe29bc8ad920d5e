// The dashboard through the real binary, the way a person reaches it: the tray icon's menu opens
// it, each sidebar row shows its page, and a folder chosen on the memo sync page is where a
// dictated memo lands.
//
// About a minute on a quiet machine, several on a loaded one: each case starts the application,
// and every step on a page is a Python program of its own (tests/support/atspi_drive.py) that
// walks the window's accessibility tree over D-Bus, a round trip to the application for each
// element. The sheets and key chips are in tst_e2e_dashboard_sheets.
#include "E2eDashboard.h"
#include "E2eTestCase.h"

#include "api/OrluneAPIClient.h"
#include "persona/CalibrationRecordStore.h"
#include "persona/KestrinTwinProfileStore.h"
#include "persona/RecoveryManager.h"
#include "core/AppPaths.h"
#include "core/SharedInstance.h"
#include "memosync/SyncConfigStore.h"
#include "core/UserDefaults.h"
#include "ui/dashboard/NavItem.h"
#include "strings/L.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <X11/Xlib.h>

namespace {
// Asks the dashboard window (the application's visible 1000 x 700 window) to close, the way its
// title bar's close button does: WM_DELETE_WINDOW from the window manager.
bool closeDashboardWindow()
{
    unsigned long window = 0;
    for (const E2eSession::AppWindow& w : E2eSession::appWindows(true))
        if (w.geometry.size() == QSize(1000, 700))
            window = w.id.toULong();
    if (!window)
        return false;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &e);
    XCloseDisplay(display);
    return true;
}
}  // namespace

class TestE2EDashboard : public E2eTestCase {
    Q_OBJECT
public:
    TestE2EDashboard() : E2eTestCase(AppLanguage::english) {}

private Q_SLOTS:
    // Each row in turn: the dashboard logs the page, a screen reader finds that page's heading
    // (the row's title) on screen, and the heading of the page before is gone. The account page is shown first,
    // so it comes last; the incubator's animated picture is on screen from the second row on.
    void everySidebarRowShowsItsPage()
    {
        session->startApp();
        session->openDashboard();
        if (QTest::currentTestFailed())
            return;
        const QList<NavItem> rows{NavItem::overview, NavItem::incubator,   NavItem::skills,
                                  NavItem::memo,     NavItem::memoSync,    NavItem::library,
                                  NavItem::aiPolish, NavItem::preferences, NavItem::account};
        NavItem previous = NavItem::account;
        for (NavItem row : rows) {
            const QString title = NavItems::title(row);
            const QByteArray logLine = ("[Dashboard] Page: " + NavItems::rawValue(row)).toUtf8();
            const qsizetype mark = session->appLog().size();
            QVERIFY2(E2eSession::drive({"press", title, "push button"}),
                     qPrintable(title + u'\n' + E2eSession::namesShown()));
            QTRY_VERIFY2_WITH_TIMEOUT(session->appLog().mid(mark).contains(logLine), logLine.constData(),
                                      E2eSession::kPageTimeoutMs);
            QVERIFY2(E2eSession::drive({"wait", title, "label"}), qPrintable(title + u'\n' + E2eSession::namesShown()));
            // The page before it is gone: the slot shows one page at a time.
            const QString before = NavItems::title(previous);
            const bool gone = E2eSession::drive({"absent", before, "label"});
            QVERIFY2(
                gone,
                gone ? "" : qPrintable(title + QStringLiteral(" with ") + before + u'\n' + E2eSession::namesShown()));
            previous = row;
        }
        // Every script the pages show (the recognition languages' own names among them) has a
        // font: the font engine never walks every family looking for one.
        QVERIFY2(!session->appLog().contains("OpenType support missing"), session->appLog().right(3000).constData());
    }

    // An answer given on the Incubator while the server takes its time: the user opens Overview
    // and comes back before the analysis returns. The rebuilt page waits for that analysis; the
    // answer is sent once, earns its points once and uses one of the day's calibrations.
    void incubatorAnswerIsAnalysedOnceWhileThePageIsRebuilt()
    {
        KestrinTwinProfile profile = KestrinTwinProfile::initial();
        profile.level = 2;
        profile.totalXP = 15000;
        profile.profileText = QStringLiteral("# report\n{\"summary\": \"quiet\"}");
        profile.summary = QStringLiteral("quiet");
        QVERIFY(KestrinTwinProfileStore().save(profile));
        const QString execute = QString::fromLatin1(OrluneAPIClient::kSkillExecutePath);
        FakeResponse analysis = E2eSession::reply(QStringLiteral(
            "{\"profile_diff\": {\"layer\": \"x\", \"description\": \"y\"}, \"kestrin_response\": \"Nice.\", "
            "\"analysis\": \"z\"}"));
        analysis.delayMs = 5000;
        session->product().onSequence(
            "POST", execute,
            {E2eSession::reply(QStringLiteral(
                 "{\"scenario\": \"A free Sunday?\", \"options\": [\"Stay in\", \"Go out\"], \"target_field\": \"x\"}")),
             analysis});
        session->startApp();
        session->openDashboard();
        if (QTest::currentTestFailed())
            return;
        const auto open = [&](NavItem row) {
            const qsizetype mark = session->appLog().size();
            QVERIFY(E2eSession::drive({"press", NavItems::title(row), "push button"}));
            const QByteArray line = ("[Dashboard] Page: " + NavItems::rawValue(row)).toUtf8();
            QTRY_VERIFY_WITH_TIMEOUT(session->appLog().mid(mark).contains(line), E2eSession::kPageTimeoutMs);
        };
        open(NavItem::incubator);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(E2eSession::drive({"press", L::Incubator::tapToCalibrate(), "push button"}),
                 qPrintable(E2eSession::namesShown()));
        QVERIFY2(E2eSession::drive({"press", QStringLiteral("Go out"), "push button"}),
                 qPrintable(E2eSession::namesShown()));
        QTRY_COMPARE_WITH_TIMEOUT(session->product().countTo(execute), 2, E2eSession::kPageTimeoutMs);
        open(NavItem::overview);
        open(NavItem::incubator);
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(CalibrationRecordStore().loadAll().size(), 1, E2eSession::kResultTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(!RecoveryManager().loadCalibrationFlowState(), E2eSession::kResultTimeoutMs);
        open(NavItem::overview);  // and a visit after it sends nothing either
        open(NavItem::incubator);
        QCOMPARE(session->product().countTo(execute), 2);
        QCOMPARE(CalibrationRecordStore().loadAll().size(), 1);
        QCOMPARE(KestrinTwinProfileStore().load().totalXP, qint64(15300));
        QCOMPARE(CalibrationRecordStore().challengesRemainingToday(), 2);
    }

    // From a first start to a first dictation the way a newcomer goes: Sign In opens the site
    // in the browser, the site's callback link comes back through the desktop's opener to this
    // instance, the onboarding's steps are passed, and the hotkey types the dictated text.
    void newcomerSignsInThroughTheBrowserAndDictates()
    {
        session->startNewcomer(QStringLiteral("newcomer-token"));
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY2_WITH_TIMEOUT(session->appLog().contains("[App] ✅ orlune: links now open this program"),
                                  session->appLog().right(3000).constData(), E2eSession::kStartTimeoutMs);
        QVERIFY2(E2eSession::drive({"press", L::Account::login(), "push button"}),
                 qPrintable(E2eSession::namesShown()));
        QTRY_VERIFY2_WITH_TIMEOUT(session->appLog().contains("[Auth] ✅ Login successful, JWT stored in Keychain"),
                                  session->appLog().right(3000).constData(), E2eSession::kPageTimeoutMs);
        QVERIFY(!session->appLog().contains("newcomer-token"));
        for (const QString& next : {L::Onboarding::next(), L::Onboarding::next(), L::Onboarding::start()})
            QVERIFY2(E2eSession::drive({"press", next, "push button"}), qPrintable(E2eSession::namesShown()));
        QTRY_VERIFY2_WITH_TIMEOUT(session->appLog().contains("[Hotkey] Event tap started"),
                                  session->appLog().right(3000).constData(), E2eSession::kStartTimeoutMs);
        QTRY_VERIFY2_WITH_TIMEOUT(session->appLog().contains("Voice input enabled: true") ||
                                      session->appLog().contains("Voice input enabled:true"),
                                  session->appLog().right(3000).constData(), E2eSession::kStartTimeoutMs);
        // Onboarding's end opens the dashboard; the newcomer then goes to their own window.
        QTRY_VERIFY2_WITH_TIMEOUT(session->appLog().contains("[Dashboard] Window created"),
                                  session->appLog().right(3000).constData(), E2eSession::kPageTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(E2eSession::outputOf("xdotool", {"getactivewindow", "getwindowname"}).trimmed(),
                                  QStringLiteral("ORLUNE"), E2eSession::kPageTimeoutMs);
        session->recognisedText = QStringLiteral("hello from a newcomer");
        session->focusWindow();
        session->dictate();
        QTRY_VERIFY2_WITH_TIMEOUT(session->window().toPlainText().contains("hello from a newcomer"),
                                  session->appLog().right(3000).constData(), E2eSession::kResultTimeoutMs);
    }

    // Closed with its close button, the dashboard lets its pages go; opened from the tray again,
    // it shows the page that was open, built anew.
    void closedDashboardReopensOnThePageLeftOpen()
    {
        session->startApp();
        session->openDashboard();
        if (QTest::currentTestFailed())
            return;
        const QString library = NavItems::title(NavItem::library);
        QVERIFY2(E2eSession::drive({"press", library, "push button"}), qPrintable(E2eSession::namesShown()));
        QVERIFY2(E2eSession::drive({"wait", library, "label"}), qPrintable(E2eSession::namesShown()));
        const qsizetype mark = session->appLog().size();
        QVERIFY2(closeDashboardWindow(), "no dashboard window on screen");
        QTRY_VERIFY2_WITH_TIMEOUT(session->appLog().mid(mark).contains("[Dashboard] Pages released"),
                                  session->appLog().mid(mark).constData(), E2eSession::kPageTimeoutMs);
        session->openDashboard();
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY2_WITH_TIMEOUT(session->appLog().mid(mark).contains("[Dashboard] Page: library"),
                                  session->appLog().mid(mark).constData(), E2eSession::kPageTimeoutMs);
        QVERIFY2(E2eSession::drive({"wait", library, "label"}), qPrintable(E2eSession::namesShown()));
    }

    // Obsidian switched on and given its vault on the memo sync page, through the folder dialog
    // the page really opens; the next memo lands in that folder as a note.
    void memoLandsInTheFolderChosenOnTheMemoSyncPage()
    {
        QTemporaryDir vault;
        session->prepareMemo();
        session->startApp();
        E2eDashboard::openMemoSyncSheet(*session, L::MemoSync::obsidian());
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(E2eSession::drive({"press", L::MemoSync::selectVault()}), qPrintable(E2eSession::namesShown()));
        // Qt's own folder dialog: the path typed into its name field, then its accept button.
        QVERIFY2(E2eSession::drive({"settext", "Directory:", vault.path(), "text"}),
                 qPrintable(E2eSession::namesShown()));
        QVERIFY2(E2eSession::drive({"press", "Choose", "push button"}), qPrintable(E2eSession::namesShown()));
        QVERIFY2(E2eSession::drive({"wait", QDir::cleanPath(vault.path())}), qPrintable(E2eSession::namesShown()));

        session->dictateMemoIntoRunningApp();
        QStringList notes;
        QTRY_VERIFY2_WITH_TIMEOUT(!(notes = QDir(vault.path()).entryList({"*.md"}, QDir::Files)).isEmpty(),
                                  session->appLog().right(3000).constData(), E2eSession::kResultTimeoutMs);
        QCOMPARE(notes.size(), 1);
        // The note takes its name only once it is whole (a copy written aside, then linked or
        // renamed into place), so it is read at once. When it lacks the memo, the text it holds
        // and the log tell why (a skill request refused as signed out saves the spoken words).
        QFile note(vault.filePath(notes.first()));
        QVERIFY(note.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(note.readAll());
        QVERIFY2(text.contains(E2eSession::kMemoText),
                 qPrintable(notes.first() + u'\n' + text + u'\n' + QString::fromUtf8(session->appLog().right(3000))));
    }

    // A screen reader sets the Bear sheet's tag through the accessibility bus, without a key
    // typed: what the field holds is stored, and Done keeps it.
    void memoSyncSheetStoresTextAScreenReaderSets()
    {
        session->startApp();
        E2eDashboard::openMemoSyncSheet(*session, L::MemoSync::bear());
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(E2eSession::drive({"settext", L::MemoSync::defaultTag(), "from-a-screen-reader", "text"}),
                 qPrintable(E2eSession::namesShown()));
        const auto storedTag = [] {
            UserDefaults defaults(AppPaths::configDir() + "/defaults.json");
            const ScopedShared<UserDefaults> standard(defaults);
            const std::optional<SyncAdapterConfig> config = SyncConfigStore().config(SyncServiceType::bear);
            return config ? config->bearDefaultTag.value_or(QString()) : QString();
        };
        QTRY_COMPARE_WITH_TIMEOUT(storedTag(), QString("from-a-screen-reader"), E2eSession::kPageTimeoutMs);
        QVERIFY2(E2eSession::drive({"press", L::Common::done(), "push button"}), qPrintable(E2eSession::namesShown()));
        QVERIFY2(E2eSession::drive({"wait", L::MemoSync::enableSync() + u' ' + L::MemoSync::bear()}),
                 qPrintable(E2eSession::namesShown()));
        QCOMPARE(storedTag(), QString("from-a-screen-reader"));
    }
};

QTEST_MAIN(TestE2EDashboard)
#include "tst_e2e_dashboard.moc"
