#include "platform/linux/LinuxPlatform.h"
#include "platform/LoginItemService.h"

#include "platform/DesktopEntries.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// The desktop's session starts every entry in $XDG_CONFIG_HOME/autostart at log-in.
class XdgAutostartLoginItems : public LoginItemService {
public:
    static QString entryPath()
    {
        return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
               QStringLiteral("/autostart/orlune.desktop");
    }

    bool setEnabled(bool enabled, QString* error) override
    {
        const QString path = entryPath();
        if (!enabled) {
            if (QFileInfo::exists(path) && !QFile::remove(path)) {
                if (error)
                    *error = QStringLiteral("cannot remove %1").arg(path);
                return false;
            }
            return true;
        }
        return DesktopEntries::write(path, entryKeys(), error);
    }

    bool isEnabled() const override { return QFileInfo::exists(entryPath()); }

private:
    static QList<std::pair<QString, QString>> entryKeys()
    {
        return {{QStringLiteral("Type"), QStringLiteral("Application")},
                {QStringLiteral("Name"), QStringLiteral("Orlune")},
                {QStringLiteral("Exec"), DesktopEntries::execValue({QCoreApplication::applicationFilePath()})},
                {QStringLiteral("X-GNOME-Autostart-enabled"), QStringLiteral("true")},
                {QStringLiteral("NoDisplay"), QStringLiteral("true")}};
    }
};

}  // namespace

std::unique_ptr<LoginItemService> LinuxPlatform::makeLoginItemService()
{
    return std::unique_ptr<LoginItemService>(new XdgAutostartLoginItems);
}
