#include "overlay/FontWarmup.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QList>
#include <QPointer>
#include <QThreadPool>

#include <utility>

namespace {
struct Waiter {
    QPointer<QObject> context;
    std::function<void()> then;
};

// GUI thread only.
bool g_ready = false;
bool g_started = false;
QList<Waiter> g_waiters;

void finish()
{
    g_ready = true;
    const QList<Waiter> waiters = std::exchange(g_waiters, {});
    for (const Waiter& w : waiters)
        if (w.context && w.then)
            w.then();
}
}  // namespace

bool FontWarmup::isReady()
{
    return g_ready;
}

void FontWarmup::whenReady(QObject* context, std::function<void()> then)
{
    if (g_ready) {
        if (context && then)
            then();
        return;
    }
    g_waiters.append(Waiter{context, std::move(then)});
    if (g_started)
        return;
    g_started = true;
    QThreadPool::globalInstance()->start([] {
        // The database may be used from any thread; the font engines are per thread, so the GUI
        // thread still makes its own.
        QFontDatabase::families();
        QFontMetricsF(QGuiApplication::font()).horizontalAdvance(QStringLiteral("M"));
        QMetaObject::invokeMethod(QCoreApplication::instance(), &finish, Qt::QueuedConnection);
    });
}
