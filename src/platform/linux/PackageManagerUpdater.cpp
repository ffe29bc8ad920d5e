#include "core/Log.h"
#include "core/SharedInstance.h"
#include "platform/Updater.h"

#include <QDebug>

namespace {

class PackageManagerUpdater final : public Updater {
public:
    void start() override {}
    Answer checkForUpdates() override
    {
        qCInfo(lcPlatform).noquote() << "[Updater] Updates of this application come from the system's package manager";
        return Answer::fromPackageManager;
    }
    QString description() const override { return QStringLiteral("package manager"); }
};
}  // namespace

Updater& Updater::shared()
{
    return SharedInstance<Updater>::instance([] { return new PackageManagerUpdater; });
}
