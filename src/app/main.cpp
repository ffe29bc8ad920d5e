#include "AppDelegate.h"
#include "StartupServices.h"
#include "platform/SingleInstance.h"
#include "platform/TerminationSignals.h"

#include <QApplication>
#include <QDebug>

namespace {
// The first argument that looks like a URL of our scheme (the desktop entry passes %u).
QString launchUrlFrom(const QStringList& args)
{
    for (int i = 1; i < args.size(); ++i)
        if (args[i].startsWith(QLatin1String("orlune:"), Qt::CaseInsensitive))
            return args[i];
    return {};
}
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("orlune"));
    QApplication::setApplicationDisplayName(QStringLiteral("ORLUNE"));
    QApplication::setApplicationVersion(QStringLiteral(ORLUNE_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("orlune"));
    // A tray application: closing its last window does not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    TerminationSignals::install([]() { QCoreApplication::quit(); });

    const QString key = qEnvironmentVariable("ORLUNE_INSTANCE_KEY", QString::fromLatin1(AppDelegate::kDefaultBundleIdentifier));
    SingleInstance* instance = SingleInstance::create(key, &app);

    AppDelegate delegate(appStartupServices());
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &AppDelegate::applicationWillTerminate);
    delegate.applicationWillFinishLaunching();
    if (!delegate.applicationDidFinishLaunching(instance, launchUrlFrom(QCoreApplication::arguments())))
        return 0;
    const int rc = QApplication::exec();
    delegate.applicationWillTerminate();
    return rc;
}
