#pragma once

#include <QString>

// XDG_DATA_HOME and XDG_CONFIG_HOME relocate everything.
namespace AppPaths {
// $XDG_DATA_HOME/ORLUNE
QString appSupportDir();
// $XDG_DATA_HOME/Quorvin
QString quorvinDir();
// $XDG_CONFIG_HOME/ORLUNE
QString configDir();
// Does not create the folder.
QString appSupportPath(const QString& relative);
}  // namespace AppPaths
