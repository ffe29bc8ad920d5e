#include "RecordLooks.h"

#include "skills/SkillManager.h"
#include "strings/L.h"

namespace {
const QString kPolish = QStringLiteral("polish");
const QString kTranslate = QStringLiteral("translate");
const QString kMemo = QStringLiteral("memo");
}  // namespace

namespace RecordLooks {

const char* const deletedGlyph = "\u26A0\uFE0F";
const char* const deletedColor = "#8E8E93";

bool hasSkillId(const UsageRecord& record)
{
    return record.skillId && !record.skillId->isEmpty();
}

QString legacyTabId(const QString& category)
{
    if (category == kPolish)
        return QStringLiteral("__legacy_polish");
    if (category == kTranslate)
        return QStringLiteral("__legacy_translate");
    if (category == kMemo)
        return QStringLiteral("__legacy_memo");
    return QStringLiteral("__legacy_general");
}

QString tabId(const UsageRecord& record)
{
    return hasSkillId(record) ? *record.skillId : legacyTabId(record.category);
}

QString tabId(const QString& skillId, const QString& category)
{
    return skillId.isEmpty() ? legacyTabId(category) : skillId;
}

QString legacyDisplayName(const QString& category)
{
    if (category == kPolish)
        return L::Library::polish();
    if (category == kTranslate)
        return L::Library::translate();
    if (category == kMemo)
        return L::Library::memo();
    return L::Library::categoryGeneral();
}

RecordLook legacyLook(const QString& category)
{
    if (category == kPolish)
        return {QStringLiteral("\u2728"), QStringLiteral("#34C759"), false};
    if (category == kTranslate)
        return {QStringLiteral("\U0001F310"), QStringLiteral("#AF52DE"), false};
    if (category == kMemo)
        return {QStringLiteral("\U0001F4DD"), QStringLiteral("#FF9500"), false};
    return {QStringLiteral("\u26A1"), QStringLiteral("#007AFF"), false};
}

RecordLook lookFor(const UsageRecord& record, const SkillManager& skills)
{
    if (!hasSkillId(record))
        return legacyLook(record.category);
    if (const auto skill = skills.skill(*record.skillId))
        return {skill->icon, skill->colorHex, false};
    return {QString::fromUtf8(deletedGlyph), QString::fromLatin1(deletedColor), true};
}

}  // namespace RecordLooks
