#pragma once

#include <QString>
#include <QUrl>

// Each address has an environment override; an unset one is empty, so nothing is sent.
//   ORLUNE_SITE_ORIGIN       product site and API origin (scheme://host[:port])
//   ORLUNE_PRICING_URL       the pricing page
//   ORLUNE_ASR_URL           the cloud recogniser's whole WebSocket URL
//   ORLUNE_MODEL_HUB_URL     the model repository service
//   ORLUNE_MODEL_MIRROR_URL  its mirror
//   ORLUNE_MODEL_REPO        the repository that holds the on-device model variants
//   ORLUNE_NOTION_API_URL    the Notion public API, version 1 (request paths are appended)
namespace ServiceEndpoints {
QString siteOrigin();
QString pricingUrl();
QString asrUrl();
QString modelHubUrl();
QString modelMirrorUrl();
QString modelRepo();
QString notionApiUrl();

inline bool isConfigured(const QString& value)
{
    return !value.trimmed().isEmpty();
}
QString notConfiguredMessage(const char* variable);
}  // namespace ServiceEndpoints
