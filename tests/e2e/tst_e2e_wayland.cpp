// Dictation in a Wayland session, end to end: the real binary on Qt's Wayland platform under
// headless sway (scripts/with-wayland-desktop), with no X display at all. The compositor's key
// binding (`bindsym` and `bindsym --release`, the lines a user puts in the configuration) runs
// `orlune --dictation start` on the press and `stop` on the release of a key this test presses
// on a virtual keyboard of its own; the speech is typed into the test's native Wayland window
// through the compositor's virtual keyboard and data control, and the clipboard the user had,
// with each of its types, is back afterwards.
#include "E2eTestCase.h"

#include "platform/KeyCodes.h"
#include "platform/Pasteboard.h"
#include "platform/linux/WaylandClient.h"
#include "platform/linux/WaylandClipboard.h"
#include "platform/linux/WaylandKeySynthesizer.h"

#include <QApplication>
#include <QClipboard>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

namespace {
constexpr int kResultTimeoutMs = E2eSession::kResultTimeoutMs;
constexpr int kStartTimeoutMs = E2eSession::kStartTimeoutMs;
constexpr quint16 kBindingKey = 101;  // F9
const QString kCopiedText = QStringLiteral("what the user had copied");
const QString kCopiedHtml = QStringLiteral("<b>what the user had copied</b>");

QString binary()
{
    return qEnvironmentVariable("ORLUNE_E2E_BINARY", QStringLiteral(ORLUNE_BINARY));
}

bool sway(const QString& command)
{
    return E2eSession::run(QStringLiteral("swaymsg"), {command});
}
}  // namespace

class TestE2EWayland : public E2eTestCase {
    Q_OBJECT

    std::unique_ptr<WaylandKeySynthesizer> m_keys;
    std::unique_ptr<WaylandClipboard> m_clipboard;

    // The application under sway, its windows kept from the focus and the key bound as a user
    // would have it, and the user's clipboard in two types.
    static bool inSway() { return qEnvironmentVariable("ORLUNE_WAYLAND_DESKTOP") == QLatin1String("sway"); }

    void startInSway(const QString& recognised)
    {
        WaylandClient* client = WaylandClient::instance();
        QVERIFY2(client, "no Wayland connection");
        if (!m_keys)
            m_keys = WaylandKeySynthesizer::create(*client);
        QVERIFY2(m_keys, "the compositor offers no virtual keyboard");
        if (!m_clipboard)
            m_clipboard = WaylandClipboard::create(*client, WaylandClipboard::Which::clipboard);
        QVERIFY2(m_clipboard, "the compositor offers no data control");

        const QString command = QStringLiteral("exec '%1' --dictation ").arg(binary());
        QVERIFY(sway(QStringLiteral("no_focus [app_id=\"orlune\"]")));
        QVERIFY(sway(QStringLiteral("for_window [app_id=\"orlune\"] floating enable")));
        QVERIFY(sway(QStringLiteral("bindsym --no-repeat F9 ") + command + QStringLiteral("start")));
        QVERIFY(sway(QStringLiteral("bindsym --release F9 ") + command + QStringLiteral("stop")));

        session->env().defaults().set("punctuationMode", QStringLiteral("spaces"));
        session->recognisedText = recognised;
        session->appEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        session->startApp(false);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY2_WITH_TIMEOUT(session->appLog().contains("Voice input enabled: true"),
                                  session->appLog().right(3000).constData(), kStartTimeoutMs);
        QVERIFY2(session->appLog().contains("[KeySynth] ✅ Keys go through a virtual keyboard"),
                 session->appLog().right(3000).constData());

        // The fixture's own copy was refused (no input had given this window a serial yet), but
        // Qt would go on answering pastes with it.
        QApplication::clipboard()->clear();
        m_clipboard->setItems({Pasteboard::Item{{{QStringLiteral("text/plain;charset=utf-8"), kCopiedText.toUtf8()},
                                                 {QStringLiteral("text/html"), kCopiedHtml.toUtf8()}}}});
        session->holdThrough = [this](bool down) {
            QVERIFY(down ? m_keys->pressChord(kBindingKey, 0) : m_keys->releaseChord(kBindingKey, 0));
        };
    }

    static void focus(QWidget& window)
    {
        QVERIFY(sway(QStringLiteral("[title=\"%1\"] focus").arg(window.windowTitle())));
        QTRY_VERIFY_WITH_TIMEOUT(window.isActiveWindow(), 10000);
    }

    // The title of the window sway has focused.
    static QString focusedTitle()
    {
        std::function<QString(const QJsonObject&)> find = [&](const QJsonObject& node) -> QString {
            if (node.value(QLatin1String("focused")).toBool())
                return node.value(QLatin1String("name")).toString();
            for (const char* key : {"nodes", "floating_nodes"})
                for (const QJsonValue& child : node.value(QLatin1String(key)).toArray())
                    if (const QString title = find(child.toObject()); !title.isEmpty())
                        return title;
            return {};
        };
        return find(
            QJsonDocument::fromJson(E2eSession::outputOf("swaymsg", {"-t", "get_tree", "--raw"}).toUtf8()).object());
    }

    // Back with every type, as another program reads it.
    static void verifyClipboardRestored()
    {
        QTRY_VERIFY_WITH_TIMEOUT(
            E2eSession::outputOf("wl-paste", {"--no-newline", "--type", "text/html"}) == kCopiedHtml, 10000);
        QCOMPARE(E2eSession::outputOf("wl-paste", {"--no-newline", "--type", "text/plain;charset=utf-8"}), kCopiedText);
    }

private Q_SLOTS:
    void bindingDictatesIntoANativeWaylandWindow_data()
    {
        QTest::addColumn<bool>("gtk");
        QTest::addColumn<QString>("recognised");
        QTest::addColumn<QString>("typed");
        const QString english = QStringLiteral("this is a test, of the dictation pipeline from start to end.");
        const QString englishTyped = QStringLiteral("this is a test of the dictation pipeline from start to end");
        const QString chinese = QStringLiteral("这是一段中文听写测试");
        QTest::newRow("Qt, English") << false << english << englishTyped;
        QTest::newRow("Qt, Chinese") << false << chinese << chinese;
        QTest::newRow("GTK 4, English") << true << english << englishTyped;
        QTest::newRow("GTK 4, Chinese") << true << chinese << chinese;
    }
    void bindingDictatesIntoANativeWaylandWindow()
    {
        if (!inSway())
            QSKIP("needs the sway session of scripts/with-wayland-desktop");
        QFETCH(bool, gtk);
        QFETCH(QString, recognised);
        QFETCH(QString, typed);
        startInSway(recognised);
        if (QTest::currentTestFailed())
            return;
        // A GTK 4 window of its own process, or the test's own Qt one.
        QProcess gtkWindow;
        QTemporaryDir dir;
        const QString received = dir.path() + QStringLiteral("/received");
        auto endGtk = qScopeGuard([&] {
            if (gtkWindow.state() == QProcess::NotRunning)
                return;
            gtkWindow.closeWriteChannel();  // it ends when its input closes
            if (!gtkWindow.waitForFinished(5000)) {
                gtkWindow.kill();
                gtkWindow.waitForFinished(5000);
            }
        });
        if (gtk) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("GSK_RENDERER"), QStringLiteral("cairo"));  // no GPU here
            env.insert(QStringLiteral("GTK_A11Y"), QStringLiteral("none"));
            gtkWindow.setProcessEnvironment(env);
            gtkWindow.start(QStringLiteral("/usr/bin/python3"),
                            {QStringLiteral(ORLUNE_GTK4_TARGET), QStringLiteral("Orlune E2E GTK 4"), received});
            QByteArray said;
            QTRY_VERIFY_WITH_TIMEOUT((said += gtkWindow.readAllStandardOutput()).contains("ready") ||
                                         gtkWindow.state() == QProcess::NotRunning,
                                     kStartTimeoutMs);
            QVERIFY2(gtkWindow.state() == QProcess::Running, gtkWindow.readAllStandardError().constData());
            QVERIFY(sway(QStringLiteral("[title=\"Orlune E2E GTK 4\"] focus")));
            QTRY_VERIFY_WITH_TIMEOUT(focusedTitle() == QLatin1String("Orlune E2E GTK 4"), 10000);
        } else {
            focus(session->window());
        }
        session->dictate();
        if (gtk) {
            auto fileText = [&] {
                QFile f(received);
                return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
            };
            QTRY_COMPARE_WITH_TIMEOUT(fileText(), typed, kResultTimeoutMs);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(session->window().toPlainText(), typed, kResultTimeoutMs);
        }
        QTRY_VERIFY_WITH_TIMEOUT(session->recordCount() == 1, 10000);
        verifyClipboardRestored();
        QVERIFY(!session->appLog().contains("[Hotkey] Event tap started"));
        // The window in front, as sway tells it.
        if (!gtk)
            QVERIFY2(session->appLog().contains("[Insert] Front app: " +
                                                QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8()),
                     session->appLog().right(3000).constData());
    }

    // A window that takes no paste: nothing fetches the text, so it is not typed and not
    // recorded, and the user's clipboard comes back.
    void windowThatTakesNoPasteIsNotRecordedAsTyped()
    {
        if (!inSway())
            QSKIP("needs the sway session of scripts/with-wayland-desktop");
        startInSway(QStringLiteral("this is a test, of the dictation pipeline from start to end."));
        if (QTest::currentTestFailed())
            return;
        QWidget other;
        other.setWindowTitle(QStringLiteral("Orlune E2E no paste"));
        other.resize(300, 100);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        focus(other);
        session->dictate();
        QTRY_VERIFY2_WITH_TIMEOUT(
            session->appLog().contains("[Insert] ⚠️ The window did not receive the text: not typed"),
            session->appLog().right(3000).constData(), kResultTimeoutMs);
        verifyClipboardRestored();
        QCOMPARE(session->recordCount(), 0);
        QVERIFY(session->window().toPlainText().isEmpty());
    }

    void cleanupTestCase()
    {
        m_keys.reset();
        m_clipboard.reset();
    }
};

int main(int argc, char** argv)
{
    // A native Wayland window to type into, where there is a compositor.
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "wayland");
    QApplication app(argc, argv);
    TestE2EWayland test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_e2e_wayland.moc"
