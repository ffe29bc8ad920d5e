#include "platform/linux/LinuxPlatform.h"

#include "platform/ColorSchemeSetting.h"
#include "platform/CommandRunner.h"
#include "platform/CompositorMonitor.h"
#include "platform/FocusEventSource.h"
#include "platform/FocusedElementReader.h"
#include "platform/FolderBookmarks.h"
#include "platform/FrontmostApplication.h"
#include "platform/GlobalKeySource.h"
#include "platform/KeySynthesizer.h"
#include "platform/LoginItemService.h"
#include "platform/Pasteboard.h"
#include "platform/ScriptRunner.h"
#include "platform/SecretStore.h"
#include "platform/SystemPermissions.h"
#include "platform/Updater.h"
#include "platform/UrlOpener.h"
#include "platform/UrlSchemeHandlers.h"

LinuxPlatform::LinuxPlatform()
    : m_commands(makeCommandRunner()),
      m_scripts(makeScriptRunner()),
      m_secrets(makeSecretStore()),
      m_folderBookmarks(makeFolderBookmarks()),
      m_urlOpener(makeUrlOpener()),
      m_urlSchemes(makeUrlSchemeHandlers()),
      m_loginItems(makeLoginItemService()),
      m_permissions(makeSystemPermissions()),
      m_updater(makeUpdater()),
      m_keySynthesizer(makeKeySynthesizer()),
      m_clipboard(makeClipboard()),
      m_selection(makeSelection()),
      m_frontmost(makeFrontmostApplication()),
      m_focusedElement(makeFocusedElementReader(*m_frontmost)),
      m_focusEvents(makeFocusEventSource()),
      m_globalKeys(makeGlobalKeySource()),
      m_colorScheme(makeColorSchemeSetting()),
      m_compositor(makeCompositorMonitor())
{}

LinuxPlatform::~LinuxPlatform() = default;

PlatformServices LinuxPlatform::services(OnDeviceEngineProvider& onDeviceEngines) const
{
    return PlatformServices{
        .commands = *m_commands,
        .scripts = *m_scripts,
        .secrets = *m_secrets,
        .folderBookmarks = *m_folderBookmarks,
        .urlOpener = *m_urlOpener,
        .urlSchemes = *m_urlSchemes,
        .loginItems = *m_loginItems,
        .permissions = *m_permissions,
        .updater = *m_updater,
        .keySynthesizer = *m_keySynthesizer,
        .clipboard = *m_clipboard,
        .selection = *m_selection,
        .frontmost = *m_frontmost,
        .focusedElement = *m_focusedElement,
        .focusEvents = *m_focusEvents,
        .globalKeys = *m_globalKeys,
        .colorScheme = *m_colorScheme,
        .compositor = *m_compositor,
        .onDeviceEngines = onDeviceEngines,
    };
}
