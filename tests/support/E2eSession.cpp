#include "E2eSession.h"

#include "AppProcess.h"

#include "account/KeychainHelper.h"
#include "speech/Gzip.h"
#include "speech/engine/OnDeviceEngines.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <iterator>

// ORLUNE_E2E_BINARY runs another build, as a benchmark's "before" does.
static QString binary()
{
    return qEnvironmentVariable("ORLUNE_E2E_BINARY", QStringLiteral(ORLUNE_BINARY));
}

bool E2eSession::engineBuiltIn()
{
    return OnDeviceEngines(QFileInfo(binary()).dir().filePath(QLatin1String(OnDeviceEngines::kHostName))).isAvailable();
}

const QString E2eSession::kWindowTitle = QStringLiteral("Orlune E2E Target");
const QString E2eSession::kMemoText = QStringLiteral("Buy milk and bread on the way home tonight.");

namespace {
// The window dictated into: it takes the clipboard's plain text, asked for once. Qt's own paste
// asks for format after format, and an owner that dies meanwhile (a test that kills the
// application at that moment) replaces the data it is still reading.
class PasteTarget : public QTextEdit {
protected:
    void insertFromMimeData(const QMimeData* source) override
    {
        if (!source)
            return;
        const QString text = source->text();  // `source` may be gone once this returns
        insertPlainText(text);
    }
};


constexpr int kAnswerPollMs = 20;
constexpr int kRecordingTimeoutMs = 10000;
constexpr int kAudioTimeoutMs = 10000;
constexpr int kSpeechFeedTimeoutMs = 30000;
constexpr int kFocusTimeoutMs = 5000;
constexpr int kMenuTimeoutMs = 5000;
constexpr int kDriveTimeoutMs = 30000;
constexpr int kNamesTimeoutMs = 60000;
constexpr double kMinAudioSeconds = 2.0;
constexpr qlonglong kCommandModifier = 0x100000;
// What xdg-open reads to pick a desktop's own opener; all empty, it looks the handler up itself.
constexpr const char* kDesktopSessionMarkers[] = {
    "XDG_CURRENT_DESKTOP",     "DESKTOP_SESSION",     "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
    "MATE_DESKTOP_SESSION_ID", "LXQT_SESSION_CONFIG", "DESKTOP"};

// A folder of this run's own, made with the speech and removed with it.
std::unique_ptr<QTemporaryDir> g_speechDir;

QString speechWav()
{
    return g_speechDir ? g_speechDir->filePath(QStringLiteral("speech.wav")) : QString();
}

// A result frame of the streaming protocol (full server response with a sequence, gzip JSON);
// the last flag marks the final one.
QByteArray resultFrameOfJson(const QByteArray& json, bool last)
{
    const QByteArray payload = Gzip::compress(json).value();
    QByteArray f;
    f.append(char(0x11)).append(char(last ? 0x93 : 0x91)).append(char(0x11)).append('\0');
    f.append(char(0)).append(char(0)).append(char(0)).append(char(1));  // sequence (negative not needed)
    const quint32 n = quint32(payload.size());
    f.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
    return f + payload;
}

QByteArray resultFrame(const QString& text, bool last)
{
    return resultFrameOfJson(
        QJsonDocument(QJsonObject{{"result", QJsonObject{{"text", text}}}}).toJson(QJsonDocument::Compact), last);
}

bool isLastAudioPacket(const QByteArray& frame)
{
    // Audio-only request (type 0x2) whose flags carry "last packet" (0x2).
    return frame.size() >= 4 && (quint8(frame[1]) >> 4) == 0x2 && (quint8(frame[1]) & 0x2);
}

}  // namespace

QByteArray E2eSession::partialFrame(const QString& text)
{
    return resultFrame(text, false);
}

QByteArray E2eSession::finalFrame(const QString& text)
{
    return resultFrame(text, true);
}

bool E2eSession::sentLastAudio(const FakeDoubaoServer::Connection& c)
{
    return !c.frames.isEmpty() && isLastAudioPacket(c.frames.last());
}

double E2eSession::audioSeconds(const FakeDoubaoServer::Connection& c)
{
    qint64 bytes = 0;
    for (const QByteArray& f : c.frames)
        if (f.size() > 8 && (quint8(f[1]) >> 4) == 0x2)
            bytes += Gzip::decompress(f.mid(8)).value_or(QByteArray()).size();
    return double(bytes) / 32000.0;
}

bool E2eSession::prepareSpeech()
{
    g_speechDir = std::make_unique<QTemporaryDir>();
    if (!g_speechDir->isValid())
        return false;
    return run("espeak-ng", {"-w", speechWav(), "this is a test of the dictation pipeline from start to end"});
}

void E2eSession::removeSpeech()
{
    g_speechDir.reset();
}

E2eSession::E2eSession()
{
    m_env = std::make_unique<TestEnv>();
    // Signed in, onboarding done for any version, default hotkey.
    m_env->defaults().set("hasCompletedOnboarding", true);
    m_env->defaults().set("lastOnboardingVersion", QStringLiteral("999.0"));
    QVERIFY(KeychainHelper::save(QStringLiteral("clerk_jwt"), QStringLiteral("e2e-session-token")));

    m_product = std::make_unique<FakeHttpServer>();
    QVERIFY(m_product->start());
    m_product->on("GET", "/api/v1/asr/credentials",
                  FakeResponse::json(QJsonObject{{"app_id", "e2e-app"}, {"access_token", "e2e-asr-token"}}));
    m_product->on("POST", "/api/v1/usage/report", FakeResponse::json(QJsonObject{{"used", 120}, {"limit", 10000}}));
    m_product->on("GET", "/api/v1/user/profile",
                  FakeResponse::json(QJsonObject{
                      {"subscription", QJsonObject{{"plan", "free"}, {"is_lifetime_vip", false}}},
                      {"usage", QJsonObject{{"used", 100}, {"limit", 10000}, {"reset_at", "2030-01-01T00:00:00Z"}}}}));

    m_recogniser = std::make_unique<FakeDoubaoServer>();
    // Answer each utterance with its final text once its last audio packet is in.
    m_answerTimer.setInterval(kAnswerPollMs);
    connect(&m_answerTimer, &QTimer::timeout, this, [this] {
        for (int i = 0; i < m_recogniser->count(); ++i) {
            if (m_answered.contains(i) || heldFinals.contains(i))
                continue;
            const auto& frames = m_recogniser->at(i).frames;
            if (answerFinals && !frames.isEmpty() && isLastAudioPacket(frames.last())) {
                m_answered.insert(i);
                m_recogniser->send(
                    i, recognisedJson.isEmpty() ? finalFrame(recognisedText) : resultFrameOfJson(recognisedJson, true));
            }
        }
    });
    m_answerTimer.start();

    m_window = std::make_unique<PasteTarget>();
    m_window->setWindowTitle(kWindowTitle);
    m_window->resize(500, 200);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QApplication::clipboard()->setText(QStringLiteral("what the user had copied"));
}

E2eSession::~E2eSession()
{
    m_answerTimer.stop();
    if (m_app) {
        m_app->stop(kStopTimeoutMs);
        if (QTest::currentTestFailed())
            qWarning().noquote() << "orlune log:\n" << QString::fromUtf8(appLog().right(6000));
    }
    m_app.reset();
    // A test that failed during a hold returned with the keys still down; the X server would keep
    // them down for every later test of this desktop session (a held Control turns each later
    // hold into another hotkey). Letting go of a key that is up changes nothing.
    QStringList release{QStringLiteral("keyup")};
    for (auto key = hotkey.crbegin(); key != hotkey.crend(); ++key)
        release << *key << QStringLiteral("keyup");
    release << QStringLiteral("Alt_L");
    run(QStringLiteral("xdotool"), release);
    m_window.reset();
    m_recogniser.reset();
    m_product.reset();
    KeychainHelper::remove(QStringLiteral("clerk_jwt"));
    m_env.reset();
}

QByteArray E2eSession::appLog() const
{
    return m_app ? m_app->log() : QByteArray();
}

void E2eSession::quitApp()
{
    if (m_app)
        m_app->verifyQuit();
}

void E2eSession::startApp(bool waitForStart)
{
    quitApp();
    // The application reads the settings file as it starts.
    m_env->flushSettings();
    m_app = std::make_unique<AppProcess>(binary());
    m_app->setLauncher(launcher);
    m_app->setEnv("ORLUNE_SITE_ORIGIN", m_product->origin());
    m_app->setEnv("ORLUNE_ASR_URL", m_recogniser->url().toString());
    for (auto it = appEnv.cbegin(); it != appEnv.cend(); ++it)
        m_app->setEnv(it.key(), it.value());
    m_app->start();
    QVERIFY2(m_app->waitForStarted(AppProcess::kStartTimeoutMs), "orlune did not start");
    if (!waitForStart)
        return;
    QTRY_VERIFY2_WITH_TIMEOUT(appLog().contains("[Hotkey] Event tap started"), appLog().right(3000).constData(),
                              kStartTimeoutMs);
    QTRY_VERIFY2_WITH_TIMEOUT(
        appLog().contains("Voice input enabled: true") || appLog().contains("Voice input enabled:true"),
        appLog().right(3000).constData(), kStartTimeoutMs);
}

void E2eSession::startNewcomer(const QString& token, NewcomerBrowser kind)
{
    m_env->defaults().set("hasCompletedOnboarding", false);
    QVERIFY(KeychainHelper::remove(QStringLiteral("clerk_jwt")));
    // The site sends the browser on to the callback; here the "browser" does it at once.
    const QString browser = m_env->dataHome() + QStringLiteral("/browser");
    const QString signIn = kind == NewcomerBrowser::signsIn ? QStringLiteral(
                                                                  "case \"$1\" in %1/sign-in\\?redirect_url=*) "
                                                                  "exec xdg-open 'orlune://auth?token=%2' ;; esac\n")
                                                                  .arg(m_product->origin(), token)
                                                            : QString();
    QFile script(browser);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\necho \"$1\" > \"%1.asked\"\n%2exit 1\n").arg(browser, signIn).toUtf8());
    script.close();
    QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
    // Whichever way the desktop's opener goes (its own lookup of the default handler, `gio open`,
    // a desktop's tool, or $BROWSER), it must reach this browser and not one the machine has
    // installed: it is the default for web links in the private data and config folders, the
    // desktop session's markers are cleared so the opener takes its generic path, and $BROWSER
    // names it for the openers that read that first.
    const QString entryId = QStringLiteral("orlune-test-browser.desktop");
    const QString applications = m_env->dataHome() + QStringLiteral("/applications");
    QVERIFY(QDir().mkpath(applications));
    QFile entry(applications + u'/' + entryId);
    QVERIFY(entry.open(QIODevice::WriteOnly));
    entry.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Test Browser\nExec=%1 %u\n"
                               "MimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n")
                    .arg(browser)
                    .toUtf8());
    entry.close();
    QStringList genericSession;
    for (const char* marker : kDesktopSessionMarkers)
        genericSession << QString::fromLatin1(marker) + u'=';
    const QStringList webLinks{QStringLiteral("x-scheme-handler/http"), QStringLiteral("x-scheme-handler/https")};
    QVERIFY(run("env", genericSession + QStringList{"xdg-mime", "default", entryId} + webLinks));
    for (const QString& type : webLinks)
        QCOMPARE(outputOf("env", genericSession + QStringList{"xdg-mime", "query", "default", type}).trimmed(),
                 entryId);
    m_env->flushSettings();
    quitApp();
    m_app = std::make_unique<AppProcess>(binary());
    m_app->setEnv("ORLUNE_SITE_ORIGIN", m_product->origin());
    m_app->setEnv("ORLUNE_ASR_URL", m_recogniser->url().toString());
    m_app->setEnv("BROWSER", browser);
    for (const char* marker : kDesktopSessionMarkers)
        m_app->setEnv(QString::fromLatin1(marker), QString());
    for (auto it = appEnv.cbegin(); it != appEnv.cend(); ++it)
        m_app->setEnv(it.key(), it.value());
    m_app->start();
    QVERIFY2(m_app->waitForStarted(AppProcess::kStartTimeoutMs), "orlune did not start");
    QTRY_VERIFY2_WITH_TIMEOUT(appLog().contains("[Onboarding] Window should be visible now"),
                              appLog().right(3000).constData(), kStartTimeoutMs);
}

void E2eSession::focusWindow()
{
    m_window->activateWindow();
    m_window->raise();
    QVERIFY(run("xdotool", {"search", "--all", "--pid", QString::number(QCoreApplication::applicationPid()), "--name",
                            kWindowTitle, "windowactivate", "--sync"}));
    QTRY_VERIFY_WITH_TIMEOUT(m_window->hasFocus() || m_window->isActiveWindow(), kFocusTimeoutMs);
}

int E2eSession::holdAndSpeak(double seconds)
{
    const int before = m_recogniser->count();
    [&] {
        QVERIFY(run("xdotool", QStringList{"keydown"} + hotkey));
        QTRY_VERIFY2_WITH_TIMEOUT(m_recogniser->count() > before, appLog().right(3000).constData(),
                                  kRecordingTimeoutMs);
        if (seconds <= 0)
            return;
        const QString fifo = qEnvironmentVariable("ORLUNE_MIC_FIFO");
        QVERIFY(
            run("bash",
                {"-c", QStringLiteral("sox '%1' -r 48000 -c 1 -b 16 -e signed -t raw - > '%2'").arg(speechWav(), fifo)},
                kSpeechFeedTimeoutMs));
        QTRY_VERIFY_WITH_TIMEOUT(audioSeconds(m_recogniser->at(m_recogniser->count() - 1)) >= seconds, kAudioTimeoutMs);
    }();
    return m_recogniser->count() - 1;
}

bool E2eSession::waitShown(const QString& name)
{
    return drive({QStringLiteral("wait"), name});
}

void E2eSession::dictate(const std::function<void()>& whileHolding)
{
    const int before = m_recogniser->count();
    if (holdThrough)
        holdThrough(true);
    else
        QVERIFY(run("xdotool", QStringList{"keydown"} + hotkey));
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY2_WITH_TIMEOUT(m_recogniser->count() > before, appLog().right(3000).constData(), kRecordingTimeoutMs);
    if (whileHolding)
        whileHolding();
    const QString fifo = qEnvironmentVariable("ORLUNE_MIC_FIFO");
    QVERIFY(run("bash",
                {"-c", QStringLiteral("sox '%1' -r 48000 -c 1 -b 16 -e signed -t raw - > '%2'").arg(speechWav(), fifo)},
                kSpeechFeedTimeoutMs));
    // The spoken sentence is about three seconds long; most of it must have arrived.
    QTRY_VERIFY_WITH_TIMEOUT(audioSeconds(m_recogniser->at(m_recogniser->count() - 1)) >= kMinAudioSeconds,
                             kAudioTimeoutMs);
    if (holdThrough) {
        holdThrough(false);
        return;
    }
    QStringList release{QStringLiteral("keyup")};
    std::reverse_copy(hotkey.cbegin(), hotkey.cend(), std::back_inserter(release));
    QVERIFY(run("xdotool", release));
}

QStringList E2eSession::connectionTracer(const QString& traceFile)
{
    // Stopped only at the traced calls (a seccomp filter), not at every call: a process stopped
    // at each one misses its audio on a loaded machine.
    return {QStringLiteral("strace"),
            QStringLiteral("-f"),
            QStringLiteral("--seccomp-bpf"),
            QStringLiteral("-qq"),
            QStringLiteral("-e"),
            QStringLiteral("trace=connect"),
            QStringLiteral("-e"),
            QStringLiteral("signal=none"),
            QStringLiteral("-o"),
            traceFile};
}

QStringList E2eSession::connectionsBeyond(const QString& traceFile, const QList<quint16>& allowed)
{
    QFile f(traceFile);
    if (!f.open(QIODevice::ReadOnly))
        return {QStringLiteral("no trace at %1").arg(traceFile)};
    static const QRegularExpression family(QStringLiteral("sa_family=(AF_[A-Z0-9]+)"));
    static const QRegularExpression inet(
        QStringLiteral("sin6?_port=htons\\((\\d+)\\).*inet_(?:addr|pton)\\("
                       "(?:AF_INET6?, )?\"([^\"]+)\""));
    QStringList beyond;
    int seen = 0, toAllowed = 0;
    for (const QString& line : QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
        if (!line.contains(QStringLiteral("connect(")))
            continue;
        ++seen;
        const QString kind = family.match(line).captured(1);
        if (kind == QLatin1String("AF_UNIX") || kind == QLatin1String("AF_NETLINK"))
            continue;
        const QRegularExpressionMatch m = inet.match(line);
        const bool ok =
            m.hasMatch() && allowed.contains(quint16(m.captured(1).toUInt())) &&
            (m.captured(2) == QLatin1String("127.0.0.1") || m.captured(2) == QLatin1String("::ffff:127.0.0.1"));
        if (ok)
            ++toAllowed;
        else
            beyond << line;
    }
    if (toAllowed == 0)
        beyond << QStringLiteral(
                      "the trace holds no connection to an allowed port (%1 connect() calls): was it "
                      "recorded?")
                      .arg(seen);
    return beyond;
}

QString E2eSession::speechFile()
{
    return speechWav();
}

double E2eSession::speechSeconds()
{
    return outputOf(QStringLiteral("soxi"), {QStringLiteral("-D"), speechWav()}).trimmed().toDouble();
}

void E2eSession::dictateOnDevice(int repeats)
{
    const QByteArray opened = "[Audio] ✅ capturing from";
    const int before = appLog().count(opened);
    QVERIFY(run("xdotool", QStringList{"keydown"} + hotkey));
    QTRY_VERIFY2_WITH_TIMEOUT(appLog().count(opened) > before, appLog().right(3000).constData(), kRecordingTimeoutMs);
    const QString fifo = qEnvironmentVariable("ORLUNE_MIC_FIFO");
    QStringList inputs;
    for (int i = 0; i < repeats; ++i)
        inputs << QStringLiteral("'%1'").arg(speechWav());
    QVERIFY(
        run("bash",
            {"-c", QStringLiteral("sox %1 -r 48000 -c 1 -b 16 -e signed -t raw - > '%2'").arg(inputs.join(' '), fifo)},
            kSpeechFeedTimeoutMs * repeats));
    QStringList release{QStringLiteral("keyup")};
    std::reverse_copy(hotkey.cbegin(), hotkey.cend(), std::back_inserter(release));
    QVERIFY(run("xdotool", release));
}

QList<E2eSession::AppWindow> E2eSession::appWindows(bool onlyVisible)
{
    static const QRegularExpression geometry(QStringLiteral("Position: (-?\\d+),(-?\\d+).*Geometry: (\\d+)x(\\d+)"),
                                             QRegularExpression::DotMatchesEverythingOption);
    QStringList args{QStringLiteral("search")};
    if (onlyVisible)
        args << QStringLiteral("--onlyvisible");
    args << QStringLiteral("--class") << QStringLiteral("orlune");
    QList<AppWindow> windows;
    for (const QString& id : outputOf("xdotool", args).split(u'\n', Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = geometry.match(outputOf("xdotool", {"getwindowgeometry", id}));
        if (m.hasMatch())
            windows.append({id, QRect(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
                                      m.captured(4).toInt())});
    }
    return windows;
}

// The tray icon is the application's small window inside the tray host; a click opens its menu,
// a window of its own.
void E2eSession::openTrayMenu()
{
    QTRY_VERIFY2_WITH_TIMEOUT(appLog().contains("[MenuBar] ✅ Status item shown in the tray"),
                              appLog().right(3000).constData(), kStartTimeoutMs);
    QPoint icon(-1, -1);
    for (const AppWindow& w : appWindows(false))
        if (w.geometry.width() > 3 && w.geometry.width() <= 32 && w.geometry.height() <= 32)
            icon = w.geometry.center();
    QVERIFY2(icon.x() >= 0, "no tray icon window");
    const qsizetype before = appWindows(true).size();
    QVERIFY(run("xdotool", {"mousemove", QString::number(icon.x()), QString::number(icon.y())}));
    QVERIFY(run("xdotool", {"click", "1"}));
    QTRY_VERIFY_WITH_TIMEOUT(appWindows(true).size() > before, kMenuTimeoutMs);
}

void E2eSession::openDashboard()
{
    openTrayMenu();
    if (QTest::currentTestFailed())
        return;
    QVERIFY(run("xdotool", {"key", "Down", "Return"}));
    QTRY_VERIFY2_WITH_TIMEOUT(appLog().contains("[Dashboard] Window created"), appLog().right(3000).constData(),
                              kPageTimeoutMs);
}

void E2eSession::prepareMemo()
{
    recognisedText = QStringLiteral("buy milk and bread on the way home tonight");
    // A tool call comes back as the reply text: {"tool": ..., "content": ...}.
    const QJsonObject call{{"tool", "save_memo"}, {"content", kMemoText}};
    m_product->on("POST", "/api/v1/skill/execute",
                  reply(QString::fromUtf8(QJsonDocument(call).toJson(QJsonDocument::Compact))));
    // An install that kept the memo modifier (Command) gets it as the memo skill's key at its
    // first launch with skills; tapping that key (Super) during the hold selects the skill.
    m_env->defaults().set("memoModifier", QVariant::fromValue<qlonglong>(kCommandModifier));
}

void E2eSession::dictateMemoIntoRunningApp()
{
    focusWindow();
    dictate([] { QVERIFY(run("xdotool", {"key", "Super_L"})); });
}

void E2eSession::dictateMemo()
{
    prepareMemo();
    startApp();
    dictateMemoIntoRunningApp();
}

bool E2eSession::drive(const QStringList& args)
{
    return run(QStringLiteral("/usr/bin/python3"),
               QStringList{QStringLiteral(ORLUNE_ATSPI_DRIVE), QStringLiteral("orlune")} + args, kDriveTimeoutMs);
}

QString E2eSession::namesShown()
{
    return outputOf(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral(ORLUNE_ATSPI_DRIVE), QStringLiteral("orlune"), QStringLiteral("names")},
                    kNamesTimeoutMs);
}

namespace {
QRect boxFrom(const QStringList& args)
{
    const QStringList box =
        E2eSession::outputOf(QStringLiteral("/usr/bin/python3"),
                             QStringList{QStringLiteral(ORLUNE_ATSPI_DRIVE), QStringLiteral("orlune")} + args,
                             kDriveTimeoutMs)
            .split(u' ');
    if (box.size() != 4)
        return {};
    return {box.at(0).toInt(), box.at(1).toInt(), box.at(2).toInt(), box.at(3).toInt()};
}
}  // namespace

QRect E2eSession::extents(const QString& name, const QString& role)
{
    QStringList args{QStringLiteral("extents"), name};
    if (!role.isEmpty())
        args << role;
    return boxFrom(args);
}

QRect E2eSession::characterBox(const QString& name, int index, const QString& role)
{
    QStringList args{QStringLiteral("charbox"), name, QString::number(index)};
    if (!role.isEmpty())
        args << role;
    return boxFrom(args);
}

QString E2eSession::storePath() const
{
    return m_env->dataHome() + "/Quorvin/DashboardModel.sqlite";
}

// A read-only connection of its own for each look, so the application's writes are never held up.
void E2eSession::readStore(const std::function<void(QSqlQuery&)>& read)
{
    if (!QFile::exists(storePath()))
        return;
    const QString name = QStringLiteral("e2e-reader");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(storePath());
        db.setConnectOptions("QSQLITE_OPEN_READONLY");
        if (db.open()) {
            QSqlQuery q(db);
            read(q);
        }
    }
    QSqlDatabase::removeDatabase(name);
}

int E2eSession::recordCount()
{
    int n = 0;
    readStore(
        [&](QSqlQuery& q) { n = q.exec("SELECT COUNT(*) FROM UsageRecord") && q.next() ? q.value(0).toInt() : 0; });
    return n;
}

QStringList E2eSession::recordContents()
{
    QStringList contents;
    readStore([&](QSqlQuery& q) {
        if (q.exec("SELECT content FROM UsageRecord ORDER BY timestamp ASC"))
            while (q.next())
                contents << q.value(0).toString();
    });
    return contents;
}

QVariantMap E2eSession::lastRecord()
{
    QVariantMap m;
    readStore([&](QSqlQuery& q) {
        if (q.exec("SELECT * FROM UsageRecord ORDER BY timestamp DESC LIMIT 1") && q.next())
            for (int i = 0; i < q.record().count(); ++i)
                m.insert(q.record().fieldName(i), q.value(i));
    });
    return m;
}

// The test's own event loop keeps running while a helper program works: this process is on the
// accessibility bus and owns the clipboard, so the driver and the application ask it things, and
// a process that stopped answering would hold them up to D-Bus's timeout at every question.
E2eSession::Outcome E2eSession::runServing(const QString& program, const QStringList& args, int timeoutMs)
{
    QProcess p;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    connect(&p, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    p.start(program, args);
    deadline.start(timeoutMs);
    if (p.state() != QProcess::NotRunning)
        loop.exec();
    Outcome o;
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(AppProcess::kKillTimeoutMs);
        o.output = p.readAllStandardOutput();
        o.errors = p.readAllStandardError() + "\n" + program.toUtf8() + " did not finish in time";
        return o;
    }
    o.output = p.readAllStandardOutput();
    o.errors = p.readAllStandardError();
    o.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 && p.error() == QProcess::UnknownError;
    return o;
}

bool E2eSession::run(const QString& program, const QStringList& args, int timeoutMs)
{
    return runServing(program, args, timeoutMs).ok;
}

QString E2eSession::outputOf(const QString& program, const QStringList& args, int timeoutMs)
{
    return QString::fromUtf8(runServing(program, args, timeoutMs).output);
}

FakeResponse E2eSession::reply(const QString& text)
{
    return FakeResponse::json(
        QJsonObject{{"text", text}, {"usage", QJsonObject{{"input_tokens", 12}, {"output_tokens", 9}}}});
}
