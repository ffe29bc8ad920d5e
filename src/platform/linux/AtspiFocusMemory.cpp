#include "platform/linux/AtspiFocusMemory.h"

#include <QMutex>

namespace {

QMutex g_mutex;
std::optional<AtspiFocusMemory::Element> g_last;

}  // namespace

namespace AtspiFocusMemory {

void remember(const QString& service, const QString& path)
{
    if (service.isEmpty() || path.isEmpty())
        return;
    QMutexLocker lock(&g_mutex);
    g_last = Element{service, path};
}

std::optional<Element> last()
{
    QMutexLocker lock(&g_mutex);
    return g_last;
}

}  // namespace AtspiFocusMemory
