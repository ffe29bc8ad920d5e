// The paste around the window, through the real `orlune` binary and real programs: the focus
// moving to a GTK 3 window while xterm's PRIMARY selection is being set, another program's popup
// menu open at the paste, xterm too busy to fetch its PRIMARY paste, a clipboard manager that
// records PRIMARY, a second hold begun while the first text waits for its paste, a hold the
// application sees only at its release, an owner that hands over its formats too slowly for the
// backup, and the user's copy handed to the desktop's clipboard manager when the application quits.
#include "E2eTestCase.h"
#include "E2eDesktop.h"
#include "AppProcess.h"
#include "GtkTextWindow.h"

#include "settings/AppSettings.h"
#include "settings/LocalizationManager.h"
#include "strings/L.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <X11/Xlib.h>

#include <csignal>
#include <optional>
#include <sched.h>

namespace {
using E2eDesktop::readText;

constexpr int kResultTimeoutMs = E2eSession::kResultTimeoutMs;
const QString kSpoken = QStringLiteral("the words dictated for the paste flow test");

bool selectionOwned(const char* name)
{
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return false;
    const bool owned = XGetSelectionOwner(d, XInternAtom(d, name, False)) != None;
    XCloseDisplay(d);
    return owned;
}

QByteArray clipboardAs(const QString& type)
{
    return E2eSession::runServing("xclip", {"-o", "-selection", "clipboard", "-t", type}, 5000).output;
}

// xterm running cat into a file, with no echo: the file holds exactly what was pasted.
struct XtermCat {
    QTemporaryDir dir;
    QString received = dir.filePath("received");
    QProcess process;
    explicit XtermCat(const QString& title)
    {
        process.start("xterm",
                      {"-T", title, "-e", "sh", "-c", QStringLiteral("stty -echo -icanon; cat > '%1'").arg(received)});
    }
    ~XtermCat()
    {
        process.kill();
        process.waitForFinished(3000);
    }
};

// Another program's open popup menu (keyboard_grabber.cpp): an override-redirect window holding
// the keyboard, closed when its standard input closes.
struct Menu {
    QProcess process;
    QByteArray said;
    bool open(const QString& title)
    {
        process.start(QStringLiteral(ORLUNE_KEYBOARD_GRABBER), {title, QStringLiteral("--grab")});
        if (!process.waitForStarted())
            return false;
        QDeadlineTimer deadline(10000);
        while (!(said += process.readAllStandardOutput()).contains("ready\n") && !deadline.hasExpired())
            process.waitForReadyRead(100);
        return said.contains("ready\n");
    }
    bool gotKeys()
    {
        said += process.readAllStandardOutput();
        return said.contains("key\n");
    }
    // Its grab ends with its connection.
    void close()
    {
        said += process.readAllStandardOutput();
        process.closeWriteChannel();
        if (!process.waitForFinished(3000)) {
            process.kill();
            process.waitForFinished(3000);
        }
        said += process.readAllStandardOutput();
    }
    ~Menu()
    {
        if (process.state() != QProcess::NotRunning)
            close();
    }
};

// What another program selected, held by xclip until a client takes PRIMARY from it.
struct Selected {
    QProcess xclip;
    explicit Selected(const QByteArray& text)
    {
        xclip.start("xclip", {"-quiet", "-selection", "primary"});
        xclip.waitForStarted();
        xclip.write(text);
        xclip.closeWriteChannel();
    }
    ~Selected()
    {
        xclip.kill();
        xclip.waitForFinished(3000);
    }
};

QByteArray primaryText()
{
    return E2eSession::runServing("xclip", {"-o", "-selection", "primary"}, 5000).output;
}

// A program of the test that owns a selection (see clipboard_owner.cpp) and says what it is asked.
struct Owner {
    QProcess process;
    QByteArray said;
    explicit Owner(const QStringList& args) { process.start(QStringLiteral(ORLUNE_CLIPBOARD_OWNER), args); }
    bool ready()
    {
        if (!process.waitForStarted())
            return false;
        QDeadlineTimer deadline(E2eDesktop::kPeerShownMs);
        while (!(said += process.readAllStandardOutput()).contains("ready\n") && !deadline.hasExpired() &&
               process.state() == QProcess::Running)
            process.waitForReadyRead(100);
        return said.contains("ready\n");
    }
    bool asked(const QByteArray& type)
    {
        said += process.readAllStandardOutput();
        return said.contains("asked " + type + '\n');
    }
    ~Owner()
    {
        process.kill();
        process.waitForFinished(3000);
    }
};
}  // namespace

class TestE2EPasteFlow : public E2eTestCase {
    Q_OBJECT

    static constexpr int kEveryFormatLateMs = 2000;

    TestEnv* env = nullptr;
    QByteArray appLog() const { return session->appLog(); }

    void prepare(E2eSession& s) override
    {
        env = &s.env();
        env->localization().setCurrentLanguage(AppLanguage::english);
        s.recognisedText = kSpoken;
    }

    bool cardShown(const QString& title, const QString& text)
    {
        const bool shown = E2eSession::waitShown(title) && E2eSession::waitShown(text);
        if (!shown)
            qWarning().noquote() << "shown:" << E2eSession::namesShown();
        return shown;
    }

    // The dictation's final text is held until `beforeFinal` has run, so it runs before the paste.
    void dictateHoldingTheFinal(const std::function<void()>& beforeFinal)
    {
        const int index = session->recogniser().count();
        session->heldFinals.insert(index);
        session->dictate();
        beforeFinal();
        QTRY_VERIFY_WITH_TIMEOUT(
            session->recogniser().count() > index && E2eSession::sentLastAudio(session->recogniser().at(index)),
            kResultTimeoutMs);
        session->recogniser().send(index, E2eSession::finalFrame(kSpoken));
    }

private Q_SLOTS:
    // Another program's popup menu holds the keyboard when the text is to be pasted: no key goes
    // into the menu (where a mnemonic could fire). A menu that closes within the paste's bound
    // gets the text pasted after it, into xterm (PRIMARY) or a text field; one that stays open
    // gets no key at all, and the user reads why on the "Not typed" card, in either language.
    void menuOpenAtThePasteGetsNoKeys_data()
    {
        QTest::addColumn<bool>("xterm");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<AppLanguage>("language");
        QTest::newRow("xterm, the menu closes") << true << true << AppLanguage::english;
        QTest::newRow("a text field, the menu closes") << false << true << AppLanguage::english;
        QTest::newRow("xterm, the menu stays open") << true << false << AppLanguage::english;
        QTest::newRow("xterm, the menu stays open, Chinese") << true << false << AppLanguage::chinese;
        QTest::newRow("a text field, the menu stays open") << false << false << AppLanguage::english;
    }
    void menuOpenAtThePasteGetsNoKeys()
    {
        QFETCH(bool, xterm);
        QFETCH(bool, closes);
        QFETCH(AppLanguage, language);
        if (xterm && QStandardPaths::findExecutable("xterm").isEmpty())
            QSKIP("xterm not installed (scripts/install-deps)");
        env->localization().setCurrentLanguage(language);
        const QString title = QStringLiteral("orlune e2e xterm under a menu");
        std::optional<XtermCat> terminal;
        if (xterm) {
            terminal.emplace(title);
            QVERIFY(terminal->process.waitForStarted());
        }
        session->startApp();
        if (xterm)
            QVERIFY(E2eDesktop::activateWhenShown(title, terminal->process));
        else
            session->focusWindow();
        Menu menu;
        // Opened after the release, as a menu the user clicked open just then.
        dictateHoldingTheFinal([&] { QVERIFY(menu.open(QStringLiteral("orlune e2e open menu"))); });
        const auto typed = [&] { return xterm ? readText(terminal->received) : session->window().toPlainText(); };
        if (closes) {
            QTRY_VERIFY2_WITH_TIMEOUT(appLog().contains("[Insert] Another program holds the keyboard"),
                                      appLog().right(3000).constData(), kResultTimeoutMs);
            QCOMPARE(typed(), QString());
            menu.close();
            QTRY_VERIFY2_WITH_TIMEOUT(typed() == kSpoken, appLog().right(3000).constData(), kResultTimeoutMs);
            QVERIFY(!menu.gotKeys());
            QVERIFY2(!appLog().contains("not typed"), appLog().right(3000).constData());
            QTRY_COMPARE(session->recordCount(), 1);
            return;
        }
        QVERIFY(cardShown(L::FloatingCard::notTyped(), kSpoken));
        QVERIFY(E2eSession::waitShown(L::FloatingCard::notTypedKeyboardDesc()));
        QVERIFY2(appLog().contains("Another program held the keyboard, no keys sent"),
                 appLog().right(3000).constData());
        QVERIFY(!menu.gotKeys());
        QCOMPARE(typed(), QString());
        QTRY_COMPARE(session->recordCount(), 0);
        QVERIFY(appLog().contains("[VIC] Usage record removed: the text was not typed"));
    }

    // xterm is too busy to fetch its PRIMARY paste within the bound (stopped here): the text is
    // not typed, so it is on the "Not typed" card and not in History. Once xterm runs again its
    // late paste gets nothing of the dictation, and the next dictation is typed there once.
    void xtermThatDoesNotFetchIsNotTyped()
    {
        if (QStandardPaths::findExecutable("xterm").isEmpty())
            QSKIP("xterm not installed (scripts/install-deps)");
        const QString title = QStringLiteral("orlune e2e xterm busy");
        XtermCat xterm(title);
        QVERIFY(xterm.process.waitForStarted());
        Selected selected("the user's selection");
        QVERIFY(selected.xclip.waitForStarted());
        QTRY_COMPARE(primaryText(), QByteArray("the user's selection"));
        session->startApp();
        QVERIFY(E2eDesktop::activateWhenShown(title, xterm.process));
        const pid_t pid = pid_t(xterm.process.processId());
        dictateHoldingTheFinal([&] { QCOMPARE(::kill(pid, SIGSTOP), 0); });
        QVERIFY(cardShown(L::FloatingCard::notTyped(), kSpoken));
        QVERIFY(E2eSession::waitShown(L::FloatingCard::notTypedNotFetchedDesc()));
        QVERIFY2(appLog().contains("No window fetched the text within"), appLog().right(3000).constData());
        QTRY_COMPARE(session->recordCount(), 0);
        QVERIFY(appLog().contains("[VIC] Usage record removed: the text was not typed"));
        QCOMPARE(readText(xterm.received), QString());
        QCOMPARE(::kill(pid, SIGCONT), 0);
        // xterm handles its keys in order: the late paste is over once the next text is in.
        session->dictate();
        QTRY_VERIFY2_WITH_TIMEOUT(readText(xterm.received).endsWith(kSpoken), appLog().right(3000).constData(),
                                  kResultTimeoutMs);
        QCOMPARE(readText(xterm.received).count(kSpoken), 1);
    }

    // A clipboard manager that records PRIMARY (Parcellite) runs beside xterm: the text is typed
    // into xterm, and neither the manager nor another program reading PRIMARY while it is set
    // gets it; they get the user's own selection.
    void primaryIsServedOnlyToTheWindow()
    {
        if (QStandardPaths::findExecutable("xterm").isEmpty() || QStandardPaths::findExecutable("parcellite").isEmpty())
            QSKIP("xterm or parcellite not installed (scripts/install-deps)");
        QTemporaryDir home;
        QVERIFY(QDir().mkpath(home.filePath(".config/parcellite")));
        QFile rc(home.filePath(".config/parcellite/parcelliterc"));
        QVERIFY(rc.open(QIODevice::WriteOnly));
        rc.write("[rc]\nuse_copy=true\nuse_primary=true\nsave_history=true\nhistory_limit=50\n");
        rc.close();
        const QString history = home.filePath(".local/share/parcellite/history");
        const auto recorded = [&history] {
            QFile f(history);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        QProcess manager;
        QProcessEnvironment managerEnv = QProcessEnvironment::systemEnvironment();
        managerEnv.insert("HOME", home.path());
        managerEnv.insert("XDG_CONFIG_HOME", home.filePath(".config"));
        managerEnv.insert("XDG_DATA_HOME", home.filePath(".local/share"));
        manager.setProcessEnvironment(managerEnv);
        manager.start("parcellite", {"-n"});
        QVERIFY(manager.waitForStarted());
        const QString title = QStringLiteral("orlune e2e xterm beside a manager");
        XtermCat xterm(title);
        QVERIFY(xterm.process.waitForStarted());
        auto selected = std::make_unique<Selected>("the user's selection");
        QTRY_VERIFY_WITH_TIMEOUT(recorded().contains("the user's selection"), 15000);  // it records PRIMARY
        session->startApp();
        QVERIFY(E2eDesktop::activateWhenShown(title, xterm.process));
        session->dictate();
        // xclip ends the moment the application takes PRIMARY: read it then, as a manager would.
        QTRY_VERIFY2_WITH_TIMEOUT(selected->xclip.state() == QProcess::NotRunning, appLog().right(3000).constData(),
                                  kResultTimeoutMs);
        QCOMPARE(primaryText(), QByteArray("the user's selection"));
        QTRY_VERIFY2_WITH_TIMEOUT(readText(xterm.received) == kSpoken, appLog().right(3000).constData(),
                                  kResultTimeoutMs);
        QVERIFY2(!appLog().contains("not typed"), appLog().right(3000).constData());
        // A later selection, once recorded, shows the manager has read past the dictation.
        selected = std::make_unique<Selected>("a later selection");
        QTRY_VERIFY_WITH_TIMEOUT(recorded().contains("a later selection"), 15000);
        QVERIFY2(!recorded().contains(kSpoken.toUtf8()), recorded().constData());
        manager.terminate();
        if (!manager.waitForFinished(5000)) {
            manager.kill();
            manager.waitForFinished(3000);
        }
    }

    // The text is meant for xterm, which pastes PRIMARY: while the selection's owner takes its
    // time over the backup, the focus moves to a GTK 3 window. The keys must not follow it there:
    // nothing is typed anywhere and the words are on the "Not typed" card.
    void focusMovingWhilePrimaryIsSetIsNotPasted()
    {
        if (QStandardPaths::findExecutable("xterm").isEmpty())
            QSKIP("xterm not installed (scripts/install-deps)");
        GtkTextWindow gtk(QStringLiteral("orlune e2e gtk bystander"), QStringLiteral("untouched"));
        gtk.start();
        if (QTest::currentTestFailed())
            return;
        const QString title = QStringLiteral("orlune e2e xterm primary");
        XtermCat xterm(title);
        QVERIFY(xterm.process.waitForStarted());
        // PRIMARY held by a program that lists its types and never sends them: the backup
        // waits for its deadline.
        Owner primary({"--selection", "PRIMARY", "UTF8_STRING", "text/html"});
        QVERIFY(primary.ready());
        session->startApp();
        QVERIFY(E2eDesktop::activateWhenShown(title, xterm.process));
        session->dictate();
        // The front window was checked and the selection's backup began: now the focus moves.
        QTRY_VERIFY2_WITH_TIMEOUT(primary.asked("TARGETS"), appLog().right(3000).constData(), kResultTimeoutMs);
        gtk.activate();
        QTRY_VERIFY2_WITH_TIMEOUT(appLog().contains("[Insert] Paste done") || appLog().contains("not pasted"),
                                  appLog().right(3000).constData(), 5000);
        QVERIFY2(appLog().contains("not pasted"), appLog().right(3000).constData());
        QVERIFY(cardShown(L::FloatingCard::notTyped(), kSpoken));
        QVERIFY(E2eSession::waitShown(L::FloatingCard::notTypedDesc()));
        QCOMPARE(gtk.text(), QStringLiteral("untouched"));
        QCOMPARE(readText(xterm.received), QString());
    }

    // The first text waits for its paste into xterm (cat) when a second hold begins: the paste
    // waits until that hold has really ended, keyboard grab and all, and then lands in xterm;
    // the second dictation follows it.
    void secondHoldWhileTheFirstWaitsTypesBoth()
    {
        if (QStandardPaths::findExecutable("xterm").isEmpty())
            QSKIP("xterm not installed (scripts/install-deps)");
        const QString title = QStringLiteral("orlune e2e xterm second hold");
        XtermCat xterm(title);
        QVERIFY(xterm.process.waitForStarted());
        session->startApp();
        QVERIFY(E2eDesktop::activateWhenShown(title, xterm.process));
        session->dictate();
        QTRY_VERIFY2_WITH_TIMEOUT(appLog().contains("[Insert] Clipboard set with TransientType"),
                                  appLog().right(3000).constData(), kResultTimeoutMs);
        // The second hold, begun before the first paste's time and held past it.
        const int before = session->recogniser().count();
        QVERIFY(E2eSession::run("xdotool", {"keydown", "Alt_L"}));
        QTRY_VERIFY2_WITH_TIMEOUT(session->recogniser().count() > before, appLog().right(3000).constData(), 10000);
        QTest::qWait(1500);  // the hold itself, past the first paste's time
        QCOMPARE(readText(xterm.received), QString());  // nothing typed into a held keyboard
        // Let go while the application is stopped: its key source reads the release after the
        // server's key map shows the key up.
        ::kill(pid_t(session->app()->processId()), SIGSTOP);
        QVERIFY(E2eSession::run("xdotool", {"keyup", "Alt_L"}));
        QTest::qWait(200);
        ::kill(pid_t(session->app()->processId()), SIGCONT);
        QTRY_VERIFY2_WITH_TIMEOUT(readText(xterm.received).startsWith(kSpoken), appLog().right(4000).constData(),
                                  kResultTimeoutMs);
        QVERIFY2(!appLog().contains("not pasted"), appLog().right(4000).constData());
    }

    // Dictations in a row into a GTK window whose class no desktop entry names, with the
    // application on one core (its thread pool then has one thread) and on two, past the age at
    // which a lookup that missed rebuilt the desktop index on that pool. Each text is typed, and
    // the quit still quits.
    void dictationsIntoAWindowWithoutAnEntry_data()
    {
        QTest::addColumn<int>("cores");
        QTest::newRow("one core") << 1;
        QTest::newRow("two cores") << 2;
    }
    void dictationsIntoAWindowWithoutAnEntry()
    {
        QFETCH(int, cores);
        constexpr int kDictations = 4;
        // The age of the index at which a miss used to rebuild it.
        constexpr int kIndexAgeMs = 11000;
        cpu_set_t all, pinned;
        QCOMPARE(sched_getaffinity(0, sizeof(all), &all), 0);
        if (CPU_COUNT(&all) < cores)
            QSKIP("fewer cores than the row pins to");
        CPU_ZERO(&pinned);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu)
            if (CPU_ISSET(cpu, &all)) {
                CPU_SET(cpu, &pinned);
                ++taken;
            }
        GtkTextWindow gtk(QStringLiteral("orlune e2e gtk no entry"), QString());
        gtk.start();
        if (QTest::currentTestFailed())
            return;
        // The application inherits the mask of the thread that starts it.
        QCOMPARE(sched_setaffinity(0, sizeof(pinned), &pinned), 0);
        session->startApp();
        QCOMPARE(sched_setaffinity(0, sizeof(all), &all), 0);
        QDeadlineTimer indexAged(kIndexAgeMs);
        QTRY_VERIFY_WITH_TIMEOUT(appLog().contains("[Hotkey] Event tap started"), 10000);
        gtk.activate();
        QTest::qWait(int(indexAged.remainingTime()));
        for (int i = 1; i <= kDictations; ++i) {
            gtk.activate();
            session->dictate();
            QTRY_VERIFY2_WITH_TIMEOUT(gtk.text().count(kSpoken) == i, appLog().right(4000).constData(),
                                      kResultTimeoutMs);
        }
        QVERIFY2(!appLog().contains("queued"), appLog().right(4000).constData());
        QVERIFY2(!appLog().contains("not typed"), appLog().right(4000).constData());
        session->app()->verifyQuit();
    }

    // A lone-modifier hold of half a second whose press and release the application reads
    // together (its event loop was busy): no recording, and the user is told so, never silence.
    void holdSeenOnlyAtItsReleaseIsToldNotRecorded()
    {
        session->startApp();
        session->focusWindow();
        QTRY_VERIFY_WITH_TIMEOUT(appLog().contains("[Hotkey] Event tap started"), 10000);
        const pid_t pid = pid_t(session->app()->processId());
        ::kill(pid, SIGSTOP);
        QVERIFY(E2eSession::run("xdotool", {"keydown", "Alt_L"}));
        QTest::qWait(600);
        QVERIFY(E2eSession::run("xdotool", {"keyup", "Alt_L"}));
        ::kill(pid, SIGCONT);
        QVERIFY(cardShown(L::FloatingCard::notRecorded(), L::FloatingCard::notRecordedEarlyReleaseDesc()));
        QVERIFY(appLog().contains("Hold seen only at its release"));
        QCOMPARE(session->window().toPlainText(), QString());
    }

    void slowOwnerLosesFormatsAndSaysWhich_data()
    {
        QTest::addColumn<AppLanguage>("language");
        QTest::addColumn<int>("delayMs");
        QTest::newRow("English") << AppLanguage::english << 300;
        QTest::newRow("Chinese") << AppLanguage::chinese << 300;
        // Each format later than the backup's whole bound (0.5 s): the copied text is lost too.
        const int late = kEveryFormatLateMs;
        QTest::newRow("English, every format too late") << AppLanguage::english << late;
        QTest::newRow("Chinese, every format too late") << AppLanguage::chinese << late;
    }
    // The user copied text, an image, HTML and a file list from a program that answers each
    // format late: the backup keeps what came within its bound, the text is typed, and
    // every format that is gone, the text too, is named in the log and on a card in the card's
    // language, which has nothing to copy.
    void slowOwnerLosesFormatsAndSaysWhich()
    {
        QFETCH(AppLanguage, language);
        QFETCH(int, delayMs);
        env->localization().setCurrentLanguage(language);
        Owner owner({"--delay-ms", QString::number(delayMs), "UTF8_STRING=what the user had copied",
                     "image/png=PNGBYTES", "text/html=<b>copied</b>", "text/uri-list=file:///tmp/copied"});
        QVERIFY(owner.ready());
        session->startApp();
        session->focusWindow();
        session->dictate();
        QTRY_COMPARE_WITH_TIMEOUT(session->window().toPlainText(), kSpoken, kResultTimeoutMs);
        QVERIFY2(appLog().contains("Clipboard backup incomplete"), appLog().right(3000).constData());
        QVERIFY(appLog().contains("image/png"));
        QVERIFY(appLog().contains("text/html"));
        QVERIFY(appLog().contains("text/uri-list"));
        // What the log says was left out, named on the card in that order.
        const QByteArray log = appLog();
        const qsizetype at = log.indexOf("left out: ");
        QVERIFY(at >= 0);
        // "(left out: TYPE, TYPE)"
        const QByteArray leftOut = log.mid(at + 10, log.indexOf(')', at) - at - 10).trimmed();
        const QHash<QString, QString> nameOf{{"text/plain", L::FloatingCard::formatPlainText()},
                                             {"image/png", L::FloatingCard::formatImage()},
                                             {"text/html", QStringLiteral("HTML")},
                                             {"text/uri-list", L::FloatingCard::formatFileList()}};
        QStringList names;
        for (const QString& type : QString::fromUtf8(leftOut).split(QStringLiteral(", ")))
            names << nameOf.value(type, type);
        if (delayMs == kEveryFormatLateMs)
            QVERIFY2(names.contains(L::FloatingCard::formatPlainText()), leftOut.constData());
        const QString message =
            L::format(L::FloatingCard::clipboardPartlyKeptDesc(),
                      names.join(language == AppLanguage::chinese ? QStringLiteral("、") : QStringLiteral(", ")));
        QVERIFY(cardShown(L::FloatingCard::clipboardPartlyKept(), message));
        const QString shown = E2eSession::namesShown();
        QVERIFY2(!shown.contains(QStringLiteral("push button\t") + L::FloatingCard::copy()), qPrintable(shown));
        QVERIFY2(shown.contains(QStringLiteral("push button\t") + L::Common::close()), qPrintable(shown));
    }

    // After a dictation the application owns the user's restored clipboard; quitting hands it
    // to the desktop's clipboard manager (xfsettingsd), so the user's text and image survive.
    void clipboardSurvivesTheQuit_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("SIGTERM") << "SIGTERM";
        QTest::newRow("SIGHUP") << "SIGHUP";
        QTest::newRow("the tray's Quit") << "tray";
        QTest::newRow("SIGTERM while the text waits for its paste") << "SIGTERM early";
    }
    void clipboardSurvivesTheQuit()
    {
        QFETCH(QString, how);
        const bool early = how.endsWith("early");
        if (QStandardPaths::findExecutable("xfsettingsd").isEmpty())
            QSKIP("xfsettingsd not installed (xfce4-settings, scripts/install-deps)");
        QProcess manager;
        manager.start("xfsettingsd", {"--no-daemon", "--disable-wm-check"});
        QVERIFY(manager.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(selectionOwned("CLIPBOARD_MANAGER"), 15000);
        {
            Owner owner({"UTF8_STRING=the user's copy", "image/png=PNGIMAGEBYTES"});
            QVERIFY(owner.ready());
            session->startApp();
            session->focusWindow();
            session->dictate();
            if (early) {
                QTRY_VERIFY2_WITH_TIMEOUT(appLog().contains("[Insert] Clipboard set with TransientType"),
                                          appLog().right(3000).constData(), kResultTimeoutMs);
                session->app()->verifyQuit();
            } else {
                QTRY_COMPARE_WITH_TIMEOUT(session->window().toPlainText(), kSpoken, kResultTimeoutMs);
                QTRY_VERIFY2_WITH_TIMEOUT(appLog().contains("[Insert] Clipboard restore after"),
                                          appLog().right(3000).constData(), 5000);
            }
        }
        if (!early)
            QTRY_COMPARE_WITH_TIMEOUT(clipboardAs("image/png"), QByteArray("PNGIMAGEBYTES"), 5000);
        if (how == "tray") {
            session->openTrayMenu();
            // Up from the top reaches the last row, Quit.
            QVERIFY(E2eSession::run("xdotool", {"key", "Up", "Return"}));
            QTRY_VERIFY_WITH_TIMEOUT(session->app()->processId() == 0, AppProcess::kExitTimeoutMs);
        }
        session->app()->verifyQuit(AppProcess::kExitTimeoutMs, how == "SIGHUP" ? SIGHUP : SIGTERM);
        QTRY_COMPARE_WITH_TIMEOUT(clipboardAs("UTF8_STRING"), QByteArray("the user's copy"), 5000);
        QCOMPARE(session->window().toPlainText(), early ? QString() : kSpoken);
        QCOMPARE(clipboardAs("image/png"), QByteArray("PNGIMAGEBYTES"));
        manager.terminate();
        manager.waitForFinished(5000);
    }
};

QTEST_MAIN(TestE2EPasteFlow)
#include "tst_e2e_pasteflow.moc"
