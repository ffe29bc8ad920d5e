#include "core/SystemProxy.h"

#include <QtTest>

class TestSystemProxy : public QObject {
    Q_OBJECT

    static QProcessEnvironment environment(const QString& spec)
    {
        QProcessEnvironment env;
        for (const QString& pair : spec.split(u' ', Qt::SkipEmptyParts))
            env.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
        return env;
    }

private Q_SLOTS:
    // What curl and most desktop programs read: the scheme's variable, then all_proxy; either
    // case, the lower one first; no_proxy by host name and its domains.
    void proxyForEachConnection_data()
    {
        QTest::addColumn<QString>("env");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("proxy");  // "host:port", or "direct"
        QTest::newRow("http") << "http_proxy=http://office:3128"
                              << "http://api.example.com/x"
                              << "office:3128";
        QTest::newRow("upper case") << "HTTP_PROXY=office:8080"
                                    << "http://api.example.com"
                                    << "office:8080";
        QTest::newRow("lower case wins") << "HTTP_PROXY=upper:1 http_proxy=lower:2"
                                         << "http://a.example"
                                         << "lower:2";
        QTest::newRow("https") << "http_proxy=plain:1 https_proxy=secure:2"
                               << "https://api.example.com"
                               << "secure:2";
        QTest::newRow("wss as https") << "http_proxy=plain:1 https_proxy=secure:2"
                                      << "wss://asr.example.com/s"
                                      << "secure:2";
        QTest::newRow("ws as http") << "http_proxy=plain:1 https_proxy=secure:2"
                                    << "ws://asr.example.com"
                                    << "plain:1";
        QTest::newRow("all_proxy") << "ALL_PROXY=socks5://any:1080"
                                   << "https://api.example.com"
                                   << "any:1080";
        QTest::newRow("default port") << "https_proxy=http://office"
                                      << "https://api.example.com"
                                      << "office:80";
        QTest::newRow("no_proxy domain") << "https_proxy=p:1 no_proxy=.example.com"
                                         << "https://api.example.com"
                                         << "direct";
        QTest::newRow("no_proxy host and its subdomains") << "https_proxy=p:1 NO_PROXY=intranet,example.com"
                                                          << "https://a.b.example.com"
                                                          << "direct";
        QTest::newRow("no_proxy is no prefix") << "https_proxy=p:1 no_proxy=example.com"
                                               << "https://badexample.com"
                                               << "p:1";
        QTest::newRow("no_proxy with port") << "https_proxy=p:1 no_proxy=api.example.com:443"
                                            << "https://api.example.com"
                                            << "direct";
        QTest::newRow("no_proxy star") << "https_proxy=p:1 no_proxy=*"
                                       << "https://api.example.com"
                                       << "direct";
        QTest::newRow("no variable for the scheme") << "https_proxy=p:1"
                                                    << "http://api.example.com"
                                                    << "direct";
        QTest::newRow("not a proxy address") << "https_proxy=ftp://p:1"
                                             << "https://api.example.com"
                                             << "direct";
    }
    void proxyForEachConnection()
    {
        QFETCH(QString, env);
        QFETCH(QString, url);
        QFETCH(QString, proxy);
        SystemProxy::EnvironmentFactory factory(environment(env));
        QVERIFY(factory.usesEnvironment());
        const QList<QNetworkProxy> found = factory.queryProxy(QNetworkProxyQuery(QUrl(url)));
        QCOMPARE(found.size(), 1);
        const QNetworkProxy& p = found.first();
        QCOMPARE(
            p.type() == QNetworkProxy::NoProxy ? QString("direct") : p.hostName() + ':' + QString::number(p.port()),
            proxy);
    }

    void signInOfTheProxyAddress()
    {
        SystemProxy::EnvironmentFactory factory(environment("https_proxy=http://me:p%40ss@office:3128"));
        const QNetworkProxy p = factory.queryProxy(QNetworkProxyQuery(QUrl("https://api.example.com"))).first();
        QCOMPARE(p.type(), QNetworkProxy::HttpProxy);
        QCOMPARE(p.user(), QString("me"));
        QCOMPARE(p.password(), QString("p@ss"));
    }

    // Installed for the application, loopback peers stay direct whatever the variables say.
    void loopbackStaysDirect_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("127.0.0.1") << "http://127.0.0.1:8080/api";
        QTest::newRow("localhost") << "ws://localhost:9000/";
    }
    void loopbackStaysDirect()
    {
        QFETCH(QString, url);
        QNetworkProxyFactory::setApplicationProxyFactory(
            new SystemProxy::EnvironmentFactory(environment("http_proxy=office:1 all_proxy=office:2")));
        QCOMPARE(SystemProxy::forUrl(QUrl(url)).type(), QNetworkProxy::NoProxy);
        QCOMPARE(SystemProxy::forUrl(QUrl("http://api.example.com")).hostName(), QString("office"));
        QNetworkProxyFactory::setApplicationProxyFactory(nullptr);
    }
};

QTEST_GUILESS_MAIN(TestSystemProxy)
#include "tst_systemproxy.moc"
