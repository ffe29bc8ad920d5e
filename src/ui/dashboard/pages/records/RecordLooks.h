#pragma once

#include "records/UsageRecord.h"

#include <QString>

class SkillManager;

// The same on the library's tabs and its rows' badges.
struct RecordLook {
    QString glyph;
    QString colorHex;
    bool isDeleted = false;
};

namespace RecordLooks {

extern const char* const deletedGlyph;  // "⚠️"
extern const char* const deletedColor;  // "#8E8E93"

bool hasSkillId(const UsageRecord& record);
// Records without a skill id are listed under their category's legacy tab ("__legacy_memo", ...).
QString tabId(const UsageRecord& record);
// An empty skill id is none.
QString tabId(const QString& skillId, const QString& category);
QString legacyTabId(const QString& category);
// Any unknown category is "general".
QString legacyDisplayName(const QString& category);
RecordLook legacyLook(const QString& category);
RecordLook lookFor(const UsageRecord& record, const SkillManager& skills);

}  // namespace RecordLooks
