#include "api/NetworkFailure.h"

#include "core/SystemProxy.h"
#include "strings/L.h"

namespace NetworkFailure {

namespace {
QString refusalText(SystemProxy::Refusal refusal, const QUrl& url)
{
    const QString name = SystemProxy::proxyNameFor(url);
    return L::format(
        refusal == SystemProxy::Refusal::needsSignIn ? L::Common::proxyNeedsSignIn() : L::Common::proxyRefused(), name);
}
}  // namespace

QString text(const QNetworkReply& reply)
{
    if (const auto refusal = SystemProxy::refusalOf(reply.error()))
        return refusalText(*refusal, reply.url());
    return reply.errorString();
}

QString text(QAbstractSocket::SocketError error, const QString& errorString, const QUrl& url)
{
    if (const auto refusal = SystemProxy::refusalOf(error))
        return refusalText(*refusal, url);
    return errorString;
}

}  // namespace NetworkFailure
