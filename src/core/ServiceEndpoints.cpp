#include "ServiceEndpoints.h"

#include <QtGlobal>

namespace ServiceEndpoints {

static QString fromEnv(const char* name, const char* fallback)
{
    const QByteArray v = qgetenv(name);
    if (!v.trimmed().isEmpty())
        return QString::fromUtf8(v).trimmed();
    return QString::fromUtf8(fallback);
}

// The site and pricing page are deployment choices: no public default.
QString siteOrigin()
{
    return fromEnv("ORLUNE_SITE_ORIGIN", "");
}
QString pricingUrl()
{
    return fromEnv("ORLUNE_PRICING_URL", "");
}
QString asrUrl()
{
    return fromEnv("ORLUNE_ASR_URL", "wss://openspeech.bytedance.com/api/v3/sauc/bigmodel_async");
}
QString modelHubUrl()
{
    return fromEnv("ORLUNE_MODEL_HUB_URL", "https://huggingface.co");
}
QString modelMirrorUrl()
{
    return fromEnv("ORLUNE_MODEL_MIRROR_URL", "https://hf-mirror.com");
}
QString modelRepo()
{
    return fromEnv("ORLUNE_MODEL_REPO", "ggerganov/whisper.cpp");
}

QString notionApiUrl()
{
    QString url = fromEnv("ORLUNE_NOTION_API_URL", "https://api.notion.com/v1");
    if (url.endsWith(u'/'))
        url.chop(1);
    return url;
}

QString notConfiguredMessage(const char* variable)
{
    return QStringLiteral("not configured: set %1").arg(QString::fromLatin1(variable));
}

}  // namespace ServiceEndpoints
