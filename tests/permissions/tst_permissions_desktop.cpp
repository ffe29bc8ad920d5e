#include "TestEnv.h"

#include "permissions/PermissionManager.h"
#include "platform/SystemPermissions.h"

#include <QtTest>

// The Linux readings on a real display and sound server: XInput2 and XTest stand for
// Accessibility, XInput2 for Input Monitoring, a reachable audio input for the microphone.
class TestPermissionsDesktop : public QObject {
    Q_OBJECT
private Q_SLOTS:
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
