#include "core/Log.h"
#include "platform/linux/LinuxPlatform.h"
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

std::unique_ptr<Updater> LinuxPlatform::makeUpdater()
{
    return std::unique_ptr<Updater>(new PackageManagerUpdater);
}
