#pragma once

class HIDMappingManager;
class HotkeyManager;

// Must run before the dashboard is first shown.
void registerDashboardPages(HIDMappingManager& hid, HotkeyManager& hotkeys);
