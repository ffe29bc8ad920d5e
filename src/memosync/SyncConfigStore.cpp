#include "core/SharedInstance.h"
#include "memosync/SyncConfigStore.h"

#include "core/UserDefaults.h"

#include <cmath>

SyncConfigStore& SyncConfigStore::shared()
{
    return SharedInstance<SyncConfigStore>::instance([] { return new SyncConfigStore; });
}

UserDefaults& SyncConfigStore::defaults()
{
    return UserDefaults::standard();
}

QString SyncConfigStore::enabledKey(SyncServiceType service)
{
    return QStringLiteral("memoSync.enabled.") + rawValue(service);
}

QString SyncConfigStore::enabledSinceKey(SyncServiceType service)
{
    return QStringLiteral("memoSync.enabledSince.") + rawValue(service);
}

QString SyncConfigStore::configKey(SyncServiceType service)
{
    return QStringLiteral("memoSync.config.") + rawValue(service);
}

std::optional<SyncAdapterConfig> SyncConfigStore::config(SyncServiceType service) const
{
    const QByteArray data = defaults().dataForKey(configKey(service));
    if (data.isEmpty())
        return std::nullopt;
    return SyncAdapterConfig::fromJson(data);
}

bool SyncConfigStore::hasStoredConfig(SyncServiceType service) const
{
    return !defaults().dataForKey(configKey(service)).isEmpty();
}

void SyncConfigStore::save(const SyncAdapterConfig& config, SyncServiceType service)
{
    defaults().set(configKey(service), config.toJson());
}

bool SyncConfigStore::isEnabled(SyncServiceType service) const
{
    return defaults().boolForKey(enabledKey(service));
}

void SyncConfigStore::setEnabled(bool enabled, SyncServiceType service)
{
    defaults().set(enabledKey(service), enabled);
    if (enabled && !enabledSince(service)) {
        const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
        defaults().set(enabledSinceKey(service), now);
    }
}

std::optional<QDateTime> SyncConfigStore::enabledSince(SyncServiceType service) const
{
    const double seconds = defaults().doubleForKey(enabledSinceKey(service));
    if (!(seconds > 0) || !std::isfinite(seconds))
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)));
}
