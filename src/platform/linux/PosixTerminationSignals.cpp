#include "core/Log.h"
#include "platform/TerminationSignals.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int g_pipe[2] = {-1, -1};

void onSignal(int signo)
{
    // Only async-signal-safe work here: the event loop reads the byte.
    const char b = char(signo);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[0], &b, 1);
}
}  // namespace

namespace TerminationSignals {

bool install(std::function<void()> onQuit)
{
    if (g_pipe[0] >= 0)
        return true;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0)
        return false;
    auto* notifier = new QSocketNotifier(g_pipe[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [onQuit = std::move(onQuit)]() {
        char b = 0;
        if (::read(g_pipe[1], &b, 1) == 1) {
            const char* name = b == SIGTERM ? "SIGTERM" : b == SIGHUP ? "SIGHUP" : "SIGINT";
            qCInfo(lcPlatform).noquote() << "[App] Received" << name << "- quitting";
            if (onQuit)
                onQuit();
        }
    });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    // A closed terminal or session sends SIGHUP, whose default action skips the orderly quit.
    return ::sigaction(SIGTERM, &sa, nullptr) == 0 && ::sigaction(SIGINT, &sa, nullptr) == 0 &&
           ::sigaction(SIGHUP, &sa, nullptr) == 0;
}

}  // namespace TerminationSignals
