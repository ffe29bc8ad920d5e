// Where dictated words end up, counted by what each window holds afterwards. Dictations go round
// robin over real programs (the session's Qt window, a GTK 3 window, xterm with cat, a second
// terminal, Emacs); every third one is disturbed 0 to 1.5 s after the release by a copy, a focus
// change (_NET_ACTIVE_WINDOW) or a second hold. Each word is unique, so each is found again as:
// exact (once, in its window), refused with the card (nowhere, and the log tells the user why),
// wrong window, lost silently, or doubled.
//   bench_delivery [dictations=100]     inside scripts/with-desktop; ORLUNE_E2E_BINARY picks the build
#include "E2eSession.h"
#include "GtkTextWindow.h"

#include "settings/LocalizationManager.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <memory>

namespace {
int g_dictations = 100;

QString readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

bool activate(const QString& title)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QStringList ids =
            E2eSession::outputOf("xdotool", {"search", "--onlyvisible", "--name", '^' + title + '$'})
                .split(u'\n', Qt::SkipEmptyParts);
        if (ids.isEmpty())
            return false;
        E2eSession::run("xdotool", {"windowactivate", ids.last()});
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 3000) {
            if (E2eSession::outputOf("xdotool", {"getactivewindow", "getwindowname"}).trimmed() == title)
                return true;
            QTest::qWait(50);
        }
    }
    return false;
}

struct Target {
    QString name;
    QString title;
    std::function<QString()> contents;
};

struct Dictation {
    QString word;
    int target;
    QString disturbance;  // empty: none
    qsizetype logFrom = 0, logTo = 0;
};

// Lines the application writes when it tells the user the words were not typed or recorded.
const char* const kToldMarkers[] = {"not pasted", "nothing recorded", "Hold seen only"};
}  // namespace

class BenchDelivery : public QObject {
    Q_OBJECT

    std::unique_ptr<E2eSession> session;

    QByteArray log() const { return session->appLog(); }

    void waitQuiet(const QElapsedTimer& sinceRelease)
    {
        qsizetype size = log().size();
        QElapsedTimer still;
        still.start();
        while (sinceRelease.elapsed() < 15000) {
            QTest::qWait(100);
            const qsizetype now = log().size();
            if (now != size) {
                size = now;
                still.restart();
            }
            if (sinceRelease.elapsed() >= 3000 && still.elapsed() >= 1200)
                return;
        }
    }

    // Held until the recogniser has audio for it; false when the hold never began recording.
    bool hold(int audioMs)
    {
        const int before = session->recogniser().count();
        E2eSession::run("xdotool", {"keydown", "Alt_L"});
        QElapsedTimer t;
        t.start();
        while (session->recogniser().count() <= before && t.elapsed() < 5000)
            QTest::qWait(20);
        const bool recording = session->recogniser().count() > before;
        if (recording) {
            const QString fifo = qEnvironmentVariable("ORLUNE_MIC_FIFO");
            E2eSession::run("bash", {"-c", QStringLiteral("sox -n -r 48000 -c 1 -b 16 -e signed -t raw - synth %1 "
                                                          "sine 300 vol 0.3 > '%2'")
                                               .arg(audioMs / 1000.0)
                                               .arg(fifo)});
        } else {
            QTest::qWait(400);
        }
        E2eSession::run("xdotool", {"keyup", "Alt_L"});
        return recording;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(E2eSession::prepareSpeech()); }

    void deliveryCount()
    {
        session = std::make_unique<E2eSession>();
        session->env().localization().setCurrentLanguage(AppLanguage::english);

        QList<Target> targets;
        targets.append({"Qt", E2eSession::kWindowTitle, [this] { return session->window().toPlainText(); }});

        GtkTextWindow gtk(QStringLiteral("orlune bench gtk"), QString());
        gtk.start();
        targets.append({"GTK 3", "orlune bench gtk", [&gtk] { return gtk.text(); }});

        QTemporaryDir dir;
        QList<std::shared_ptr<QProcess>> programs;
        auto terminal = [&](const QString& name, const QString& program, QStringList args, const QString& title) {
            const QString file = dir.filePath(name + ".txt");
            QFile::remove(file);
            auto p = std::make_shared<QProcess>();
            args << "sh"
                 << "-c" << QStringLiteral("stty -echo -icanon; cat > '%1'").arg(file);
            p->start(program, args);
            programs.append(p);
            targets.append({name, title, [file] { return readAll(file); }});
        };
        terminal("xterm", "xterm", {"-T", "orlune bench xterm", "-e"}, "orlune bench xterm");
        if (!QStandardPaths::findExecutable("xfce4-terminal").isEmpty())
            terminal("xfce4-terminal", "xfce4-terminal",
                     {"--disable-server", "--hide-menubar", "-T", "orlune bench xfce", "-x"}, "orlune bench xfce");
        QString emacsServer;
        if (!QStandardPaths::findExecutable("emacs").isEmpty()) {
            emacsServer = dir.filePath("orlune");
            auto p = std::make_shared<QProcess>();
            p->start("emacs", {"-Q", "-T", "orlune bench emacs", "--eval",
                               QStringLiteral("(progn (setq server-socket-dir \"%1\" server-name \"orlune\") "
                                              "(server-start) (switch-to-buffer (get-buffer-create \"d\")))")
                                   .arg(dir.path())});
            programs.append(p);
            targets.append({"Emacs", "orlune bench emacs", [emacsServer] {
                                return E2eSession::outputOf(
                                    "emacsclient",
                                    {"-s", emacsServer, "--eval", "(with-current-buffer \"d\" (buffer-string))"});
                            }});
        }
        for (const Target& t : targets)
            QTRY_VERIFY2_WITH_TIMEOUT(
                !E2eSession::outputOf("xdotool", {"search", "--onlyvisible", "--name", '^' + t.title + '$'})
                     .trimmed()
                     .isEmpty(),
                qPrintable(t.name), 20000);
        if (!emacsServer.isEmpty())
            QTRY_VERIFY_WITH_TIMEOUT(
                E2eSession::outputOf("emacsclient", {"-s", emacsServer, "--eval", "1"}).trimmed() == "1", 20000);

        session->startApp();
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("[Hotkey] Event tap started"), 20000);

        QList<Dictation> done;
        QProcess copier;
        QRandomGenerator random(20261217);
        for (int i = 0; i < g_dictations; ++i) {
            const int t = i % targets.size();
            if (!activate(targets[t].title)) {
                std::printf("could not activate %s\n", qPrintable(targets[t].name));
                continue;
            }
            Dictation d;
            d.word = QStringLiteral("q%1q").arg(i, 3, 10, QLatin1Char('0'));
            d.target = t;
            d.logFrom = log().size();
            session->recognisedText = d.word;
            static const char* const kinds[] = {"copy", "focus", "second hold"};
            if (i % 3 == 2)
                d.disturbance = QString::fromLatin1(kinds[(i / 3) % 3]);
            const int inserting = log().count("[Insert] ========== INSERTING");
            hold(500);
            QElapsedTimer sinceRelease;
            sinceRelease.start();
            std::optional<Dictation> second;
            if (!d.disturbance.isEmpty()) {
                const int delay = int(random.bounded(1500));
                // The first word is answered before anything changes what the recogniser says.
                while (log().count("[Insert] ========== INSERTING") <= inserting && sinceRelease.elapsed() < 4000)
                    QTest::qWait(10);
                while (sinceRelease.elapsed() < delay)
                    QTest::qWait(5);
                if (d.disturbance == "copy") {
                    copier.kill();
                    copier.waitForFinished(1000);
                    copier.start("xclip", {"-quiet", "-selection", "clipboard"});
                    copier.waitForStarted();
                    copier.write(QStringLiteral("a copy %1").arg(i).toUtf8());
                    copier.closeWriteChannel();
                } else if (d.disturbance == "focus") {
                    activate(targets[(t + 1) % targets.size()].title);
                } else {
                    Dictation s;
                    s.word = QStringLiteral("r%1r").arg(i, 3, 10, QLatin1Char('0'));
                    s.target = t;
                    s.disturbance = QStringLiteral("(word of a 2nd hold)");
                    session->recognisedText = s.word;
                    hold(400);
                    second = s;
                }
            }
            waitQuiet(sinceRelease);
            d.logTo = log().size();
            done.append(d);
            if (second) {
                second->logFrom = d.logFrom;
                second->logTo = d.logTo;
                done.append(*second);
            }
            std::printf("%d/%d %s%s\n", i + 1, g_dictations, qPrintable(targets[t].name),
                        d.disturbance.isEmpty() ? "" : qPrintable(", " + d.disturbance));
            std::fflush(stdout);
        }
        QTest::qWait(2000);

        QList<QString> held;
        for (const Target& t : targets)
            held.append(t.contents());
        const QByteArray fullLog = log();
        int exact = 0, told = 0, wrong = 0, silent = 0, doubled = 0;
        QMap<QString, QList<int>> byDisturbance;  // exact, told, wrong, silent, doubled
        for (const Dictation& d : done) {
            int inOwn = int(held[d.target].count(d.word));
            int elsewhere = 0;
            for (int w = 0; w < held.size(); ++w)
                if (w != d.target)
                    elsewhere += int(held[w].count(d.word));
            const QByteArray segment = fullLog.mid(d.logFrom, d.logTo - d.logFrom);
            bool saidSo = false;
            for (const char* marker : kToldMarkers)
                saidSo = saidSo || segment.contains(marker);
            int kind;
            if (inOwn + elsewhere > 1)
                kind = 4;
            else if (elsewhere == 1)
                kind = 2;
            else if (inOwn == 1)
                kind = 0;
            else
                kind = saidSo ? 1 : 3;
            (kind == 0 ? exact : kind == 1 ? told : kind == 2 ? wrong : kind == 3 ? silent : doubled)++;
            QList<int>& row = byDisturbance[d.disturbance.isEmpty() ? QStringLiteral("none") : d.disturbance];
            if (row.isEmpty())
                row = {0, 0, 0, 0, 0};
            ++row[kind];
        }
        std::printf("\nbinary: %s\n", qPrintable(qEnvironmentVariable("ORLUNE_E2E_BINARY", "this build")));
        std::printf(
            "dictations: %d  exact: %d  refused with the card: %d  wrong window: %d  lost silently: %d  "
            "doubled: %d\n",
            int(done.size()), exact, told, wrong, silent, doubled);
        for (auto it = byDisturbance.cbegin(); it != byDisturbance.cend(); ++it)
            std::printf("  %-18s exact %d, card %d, wrong %d, silent %d, doubled %d\n", qPrintable(it.key()),
                        it.value()[0], it.value()[1], it.value()[2], it.value()[3], it.value()[4]);
        std::fflush(stdout);
        copier.kill();
        copier.waitForFinished(1000);
        session.reset();
        for (auto& p : programs) {
            p->kill();
            p->waitForFinished(3000);
        }
    }

    void cleanupTestCase() { E2eSession::removeSpeech(); }
};

int main(int argc, char** argv)
{
    // A few hundred dictations take longer than QtTest's default five minutes.
    qputenv("QTEST_FUNCTION_TIMEOUT", "86400000");
    QApplication app(argc, argv);
    if (argc > 1)
        g_dictations = qMax(1, atoi(argv[1]));
    BenchDelivery bench;
    char* args[] = {argv[0], const_cast<char*>("-maxwarnings"), const_cast<char*>("0")};
    return QTest::qExec(&bench, 3, args);
}

#include "bench_delivery.moc"
