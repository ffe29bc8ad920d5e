#include "MigrationService.h"

#include "core/Log.h"

#include "core/UserDefaults.h"

#include <QDebug>
#include <QVariantMap>

namespace {
void logChange(const QString& prefix, const QString& from, const QString& to)
{
    qCInfo(lcSettings).noquote() << prefix + QLatin1Char('"') + from + QStringLiteral("\" → \"") + to +
                                        QLatin1Char('"');
}

// Stored strings only: a value of another kind is no old display name.
QString storedString(const UserDefaults& d, const QString& key)
{
    const QVariant v = d.object(key);
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}
}  // namespace

const QHash<QString, QString>& MigrationService::polishMigrationMap()
{
    static const QHash<QString, QString> map{
        {QStringLiteral("默认"), QStringLiteral("standard")}, {QStringLiteral("专业"), QStringLiteral("professional")},
        {QStringLiteral("活泼"), QStringLiteral("casual")},   {QStringLiteral("简洁"), QStringLiteral("concise")},
        {QStringLiteral("创意"), QStringLiteral("creative")},
    };
    return map;
}

const QHash<QString, QString>& MigrationService::translateMigrationMap()
{
    static const QHash<QString, QString> map{
        {QStringLiteral("中英互译"), QStringLiteral("chineseEnglish")},
        {QStringLiteral("中日互译"), QStringLiteral("chineseJapanese")},
        {QStringLiteral("自动检测"), QStringLiteral("auto")},
    };
    return map;
}

void MigrationService::runIfNeeded()
{
    runIfNeeded(UserDefaults::standard());
}

void MigrationService::runIfNeeded(UserDefaults& d)
{
    if (d.boolForKey(QString::fromLatin1(kGuardKey))) {
        qCInfo(lcSettings).noquote() << "[Migration] v2 migration already completed, skipping";
        return;
    }
    qCInfo(lcSettings).noquote() << "[Migration] Starting v2 migration...";
    migratePolishProfile(d);
    migrateTranslateLanguage(d);
    migrateProfileMappings(d);
    d.set(QString::fromLatin1(kGuardKey), true);
    qCInfo(lcSettings).noquote() << "[Migration] v2 migration completed";
}

void MigrationService::migratePolishProfile(UserDefaults& d)
{
    for (const QString& key : {QStringLiteral("defaultProfile"), QStringLiteral("selectedProfileId")}) {
        const QString old = storedString(d, key);
        const auto it = polishMigrationMap().constFind(old);
        if (old.isNull() || it == polishMigrationMap().constEnd())
            continue;
        d.set(key, it.value());
        logChange(QStringLiteral("[Migration] ") + key + QStringLiteral(": "), old, it.value());
    }
}

void MigrationService::migrateTranslateLanguage(UserDefaults& d)
{
    const QString key = QStringLiteral("translateLanguage");
    const QString old = storedString(d, key);
    const auto it = translateMigrationMap().constFind(old);
    if (old.isNull() || it == translateMigrationMap().constEnd())
        return;
    d.set(key, it.value());
    logChange(QStringLiteral("[Migration] translateLanguage: "), old, it.value());
}

void MigrationService::migrateProfileMappings(UserDefaults& d)
{
    const QString key = QStringLiteral("appProfileMapping");
    const auto mapping = d.stringDictionaryForKey(key);
    if (!mapping)
        return;
    QVariantMap updated;
    bool changed = false;
    for (auto it = mapping->begin(); it != mapping->end(); ++it) {
        const auto mapped = polishMigrationMap().constFind(it.value());
        if (mapped != polishMigrationMap().constEnd()) {
            updated.insert(it.key(), mapped.value());
            logChange(QStringLiteral("[Migration] appProfileMapping[\"") + it.key() + QStringLiteral("\"]: "),
                      it.value(), mapped.value());
            changed = true;
        } else {
            updated.insert(it.key(), it.value());
        }
    }
    if (!changed)
        return;
    d.set(key, updated);
    qCInfo(lcSettings).noquote() << "[Migration] appProfileMapping updated";
}
