#include "TestEnv.h"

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
#include <QFile>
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
}  // namespace

// Real X server, real clipboard, real XTest: the dictated text lands in a focused Qt field and
// the user's clipboard comes back.
class TestTextInsertionDesktop : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    std::unique_ptr<QtClipboardPasteboard> pasteboard;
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
        clipboard = std::make_unique<ClipboardService>(*pasteboard);
        keys = std::make_unique<HookedKeys>();
        front = std::make_unique<X11FrontmostApplication>();
        service = std::make_unique<TextInsertionService>(*clipboard, *keys, *front);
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

    // Real terminals: xterm takes PRIMARY on Shift+Insert, lxterminal (VTE) the clipboard on
    // Control+Shift+V. Each runs `cat` into a file; the auto-sent Return hands the pasted line to
    // it. The user's clipboard and PRIMARY selection come back afterwards.
    void terminalsTakeTheText_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("xterm") << "xterm";
        QTest::newRow("lxterminal") << "lxterminal";
    }
    void terminalsTakeTheText()
    {
        ORLUNE_REQUIRE_DESKTOP();
        QFETCH(QString, program);
        if (QStandardPaths::findExecutable(program).isEmpty())
            QSKIP("terminal not installed (scripts/install-deps)");
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("typed.txt"));
        const QString title = QStringLiteral("orlune terminal probe ") + program;
        const QString shell = QStringLiteral("exec cat > '%1'").arg(out);
        QProcess terminal;
        if (program == QLatin1String("xterm"))
            terminal.start(program, {QStringLiteral("-T"), title, QStringLiteral("-e"), QStringLiteral("sh"),
                                     QStringLiteral("-c"), shell});
        else
            terminal.start(program, {QStringLiteral("--title=") + title, QStringLiteral("-e"),
                                     QStringLiteral("sh -c \"%1\"").arg(shell)});
        QVERIFY(terminal.waitForStarted());
        const auto activate = [&title] {
            return QProcess::execute(QStringLiteral("xdotool"),
                                     {QStringLiteral("search"), QStringLiteral("--name"), title,
                                      QStringLiteral("windowactivate"), QStringLiteral("--sync")}) == 0;
        };
        QTRY_VERIFY_WITH_TIMEOUT(activate(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(
            front->current().has_value() && front->current()->windowClass.contains(program, Qt::CaseInsensitive),
            10000);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out), 10000);  // cat is running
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

private:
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
