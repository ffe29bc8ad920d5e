// The clipboard around a paste, through the real `orlune` binary and real programs: a copy made
// between the application's write and the paste keys, a clipboard owner that never answers,
// windows that read the clipboard late (Qt and GTK 3), Emacs, where Control+V scrolls, and xterm,
// which pastes PRIMARY. The text is served only to the target window's program: another program
// reading meanwhile gets the user's contents, and a paste that no window takes (a popup menu of
// another program holding the keyboard, which gets no key, a window that never asks or asks too
// late, a copy before the window's fetch) ends on the "Not typed" card.
//
// About two minutes on a quiet machine, longer on a loaded one: each case starts the application
// and real programs beside it (Chromium, Emacs, xterm, GTK and Qt windows that answer each key
// up to 2 s late), and several wait out the application's own bound for a window's fetch.
#include "E2eTestCase.h"
#include "E2eDesktop.h"

#include "platform/linux/X11FrontmostApplication.h"
#include "settings/AppSettings.h"
#include "settings/LocalizationManager.h"
#include "strings/L.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <optional>

namespace {
using E2eDesktop::readText;

constexpr int kResultTimeoutMs = E2eSession::kResultTimeoutMs;
const QString kUserClipboard = QStringLiteral("what the user had copied");
const QString kSpoken = QStringLiteral("the words dictated for the clipboard test");

// Another program's window without a text field, or (grab) its popup menu holding the keyboard.
bool startKeyWindow(QProcess& p, const QString& title, bool grab, bool paste = false)
{
    QStringList args{title};
    if (grab)
        args << QStringLiteral("--grab");
    if (paste)
        args << QStringLiteral("--paste");
    p.start(QStringLiteral(ORLUNE_KEYBOARD_GRABBER), args);
    return p.waitForStarted() && p.waitForReadyRead(E2eDesktop::kPeerShownMs) && p.readLine().trimmed() == "ready";
}

void stop(QProcess& p)
{
    p.closeWriteChannel();
    if (!p.waitForFinished(3000)) {
        p.kill();
        p.waitForFinished(3000);
    }
}

// Another program's window that answers each key `delayMs` late (tests/support/slow_*_target),
// GTK 3 or with `qt` the Qt one; it writes what its field holds to a file, the empty field first.
struct LateWindow {
    QTemporaryDir dir;
    const QString out = dir.filePath("text.txt");
    const QString title;
    QProcess process;
    LateWindow(const QString& title, int delayMs, bool qt = false) : title(title)
    {
        const QStringList args{title, out, QString::number(delayMs)};
        if (qt)
            process.start(QStringLiteral(ORLUNE_SLOW_QT_TARGET), args);
        else
            process.start("/usr/bin/python3", QStringList{QStringLiteral(ORLUNE_SLOW_GTK_TARGET)} + args);
    }
    ~LateWindow()
    {
        process.terminate();
        if (!process.waitForFinished(3000))
            process.kill();
        process.waitForFinished(3000);
    }
    // Until it is shown.
    bool started()
    {
        return process.waitForStarted() &&
               QTest::qWaitFor([this] { return QFile::exists(out) || process.state() == QProcess::NotRunning; },
                               E2eDesktop::kPeerShownMs) &&
               QFile::exists(out);
    }
    QString text() const { return readText(out); }
};

// A copy another program (xclip) makes, holding the clipboard until it ends.
struct Copy {
    QProcess xclip;
    bool started = false;
    explicit Copy(const QByteArray& text)
    {
        xclip.start("xclip", {"-quiet", "-selection", "clipboard"});
        started = xclip.waitForStarted();
        xclip.write(text);
        xclip.closeWriteChannel();
    }
    ~Copy()
    {
        xclip.kill();
        xclip.waitForFinished(3000);
    }
};
}  // namespace

class TestE2EClipboard : public E2eTestCase {
    Q_OBJECT

    TestEnv* env = nullptr;
    QTextEdit* window = nullptr;
    QByteArray appLog() const { return session->appLog(); }

    void prepare(E2eSession& s) override
    {
        env = &s.env();
        window = &s.window();
        env->localization().setCurrentLanguage(AppLanguage::english);
        s.recognisedText = kSpoken;
    }

    // The application started and a dictation held over the window of that title of `peer`,
    // brought to the front first; false where it did not come to the front. The key window
    // (tests/support/keyboard_grabber.cpp) is a bare X client that names no pid on its window.
    bool dictateInto(const QString& title, const QProcess& peer, bool byPid = true)
    {
        session->startApp();
        if (!E2eDesktop::activateWhenShown(title, peer, byPid))
            return false;
        session->dictate();
        return true;
    }

    // Until the application's log holds that line; its end printed where it does not.
    bool logged(const char* line, int timeoutMs = kResultTimeoutMs)
    {
        if (QTest::qWaitFor([&] { return appLog().contains(line); }, timeoutMs))
            return true;
        qWarning().noquote() << appLog().right(3000);
        return false;
    }

    // The "Not typed" card with the dictated words and that reason.
    static bool notTypedCardShown(const QString& reason)
    {
        const bool shown = E2eSession::waitShown(L::FloatingCard::notTyped()) && E2eSession::waitShown(kSpoken) &&
                           E2eSession::waitShown(reason);
        if (!shown)
            qWarning().noquote() << "shown:" << E2eSession::namesShown();
        return shown;
    }

private Q_SLOTS:
    // Someone copies (a password, private text) in the second between the application's write
    // and its paste keys: nothing is pasted, the copy stays, and the text is on the card.
    void copyBeforeThePasteIsNotPasted()
    {
        session->startApp();
        session->focusWindow();
        session->dictate();
        QVERIFY(logged("[Insert] Clipboard set with TransientType"));
        Copy copy("the user's password");
        QVERIFY(copy.started);
        QTRY_VERIFY2_WITH_TIMEOUT(appLog().contains("[Insert] Paste done") || appLog().contains("not pasted"),
                                  appLog().right(3000).constData(), 5000);
        QTest::qWait(500);  // a paste would have landed by now
        QCOMPARE(window->toPlainText(), QString());
        QVERIFY(appLog().contains("not pasted, the other app's copy stays"));
        QVERIFY(notTypedCardShown(L::FloatingCard::notTypedClipboardDesc()));
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("the user's password"));
    }

    // A program holds the clipboard, lists twenty types and answers none: the backup gives up
    // at its deadline and the text is typed at its usual time.
    void hungClipboardOwnerDoesNotHoldUpTheDictation()
    {
        QStringList types{"UTF8_STRING"};
        for (int i = 0; i < 19; ++i)
            types << QStringLiteral("application/x-orlune-type-%1").arg(i);
        QProcess owner;
        owner.start(QStringLiteral(ORLUNE_CLIPBOARD_OWNER), types);
        QVERIFY(owner.waitForStarted() && owner.waitForReadyRead(5000));
        QCOMPARE(owner.readLine().trimmed(), QByteArray("ready"));
        session->startApp();
        session->focusWindow();
        session->dictate();
        QTRY_COMPARE_WITH_TIMEOUT(window->toPlainText(), kSpoken, kResultTimeoutMs);
        QVERIFY(appLog().contains("owner did not answer in time"));
        QVERIFY(appLog().contains("[Insert] Clipboard backed up (0 items)"));
        QTRY_COMPARE(owner.state(), QProcess::NotRunning);  // it lost the clipboard to the application
    }

    // Windows that answer each key 0.7 s late read the clipboard after the usual restore time:
    // they get the dictated text, and the user's clipboard comes back after their fetch.
    void lateWindowGetsTheText_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("Qt") << "qt";
        QTest::newRow("GTK 3") << "gtk";
    }
    void lateWindowGetsTheText()
    {
        QFETCH(QString, kind);
        LateWindow late("orlune e2e late window " + kind, 700, kind == "qt");
        QVERIFY(late.started());
        QVERIFY(dictateInto(late.title, late.process));
        QVERIFY(logged("[Insert] Paste done"));
        QTRY_COMPARE_WITH_TIMEOUT(late.text(), kSpoken, 5000);
        QVERIFY(logged("[Insert] Clipboard restore after", 5000));
        QVERIFY(appLog().contains("[Insert] The window fetched the text after"));
        QTRY_COMPARE(QApplication::clipboard()->text(), kUserClipboard);
    }

    // A window that reads its paste about 1.5 s late beside another program reading the
    // clipboard 1.2 s after the application set it: the reader's fetch is not the window's, so
    // the window gets the dictated text, the reader only the user's own contents.
    void lateWindowBesideAClipboardReaderGetsTheText()
    {
        LateWindow late("orlune e2e late window beside a reader", 750);
        QVERIFY(late.started());
        QVERIFY(dictateInto(late.title, late.process));
        QVERIFY(logged("[Insert] Clipboard set with TransientType"));
        QProcess reader;
        QTimer::singleShot(1200, &reader, [&reader] { reader.start("xclip", {"-o", "-selection", "clipboard"}); });
        QTRY_COMPARE_WITH_TIMEOUT(late.text(), kSpoken, 8000);
        QTRY_COMPARE_WITH_TIMEOUT(reader.state(), QProcess::NotRunning, 5000);
        QCOMPARE(QString::fromUtf8(reader.readAllStandardOutput()), kUserClipboard);
        QVERIFY(logged("[Insert] Clipboard restore after", 5000));
        QTRY_COMPARE(QApplication::clipboard()->text(), kUserClipboard);
        QVERIFY(appLog().contains("[Insert] The window fetched the text after"));
        QVERIFY(!appLog().contains("not typed"));
    }

    // Another program's popup menu takes the keyboard just after the hotkey's release and stays
    // open: no paste key goes there (a menu's mnemonic could fire, something that pastes would
    // paste), the window gets nothing, and the words are on the card, not in History.
    void popupMenuHoldingTheKeyboardGetsNothing_data()
    {
        QTest::addColumn<bool>("pastes");
        QTest::newRow("a menu") << false;
        QTest::newRow("something that pastes") << true;
    }
    void popupMenuHoldingTheKeyboardGetsNothing()
    {
        QFETCH(bool, pastes);
        session->startApp();
        session->focusWindow();
        session->dictate();
        QProcess popup;
        QVERIFY(startKeyWindow(popup, "orlune e2e popup menu", true, pastes));
        QVERIFY(logged("Another program held the keyboard, no keys sent"));
        QVERIFY(notTypedCardShown(L::FloatingCard::notTypedKeyboardDesc()));
        const QByteArray output = popup.readAll();
        QVERIFY2(!output.contains("key"), output.constData());
        QVERIFY(!appLog().contains("[Insert] Paste done"));
        QCOMPARE(window->toPlainText(), QString());
        QTRY_COMPARE(QApplication::clipboard()->text(), kUserClipboard);
        QTRY_COMPARE(session->recordCount(), 0);
        QVERIFY(appLog().contains("[VIC] Usage record removed: the text was not typed"));
        stop(popup);
    }

    // A window that never asks for the text (no text field) or asks only after the bound: the
    // user is told on the card, and the clipboard is the user's again.
    void windowThatDoesNotFetchInTime_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("never asks") << "never";
        QTest::newRow("asks after 3 s") << "late";
    }
    void windowThatDoesNotFetchInTime()
    {
        QFETCH(QString, kind);
        const QString title = "orlune e2e window that does not fetch " + kind;
        QProcess keys;
        std::optional<LateWindow> late;
        if (kind == "never") {
            QVERIFY(startKeyWindow(keys, title, false));
        } else {
            // Each of the two paste keys waits 2 s: the fetch comes about 4 s after them.
            late.emplace(title, 2000);
            QVERIFY(late->started());
        }
        QVERIFY(dictateInto(title, late ? late->process : keys, late.has_value()));
        QVERIFY(logged("[Insert] Paste done"));
        QVERIFY(notTypedCardShown(L::FloatingCard::notTypedNotFetchedDesc()));
        QVERIFY(appLog().contains("No window fetched the text within"));
        QTRY_COMPARE(QApplication::clipboard()->text(), kUserClipboard);
        QTRY_COMPARE(session->recordCount(), 0);
        if (late)  // what it reads after the restore is the user's, not the dictation
            QTRY_COMPARE_WITH_TIMEOUT(late->text(), kUserClipboard, 8000);
        stop(keys);
    }

    // Someone copies in the moment after the paste keys, before the late window fetched: the
    // window receives that copy, so the words are on the card and the copy is not overwritten.
    void copyAfterThePasteKeysIsNotReportedAsTyped()
    {
        // Each paste key waits 1 s: the fetch comes about 2 s after them, inside the bound.
        LateWindow late("orlune e2e late window and a copy", 1000);
        QVERIFY(late.started());
        QVERIFY(dictateInto(late.title, late.process));
        QVERIFY(logged("[Insert] Paste done"));
        Copy copy("the user's password");
        QVERIFY(copy.started);
        QVERIFY(notTypedCardShown(L::FloatingCard::notTypedCopiedDesc()));
        QTRY_COMPARE_WITH_TIMEOUT(late.text(), QStringLiteral("the user's password"), 8000);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("the user's password"));
    }

    // Chromium reads the clipboard asynchronously from a window of its own, asks for TARGETS
    // first and gives up on an owner that takes more than a second: its contenteditable and its
    // <input> get the text. The page shows what the field holds in its title.
    void chromiumGetsTheText_data()
    {
        QTest::addColumn<QString>("field");
        QTest::newRow("contenteditable") << "editable";
        QTest::newRow("input") << "input";
    }
    void chromiumGetsTheText()
    {
        QFETCH(QString, field);
        const QString chromium = QStandardPaths::findExecutable("chromium");
        if (chromium.isEmpty())
            QSKIP("chromium not installed");
        QTemporaryDir dir;
        const QString title = "orlune e2e chromium " + field;
        const QString html =
            "<title>" + title +
            "</title><div contenteditable id=editable style='height:80px;border:1px solid'></div><input id=input>"
            "<script>const f = document.getElementById('" +
            field +
            "'); f.focus(); f.addEventListener('input', () => { document.title = 'got: ' + "
            "(f.value ?? f.textContent); });</script>";
        QProcess browser;
        browser.start(chromium,
                      {"--no-sandbox", "--no-first-run", "--disable-gpu", "--password-store=basic",
                       "--user-data-dir=" + dir.path(),
                       "--app=data:text/html;charset=utf-8," + QString::fromLatin1(QUrl::toPercentEncoding(html))});
        QVERIFY(browser.waitForStarted());
        QVERIFY(E2eDesktop::activateWhenShown(title, browser));
        QVERIFY(dictateInto(title, browser));
        const auto shown = [&browser] {
            return E2eSession::outputOf("xdotool", {"search", "--all", "--pid", QString::number(browser.processId()),
                                                    "--name", "^got: "})
                           .isEmpty()
                       ? QString()
                       : E2eSession::outputOf("xdotool", {"getactivewindow", "getwindowname"}).trimmed();
        };
        QTRY_COMPARE_WITH_TIMEOUT(shown(), "got: " + kSpoken, kResultTimeoutMs);
        QVERIFY(logged("[Insert] Clipboard restore after", 5000));
        QTRY_COMPARE(QApplication::clipboard()->text(), kUserClipboard);
        browser.terminate();
        if (!browser.waitForFinished(5000))
            browser.kill();
        browser.waitForFinished(3000);
    }

    // Other programs get the user's own contents while the text is served, a large one (past
    // one INCR chunk) whole; the window gets the text and the user's contents come back.
    void largeUserClipboardReachesAnotherReaderWhole()
    {
        const QString big = QString(700 * 1024, u'x') + QStringLiteral(" the end");
        QApplication::clipboard()->setText(big);
        session->startApp();
        session->focusWindow();
        session->dictate();
        QVERIFY(logged("[Insert] Clipboard set with TransientType"));
        QProcess reader;
        reader.start("xclip", {"-o", "-selection", "clipboard"});
        QVERIFY(reader.waitForFinished(10000));
        QVERIFY2(!appLog().contains("[Insert] Clipboard restore"), "read after the restore, not while served");
        const QByteArray got = reader.readAllStandardOutput();
        QCOMPARE(got.size(), big.size());
        QVERIFY(got == big.toUtf8());
        QTRY_COMPARE_WITH_TIMEOUT(window->toPlainText(), kSpoken, kResultTimeoutMs);
        QTRY_COMPARE(QApplication::clipboard()->text(), big);
    }

    // Emacs (GTK): Control+V is scroll-up-command there, Shift+Insert yanks the clipboard. With
    // auto-send the Return follows the text.
    void emacsGetsTheText()
    {
        if (QStandardPaths::findExecutable("emacs").isEmpty())
            QSKIP("emacs not installed (scripts/install-deps)");
        QTemporaryDir dir;
        const QString server = dir.filePath("orlune");
        const QString title = "orlune e2e emacs";
        QProcess emacs;
        emacs.start("emacs",
                    {"-Q", "-T", title, "--eval",
                     QStringLiteral("(progn (setq server-socket-dir \"%1\" server-name \"orlune\") (server-start)"
                                    " (switch-to-buffer (get-buffer-create \"dictation\")))")
                         .arg(dir.path())});
        QVERIFY(emacs.waitForStarted());
        const auto buffer = [&server] {
            return E2eSession::outputOf("emacsclient",
                                        {"-s", server, "--eval", "(with-current-buffer \"dictation\" (buffer-string))"})
                .trimmed();
        };
        QTRY_COMPARE_WITH_TIMEOUT(buffer(), QStringLiteral("\"\""), 15000);
        QVERIFY(E2eDesktop::activateWhenShown(title, emacs));
        X11FrontmostApplication front;
        QTRY_VERIFY(front.current().has_value() && front.current()->pid == emacs.processId());
        env->settings().setEnableAutoEnter(true);
        env->settings().setAutoEnterApps({{front.current()->bundleId, "enter"}});
        QVERIFY(dictateInto(title, emacs));
        QTRY_COMPARE_WITH_TIMEOUT(buffer(), '"' + kSpoken + "\\n\"", kResultTimeoutMs);
        QTRY_COMPARE(QApplication::clipboard()->text(), kUserClipboard);
        emacs.kill();
        emacs.waitForFinished(3000);
    }

    // xterm takes neither Control+V nor the clipboard: Shift+Insert pastes PRIMARY there. cat
    // behind it writes the line once the auto-sent Return ends it.
    void xtermGetsTheText()
    {
        if (QStandardPaths::findExecutable("xterm").isEmpty())
            QSKIP("xterm not installed (scripts/install-deps)");
        QTemporaryDir dir;
        const QString received = dir.filePath("received");
        const QString title = "orlune e2e xterm";
        QProcess xterm;
        xterm.start("xterm", {"-T", title, "-e", "sh", "-c", QStringLiteral("stty -echo; cat > '%1'").arg(received)});
        QVERIFY(xterm.waitForStarted());
        QVERIFY(E2eDesktop::activateWhenShown(title, xterm));
        X11FrontmostApplication front;
        QTRY_VERIFY(front.current().has_value() && front.current()->pid == xterm.processId());
        env->settings().setEnableAutoEnter(true);
        env->settings().setAutoEnterApps({{front.current()->bundleId, "enter"}});
        QVERIFY(dictateInto(title, xterm));
        QTRY_COMPARE_WITH_TIMEOUT(readText(received), kSpoken + '\n', kResultTimeoutMs);
        QTRY_COMPARE(QApplication::clipboard()->text(), kUserClipboard);
        xterm.kill();
        xterm.waitForFinished(3000);
    }
};

QTEST_MAIN(TestE2EClipboard)
#include "tst_e2e_clipboard.moc"
