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

    // Runs statements on the file as another writer would: a connection of its own, without the
    // store's own SQL functions. False when one fails.
    bool otherWriter(const QStringList& statements)
    {
        bool ok = true;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "fixture-other-writer");
            db.setDatabaseName(store->storePath());
            ok = db.open();
            QSqlQuery q(db);
            for (const QString& sql : statements)
                ok = ok && q.exec(sql);
            db.close();
        }
        QSqlDatabase::removeDatabase("fixture-other-writer");
        return ok;
    }

    // The first value of a query on the file, read by another connection.
    QVariant scalar(const QString& sql)
    {
        QVariant v;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "fixture-reader");
            db.setDatabaseName(store->storePath());
            QSqlQuery q(db);
            if (db.open() && q.exec(sql) && q.next())
                v = q.value(0);
            db.close();
        }
        QSqlDatabase::removeDatabase("fixture-reader");
        return v;
    }

    // Makes the file refuse one kind of write ("DELETE" or "UPDATE"), as a locked or damaged
    // store would, through a second connection of its own.
    bool refuse(const char* operation)
    {
        return otherWriter({QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE %1 ON UsageRecord BEGIN "
                                           "SELECT RAISE(ABORT, 'the store is read-only'); END")
                                .arg(QLatin1String(operation))});
    }

    // What a fresh reader of the file sees.
    QList<UsageRecord> stored()
    {
        PersistenceController fresh(store->storePath(), nullptr);
        return fresh.fetchUsageRecords(QString::fromLatin1(device));
    }
};
