// The desktop's proxy through the real `orlune` binary: the product server's requests and the
// recogniser's connection go through the proxy the environment names (a logging proxy on
// 127.0.0.1 that carries them to the fakes), loopback peers stay direct, and a proxy that asks
// for a sign-in is named on the card instead of a bare network error.
#include "E2eTestCase.h"
#include "FakeProxy.h"

#include "settings/SettingsTypes.h"
#include "strings/L.h"

#include <QtTest>

namespace {
constexpr int kResultTimeoutMs = E2eSession::kResultTimeoutMs;
}  // namespace

class TestE2EProxy : public E2eTestCase {
    Q_OBJECT

public:
    TestE2EProxy() : E2eTestCase(AppLanguage::english) {}

private:
    // The recogniser (and with `product`, the product server) under a name that only the proxy
    // can reach: its traffic must go through it.
    void useNamesBehind(FakeProxy& proxy, const QString& variableCase, bool product = true)
    {
        const auto name = [&variableCase](const char* variable) {
            return variableCase == "upper" ? QString::fromLatin1(variable).toUpper() : QString::fromLatin1(variable);
        };
        session->appEnv[name("http_proxy")] = proxy.url();
        session->appEnv[name("https_proxy")] = proxy.url();
        session->appEnv[name("no_proxy")] = QStringLiteral("localhost,127.0.0.1");
        if (product)
            session->appEnv["ORLUNE_SITE_ORIGIN"] =
                QStringLiteral("http://api.orlune.test:%1").arg(session->product().origin().section(':', -1));
        QUrl asr = session->recogniser().url();
        asr.setHost(QStringLiteral("asr.orlune.test"));
        session->appEnv["ORLUNE_ASR_URL"] = asr.toString();
    }

private Q_SLOTS:
    void requestsGoThroughTheProxy_data()
    {
        QTest::addColumn<QString>("variableCase");
        QTest::newRow("lower-case variables") << "lower";
        QTest::newRow("upper-case variables") << "upper";
    }
    void requestsGoThroughTheProxy()
    {
        QFETCH(QString, variableCase);
        FakeProxy proxy;
        useNamesBehind(proxy, variableCase);
        session->env().defaults().set("enableAIPolish", true);
        session->recognisedText = QStringLiteral("a dictation that goes through the office proxy");
        const QString polished = QStringLiteral("A dictation that goes through the office proxy.");
        session->product().on("POST", "/api/v1/llm/chat", E2eSession::reply(polished));
        session->startApp();
        session->focusWindow();
        session->dictate();
        QTRY_COMPARE_WITH_TIMEOUT(session->window().toPlainText(), polished, kResultTimeoutMs);
        const QStringList asked = proxy.requests();
        QVERIFY2(asked.contains(QStringLiteral("CONNECT asr.orlune.test:%1").arg(session->recogniser().url().port())),
                 qPrintable(asked.join(" | ")));
        QVERIFY2(asked.contains(QStringLiteral("POST %1/api/v1/llm/chat").arg(session->appEnv["ORLUNE_SITE_ORIGIN"])),
                 qPrintable(asked.join(" | ")));
        QCOMPARE(session->product().requestsTo("/api/v1/llm/chat").size(), 1);
    }

    // The fakes on 127.0.0.1 with a proxy set (as on a developer's machine behind one): direct.
    void loopbackPeersStayDirect()
    {
        FakeProxy proxy;
        session->appEnv["http_proxy"] = proxy.url();
        session->appEnv["https_proxy"] = proxy.url();
        session->appEnv["all_proxy"] = proxy.url();
        session->recognisedText = QStringLiteral("a dictation to a peer on this machine");
        session->startApp();
        session->focusWindow();
        session->dictate();
        QTRY_COMPARE_WITH_TIMEOUT(session->window().toPlainText(), session->recognisedText, kResultTimeoutMs);
        QVERIFY2(proxy.requests().isEmpty(), qPrintable(proxy.requests().join(" | ")));
    }

    // A proxy that answers 407 or is not there: the card names the proxy and what it wants.
    void proxyThatRefusesIsNamed_data()
    {
        QTest::addColumn<bool>("down");
        QTest::newRow("asks for a sign-in (407)") << false;
        QTest::newRow("refuses the connection") << true;
    }
    void proxyThatRefusesIsNamed()
    {
        QFETCH(bool, down);
        FakeProxy proxy(FakeProxy::Mode::needsSignIn);
        useNamesBehind(proxy, "lower", false);
        const quint16 port = proxy.port();
        if (down)
            proxy.stop();
        session->startApp();
        session->focusWindow();
        // No recogniser connection comes up to wait for: the hold waits for the proxy's answer.
        QVERIFY(E2eSession::run("xdotool", QStringList{"keydown"} + session->hotkey));
        const QString tunnel = QStringLiteral("CONNECT asr.orlune.test:%1").arg(session->recogniser().url().port());
        if (!down)
            QTRY_VERIFY_WITH_TIMEOUT(proxy.requests().contains(tunnel), kResultTimeoutMs);
        const QString said = L::format(down ? L::Common::proxyRefused() : L::Common::proxyNeedsSignIn(),
                                       QStringLiteral("127.0.0.1:%1").arg(port));
        const bool shown = E2eSession::waitShown(said);
        QVERIFY(E2eSession::run("xdotool", QStringList{"keyup"} + session->hotkey));
        QVERIFY2(shown, qPrintable(E2eSession::namesShown()));
        QCOMPARE(session->recogniser().count(), 0);
        QCOMPARE(session->window().toPlainText(), QString());
    }
};

QTEST_MAIN(TestE2EProxy)
#include "tst_e2e_proxy.moc"
