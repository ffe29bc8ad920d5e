#pragma once

// Registers the factory of every dashboard page that is built, before the dashboard is first
// shown (see ui/dashboard/DashboardPages.h).
class HIDMappingManager;

// `hid`: the manager whose external-keyboard remaps are in force, for the preferences page.
void registerDashboardPages(HIDMappingManager& hid);
