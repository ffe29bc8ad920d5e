#include "platform/LoginItemService.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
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
        if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
            if (error)
                *error = QStringLiteral("cannot create %1").arg(QFileInfo(path).absolutePath());
            return false;
        }
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            if (error)
                *error = file.errorString();
            return false;
        }
        file.write(entryText());
        if (!file.commit()) {
            if (error)
                *error = file.errorString();
            return false;
        }
        return true;
    }

    bool isEnabled() const override { return QFileInfo::exists(entryPath()); }

private:
    static QByteArray entryText()
    {
        // The program path is quoted as the desktop-entry format asks, so a folder with spaces
        // still starts the right binary.
        QString exec = QCoreApplication::applicationFilePath();
        exec.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
        return QStringLiteral(
                   "[Desktop Entry]\nType=Application\nName=Orlune\nExec=\"%1\"\n"
                   "X-GNOME-Autostart-enabled=true\nNoDisplay=true\n")
            .arg(exec)
            .toUtf8();
    }
};

LoginItemService* g_override = nullptr;

}  // namespace

LoginItemService& LoginItemService::shared()
{
    static XdgAutostartLoginItems platformItems;
    return g_override ? *g_override : platformItems;
}

void LoginItemService::setSharedOverride(LoginItemService* instance)
{
    g_override = instance;
}
