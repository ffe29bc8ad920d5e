#pragma once

#include <QtGlobal>

// Carries the old memo/translate modifier settings and the translation languages over to the
// built-in memo and translate skills, once ("skillMigrationCompleted" in the user defaults).
class SkillMigrationService {
public:
    // Main thread, at start-up, before the built-in skills are refreshed and loaded.
    static void migrateIfNeeded();
    // The key code of the first set modifier flag (command 55, shift 56, option 58, control 59,
    // function 63), or -1 when none of them is set.
    static int keyCodeForModifier(quint64 flags);
};
