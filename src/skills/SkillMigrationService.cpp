#include "core/Log.h"
#include "skills/SkillMigrationService.h"

#include "settings/AppSettings.h"
#include "settings/SettingsTypes.h"
#include "core/UserDefaults.h"
#include "skills/SkillManager.h"

#include <QDebug>

namespace {

const QString kCompletedKey = QStringLiteral("skillMigrationCompleted");

std::optional<ModifierKeyBinding> bindingFor(const std::optional<quint64>& flags)
{
    if (!flags)
        return std::nullopt;
    const int code = SkillMigrationService::keyCodeForModifier(*flags);
    if (code < 0)
        return std::nullopt;
    return ModifierKeyBinding{quint16(code), true, AppSettings::formatModifier(*flags)};
}

}  // namespace

int SkillMigrationService::keyCodeForModifier(quint64 flags)
{
    if (flags & ModifierFlag::command)
        return 55;
    if (flags & ModifierFlag::shift)
        return 56;
    if (flags & ModifierFlag::option)
        return 58;
    if (flags & ModifierFlag::control)
        return 59;
    if (flags & ModifierFlag::function)
        return 63;
    return -1;
}

void SkillMigrationService::migrateIfNeeded()
{
    UserDefaults& defaults = UserDefaults::standard();
    if (defaults.boolForKey(kCompletedKey))
        return;

    SkillManager& manager = SkillManager::shared();
    manager.ensureBuiltinSkills();
    manager.loadAllSkills();

    if (const auto binding = bindingFor(defaults.unsignedForKey(QStringLiteral("memoModifier")))) {
        if (auto memo = manager.skill(QString::fromLatin1(BuiltinSkillId::memo))) {
            memo->modifierKey = binding;
            manager.updateSkill(*memo);
            qCInfo(lcSkills).noquote() << "[SkillMigration] Migrated memo modifier: " + binding->displayName;
        }
    }

    if (const auto binding = bindingFor(defaults.unsignedForKey(QStringLiteral("translateModifier")))) {
        if (auto translate = manager.skill(QString::fromLatin1(BuiltinSkillId::translate))) {
            translate->modifierKey = binding;
            // Only a stored string counts: stringForKey would also turn a number into text.
            const QVariant stored = defaults.object(QStringLiteral("translateLanguage"));
            const QString language = stored.typeId() == QMetaType::QString ? stored.toString() : QString();
            if (!language.isNull()) {
                QString source = QStringLiteral("自动检测");
                QString target = QStringLiteral("英文");
                if (language == QLatin1String("chineseEnglish")) {
                    source = QStringLiteral("中文");
                } else if (language == QLatin1String("chineseJapanese")) {
                    source = QStringLiteral("中文");
                    target = QStringLiteral("日文");
                }
                translate->config.insert(QStringLiteral("source_language"), source);
                translate->config.insert(QStringLiteral("target_language"), target);
            }
            manager.updateSkill(*translate);
            qCInfo(lcSkills).noquote() << "[SkillMigration] Migrated translate modifier: " + binding->displayName;
        }
    }

    defaults.set(kCompletedKey, true);
}
