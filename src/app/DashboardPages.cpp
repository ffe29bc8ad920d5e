#include "app/DashboardPages.h"

#include "memosync/MemoSyncManager.h"
#include "persona/incubator/IncubatorPage.h"
#include "records/PersistenceController.h"
#include "settings/DeviceIdManager.h"
#include "ui/dashboard/DashboardPages.h"
#include "ui/dashboard/pages/records/LibraryPage.h"
#include "ui/dashboard/pages/records/MemoPage.h"
#include "ui/dashboard/pages/records/OverviewPage.h"

void registerDashboardPages()
{
    DashboardPages& pages = DashboardPages::shared();
    pages.setFactory(NavItem::incubator, [](DashboardPageContext&) { return new IncubatorPage; });
    pages.setFactory(NavItem::overview, [](DashboardPageContext&) {
        return new OverviewPageWithData(
            std::make_unique<StatsCalculator>(PersistenceController::shared(), DeviceIdManager::shared()));
    });
    pages.setFactory(NavItem::library, [](DashboardPageContext&) {
        return new LibraryPageWithData(new LibraryViewModel(PersistenceController::shared(), DeviceIdManager::shared()));
    });
    pages.setFactory(NavItem::memo, [](DashboardPageContext&) {
        return new MemoPage(PersistenceController::shared(), DeviceIdManager::shared(), &MemoSyncManager::shared());
    });
}
