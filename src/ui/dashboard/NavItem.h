#pragma once

#include <QList>
#include <QString>

#include <optional>

// The ten dashboard pages, in declaration order. The raw value is the case name
// ("account", "memoSync", ...). Pages name their item when they register (DashboardPages.h).
enum class NavItem { account, overview, incubator, skills, memo, memoSync, library, aiPolish, debugData, preferences };

namespace NavItems {
// Every item in declaration order.
QList<NavItem> allCases();
QString rawValue(NavItem item);
// nullopt for any text that is not one of the ten raw values.
std::optional<NavItem> fromRawValue(const QString& raw);
// The system symbol name of the item (resolved to a theme icon by DS::symbolPixmap).
QString icon(NavItem item);
// The localised title, read now ("Debug Data" in both languages).
QString title(NavItem item);
// The sidebar's groups: {account, overview, incubator}, {skills, memo, memoSync, library},
// {aiPolish, [debugData only in debug mode], preferences}.
QList<QList<NavItem>> visibleGroups(bool debugMode);
}  // namespace NavItems
