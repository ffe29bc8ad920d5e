#include "UnreadableFileNotice.h"

#include "core/Log.h"
#include "core/NotificationCenter.h"

#include <QDebug>
#include <QMutex>
#include <QSet>

#include <optional>

namespace UnreadableFileNotice {
namespace {
QMutex g_lock;
QList<Entry> g_untold;
QSet<QString> g_reported;
}  // namespace

void report(Kind kind, const QString& path, const QString& keptAs)
{
    {
        const QMutexLocker hold(&g_lock);
        if (g_reported.contains(path))
            return;
        g_reported.insert(path);
        g_untold.append({kind, path, keptAs});
    }
    qCWarning(lcApp).noquote() << "[App] ⚠️ Unreadable file, defaults in use:" << path << "- kept as" << keptAs;
    NotificationCenter::defaultCenter().post(notificationName);
}

QList<Entry> take(const std::optional<Kind>& kind)
{
    const QMutexLocker hold(&g_lock);
    QList<Entry> out;
    for (auto it = g_untold.begin(); it != g_untold.end();) {
        if (!kind || it->kind == *kind) {
            out.append(*it);
            it = g_untold.erase(it);
        } else {
            ++it;
        }
    }
    return out;
}

void resetForTesting()
{
    const QMutexLocker hold(&g_lock);
    g_untold.clear();
    g_reported.clear();
}
}  // namespace UnreadableFileNotice
