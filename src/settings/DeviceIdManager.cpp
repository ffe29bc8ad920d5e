#include "DeviceIdManager.h"
#include "core/SharedInstance.h"

#include "core/UserDefaults.h"

#include <QUuid>

#include <mutex>

namespace {
std::mutex g_firstReadLock;
}

DeviceIdManager& DeviceIdManager::shared()
{
    return SharedInstance<DeviceIdManager>::instance([] { return new DeviceIdManager; });
}

DeviceIdManager::DeviceIdManager(UserDefaults* defaults) : m_defaults(defaults) {}

QString DeviceIdManager::deviceId()
{
    std::lock_guard<std::mutex> guard(g_firstReadLock);
    UserDefaults& d = m_defaults ? *m_defaults : UserDefaults::standard();
    if (m_cachedFrom == &d && !m_cachedDeviceId.isEmpty())
        return m_cachedDeviceId;
    const QString key = QString::fromLatin1(userDefaultsKey);
    QString id = d.stringForKey(key);
    if (id.isNull()) {
        id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        d.set(key, id);
    }
    m_cachedFrom = &d;
    m_cachedDeviceId = id;
    return id;
}
