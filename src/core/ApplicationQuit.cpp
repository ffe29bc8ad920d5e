#include "core/ApplicationQuit.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <csignal>
#include <utility>
#include <sys/time.h>
#include <unistd.h>

namespace {
bool g_requested = false;

std::function<void()>& windowCloser()
{
    static std::function<void()> closer;
    return closer;
}

void onBoundReached(int)
{
    // Only async-signal-safe calls: the main thread may be the one that hangs.
    static const char kMessage[] = "[App] ❌ The quit did not finish in time; ending the process now\n";
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    ::_exit(ApplicationQuit::kTimedOutStatus);
}

void armBound()
{
    struct sigaction sa {};
    sa.sa_handler = onBoundReached;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGALRM, &sa, nullptr);
    itimerval bound{};
    bound.it_value.tv_sec = ApplicationQuit::kBoundMs / 1000;
    bound.it_value.tv_usec = (ApplicationQuit::kBoundMs % 1000) * 1000;
    ::setitimer(ITIMER_REAL, &bound, nullptr);
}

class QuitEventRoute final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != QCoreApplication::instance() || event->type() != QEvent::Quit)
            return QObject::eventFilter(watched, event);
        event->accept();
        ApplicationQuit::request();
        return true;
    }
};
}  // namespace

namespace ApplicationQuit {

void request()
{
    if (g_requested)
        return;
    g_requested = true;
    armBound();
    if (windowCloser())
        windowCloser()();
    // Unlike quit(), exit() does not offer the windows a close they could refuse, and it ends
    // the loops of open dialogs as well as the main one.
    QCoreApplication::exit(0);
}

void setWindowCloser(std::function<void()> closer)
{
    windowCloser() = std::move(closer);
}

void routeQuitEvents()
{
    QCoreApplication* app = QCoreApplication::instance();
    app->installEventFilter(new QuitEventRoute(app));
}

bool wasRequested()
{
    return g_requested;
}

}  // namespace ApplicationQuit
