#include "app/DashboardPageRegistry.h"

#include "account/AuthManager.h"
#include "ai/PromptAnswerer.h"
#include "api/OrluneAPIClient.h"
#include "api/QuotaManager.h"
#include "contacts/ContactsManager.h"
#include "core/FileLogger.h"
#include "core/UserDefaults.h"
#include "memosync/MemoSyncManager.h"
#include "persona/PersonaFlows.h"
#include "ui/dashboard/pages/incubator/IncubatorPage.h"
#include "platform/DesktopEntries.h"
#include "core/OnDeviceEngine.h"
#include "platform/PlatformServices.h"
#include "records/PersistenceController.h"
#include "settings/AppSettings.h"
#include "settings/DeviceIdManager.h"
#include "skills/SkillManager.h"
#include "skills/SkillRequestClient.h"
#include "speech/WhisperModelManager.h"
#include "ui/dashboard/DashboardPages.h"
#include "ui/dashboard/components/AppPickerSheet.h"
#include "ui/dashboard/pages/aiskills/AIPolishPage.h"
#include "ui/dashboard/pages/aiskills/SkillPage.h"
#include "ui/dashboard/pages/debugdata/DebugDataPage.h"
#include "ui/dashboard/pages/memosync/MemoSyncSettingsView.h"
#include "ui/dashboard/pages/preferences/AIEndpointSettings.h"
#include "ui/dashboard/pages/preferences/PreferencesPage.h"
#include "ui/dashboard/pages/preferences/RemoteAsrSettings.h"
#include "ui/dashboard/pages/records/LibraryPage.h"
#include "ui/dashboard/pages/records/MemoPage.h"
#include "ui/dashboard/pages/records/OverviewPage.h"

void registerDashboardPages(const PlatformServices& platform, HIDMappingManager& hid, HotkeyManager& hotkeys)
{
    DashboardPages& pages = DashboardPages::shared();
    pages.setFactory(NavItem::incubator, [](DashboardPageContext&) {
        return new IncubatorPage(PersonaFlows::shared(), FileLogger::shared(), UserDefaults::standard());
    });
    pages.setFactory(NavItem::overview, [](DashboardPageContext&) {
        return new OverviewPageWithData(
            std::make_unique<StatsCalculator>(PersistenceController::shared(), DeviceIdManager::shared()),
            QuotaManager::shared());
    });
    pages.setFactory(NavItem::library, [](DashboardPageContext&) {
        return new LibraryPageWithData(
            new LibraryViewModel(PersistenceController::shared(), DeviceIdManager::shared(), SkillManager::shared()));
    });
    pages.setFactory(NavItem::memo, [](DashboardPageContext&) {
        return new MemoPage(PersistenceController::shared(), DeviceIdManager::shared(), SkillManager::shared(),
                            &MemoSyncManager::shared());
    });
    pages.setFactory(NavItem::preferences, [&platform, &hid, &hotkeys](DashboardPageContext& context) {
        auto findApplication = [](const QString& id) -> std::optional<InstalledApp> {
            const auto entry = DesktopEntries::find(id);
            if (!entry)
                return std::nullopt;
            return InstalledApp{entry->localizedName.isEmpty() ? entry->name : entry->localizedName,
                                AppPickerSheet::iconFor(entry->icon)};
        };
        SystemPermissions& permissions = platform.permissions;
        auto viewModel = std::make_unique<PreferencesViewModel>(
            AppSettings::shared(), UserDefaults::standard(), platform.loginItems, ContactsManager::shared(),
            permissions, hid, platform.urlOpener, PreferencesViewModel::syntheticKeysProbe(permissions),
            findApplication);
        PreferencesPage::Environment environment;
        environment.onDeviceEngineAvailable = [&platform] { return platform.onDeviceEngines.isAvailable(); };
        environment.cloudRecognizerAvailable = [] { return AuthManager::shared().isLoggedIn(); };
        environment.dashboardState = &context.state;
        environment.hotkeyManager = &hotkeys;
        environment.aiEndpoint = std::make_shared<AIEndpointSettings>(
            AppSettings::shared(), platform.secrets, [] { return AuthManager::shared().isLoggedIn(); });
        environment.remoteAsr = std::make_shared<RemoteAsrSettings>(AppSettings::shared(), platform.secrets);
        environment.pickApplication = [](QWidget* parent, std::function<void(const QString&)> onSelect) {
            auto* sheet = new AppPickerSheet(std::move(onSelect), parent);
            sheet->setAttribute(Qt::WA_DeleteOnClose);
            sheet->open();
        };
        return new PreferencesPage(std::move(viewModel), WhisperModelManager::shared(), environment);
    });
    pages.setFactory(NavItem::memoSync, [](DashboardPageContext&) { return new MemoSyncSettingsView; });
    pages.setFactory(NavItem::debugData, [](DashboardPageContext&) {
        return new DebugDataPage(PersonaFlows::shared().reprofiler(), SkillManager::shared(), PromptAnswerer::shared());
    });
    pages.setFactory(NavItem::skills, [](DashboardPageContext&) {
        return new SkillPage(SkillManager::shared(), SkillRequestClient::standard());
    });
    pages.setFactory(NavItem::aiPolish, [](DashboardPageContext&) {
        return new AIPolishPage(AppSettings::shared(), [] { return PromptAnswerer::shared().canAnswer(); });
    });
}
