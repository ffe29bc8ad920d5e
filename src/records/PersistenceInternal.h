#pragma once

#include "UsageRecord.h"

#include <QString>
#include <QUuid>
#include <QVariantList>

struct sqlite3;
class QSqlDatabase;
class QSqlError;

// What the parts of the record store share (its .cpp files); not for other code.
namespace RecordStore {

// How the store writes a record id.
QString idText(const QUuid& id);
// Whether a record is one that the request selects (its order, limit and offset aside).
bool matches(const UsageRecord& record, const UsageRecordFetchRequest& request);
// The WHERE part of a request (empty when it filters nothing), its values appended to binds in
// the order of their placeholders.
QString whereOf(const UsageRecordFetchRequest& request, QVariantList* binds);
// The connection's own SQLite handle, for what QtSql does not offer (functions of our own).
sqlite3* nativeHandle(const QSqlDatabase& db);
// Whether an error says the file is damaged (SQLite's "malformed" or "not a database").
bool isDamage(const QSqlError& error);
bool isDamageCode(int sqliteCode);

}  // namespace RecordStore
