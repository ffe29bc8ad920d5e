#pragma once

#include <QHash>
#include <QString>

class UserDefaults;

// Rewrites the older Chinese display names of the polish style and translation language into
// identifiers. Must run before AppSettings exists, which would write its values back over them.
class MigrationService {
public:
    static constexpr const char* kGuardKey = "migration_v2_completed";

    // The guard makes it run at most once.
    static void runIfNeeded();
    static void runIfNeeded(UserDefaults& defaults);

    static const QHash<QString, QString>& polishMigrationMap();
    static const QHash<QString, QString>& translateMigrationMap();

private:
    static void migratePolishProfile(UserDefaults& d);
    static void migrateTranslateLanguage(UserDefaults& d);
    static void migrateProfileMappings(UserDefaults& d);
};
