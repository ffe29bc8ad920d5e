#include "TestEnv.h"

#include "permissions/PermissionManager.h"
#include "platform/SystemPermissions.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>

// The Linux readings on a real display and sound server: XInput2 and XTest stand for
// Accessibility, XInput2 for Input Monitoring, a reachable audio input for the microphone.
class TestPermissionsDesktop : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // First, while nothing is kept yet: the GUI thread and a pool thread (as the preferences'
    // automation check does) read and fill the kept display reading at the same time. Run under
    // the thread sanitizer this shows any unguarded access.
    void readingFromTwoThreads()
    {
        ORLUNE_REQUIRE_DESKTOP();
        SystemPermissions& system = SystemPermissions::shared();
        constexpr int kRounds = 20;
        QFuture<bool> pool = QtConcurrent::run([&system] {
            bool all = true;
            for (int i = 0; i < kRounds; ++i)
                all = system.isAccessibilityTrusted(false) && all;
            return all;
        });
        bool all = true;
        for (int i = 0; i < kRounds; ++i)
            all = system.isAccessibilityTrusted(false) && system.listenEventPreflight() && all;
        pool.waitForFinished();
        QVERIFY(all);
        QVERIFY(pool.result());
    }

    void realDesktopGrantsWhatDictationNeeds()
    {
        ORLUNE_REQUIRE_DESKTOP();
        PermissionManager pm;
        QVERIFY(pm.isAccessibilityTrusted());
        QVERIFY(pm.isInputMonitoringGranted());
        QVERIFY(pm.isMicrophoneGranted());
        QVERIFY(pm.refreshAll());
    }

    void settingsPanesOpenNothing()
    {
        ORLUNE_REQUIRE_DESKTOP();
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^\\[Permission\\] No system settings pane"));
        QVERIFY(!SystemPermissions::shared().openSettingsPane(
            QString::fromLatin1(PermissionManager::kContactsSettingsUrl)));
    }
};

QTEST_MAIN(TestPermissionsDesktop)
#include "tst_permissions_desktop.moc"
