#pragma once

#include <QHash>
#include <QString>

class UserDefaults;

// Rewrites stored settings that still hold the older Chinese display names of the polish style
// and the translation language into their identifiers, once per user. Runs straight on the
// user defaults and must run before AppSettings is first created (the store would write its
// in-memory values back over the rewritten ones).
class MigrationService {
public:
    static constexpr const char* kGuardKey = "migration_v2_completed";

    // Safe at every launch; the guard makes the steps run at most once.
    static void runIfNeeded();
    static void runIfNeeded(UserDefaults& defaults);

    static const QHash<QString, QString>& polishMigrationMap();
    static const QHash<QString, QString>& translateMigrationMap();

private:
    static void migratePolishProfile(UserDefaults& d);
    static void migrateTranslateLanguage(UserDefaults& d);
    static void migrateProfileMappings(UserDefaults& d);
};
