#include "DeviceIdManager.h"
#include "core/SharedInstance.h"

#include "core/HeaderValue.h"
#include "core/Log.h"
#include "core/UserDefaults.h"

#include <QDebug>

#include <QUuid>

#include <mutex>

namespace {
std::mutex g_firstReadLock;
}

DeviceIdManager& DeviceIdManager::shared()
{
    return SharedInstance<DeviceIdManager>::instance([] { return new DeviceIdManager; });
}


QString DeviceIdManager::deviceId()
{
    std::lock_guard<std::mutex> guard(g_firstReadLock);
    UserDefaults& d = UserDefaults::standard();
    if (m_cachedFrom == &d && !m_cachedDeviceId.isEmpty())
        return m_cachedDeviceId;
    const QString key = QString::fromLatin1(userDefaultsKey);
    QString id = d.stringForKey(key);
    // It goes into a header of every request: a value that cannot be sent is replaced.
    const QString unusable = id.isNull()    ? QString()
                             : id.isEmpty() ? QStringLiteral("it is empty")
                                            : HeaderValue::problem(id);
    if (id.isNull() || !unusable.isEmpty()) {
        id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        d.set(key, id);
        if (!unusable.isEmpty())
            qCWarning(lcSettings).noquote() << "[DeviceId] ⚠️ The stored device id cannot be sent in a request (" +
                                                   unusable + QStringLiteral("); made a new one");
    }
    m_cachedFrom = &d;
    m_cachedDeviceId = id;
    return id;
}
