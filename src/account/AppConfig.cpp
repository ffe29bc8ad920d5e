#include "AppConfig.h"

#include "core/ServiceEndpoints.h"

#include <QUrl>

namespace AppConfig {

static QString pageWithCallback(const char* page)
{
    QString origin = ServiceEndpoints::siteOrigin();
    if (!ServiceEndpoints::isConfigured(origin))
        return {};
    while (origin.endsWith(u'/'))
        origin.chop(1);
    // The callback's own '?', '=', ':' and '/' stay unencoded.
    const QByteArray encoded = QUrl::toPercentEncoding(QString::fromLatin1(kAuthCallbackPath), "!$&'()*+,;=:@/?");
    return origin + QString::fromLatin1(page) + QString::fromLatin1(encoded);
}

QString signInURL()
{
    return pageWithCallback("/sign-in?redirect_url=");
}
QString signUpURL()
{
    return pageWithCallback("/sign-up?redirect_url=");
}

}  // namespace AppConfig
