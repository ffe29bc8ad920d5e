#include "TestEnv.h"

#include "platform/linux/LinuxPlatform.h"
#include "platform/linux/QtClipboardPasteboard.h"
#include "platform/linux/X11FrontmostApplication.h"
#include "platform/linux/X11KeySynthesizer.h"
#include "settings/SettingsTypes.h"
#include "voiceinput/ClipboardService.h"
#include "voiceinput/TextInsertionService.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTimer>
#include <QTest>

#include <functional>
#include <memory>

namespace {
// The real XTest synthesizer, with a hook that runs right after each chord.
class HookedKeys : public KeySynthesizer {
public:
    bool postKeyChord(quint16 keyCode, quint64 modifierFlags) override
    {
        const bool ok = real.postKeyChord(keyCode, modifierFlags);
        if (afterChord)
            afterChord(keyCode);
        return ok;
    }
    bool pressChord(quint16 keyCode, quint64 modifierFlags) override { return real.pressChord(keyCode, modifierFlags); }
    bool releaseChord(quint16 keyCode, quint64 modifierFlags) override
    {
        const bool ok = real.releaseChord(keyCode, modifierFlags);
        if (afterChord)
            afterChord(keyCode);
        return ok;
    }
    quint64 heldModifiers() const override { return real.heldModifiers(); }
    X11KeySynthesizer real;
    std::function<void(quint16)> afterChord;
};

constexpr int kOneInsertionMs = 6000;
// How long a program the test started may take to show its window: seconds on a quiet machine,
// many times that on a loaded one; the waits end as soon as it is shown.
constexpr int kPeerShownMs = 60000;
}  // namespace

// Real X server, real clipboard, real XTest: the dictated text lands in a focused Qt field and
// the user's clipboard comes back.
class TestTextInsertionDesktop : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    std::unique_ptr<QtClipboardPasteboard> pasteboard;
    std::unique_ptr<Pasteboard> selection;  // PRIMARY
    std::unique_ptr<ClipboardService> clipboard;
    std::unique_ptr<HookedKeys> keys;
    std::unique_ptr<X11FrontmostApplication> front;
    std::unique_ptr<TextInsertionService> service;
    std::unique_ptr<QLineEdit> field;
    std::unique_ptr<QLineEdit> other;

    void focus(QLineEdit* w)
    {
        w->show();
        w->raise();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        QTRY_VERIFY(front->current().has_value() && front->current()->windowId == quint64(w->winId()));
    }

    void seedUserClipboard()
    {
        auto* data = new QMimeData;
        data->setText(QStringLiteral("the user's clipboard"));
        data->setHtml(QStringLiteral("<b>the user's clipboard</b>"));
        QApplication::clipboard()->setMimeData(data);
    }

    void insertAndWait(const QString& text)
    {
        QSignalSpy finished(service.get(), &TextInsertionService::insertionFinished);
        service->insert(text);
        QVERIFY(finished.wait(kOneInsertionMs));
    }

private Q_SLOTS:
    void init()
    {
        if (!TestEnv::hasDesktop())
            return;
        env = std::make_unique<TestEnv>();
        env->settings();
        pasteboard = std::make_unique<QtClipboardPasteboard>(QApplication::clipboard());
        selection = LinuxPlatform::makeSelection();
        clipboard = std::make_unique<ClipboardService>(*pasteboard);
        keys = std::make_unique<HookedKeys>();
        front = std::make_unique<X11FrontmostApplication>();
        service = std::make_unique<TextInsertionService>(*clipboard, *selection, *keys, *front);
        field = std::make_unique<QLineEdit>();
        field->setWindowTitle(QStringLiteral("insertion target"));
        field->resize(400, 40);
        other = std::make_unique<QLineEdit>();
        other->setWindowTitle(QStringLiteral("another window"));
        other->resize(400, 40);
        other->move(0, 200);
    }
    void cleanup()
    {
        service.reset();
        field.reset();
        other.reset();
        keys.reset();
        front.reset();
        clipboard.reset();
        pasteboard.reset();
        selection.reset();
        env.reset();
    }

    void pastesIntoTheFocusedFieldAndRestoresTheClipboard()
    {
        ORLUNE_REQUIRE_DESKTOP();
        focus(field.get());
        seedUserClipboard();
        insertAndWait(QStringLiteral("Dictated text, 你好"));
        QTRY_COMPARE(field->text(), QStringLiteral("Dictated text, 你好"));
        const QMimeData* now = QApplication::clipboard()->mimeData();
        QCOMPARE(now->text(), QStringLiteral("the user's clipboard"));
        QVERIFY(now->html().contains(QStringLiteral("<b>the user's clipboard</b>")));
        QVERIFY(!now->hasFormat(ClipboardService::transientType));
    }

    // A process that quits between the two halves of the paste chord must not leave Control and V
    // down in the X server, whose auto-repeat would then paste on and on.
    void keysHeldAtExitAreReleased()
    {
        if (!TestEnv::hasDesktop())
            QSKIP("needs the desktop session");
        X11KeySynthesizer probe;
        QCOMPARE(probe.heldModifiers() & ModifierFlag::control, quint64(0));
        auto leaving = std::make_unique<X11KeySynthesizer>();
        QVERIFY(leaving->pressChord(TextInsertionService::kKeyCodeV, ModifierFlag::control));
        QVERIFY(probe.heldModifiers() & ModifierFlag::control);
        leaving.reset();
        QCOMPARE(probe.heldModifiers() & ModifierFlag::control, quint64(0));
    }

    void anotherProcessCopyingMeanwhileIsKept()
    {
        ORLUNE_REQUIRE_DESKTOP();
        focus(field.get());
        seedUserClipboard();
        keys->afterChord = [this](quint16) {
            // The copy comes after the paste has landed and before the clipboard check.
            QTRY_COMPARE(field->text(), QStringLiteral("dictated"));
            QProcess xclip;
            xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard")});
            xclip.waitForStarted();
            xclip.write("copied elsewhere");
            xclip.closeWriteChannel();
            xclip.waitForFinished(3000);
        };
        insertAndWait(QStringLiteral("dictated"));
        QTRY_COMPARE(field->text(), QStringLiteral("dictated"));
        QTRY_COMPARE(QApplication::clipboard()->text(), QStringLiteral("copied elsewhere"));
    }

    void autoSendPressesReturnInTheSameWindowOnly_data()
    {
        QTest::addColumn<bool>("switchAfterPaste");
        QTest::newRow("same window: Return sent") << false;
        QTest::newRow("another window in front: skipped") << true;
    }
    void autoSendPressesReturnInTheSameWindowOnly()
    {
        ORLUNE_REQUIRE_DESKTOP();
        QFETCH(bool, switchAfterPaste);
        other->show();
        focus(field.get());
        const QString appId = front->current()->bundleId;
        QVERIFY(!appId.isEmpty());
        env->settings().setEnableAutoEnter(true);
        env->settings().setAutoEnterApps({{appId, QStringLiteral("enter")}});
        QSignalSpy fieldReturn(field.get(), &QLineEdit::returnPressed);
        QSignalSpy otherReturn(other.get(), &QLineEdit::returnPressed);
        if (switchAfterPaste) {
            keys->afterChord = [this](quint16 key) {
                if (key == TextInsertionService::kKeyCodeV) {
                    QTRY_COMPARE(field->text(), QStringLiteral("send me"));
                    focus(other.get());
                }
            };
        }
        insertAndWait(QStringLiteral("send me"));
        QTRY_COMPARE(field->text(), QStringLiteral("send me"));
        QTest::qWait(200);  // any Return would have arrived by now
        QCOMPARE(fieldReturn.size(), switchAfterPaste ? 0 : 1);
        QCOMPARE(otherReturn.size(), 0);
    }

    // A program that holds the clipboard and never answers costs the backup's one deadline,
    // off the main thread (which keeps ticking): the paste comes on time, and what did answer
    // comes back afterwards.
    void hungOwnerCostsTheDeadlineOnly_data()
    {
        QTest::addColumn<QStringList>("ownerArgs");
        QTest::addColumn<QString>("clipboardAfter");
        QStringList twenty;
        for (int i = 0; i < 20; ++i)
            twenty << QStringLiteral("application/x-orlune-type-%1").arg(i);
        QTest::newRow("three types, none answered")
            << QStringList{"UTF8_STRING", "text/html", "image/png"} << "dictated";
        QTest::newRow("twenty types, none answered") << twenty << "dictated";
        QTest::newRow("text answered, the rest not")
            << QStringList{"UTF8_STRING=the part that answered", "text/html", "image/png"} << "the part that answered";
        QTest::newRow("not even the type list") << QStringList{"--silent", "UTF8_STRING", "text/html"} << "dictated";
    }
    void hungOwnerCostsTheDeadlineOnly()
    {
        ORLUNE_REQUIRE_DESKTOP();
        QFETCH(QStringList, ownerArgs);
        QFETCH(QString, clipboardAfter);
        focus(field.get());
        const qint64 before = pasteboard->changeCount();
        QProcess owner;
        QVERIFY(startOwner(owner, ownerArgs));
        // Asked of the X server: Qt may not have handled its loss of the clipboard to the last
        // test's owner yet.
        QTRY_VERIFY(pasteboard->changeCount() != before);
        QElapsedTimer clock;
        qint64 last = 0, longestGap = 0;
        QTimer tick;
        tick.setInterval(10);
        connect(&tick, &QTimer::timeout, this, [&] {
            longestGap = qMax(longestGap, clock.elapsed() - last);
            last = clock.elapsed();
        });
        clock.start();
        tick.start();
        insertAndWait(QStringLiteral("dictated"));
        tick.stop();
        QCOMPARE(field->text(), QStringLiteral("dictated"));
        QVERIFY2(longestGap < 300, qPrintable(QString::number(longestGap)));
        QTRY_COMPARE(QApplication::clipboard()->text(), clipboardAfter);
        QTRY_COMPARE(owner.state(), QProcess::NotRunning);  // it lost the clipboard to our write
    }

    // A window that answers the paste keys late (a busy editor, a loaded machine) reads the
    // clipboard late: it gets the dictated text, and the user's contents come back after it.
    void lateWindowGetsTheText_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("Qt") << "qt";
        QTest::newRow("GTK 3") << "gtk";
    }
    void lateWindowGetsTheText()
    {
        ORLUNE_REQUIRE_DESKTOP();
        QFETCH(QString, kind);
        constexpr int kAnswerLateMs = 700;
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("text.txt"));
        const QString title = QStringLiteral("orlune late window ") + kind;
        QProcess window;
        const QStringList args{title, out, QString::number(kAnswerLateMs)};
        if (kind == QLatin1String("qt"))
            window.start(QStringLiteral(ORLUNE_SLOW_QT_TARGET), args);
        else
            window.start(QStringLiteral("/usr/bin/python3"),
                         QStringList{QStringLiteral(ORLUNE_SLOW_GTK_TARGET)} + args);
        QVERIFY(window.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out) || window.state() == QProcess::NotRunning, kPeerShownMs);
        QTRY_VERIFY_WITH_TIMEOUT(activate(title, window.processId()), kPeerShownMs);
        QTRY_VERIFY(front->current().has_value() && front->current()->pid == window.processId());
        seedUserClipboard();
        insertAndWait(QStringLiteral("dictated into a late window"));
        QTRY_COMPARE_WITH_TIMEOUT(readAll(out), QStringLiteral("dictated into a late window"), 5000);
        QTRY_COMPARE(QApplication::clipboard()->text(), QStringLiteral("the user's clipboard"));
        window.terminate();
        window.waitForFinished(3000);
    }

    // Control+V scrolls in Emacs; Shift+Insert yanks the clipboard. The auto-sent Return follows
    // the text, not a bare newline.
    void emacsTakesTheText()
    {
        ORLUNE_REQUIRE_DESKTOP();
        if (QStandardPaths::findExecutable(QStringLiteral("emacs")).isEmpty())
            QSKIP("emacs not installed (scripts/install-deps)");
        QTemporaryDir dir;
        const QString server = dir.filePath(QStringLiteral("orlune"));
        const QString title = QStringLiteral("orlune emacs probe");
        QProcess emacs;
        emacs.start(QStringLiteral("emacs"),
                    {QStringLiteral("-Q"), QStringLiteral("-T"), title, QStringLiteral("--eval"),
                     QStringLiteral("(progn (setq server-socket-dir \"%1\" server-name \"orlune\") (server-start)"
                                    " (switch-to-buffer (get-buffer-create \"dictation\")))")
                         .arg(dir.path())});
        QVERIFY(emacs.waitForStarted());
        const auto buffer = [&server] {
            return output(QStringLiteral("emacsclient"),
                          {QStringLiteral("-s"), server, QStringLiteral("--eval"),
                           QStringLiteral("(with-current-buffer \"dictation\" (buffer-string))")});
        };
        QTRY_COMPARE_WITH_TIMEOUT(buffer(), QStringLiteral("\"\""), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(activate(title, emacs.processId()), kPeerShownMs);
        QTRY_VERIFY(front->current().has_value() && front->current()->pid == emacs.processId());
        const RunningApplication app = *front->current();
        env->settings().setEnableAutoEnter(true);
        env->settings().setAutoEnterApps({{app.bundleId, QStringLiteral("enter")}});
        seedUserClipboard();
        insertAndWait(QStringLiteral("dictated into emacs"));
        QTRY_COMPARE_WITH_TIMEOUT(buffer(), QStringLiteral("\"dictated into emacs\\n\""), 5000);
        QTRY_COMPARE(QApplication::clipboard()->text(), QStringLiteral("the user's clipboard"));
        emacs.kill();
        emacs.waitForFinished(3000);
    }

    // Real terminals: xterm and urxvt take PRIMARY on Shift+Insert, lxterminal (VTE) the clipboard on
    // Control+Shift+V. Each runs `cat` into a file; the auto-sent Return hands the pasted line to
    // it. The user's clipboard and PRIMARY selection come back afterwards.
    void terminalsTakeTheText_data()
    {
        // How each starts with a title and a command: %T the title, %S the shell line, %C both
        // as one `sh -c "..."` string. The class is the WM_CLASS the paste rules match.
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("windowClass");
        const QStringList asArgs{"-e", "sh", "-c", "%S"};
        QTest::newRow("xterm") << "xterm" << (QStringList{"-title", "%T"} + asArgs) << "XTerm";
        QTest::newRow("rxvt-unicode") << "urxvt" << (QStringList{"-title", "%T"} + asArgs) << "URxvt";
        QTest::newRow("lxterminal") << "lxterminal" << QStringList{"--title=%T", "-e", "%C"} << "Lxterminal";
        QTest::newRow("st") << "stterm" << (QStringList{"-t", "%T"} + asArgs) << "st-256color";
        QTest::newRow("xfce4-terminal") << "xfce4-terminal" << QStringList{"--disable-server", "--title=%T", "-e", "%C"}
                                        << "Xfce4-terminal";
        QTest::newRow("mate-terminal") << "mate-terminal" << QStringList{"--disable-factory", "--title=%T", "-e", "%C"}
                                       << "Mate-terminal";
        QTest::newRow("sakura") << "sakura" << QStringList{"-t", "%T", "-x", "%C"} << "Sakura";
        QTest::newRow("terminator") << "terminator" << QStringList{"-u", "-T", "%T", "-e", "%C"} << "Terminator";
        QTest::newRow("alacritty") << "alacritty" << (QStringList{"-t", "%T"} + asArgs) << "Alacritty";
        QTest::newRow("kitty") << "kitty" << QStringList{"-T", "%T", "sh", "-c", "%S"} << "kitty";
    }
    void terminalsTakeTheText()
    {
        ORLUNE_REQUIRE_DESKTOP();
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        QFETCH(QString, windowClass);
        if (QStandardPaths::findExecutable(program).isEmpty())
            QSKIP("terminal not installed (scripts/install-deps)");
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("typed.txt"));
        const QString title = QStringLiteral("orlune terminal probe ") + program;
        const QString shell = QStringLiteral("exec cat > '%1'").arg(out);
        for (QString& arg : args) {
            arg.replace(QStringLiteral("%T"), title);
            arg.replace(QStringLiteral("%S"), shell);
            arg.replace(QStringLiteral("%C"), QStringLiteral("sh -c \"%1\"").arg(shell));
        }
        QProcess terminal;
        terminal.start(program, args);
        QVERIFY(terminal.waitForStarted());
        const auto activate = [&title, &terminal] {
            return QProcess::execute(QStringLiteral("xdotool"),
                                     {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--pid"),
                                      QString::number(terminal.processId()), QStringLiteral("--name"), title,
                                      QStringLiteral("windowactivate"), QStringLiteral("--sync")}) == 0;
        };
        QTRY_VERIFY_WITH_TIMEOUT(activate(), kPeerShownMs);
        QTRY_VERIFY_WITH_TIMEOUT(front->current().has_value() && front->current()->pid == terminal.processId(), 10000);
        QCOMPARE(front->current()->windowClass, windowClass);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out), 30000);  // cat is running; slow to start on a loaded machine
        const RunningApplication app = *front->current();
        env->settings().setEnableAutoEnter(true);
        env->settings().setAutoEnterApps({{app.bundleId, QStringLiteral("enter")}});

        seedUserClipboard();
        QApplication::clipboard()->setText(QStringLiteral("the user's selection"), QClipboard::Selection);
        QTRY_COMPARE(QApplication::clipboard()->text(QClipboard::Selection), QStringLiteral("the user's selection"));
        const QString text = QStringLiteral("echo dictated into ") + program;
        insertAndWait(text);
        QTRY_COMPARE_WITH_TIMEOUT(readAll(out), text + QLatin1Char('\n'), 5000);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("the user's clipboard"));
        QTRY_COMPARE(QApplication::clipboard()->text(QClipboard::Selection), QStringLiteral("the user's selection"));
        terminal.terminate();
        terminal.waitForFinished(3000);
    }

    // A text given back through Qt's owner and the next insertion's served at once, in one turn
    // of the event loop (an insertion queued behind another, as on a busy machine): the clear
    // that Qt's taking over sent to our owner ends the ownership before, never the new one, so
    // the next paste is not refused as copied over.
    void servingAgainAtOnceIsNotCopiedOver()
    {
        ORLUNE_REQUIRE_DESKTOP();
        constexpr int kRounds = 10000;
        const auto item = [](const QByteArray& text) {
            return QList<Pasteboard::Item>{Pasteboard::Item{{{QStringLiteral("text/plain"), text}}}};
        };
        const QList<Pasteboard::Item> user = item("the user's");
        for (int i = 0; i < kRounds; ++i) {
            QVERIFY(pasteboard->setItemsFor(item("dictated"), 0, user));
            pasteboard->setItems(user);  // Qt's owner takes over
            QVERIFY(pasteboard->setItemsFor(item("the next one"), 0, user));
            const qint64 count = pasteboard->changeCount();
            // Past everything our owner had read: its next call runs after them.
            pasteboard->setRecipient(0);
            QCoreApplication::processEvents();
            QVERIFY2(pasteboard->serving().lostAtMs < 0, qPrintable(QStringLiteral("round %1").arg(i)));
            QCOMPARE(pasteboard->changeCount(), count);
        }
        pasteboard->endServing();
    }

    // Another program's copy reaches Qt as an event; read before Qt has seen it, the clipboard is
    // still the other program's, not the text we wrote before. Last of all: the hung-owner test
    // run after it met a wait on the main thread.
    void copyElsewhereCountsBeforeQtSeesIt()
    {
        ORLUNE_REQUIRE_DESKTOP();
        pasteboard->setItems({Pasteboard::Item{{{QStringLiteral("text/plain"), QByteArray("ours")}}}});
        QTRY_VERIFY(QApplication::clipboard()->ownsClipboard());
        const qint64 before = pasteboard->changeCount();
        QProcess xclip;
        xclip.start(QStringLiteral("xclip"),
                    {QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
        QVERIFY(xclip.waitForStarted());
        xclip.write("theirs");
        xclip.closeWriteChannel();
        QVERIFY(xclip.waitForBytesWritten(3000) || xclip.bytesToWrite() == 0);
        // No event is handled from here on: only the X server tells.
        QElapsedTimer clock;
        clock.start();
        while (pasteboard->changeCount() == before && clock.elapsed() < 5000)
            QThread::msleep(20);
        QVERIFY(pasteboard->changeCount() != before);
        const QList<Pasteboard::Item> items = pasteboard->items();
        QCOMPARE(items.size(), 1);
        QCOMPARE(items[0].entries.value(0), (Pasteboard::Entry{QStringLiteral("text/plain"), QByteArray("theirs")}));
        xclip.kill();
        xclip.waitForFinished(3000);
    }

private:
    static QString output(const QString& program, const QStringList& args)
    {
        QProcess p;
        p.start(program, args);
        if (!p.waitForFinished(10000) || p.exitCode() != 0)
            return {};
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
    // The last shown window of that title of that process to the front; true once it is the
    // active one.
    static bool activate(const QString& title, qint64 pid)
    {
        const QStringList ids = output(QStringLiteral("xdotool"),
                                       {QStringLiteral("search"), QStringLiteral("--all"),
                                        QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid),
                                        QStringLiteral("--name"), QLatin1Char('^') + title + QLatin1Char('$')})
                                    .split(u'\n', Qt::SkipEmptyParts);
        if (ids.isEmpty())
            return false;
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), ids.last()});
        return output(QStringLiteral("xdotool"),
                      {QStringLiteral("getactivewindow"), QStringLiteral("getwindowname")}) == title;
    }
    // The clipboard held by a program that lists `types` and answers only those given a value.
    bool startOwner(QProcess& owner, const QStringList& args)
    {
        owner.start(QStringLiteral(ORLUNE_CLIPBOARD_OWNER), args);
        if (!owner.waitForStarted() || !owner.waitForReadyRead(5000))
            return false;
        return owner.readLine().trimmed() == "ready";
    }
    static QString readAll(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

int main(int argc, char** argv)
{
    // Outside the desktop session every case skips; it must still start without a display.
    if (!TestEnv::hasDesktop())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestTextInsertionDesktop test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_textinsertion_desktop.moc"
