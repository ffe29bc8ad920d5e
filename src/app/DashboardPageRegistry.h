#pragma once

class HIDMappingManager;
class HotkeyManager;
struct PlatformServices;

// Must run before the dashboard is first shown. The pages made later use `platform`, so it must
// outlive them.
void registerDashboardPages(const PlatformServices& platform, HIDMappingManager& hid, HotkeyManager& hotkeys);
