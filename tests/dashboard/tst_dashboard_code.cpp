#include "MappedFiles.h"
#include "TestEnv.h"
#include "account/AuthManager.h"
#include "api/OrluneAPIClient.h"
#include "api/QuotaManager.h"
#include "platform/fake/FakeSystemPermissions.h"
#include "platform/fake/InMemorySecretStore.h"
#include "ui/dashboard/DashboardPages.h"
#include "ui/dashboard/DashboardState.h"
#include "ui/dashboard/DashboardView.h"
#include "ui/dashboard/DashboardWindowController.h"
#include "ui/dashboard/components/DS.h"

#include <QImage>
#include <QScopeGuard>
#include <QtTest>

#include <memory>

// Alone in its process: what code is mapped depends on everything the process ran before, and
// here nothing else runs before the dashboard first opens.
class TestDashboardCode : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The code the pages run (the widgets', painting's, symbols' and text's libraries, and ours)
    // goes with them: once the dashboard is closed the process holds little more of it than
    // before it first opened, and opening it again runs it again.
    void closingHandsBackTheCodeThePagesRan()
    {
        TestEnv env;
        env.localization().setCurrentLanguage(AppLanguage::english);
        InMemorySecretStore secrets;
        SecretStore::setSharedOverride(&secrets);
        secrets.write("com.brevane.orlune", AuthManager::kTokenKey, "token");
        AuthManager auth;
        AuthManager::setSharedOverride(&auth);
        OrluneAPIClient client(auth, "http://127.0.0.1:9");
        QuotaManager quota(client);
        FakeSystemPermissions sys;
        sys.accessibility = true;
        sys.microphone = SystemPermissions::CaptureAuthorization::authorized;
        env.defaults().set("hasCompletedOnboarding", true);
        DashboardPages pages;
        DashboardWindowController& c = DashboardWindowController::shared();
        c.setEnvironment({&env.defaults(), &sys, &auth, &quota, &env.localization(), &pages, "ABCDEF12"});
        const auto restore = qScopeGuard([&c] {
            c.hide();
            c.discardWindowForTesting();
            c.setEnvironment({});
            AuthManager::setSharedOverride(nullptr);
            SecretStore::setSharedOverride(nullptr);
        });

        const qint64 before = residentCodeKiB();
        if (before < 0)
            QSKIP("this system does not show the process its mappings");
        for (int round = 0; round < 2; ++round) {
            c.show();
            for (NavItem item : {NavItem::overview, NavItem::skills, NavItem::preferences, NavItem::account}) {
                c.dashboardView()->state().setSelectedNavItem(item);
                QImage image(c.window()->size(), QImage::Format_ARGB32_Premultiplied);
                c.window()->render(&image);
            }
            const qint64 open = residentCodeKiB();
            c.window()->close();
            QTRY_VERIFY(!c.dashboardView()->hasContent());
            const qint64 closed = residentCodeKiB();
            qInfo("round %d: %lld KiB before, %lld open, %lld closed", round, before, open, closed);
            QVERIFY2(open - before >= 2048, "the pages ran little code of their own");
            // What runs after the close (this test's event loop, objects deleted later) maps some
            // again, with up to 64 KiB of neighbours at each first touch.
            QVERIFY2(closed - before < (open - before) / 3, "the code stayed");
        }
    }
};

QTEST_MAIN(TestDashboardCode)
#include "tst_dashboard_code.moc"
