#pragma once

#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QProcessEnvironment>
#include <QString>
#include <QUrl>

#include <optional>

// Every connection of the process follows the desktop's proxy: the http_proxy, https_proxy,
// all_proxy and no_proxy variables (either case; the lower-case one wins, as in curl), and where
// none is set, the desktop's own settings as Qt reads them. Loopback addresses never go through a
// proxy (Qt's own rule for the application factory).
namespace SystemProxy {

class EnvironmentFactory final : public QNetworkProxyFactory {
public:
    explicit EnvironmentFactory(const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override;

    // No proxy variable at all: the desktop's settings answer.
    bool usesEnvironment() const { return m_any; }

private:
    QString m_http, m_https, m_all;
    QStringList m_noProxy;
    bool m_any = false;
};

// Installs EnvironmentFactory for the application. Call once, before the first connection.
void install();

// For a socket that resolves its own proxy from host and port only (QWebSocket): the proxy for
// its URL, whose scheme (ws, wss) picks the variable as http and https do.
QNetworkProxy forUrl(const QUrl& url);

// A proxy that refused the request, as the user should hear of it.
enum class Refusal { refused, needsSignIn };
std::optional<Refusal> refusalOf(QNetworkReply::NetworkError error);
std::optional<Refusal> refusalOf(QAbstractSocket::SocketError error);
// "host:port" of the proxy the URL goes through, for messages; empty when none.
QString proxyNameFor(const QUrl& url);

}  // namespace SystemProxy
