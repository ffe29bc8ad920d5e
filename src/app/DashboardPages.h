#pragma once

// Registers the factory of every dashboard page that is built, before the dashboard is first
// shown (see ui/dashboard/DashboardPages.h).
class HIDMappingManager;
class HotkeyManager;

// `hid`: the manager whose external-keyboard remaps are in force, and `hotkeys`, the key capture
// in force (whether the hotkey could be taken), for the preferences page.
void registerDashboardPages(HIDMappingManager& hid, HotkeyManager& hotkeys);
