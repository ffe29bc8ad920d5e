#include "AppPaths.h"

#include <QStandardPaths>

namespace AppPaths {

static QString dataHome()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString appSupportDir()
{
    return dataHome() + QStringLiteral("/ORLUNE");
}
QString quorvinDir()
{
    return dataHome() + QStringLiteral("/Quorvin");
}
QString configDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/ORLUNE");
}
QString appSupportPath(const QString& relative)
{
    return appSupportDir() + QLatin1Char('/') + relative;
}

}  // namespace AppPaths
