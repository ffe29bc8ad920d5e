#include "app/DashboardPages.h"

#include "persona/incubator/IncubatorPage.h"
#include "ui/dashboard/DashboardPages.h"

void registerDashboardPages()
{
    DashboardPages& pages = DashboardPages::shared();
    pages.setFactory(NavItem::incubator, [](DashboardPageContext&) { return new IncubatorPage; });
}
