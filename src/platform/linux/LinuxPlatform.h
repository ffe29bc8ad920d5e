#pragma once

#include "platform/PlatformServices.h"

#include <memory>

// The Linux implementations of the platform interfaces, made in dependency order and destroyed
// in reverse. Made on the GUI thread: the X11 and D-Bus ones read their events there.
class LinuxPlatform {
public:
    LinuxPlatform();
    ~LinuxPlatform();
    LinuxPlatform(const LinuxPlatform&) = delete;
    LinuxPlatform& operator=(const LinuxPlatform&) = delete;

    // The on-device engine is built above the platform layer; the root makes it.
    PlatformServices services(OnDeviceEngineProvider& onDeviceEngines) const;

    // Each one on its own, for a test or tool that makes no root.
    static std::unique_ptr<CommandRunner> makeCommandRunner();
    static std::unique_ptr<ScriptRunner> makeScriptRunner();
    static std::unique_ptr<SecretStore> makeSecretStore();
    static std::unique_ptr<FolderBookmarks> makeFolderBookmarks();
    static std::unique_ptr<UrlOpener> makeUrlOpener();
    static std::unique_ptr<UrlSchemeHandlers> makeUrlSchemeHandlers();
    static std::unique_ptr<LoginItemService> makeLoginItemService();
    static std::unique_ptr<SystemPermissions> makeSystemPermissions();
    static std::unique_ptr<Updater> makeUpdater();
    static std::unique_ptr<KeySynthesizer> makeKeySynthesizer();
    static std::unique_ptr<Pasteboard> makeClipboard();
    static std::unique_ptr<Pasteboard> makeSelection();
    static std::unique_ptr<FrontmostApplication> makeFrontmostApplication();
    static std::unique_ptr<FocusedElementReader> makeFocusedElementReader(FrontmostApplication& frontmost);
    static std::unique_ptr<FocusEventSource> makeFocusEventSource();
    static std::unique_ptr<GlobalKeySource> makeGlobalKeySource();
    // Without a desktop (offscreen, minimal) one that reports no preference.
    static std::unique_ptr<ColorSchemeSetting> makeColorSchemeSetting();
    // Outside X11 one that reports compositing.
    static std::unique_ptr<CompositorMonitor> makeCompositorMonitor();

private:
    std::unique_ptr<CommandRunner> m_commands;
    std::unique_ptr<ScriptRunner> m_scripts;
    std::unique_ptr<SecretStore> m_secrets;
    std::unique_ptr<FolderBookmarks> m_folderBookmarks;
    std::unique_ptr<UrlOpener> m_urlOpener;
    std::unique_ptr<UrlSchemeHandlers> m_urlSchemes;
    std::unique_ptr<LoginItemService> m_loginItems;
    std::unique_ptr<SystemPermissions> m_permissions;
    std::unique_ptr<Updater> m_updater;
    std::unique_ptr<KeySynthesizer> m_keySynthesizer;
    std::unique_ptr<Pasteboard> m_clipboard;
    std::unique_ptr<Pasteboard> m_selection;
    std::unique_ptr<FrontmostApplication> m_frontmost;
    // Asks the frontmost application which window to read.
    std::unique_ptr<FocusedElementReader> m_focusedElement;
    std::unique_ptr<FocusEventSource> m_focusEvents;
    std::unique_ptr<GlobalKeySource> m_globalKeys;
    std::unique_ptr<ColorSchemeSetting> m_colorScheme;
    std::unique_ptr<CompositorMonitor> m_compositor;
};
