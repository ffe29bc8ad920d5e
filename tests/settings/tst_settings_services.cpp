#include "TestEnv.h"

#include "settings/DeviceIdManager.h"
#include "core/FileLogger.h"
#include "settings/MigrationService.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QtTest>

class TestSettingsServices : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void migration_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<QVariantMap>("expected");  // every key after the run
        QTest::newRow("new user: only the guard") << QVariantMap{} << QVariantMap{{"migration_v2_completed", true}};
        QTest::newRow("old profile names") << QVariantMap{{"defaultProfile", "专业"}, {"selectedProfileId", "创意"}}
                                           << QVariantMap{{"defaultProfile", "professional"},
                                                          {"selectedProfileId", "creative"},
                                                          {"migration_v2_completed", true}};
        QTest::newRow("identifier stays")
            << QVariantMap{{"defaultProfile", "standard"}}
            << QVariantMap{{"defaultProfile", "standard"}, {"migration_v2_completed", true}};
        QTest::newRow("auto-detect becomes auto")
            << QVariantMap{{"translateLanguage", "自动检测"}}
            << QVariantMap{{"translateLanguage", "auto"}, {"migration_v2_completed", true}};
        QTest::newRow("unknown Chinese name stays")
            << QVariantMap{{"translateLanguage", "中法互译"}}
            << QVariantMap{{"translateLanguage", "中法互译"}, {"migration_v2_completed", true}};
        QTest::newRow("mapping: one entry migrated")
            << QVariantMap{{"appProfileMapping", QVariantMap{{"com.a", "简洁"}, {"com.b", "standard"}}}}
            << QVariantMap{{"appProfileMapping", QVariantMap{{"com.a", "concise"}, {"com.b", "standard"}}},
                           {"migration_v2_completed", true}};
        QTest::newRow("mapping with a non-string value left whole")
            << QVariantMap{{"appProfileMapping",
                            QVariantMap{{"com.a", "简洁"}, {"com.b", QVariant::fromValue<qlonglong>(1)}}}}
            << QVariantMap{
                   {"appProfileMapping", QVariantMap{{"com.a", "简洁"}, {"com.b", QVariant::fromValue<qlonglong>(1)}}},
                   {"migration_v2_completed", true}};
        QTest::newRow("guard set: nothing runs")
            << QVariantMap{{"migration_v2_completed", true}, {"defaultProfile", "专业"}}
            << QVariantMap{{"migration_v2_completed", true}, {"defaultProfile", "专业"}};
    }
    void migration()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(QVariantMap, expected);
        TestEnv env;
        for (auto it = stored.begin(); it != stored.end(); ++it)
            env.defaults().set(it.key(), it.value());
        MigrationService::runIfNeeded(env.defaults());
        UserDefaults reread(env.defaults().filePath());
        QStringList keys = reread.keys(), want = expected.keys();
        keys.sort();
        want.sort();
        QCOMPARE(keys, want);
        for (auto it = expected.begin(); it != expected.end(); ++it)
            QCOMPARE(reread.object(it.key()), it.value());
    }

    void migrationLogsChangeLinesAndSkipsLater()
    {
        TestEnv env;
        env.defaults().set("defaultProfile", "专业");
        QTest::ignoreMessage(QtInfoMsg, "[Migration] Starting v2 migration...");
        QTest::ignoreMessage(QtInfoMsg, "[Migration] defaultProfile: \"专业\" → \"professional\"");
        QTest::ignoreMessage(QtInfoMsg, "[Migration] v2 migration completed");
        MigrationService::runIfNeeded(env.defaults());
        QTest::ignoreMessage(QtInfoMsg, "[Migration] v2 migration already completed, skipping");
        MigrationService::runIfNeeded(env.defaults());
        QCOMPARE(env.defaults().stringForKey("defaultProfile"), QString("professional"));
    }

    void deviceIdIsMadeOnceAndKept()
    {
        TestEnv env;
        DeviceIdManager manager;
        const QString id = manager.deviceId();
        QVERIFY(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$")
                    .match(id)
                    .hasMatch());
        QCOMPARE(manager.deviceId(), id);
        QCOMPARE(env.defaults().stringForKey("orlune_device_id"), id);
        env.restart();
        DeviceIdManager later;
        QCOMPARE(later.deviceId(), id);
        // The shared manager follows the standard store.
        QCOMPARE(DeviceIdManager::shared().deviceId(), id);
    }

    void storedDeviceIdIsUsedUnchanged_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("lower-case uuid") << "5c1d0a39-1111-4222-8333-444455556666";
        QTest::newRow("any text") << "my-machine";
    }
    void storedDeviceIdIsUsedUnchanged()
    {
        QFETCH(QString, stored);
        TestEnv env;
        env.defaults().set("orlune_device_id", stored);
        QSignalSpy writes(&env.defaults(), &UserDefaults::changed);
        DeviceIdManager manager;
        QCOMPARE(manager.deviceId(), stored);
        QCOMPARE(writes.count(), 0);
    }

    // It goes into a header of every request: a stored id that cannot be sent there is replaced
    // by a new one, kept and said in the log.
    void unusableDeviceIdIsReplaced_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("a header of its own") << "DEV-1\r\nX-Injected: yes";
        QTest::newRow("a line feed") << "DEV-1\nX";
        QTest::newRow("a control character") << "DEV\x7f";
        QTest::newRow("empty") << "";
        QTest::newRow("a megabyte") << QString(1024 * 1024, u'D');
        QTest::newRow("not ASCII") << "设备";
    }
    void unusableDeviceIdIsReplaced()
    {
        QFETCH(QString, stored);
        TestEnv env;
        env.defaults().set("orlune_device_id", stored);
        DeviceIdManager manager;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[DeviceId\\] .* cannot be sent .*made a new one"));
        const QString id = manager.deviceId();
        QVERIFY(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$")
                    .match(id)
                    .hasMatch());
        QCOMPARE(env.defaults().stringForKey("orlune_device_id"), id);
        QCOMPARE(DeviceIdManager().deviceId(), id);
    }

    void fileLoggerWritesNothing()
    {
        TestEnv env;
        for (int i = 0; i < 100; ++i)
            FileLogger::shared().log(QStringLiteral("[Test] line %1").arg(i));
        QVERIFY(!FileLogger::shared().isEnabled());
        QDirIterator it(env.root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        QStringList files;
        while (it.hasNext())
            files << it.next();
        QCOMPARE(files, QStringList());
    }
};

QTEST_GUILESS_MAIN(TestSettingsServices)
#include "tst_settings_services.moc"
