#include "app/AppMain.h"

#include "app/AppDelegate.h"
#include "core/ApplicationQuit.h"
#include "core/Log.h"
#include "core/SystemProxy.h"
#include "platform/SingleInstance.h"
#include "platform/TerminationSignals.h"
#include "platform/UrlSchemeHandlers.h"
#include "speech/AudioInput.h"
#include "ui/dashboard/components/ScrollBarStyle.h"

#include <QApplication>
#include <QDebug>
#include <QPointer>
#include <QThreadPool>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {
// The first argument that is a URL of our scheme (the desktop entry passes %u).
QString launchUrlFrom(const QStringList& args)
{
    for (int i = 1; i < args.size(); ++i)
        if (args[i].startsWith(QLatin1String("orlune:"), Qt::CaseInsensitive))
            return args[i];
    return {};
}

// The sign-in callback arrives only through a scheme handler, so a build run in place registers
// a per-user one unless another copy already takes the links. Runs off the GUI thread.
void ensureSchemeHandler(QObject* context, UrlSchemeHandlers& handlers)
{
    const QString program = QCoreApplication::applicationFilePath();
    QPointer<QObject> guard(context);
    QThreadPool::globalInstance()->start([program, guard, &handlers]() {
        using Outcome = UrlSchemeHandlers::Registration::Outcome;
        const UrlSchemeHandlers::Registration r = handlers.ensureHandler(QStringLiteral("orlune"), program);
        QMetaObject::invokeMethod(
            guard.data(),
            [r]() {
                switch (r.outcome) {
                case Outcome::alreadyThisProgram:
                    qCInfo(lcApp).noquote() << "[App] orlune: links open this program (" + r.detail + ")";
                    break;
                case Outcome::anotherCopy:
                    qCInfo(lcApp).noquote() << "[App] orlune: links open another copy, left as it is: " + r.detail;
                    break;
                case Outcome::registered:
                    qCInfo(lcApp).noquote() << "[App] ✅ orlune: links now open this program, through " + r.detail;
                    break;
                case Outcome::failed:
                    qCWarning(lcApp).noquote()
                        << "[App] ⚠️ Could not register this program for orlune: links: " + r.detail;
                    break;
                }
            },
            Qt::QueuedConnection);
    });
}
QString instanceKey()
{
    return qEnvironmentVariable("ORLUNE_INSTANCE_KEY", QString::fromLatin1(AppDelegate::kDefaultBundleIdentifier));
}

// `orlune --dictation start|stop|toggle`, as a compositor's key binding runs it: handed to the
// instance running on this display, never one itself (a press would otherwise start a second
// application that hears nothing of the release).
int runDictationCommand(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString verb = argc == 3 ? QString::fromLocal8Bit(argv[2]) : QString();
    const QByteArray line = SingleInstance::dictationCommand(verb);
    if (SingleInstance::dictationVerb(line).isEmpty()) {
        std::fprintf(stderr, "usage: orlune --dictation start|stop|toggle\n");
        return 2;
    }
    SingleInstance* instance = SingleInstance::create(instanceKey(), &app);
    if (!instance->send(QString::fromLatin1(line))) {
        std::fprintf(stderr, "orlune: no running instance on this display to take the command\n");
        return 1;
    }
    return 0;
}
}  // namespace

int runApplication(int argc, char** argv, const std::function<void(AppDelegate&)>& afterLaunch)
{
    if (argc >= 2 && std::strcmp(argv[1], "--dictation") == 0)
        return runDictationCommand(argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("orlune"));
    QApplication::setApplicationDisplayName(QStringLiteral("ORLUNE"));
    QApplication::setApplicationVersion(QStringLiteral(ORLUNE_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("orlune"));
    QApplication::setQuitOnLastWindowClosed(false);
    // Before any connection: the product server, the recogniser, Notion and the model hub.
    SystemProxy::install();

    // SIGTERM, SIGINT and SIGHUP take the same orderly path as Quit in the menu.
    ApplicationQuit::routeQuitEvents();
    ApplicationQuit::setWindowCloser([] {
        // As Qt's own quit closes them (through their native windows), minus the veto. A close
        // may delete its window and the dialogs it owns.
        QList<QPointer<QWidget>> windows;
        for (QWidget* w : QApplication::topLevelWidgets())
            windows << w;
        for (const QPointer<QWidget>& w : windows) {
            if (!w || !w->isVisible() || w->windowType() == Qt::Desktop || w->testAttribute(Qt::WA_DontShowOnScreen))
                continue;
            if (QWindow* window = w->windowHandle())
                window->close();
            else
                w->close();
        }
    });
    TerminationSignals::install([]() { ApplicationQuit::request(); });

    SingleInstance* instance = SingleInstance::create(instanceKey(), &app);
    const QString launchUrl = launchUrlFrom(QCoreApplication::arguments());
    // A second launch hands over before touching the keyring or settings.
    const SingleInstance::Role role = instance->claim(launchUrl);
    if (role == SingleInstance::Role::secondary) {
        AppDelegate::logSecondLaunch();
        return 0;
    }
    // Without a check, or beside an instance that does not answer, every dictation could be
    // typed twice; the reason is logged.
    if (role == SingleInstance::Role::refused || role == SingleInstance::Role::busy)
        return 1;

    DS::installScrollBarStyle();
    // Its root makes the platform layer, so the desktop's light or dark choice is known before
    // the first window draws.
    AppDelegate delegate;
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &AppDelegate::applicationWillTerminate);
    delegate.applicationWillFinishLaunching();
    if (!delegate.applicationDidFinishLaunching(instance, launchUrl))
        return 0;
    // Reads every installed desktop entry, so it waits until the tray icon is drawn.
    delegate.services().menuBarManager().whenStatusItemPainted(
        &delegate, [&delegate] { ensureSchemeHandler(&delegate, delegate.services().platform().urlSchemes); });
    if (afterLaunch)
        afterLaunch(delegate);
    // A quit asked for inside a start-up wait (a keyring read) ended only that wait's loop.
    const int rc = ApplicationQuit::wasRequested() ? 0 : QApplication::exec();
    delegate.applicationWillTerminate();
    if (audioInputOpenPending()) {
        // Everything is saved; the sound system's teardown would wait for the stalled server.
        qCWarning(lcApp).noquote() << "[App] ⚠️ The sound server does not answer; ending without waiting for it";
        std::fflush(nullptr);
        ::_exit(rc);
    }
    return rc;
}
