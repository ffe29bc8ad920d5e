#include "core/Log.h"
#include "platform/Updater.h"

#include <QDebug>

namespace {
Updater* g_override = nullptr;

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
    if (g_override)
        return *g_override;
    static PackageManagerUpdater instance;
    return instance;
}

void Updater::setSharedOverride(Updater* instance)
{
    g_override = instance;
}
