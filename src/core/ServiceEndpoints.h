#pragma once

#include <QString>
#include <QUrl>

// Each has an ORLUNE_* environment override; empty means not configured, so nothing is sent.
namespace ServiceEndpoints {
QString siteOrigin();  // also the API origin: scheme://host[:port]
QString pricingUrl();
QString asrUrl();  // the whole WebSocket URL
QString modelHubUrl();
QString modelMirrorUrl();
QString modelRepo();
QString notionApiUrl();  // request paths are appended

inline bool isConfigured(const QString& value)
{
    return !value.trimmed().isEmpty();
}
QString notConfiguredMessage(const char* variable);
}  // namespace ServiceEndpoints
