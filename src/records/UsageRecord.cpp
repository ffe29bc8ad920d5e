#include "UsageRecord.h"

QString UsageRecord::missingRequiredAttribute() const
{
    if (id.isNull())
        return QStringLiteral("id");
    if (content.isNull())
        return QStringLiteral("content");
    if (category.isNull())
        return QStringLiteral("category");
    if (sourceApp.isNull())
        return QStringLiteral("sourceApp");
    if (sourceAppBundleId.isNull())
        return QStringLiteral("sourceAppBundleId");
    if (!timestamp.isValid())
        return QStringLiteral("timestamp");
    if (deviceId.isNull())
        return QStringLiteral("deviceId");
    return {};
}

bool UsageRecordFetchRequest::selects(const UsageRecord& r) const
{
    return (!deviceId || r.deviceId == *deviceId) && (!category || r.category == *category) && (!id || r.id == *id) &&
           (!from || !(r.timestamp < *from)) && (!until || r.timestamp < *until) &&
           (!through || !(*through < r.timestamp));
}
