#pragma once

#include "UsageRecord.h"

#include <QString>
#include <QUuid>
#include <QVariantList>

class SqliteDatabase;

// "UsageRecord" and "QuotaRecord" in model order; timestamps in milliseconds since the epoch.
namespace RecordSchema {

extern const char* const kUsageColumns;

QString idText(const QUuid& id);

QString whereOf(const UsageRecordFetchRequest& request, QVariantList* binds);

bool matches(SqliteDatabase& db, QString* error);
// Creates what is missing; indexes best effort.
bool create(SqliteDatabase& db, QString* error);
// Older stores kept id unique, which the model does not.
void dropIdUniqueness(SqliteDatabase& db);

}  // namespace RecordSchema
