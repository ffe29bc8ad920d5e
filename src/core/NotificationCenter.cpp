#include "NotificationCenter.h"

#include "core/SharedInstance.h"

NotificationCenter& NotificationCenter::defaultCenter()
{
    return SharedInstance<NotificationCenter>::instance([] { return new NotificationCenter; });
}

void NotificationCenter::post(const QString& name, const QVariantMap& userInfo)
{
    Q_EMIT posted(name, userInfo);
}
