#pragma once

#include <QString>

// Where the application keeps its files. Everything lives under the XDG folders, so
// XDG_DATA_HOME and XDG_CONFIG_HOME relocate all of it (tests point them at temporary folders).
namespace AppPaths {
// The Application Support folder "ORLUNE": $XDG_DATA_HOME/ORLUNE.
QString appSupportDir();
// The record store's folder "Quorvin": $XDG_DATA_HOME/Quorvin.
QString quorvinDir();
// The user defaults and other configuration: $XDG_CONFIG_HOME/ORLUNE.
QString configDir();
// A path inside appSupportDir(); the folder is not created.
QString appSupportPath(const QString& relative);
}  // namespace AppPaths
