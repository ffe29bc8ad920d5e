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

// With `newer`, set when each table that differs only adds attributes to this model's (a store of
// a later version of the application).
bool matches(SqliteDatabase& db, QString* error, bool* newer = nullptr);
// Creates what is missing; indexes best effort, and only with `withIndexes`.
bool create(SqliteDatabase& db, QString* error, bool withIndexes = true);
// Older stores kept id unique, which the model does not.
void dropIdUniqueness(SqliteDatabase& db);

// What a store written by an earlier build still lacks or keeps: an index, an index or search
// tables since replaced, the id uniqueness. Answered from the schema alone.
bool needsUpgrade(SqliteDatabase& db);
// Brings such a store up to date, each step in its own transaction.
bool upgrade(SqliteDatabase& db, QString* error);

}  // namespace RecordSchema
