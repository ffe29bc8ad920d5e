#pragma once

#include "records/UsageRecord.h"

#include <QString>

class SkillManager;

// How a record's producer looks, the same on the library's tabs and its rows' badges: the
// skill's own icon and colour, a warning on grey for a skill that no longer exists, and for
// records without a skill id one look per category.
struct RecordLook {
    QString glyph;  // usually one emoji
    QString colorHex;  // read with colorFromHex
    bool isDeleted = false;
};

namespace RecordLooks {

extern const char* const deletedGlyph;  // "⚠️"
extern const char* const deletedColor;  // "#8E8E93"

// The record's skill id when it has a non-empty one.
bool hasSkillId(const UsageRecord& record);
// The tab a record is listed under: its skill id, else the legacy id of its category
// ("__legacy_polish", "__legacy_translate", "__legacy_memo", "__legacy_general").
QString tabId(const UsageRecord& record);
// The same from the two attributes it depends on (an empty skill id is none).
QString tabId(const QString& skillId, const QString& category);
QString legacyTabId(const QString& category);
// The localised name of a category's legacy tab (any unknown category is "general").
QString legacyDisplayName(const QString& category);
RecordLook legacyLook(const QString& category);
// The badge of a record: from the skill registry for a skill id, else by category.
RecordLook lookFor(const UsageRecord& record, const SkillManager& skills);

}  // namespace RecordLooks
