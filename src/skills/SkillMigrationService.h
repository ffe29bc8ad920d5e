#pragma once

#include <QtGlobal>

// Moves the old memo/translate hotkey and language settings onto the built-in skills, once.
class SkillMigrationService {
public:
    // Main thread, before the built-in skills are refreshed and loaded.
    static void migrateIfNeeded();
    // -1 when no modifier flag is set.
    static int keyCodeForModifier(quint64 flags);
};
