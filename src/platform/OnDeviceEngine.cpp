#include "platform/OnDeviceEngine.h"

#include <QMutex>
#include <QMutexLocker>

namespace {
QMutex& factoryMutex()
{
    static QMutex m;
    return m;
}
OnDeviceEngine::Factory& factorySlot()
{
    static OnDeviceEngine::Factory f;
    return f;
}
}  // namespace

std::unique_ptr<OnDeviceEngine> OnDeviceEngine::create()
{
    Factory f;
    {
        QMutexLocker lock(&factoryMutex());
        f = factorySlot();
    }
    return f ? f() : createPlatformEngine();
}

void OnDeviceEngine::setFactoryForTesting(Factory factory)
{
    QMutexLocker lock(&factoryMutex());
    factorySlot() = std::move(factory);
}
