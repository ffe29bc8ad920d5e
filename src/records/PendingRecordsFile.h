#pragma once

#include "UsageRecord.h"

#include <QList>
#include <QString>
#include <QStringList>

// New records a failed save left pending, kept in "<store>.pending.json" (or in the Application
// Support folder when the store's folder refuses it) so neither a quit nor a crash loses them.
class PendingRecordsFile {
public:
    static QStringList pathsFor(const QString& storePath);
    static bool anyKeptForDefaultStore();

    // An empty path keeps nothing (a store in memory).
    explicit PendingRecordsFile(const QString& storePath);

    QStringList paths() const { return m_paths; }
    QString current() const { return m_current; }

    // Replaces what is kept; false when no file took them.
    bool keep(const QList<UsageRecord>& records);
    // A file that is not ours is moved aside.
    QList<UsageRecord> read(bool* anyFile);
    void drop();

private:
    QStringList m_paths;
    QString m_current;
};
