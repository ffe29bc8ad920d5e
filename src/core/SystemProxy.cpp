#include "core/SystemProxy.h"

#include "core/Log.h"

#include <QDebug>

namespace SystemProxy {

namespace {

QString variable(const QProcessEnvironment& env, const char* name)
{
    const QString lower = env.value(QString::fromLatin1(name)).trimmed();
    return lower.isEmpty() ? env.value(QString::fromLatin1(name).toUpper()).trimmed() : lower;
}

// A proxy variable's value ("host:port", "http://user:password@host:port", "socks5://host").
std::optional<QNetworkProxy> parseProxy(const QString& value)
{
    QUrl url(value.contains(QLatin1String("://")) ? value : QStringLiteral("http://") + value);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    QNetworkProxy::ProxyType type;
    int port = 0;
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        type = QNetworkProxy::HttpProxy;
        port = 80;
    } else if (scheme == QLatin1String("socks5") || scheme == QLatin1String("socks5h")) {
        type = QNetworkProxy::Socks5Proxy;
        port = 1080;
    } else {
        return std::nullopt;
    }
    return QNetworkProxy(type, url.host(), quint16(url.port(port)), url.userName(QUrl::FullyDecoded),
                         url.password(QUrl::FullyDecoded));
}

bool bypassed(const QStringList& noProxy, QString host)
{
    host = host.toLower();
    if (host.endsWith(u'.'))
        host.chop(1);
    for (QString token : noProxy) {
        if (token == QLatin1String("*"))
            return true;
        if (token.startsWith(QLatin1String("*.")))
            token.remove(0, 2);
        else if (token.startsWith(u'.'))
            token.remove(0, 1);
        if (!token.isEmpty() && (host == token || host.endsWith(u'.' + token)))
            return true;
    }
    return false;
}

}  // namespace

EnvironmentFactory::EnvironmentFactory(const QProcessEnvironment& env)
    : m_http(variable(env, "http_proxy")), m_https(variable(env, "https_proxy")), m_all(variable(env, "all_proxy"))
{
    for (const QString& token : variable(env, "no_proxy").split(u',', Qt::SkipEmptyParts)) {
        QString t = token.trimmed().toLower();
        // A port or a CIDR suffix is not matched on; the host part still is.
        if (const qsizetype colon = t.lastIndexOf(u':'); colon > 0 && !t.contains(u'['))
            t.truncate(colon);
        if (!t.isEmpty())
            m_noProxy << t;
    }
    m_any = !m_http.isEmpty() || !m_https.isEmpty() || !m_all.isEmpty();
    for (const QString& value : {m_http, m_https, m_all}) {
        if (!value.isEmpty() && !parseProxy(value))
            qCWarning(lcApp).noquote() << "[Proxy] ⚠️ A proxy variable is not a proxy address this application "
                                          "can use (http:// or socks5://); connections go direct";
    }
}

QList<QNetworkProxy> EnvironmentFactory::queryProxy(const QNetworkProxyQuery& query)
{
    if (!m_any)
        return systemProxyForQuery(query);
    const QString host = query.peerHostName().isEmpty() ? query.url().host() : query.peerHostName();
    if (bypassed(m_noProxy, host))
        return {QNetworkProxy(QNetworkProxy::NoProxy)};
    const QString scheme = query.protocolTag().toLower();
    QString value;
    if (scheme == QLatin1String("https") || scheme == QLatin1String("wss"))
        value = m_https;
    else if (scheme == QLatin1String("http") || scheme == QLatin1String("ws"))
        value = m_http;
    if (value.isEmpty())
        value = m_all;
    if (const std::optional<QNetworkProxy> proxy = value.isEmpty() ? std::nullopt : parseProxy(value))
        return {*proxy};
    return {QNetworkProxy(QNetworkProxy::NoProxy)};
}

void install()
{
    auto* factory = new EnvironmentFactory();
    if (factory->usesEnvironment())
        qCInfo(lcApp).noquote() << "[Proxy] Connections follow the proxy variables of the environment";
    QNetworkProxyFactory::setApplicationProxyFactory(factory);
}

QNetworkProxy forUrl(const QUrl& url)
{
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url));
    return proxies.isEmpty() ? QNetworkProxy(QNetworkProxy::NoProxy) : proxies.first();
}

QString proxyNameFor(const QUrl& url)
{
    const QNetworkProxy proxy = forUrl(url);
    if (proxy.type() == QNetworkProxy::NoProxy || proxy.type() == QNetworkProxy::DefaultProxy)
        return {};
    return proxy.hostName() + u':' + QString::number(proxy.port());
}

std::optional<Refusal> refusalOf(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ProxyAuthenticationRequiredError: return Refusal::needsSignIn;
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::UnknownProxyError: return Refusal::refused;
    default: return std::nullopt;
    }
}

std::optional<Refusal> refusalOf(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ProxyAuthenticationRequiredError: return Refusal::needsSignIn;
    case QAbstractSocket::ProxyConnectionRefusedError:
    case QAbstractSocket::ProxyConnectionClosedError:
    case QAbstractSocket::ProxyConnectionTimeoutError:
    case QAbstractSocket::ProxyNotFoundError:
    case QAbstractSocket::ProxyProtocolError: return Refusal::refused;
    default: return std::nullopt;
    }
}

}  // namespace SystemProxy
