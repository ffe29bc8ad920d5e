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
