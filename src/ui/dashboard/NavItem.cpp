#include "NavItem.h"

#include "strings/L.h"

namespace {
struct Info {
    NavItem item;
    const char* raw;
    const char* icon;
};
constexpr Info kItems[] = {
    {NavItem::account, "account", "person.circle"},
    {NavItem::overview, "overview", "chart.bar.fill"},
    {NavItem::incubator, "incubator", "flask.fill"},
    {NavItem::skills, "skills", "sparkles"},
    {NavItem::memo, "memo", "note.text"},
    {NavItem::memoSync, "memoSync", "arrow.triangle.2.circlepath"},
    {NavItem::library, "library", "clock.arrow.circlepath"},
    {NavItem::aiPolish, "aiPolish", "wand.and.stars"},
    {NavItem::debugData, "debugData", "ladybug"},
    {NavItem::preferences, "preferences", "gearshape.fill"},
};
}  // namespace

namespace NavItems {

QList<NavItem> allCases()
{
    QList<NavItem> out;
    for (const Info& i : kItems)
        out << i.item;
    return out;
}

QString rawValue(NavItem item)
{
    return QString::fromLatin1(kItems[int(item)].raw);
}

std::optional<NavItem> fromRawValue(const QString& raw)
{
    for (const Info& i : kItems)
        if (raw == QLatin1String(i.raw))
            return i.item;
    return std::nullopt;
}

QString icon(NavItem item)
{
    return QString::fromLatin1(kItems[int(item)].icon);
}

QString title(NavItem item)
{
    switch (item) {
    case NavItem::account: return L::Nav::account();
    case NavItem::overview: return L::Nav::overview();
    case NavItem::incubator: return L::Nav::incubator();
    case NavItem::skills: return L::Nav::skills();
    case NavItem::memo: return L::Nav::memo();
    case NavItem::memoSync: return L::MemoSync::title();
    case NavItem::library: return L::Nav::library();
    case NavItem::aiPolish: return L::Nav::aiPolish();
    case NavItem::debugData: return QStringLiteral("Debug Data");
    case NavItem::preferences: return L::Nav::preferences();
    }
    return {};
}

QList<QList<NavItem>> visibleGroups(bool debugMode)
{
    QList<NavItem> third{NavItem::aiPolish};
    if (debugMode)
        third << NavItem::debugData;
    third << NavItem::preferences;
    return {{NavItem::account, NavItem::overview, NavItem::incubator},
            {NavItem::skills, NavItem::memo, NavItem::memoSync, NavItem::library},
            third};
}

}  // namespace NavItems
