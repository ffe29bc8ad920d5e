#pragma once

// Registers the factory of every dashboard page that is built, before the dashboard is first
// shown (see ui/dashboard/DashboardPages.h).
void registerDashboardPages();
