// The dashboard through the real binary, the way a person reaches it: the tray icon's menu opens
// it, each sidebar row shows its page, and a folder chosen on the memo sync page is where a
// dictated memo lands.
#include "E2eSession.h"

#include "ui/dashboard/NavItem.h"
#include "settings/LocalizationManager.h"
#include "strings/L.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestE2EDashboard : public QObject {
    Q_OBJECT

    std::unique_ptr<E2eSession> session;

private Q_SLOTS:
    void initTestCase()
    {
        ORLUNE_REQUIRE_DESKTOP();
        QVERIFY(E2eSession::prepareSpeech());
    }

    void cleanupTestCase() { E2eSession::removeSpeech(); }

    void init()
    {
        session = std::make_unique<E2eSession>();
        if (!QTest::currentTestFailed())
            session->env().localization().setCurrentLanguage(AppLanguage::english);
    }

    void cleanup() { session.reset(); }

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
            const QStringList shown = E2eSession::namesShown().split(u'\n');
            QVERIFY2(!shown.contains(QStringLiteral("label\t") + before),
                     qPrintable(title + QStringLiteral(" with ") + before + u'\n' + shown.join(u'\n')));
            previous = row;
        }
    }

    // Obsidian switched on and given its vault on the memo sync page, through the folder dialog
    // the page really opens; the next memo lands in that folder as a note.
    void memoLandsInTheFolderChosenOnTheMemoSyncPage()
    {
        QTemporaryDir vault;
        session->prepareMemo();
        session->startApp();
        session->openDashboard();
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(E2eSession::drive({"press", NavItems::title(NavItem::memoSync), "push button"}),
                 qPrintable(E2eSession::namesShown()));
        QVERIFY2(E2eSession::drive({"press", L::MemoSync::enableSync() + u' ' + L::MemoSync::obsidian()}),
                 qPrintable(E2eSession::namesShown()));
        QVERIFY2(E2eSession::drive({"press", L::MemoSync::obsidian(), "push button"}),
                 qPrintable(E2eSession::namesShown()));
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
        QFile note(vault.filePath(notes.first()));
        QVERIFY(note.open(QIODevice::ReadOnly));
        QVERIFY2(QString::fromUtf8(note.readAll()).contains(E2eSession::kMemoText), qPrintable(notes.first()));
    }
};

QTEST_MAIN(TestE2EDashboard)
#include "tst_e2e_dashboard.moc"
