#pragma once

#include <QString>
#include <QUuid>

class SqliteDatabase;

// The store's tables as SQLite holds them: "UsageRecord" and "QuotaRecord" in model order, no
// uniqueness on id (the model has none), timestamps as milliseconds since the epoch (UTC).
namespace RecordSchema {

// The eleven UsageRecord columns in model order, as a select list.
extern const char* const kUsageColumns;

// How the store writes a record id.
QString idText(const QUuid& id);

// False when the file is no database or its tables have other columns than the model.
bool matches(SqliteDatabase& db, QString* error);
// Creates what is missing: the tables, then the indexes the pages read by (best effort).
bool create(SqliteDatabase& db, QString* error);
// Stores written before kept id unique; rebuilt without that, in one transaction.
void dropIdUniqueness(SqliteDatabase& db);

}  // namespace RecordSchema
