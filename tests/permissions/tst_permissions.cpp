#include "TestEnv.h"

#include "permissions/PermissionManager.h"
#include "platform/fake/FakeSystemPermissions.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <thread>

using Auth = SystemPermissions::CaptureAuthorization;

class TestPermissions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void constructionReadsAllThree()
    {
        FakeSystemPermissions sys;
        sys.accessibility = true;
        sys.inputMonitoring = true;
        sys.microphone = Auth::authorized;
        PermissionManager pm(sys);
        QVERIFY(pm.isAccessibilityTrusted());
        QVERIFY(pm.isInputMonitoringGranted());
        QVERIFY(pm.isMicrophoneGranted());
        QCOMPARE(sys.accessibilityPrompts, 0);
    }

    // Made for a check that follows: the platform starts its readings and the manager reads
    // nothing itself; the first checks then give all three flags.
    void firstReadingAtTheFirstCheck()
    {
        FakeSystemPermissions sys;
        sys.accessibility = true;
        sys.inputMonitoring = true;
        sys.microphone = Auth::authorized;
        PermissionManager pm(sys, nullptr, PermissionManager::FirstReading::atFirstCheck);
        QCOMPARE(sys.readAheads, 1);
        QCOMPARE(sys.accessibilityReads, 0);
        QVERIFY(!pm.isAccessibilityTrusted());
        QSignalSpy monitoring(&pm, &PermissionManager::isInputMonitoringGrantedChanged);
        QSignalSpy microphone(&pm, &PermissionManager::isMicrophoneGrantedChanged);
        pm.checkAccessibilityStatus();
        pm.checkMicrophoneStatus();
        QVERIFY(pm.isAccessibilityTrusted());
        QVERIFY(pm.isInputMonitoringGranted());
        QVERIFY(pm.isMicrophoneGranted());
        QCOMPARE(monitoring.count(), 1);
        QCOMPARE(microphone.count(), 1);
        // A manager made the ordinary way asks for nothing ahead.
        PermissionManager plain(sys);
        QCOMPARE(sys.readAheads, 1);
    }

    void microphoneStatus_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("granted");
        QTest::newRow("not determined") << int(Auth::notDetermined) << false;
        QTest::newRow("restricted") << int(Auth::restricted) << false;
        QTest::newRow("denied") << int(Auth::denied) << false;
        QTest::newRow("authorized") << int(Auth::authorized) << true;
    }
    void microphoneStatus()
    {
        QFETCH(int, status);
        QFETCH(bool, granted);
        FakeSystemPermissions sys;
        sys.microphone = Auth(status);
        PermissionManager pm(sys);
        QCOMPARE(pm.isMicrophoneGranted(), granted);
    }

    void refreshAll_data()
    {
        QTest::addColumn<bool>("accessibility");
        QTest::addColumn<bool>("microphone");
        QTest::addColumn<bool>("inputMonitoring");
        QTest::addColumn<bool>("result");
        QTest::newRow("mic only, monitoring on") << false << true << true << false;
        QTest::newRow("both, no monitoring") << true << true << false << true;
        QTest::newRow("accessibility only") << true << false << true << false;
    }
    void refreshAll()
    {
        QFETCH(bool, accessibility);
        QFETCH(bool, microphone);
        QFETCH(bool, inputMonitoring);
        QFETCH(bool, result);
        FakeSystemPermissions sys;
        PermissionManager pm(sys);
        sys.accessibility = accessibility;
        sys.microphone = microphone ? Auth::authorized : Auth::denied;
        sys.inputMonitoring = inputMonitoring;
        QCOMPARE(pm.refreshAll(), result);
        QCOMPARE(pm.isInputMonitoringGranted(), inputMonitoring);
    }

    void sameValueNotifiesNobody()
    {
        FakeSystemPermissions sys;
        PermissionManager pm(sys);
        QSignalSpy ax(&pm, &PermissionManager::isAccessibilityTrustedChanged);
        pm.checkAccessibilityStatus();
        pm.refreshAll();
        QCOMPARE(ax.count(), 0);
        sys.accessibility = true;
        pm.checkAccessibilityStatus();
        pm.checkAccessibilityStatus();
        QCOMPARE(ax.count(), 1);
    }

    void promptAsksTheSystemWithoutStoring()
    {
        FakeSystemPermissions sys;
        PermissionManager pm(sys);
        sys.accessibility = true;
        pm.promptForAccessibility();
        QCOMPARE(sys.accessibilityPrompts, 1);
        QVERIFY(!pm.isAccessibilityTrusted());
    }

    void microphoneAnswerArrivesWithoutPoll()
    {
        FakeSystemPermissions sys;
        PermissionManager pm(sys);
        QSignalSpy mic(&pm, &PermissionManager::isMicrophoneGrantedChanged);
        pm.requestMicrophoneAccess();
        QVERIFY(sys.pendingAnswer);
        // The system answers on another thread; the flag is written on ours.
        auto answer = sys.pendingAnswer;
        std::thread([answer]() { answer(true); }).join();
        QVERIFY(!pm.isMicrophoneGranted());
        QTRY_VERIFY_WITH_TIMEOUT(pm.isMicrophoneGranted(), 5000);
        QCOMPARE(mic.count(), 1);
    }

    void grantedPollCallsBackAtFirstTickNotAtOnce()
    {
        FakeSystemPermissions sys;
        sys.accessibility = true;
        sys.microphone = Auth::authorized;
        PermissionManager pm(sys);
        int calls = 0;
        QElapsedTimer clock;
        clock.start();
        pm.startPolling([&calls]() { ++calls; });
        QCoreApplication::processEvents();
        QCOMPARE(calls, 0);
        QTRY_COMPARE_WITH_TIMEOUT(calls, 1, PermissionManager::kPollIntervalMs + 1000);
        QVERIFY(clock.elapsed() >= PermissionManager::kPollIntervalMs * 9 / 10);  // coarse timers may fire 5% early
        QVERIFY(!pm.isPolling());
    }

    void pollGivesUpAfter150TicksWithoutCallback()
    {
        FakeSystemPermissions sys;
        PermissionManager pm(sys);
        bool called = false;
        pm.startPolling([&called]() { called = true; });
        auto* timer = pm.findChild<QTimer*>();
        QVERIFY(timer);
        QCOMPARE(timer->interval(), PermissionManager::kPollIntervalMs);
        const int readsBefore = sys.accessibilityReads;
        timer->setInterval(0);  // drive the ticks quickly
        QTRY_VERIFY_WITH_TIMEOUT(!pm.isPolling(), 15000);
        QCOMPARE(sys.accessibilityReads - readsBefore, PermissionManager::kMaxPollTicks);
        QVERIFY(!called);
    }

    void newPollReplacesOldCallback()
    {
        FakeSystemPermissions sys;
        PermissionManager pm(sys);
        int first = 0, second = 0;
        pm.startPolling([&first]() { ++first; });
        pm.startPolling([&second]() { ++second; });
        sys.accessibility = true;
        sys.microphone = Auth::authorized;
        pm.findChild<QTimer*>()->setInterval(0);
        QTRY_COMPARE_WITH_TIMEOUT(second, 1, 10000);
        QCOMPARE(first, 0);
    }
};

QTEST_GUILESS_MAIN(TestPermissions)
#include "tst_permissions.moc"
