#pragma once

#include "TestEnv.h"

#include "records/PersistenceController.h"
#include "settings/DeviceIdManager.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>

#include <memory>

// A real store file in a private folder, with this installation's device id set.
struct RecordFixture {
    static constexpr const char* device = "DEVICE-A";

    TestEnv env;
    std::unique_ptr<PersistenceController> store;
    DeviceIdManager deviceIds;

    RecordFixture()
    {
        env.defaults().set(DeviceIdManager::userDefaultsKey, QString::fromLatin1(device));
        store = std::make_unique<PersistenceController>(env.root() + "/DashboardModel.sqlite", nullptr);
    }

    static UsageRecord record(const QString& content, const QDateTime& timestamp,
                              const QString& category = QStringLiteral("polish"),
                              const QString& deviceId = QString::fromLatin1(device))
    {
        UsageRecord r;
        r.id = QUuid::createUuid();
        r.content = content;
        r.category = category;
        r.sourceApp = QStringLiteral("Unknown");
        r.sourceAppBundleId = QLatin1String("");
        r.timestamp = timestamp;
        r.deviceId = deviceId;
        return r;
    }

    bool add(const UsageRecord& r)
    {
        store->insert(r);
        return store->save();
    }

    // Makes the file refuse one kind of write ("DELETE" or "UPDATE"), as a locked or damaged
    // store would, through a second connection of its own.
    bool refuse(const char* operation)
    {
        bool ok = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "fixture-refuse");
            db.setDatabaseName(store->storePath());
            if (db.open()) {
                QSqlQuery q(db);
                ok = q.exec(QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE %1 ON UsageRecord BEGIN "
                                           "SELECT RAISE(ABORT, 'the store is read-only'); END")
                                .arg(QLatin1String(operation)));
            }
            db.close();
        }
        QSqlDatabase::removeDatabase("fixture-refuse");
        return ok;
    }

    // What a fresh reader of the file sees.
    QList<UsageRecord> stored()
    {
        PersistenceController fresh(store->storePath(), nullptr);
        return fresh.fetchUsageRecords(QString::fromLatin1(device));
    }
};
