#pragma once

class ColorSchemeSetting;
class CommandRunner;
class CompositorMonitor;
class FocusEventSource;
class FocusedElementReader;
class FolderBookmarks;
class FrontmostApplication;
class GlobalKeySource;
class KeySynthesizer;
class LoginItemService;
class OnDeviceEngineProvider;
class Pasteboard;
class ScriptRunner;
class SecretStore;
class SystemPermissions;
class UrlOpener;
class UrlSchemeHandlers;
class Updater;

// One of each platform interface, as the composition root hands them to the services it makes.
// Each outlives every service given it. Named fields, so a wire left out does not compile.
struct PlatformServices {
    CommandRunner& commands;
    ScriptRunner& scripts;
    SecretStore& secrets;
    FolderBookmarks& folderBookmarks;
    UrlOpener& urlOpener;
    UrlSchemeHandlers& urlSchemes;
    LoginItemService& loginItems;
    SystemPermissions& permissions;
    Updater& updater;
    KeySynthesizer& keySynthesizer;
    Pasteboard& clipboard;
    // X11 PRIMARY, which older terminals paste on Shift+Insert.
    Pasteboard& selection;
    FrontmostApplication& frontmost;
    FocusedElementReader& focusedElement;
    FocusEventSource& focusEvents;
    GlobalKeySource& globalKeys;
    ColorSchemeSetting& colorScheme;
    CompositorMonitor& compositor;
    OnDeviceEngineProvider& onDeviceEngines;
};
