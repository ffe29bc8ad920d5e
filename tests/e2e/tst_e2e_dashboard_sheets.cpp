// The dashboard's sheets and key chips through the real binary: a quit that reaches the process
// whatever window is open over the dashboard, and a right-hand modifier bound as itself on the
// skills page.
//
// Under a minute on a quiet machine, several on a loaded one: each row starts the application,
// and every step on a page is a Python program of its own (tests/support/atspi_drive.py) that
// walks the window's accessibility tree over D-Bus, a round trip to the application for each
// element.
#include "AppProcess.h"
#include "E2eDashboard.h"
#include "E2eTestCase.h"

#include "core/ApplicationQuit.h"
#include "strings/KeyNames.h"
#include "strings/L.h"
#include "ui/dashboard/NavItem.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

class TestE2EDashboardSheets : public E2eTestCase {
    Q_OBJECT
public:
    TestE2EDashboardSheets() : E2eTestCase(AppLanguage::english) {}

private Q_SLOTS:
    // A quit reaches the process whatever window is open over the dashboard: a sheet that only
    // asks its view model to dismiss it, a modal dialog with a loop of its own. SIGTERM (what a
    // session's logout sends) ends the process with status 0 within the quit's bound.
    void terminationSignalQuitsWithAWindowOpen_data()
    {
        // The dashboard's rows and buttons pressed in turn (none: the Notion sheet's own way),
        // each a push button unless its role is given before a tab, then the window that must
        // be on screen.
        QTest::addColumn<QStringList>("presses");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("role");
        const QString skills = NavItems::title(NavItem::skills);
        QTest::newRow("Create Skill sheet")
            << QStringList{skills, L::Skill::addSkill()} << L::Skill::createSkill() << "dialog";
        QTest::newRow("Edit Skill sheet")
            << QStringList{skills, L::Skill::editSkill()} << L::Skill::editSkill() << "dialog";
        QTest::newRow("style editor") << QStringList{NavItems::title(NavItem::aiPolish),
                                                     "check box\t" + L::AIPolish::enable(), L::Common::custom()}
                                      << L::AIPolish::createCustomStyle() << "dialog";
        QTest::newRow("Notion sheet") << QStringList() << L::Common::done() << "push button";
    }
    void terminationSignalQuitsWithAWindowOpen()
    {
        QFETCH(QStringList, presses);
        QFETCH(QString, shown);
        QFETCH(QString, role);
        session->startApp();
        if (presses.isEmpty()) {
            E2eDashboard::openMemoSyncSheet(*session, QStringLiteral("Notion"));
        } else {
            session->openDashboard();
            for (const QString& press : presses) {
                const QString role = press.contains(u'\t') ? press.section(u'\t', 0, 0) : "push button";
                if (!QTest::currentTestFailed())
                    QVERIFY2(E2eSession::drive({"press", press.section(u'\t', -1), role}),
                             qPrintable(E2eSession::namesShown()));
            }
        }
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(E2eSession::drive({"wait", shown, role}), qPrintable(E2eSession::namesShown()));
        session->app()->verifyQuit(ApplicationQuit::kBoundMs + AppProcess::kKillTimeoutMs);
        QVERIFY(session->appLog().contains("[App] Received SIGTERM - quitting"));
        QVERIFY(session->appLog().contains("[App] Terminated"));
    }

    // A right-hand modifier pressed while the translate skill's key chip waits for a key (as a
    // keyboard sends it: the key alone): the chip names that key, and the skill's stored binding
    // is its own code, not its left key's, which the memo and Kestrin Command skills hold.
    void rightHandModifierIsBoundAsItself_data()
    {
        QTest::addColumn<int>("xkeycode");
        QTest::addColumn<int>("keyCode");
        QTest::newRow("right Alt") << 108 << 61;
        QTest::newRow("right Super") << 134 << 54;
        QTest::newRow("right Ctrl") << 105 << 62;
        QTest::newRow("right Shift") << 62 << 60;
    }
    void rightHandModifierIsBoundAsItself()
    {
        QFETCH(int, xkeycode);
        QFETCH(int, keyCode);
        session->env().defaults().set("memoModifier", QVariant::fromValue<qlonglong>(0x20000));  // left Shift
        session->startApp();
        session->openDashboard();
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(E2eSession::drive({"press", NavItems::title(NavItem::skills), "push button"}),
                 qPrintable(E2eSession::namesShown()));
        const QString chip = L::Skill::builtinTranslateName() + QStringLiteral(": ");
        QVERIFY2(E2eSession::drive({"press", chip + L::Skill::unboundKey()}), qPrintable(E2eSession::namesShown()));
        QVERIFY(E2eSession::drive({"wait", chip + L::Skill::pressKey()}));
        QVERIFY(E2eSession::run(
            "xdotool", {"search", "--all", "--onlyvisible", "--pid", QString::number(session->app()->processId()),
                        "--name", "^ORLUNE$", "windowactivate", "--sync"}));
        // A number is a key code to xdotool: that key alone, never its left key first.
        QVERIFY(E2eSession::run("xdotool", {"key", QString::number(xkeycode)}));
        const bool bound = E2eSession::drive({"wait", chip + KeyNames::key(quint16(keyCode))});
        QVERIFY2(bound, bound ? "" : qPrintable(E2eSession::namesShown() + session->appLog().right(2000)));
        const auto stored = [&] {
            QFile file(session->env().dataHome() + "/ORLUNE/skill_metadata.json");
            if (!file.open(QIODevice::ReadOnly))
                return -1;
            const QJsonObject translate =
                QJsonDocument::fromJson(file.readAll()).object().value("builtin-translate").toObject();
            return translate.value("modifierKey").toObject().value("keyCode").toInt(-1);
        };
        QTRY_COMPARE_WITH_TIMEOUT(stored(), keyCode, 5000);
    }
};

QTEST_MAIN(TestE2EDashboardSheets)
#include "tst_e2e_dashboard_sheets.moc"
