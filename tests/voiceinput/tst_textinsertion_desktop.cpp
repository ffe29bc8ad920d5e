#include "TestEnv.h"

#include "platform/linux/QtClipboardPasteboard.h"
#include "platform/linux/X11FrontmostApplication.h"
#include "platform/linux/X11KeySynthesizer.h"
#include "voiceinput/ClipboardService.h"
#include "voiceinput/TextInsertionService.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QSignalSpy>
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
    quint64 heldModifiers() const override { return real.heldModifiers(); }
    X11KeySynthesizer real;
    std::function<void(quint16)> afterChord;
};

constexpr int kOneInsertionMs = 6000;
} // namespace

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
