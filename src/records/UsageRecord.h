#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QUuid>

#include <optional>

// One dictation or skill result that was inserted or saved as a memo. A null QString, a null
// QUuid or an invalid QDateTime in a required attribute means "not set": such a record fails
// validation when the store saves it.
struct UsageRecord {
    QUuid id;
    QString content;
    QString category;  // "polish", "translate" or "memo"
    QString sourceApp;  // "Unknown" when there was no frontmost application name
    QString sourceAppBundleId;  // empty text when there was none
    QDateTime timestamp;
    qint32 duration = 0;  // always written as 0
    QString deviceId;
    std::optional<QString> originalContent;
    std::optional<QString> skillId;
    std::optional<QString> skillName;

    bool operator==(const UsageRecord&) const = default;
    // The first required attribute that is not set, or an empty string when all are.
    QString missingRequiredAttribute() const;
};

// Every member moves as plain bytes, so lists of records grow without copying each one.
Q_DECLARE_TYPEINFO(UsageRecord, Q_RELOCATABLE_TYPE);

// Declared in the model so the store has its table; nothing creates, reads or changes its rows.
struct QuotaRecord {
    QString deviceId;
    qint32 usedSeconds = 0;
    QDateTime resetDate;
    QDateTime lastUpdated;
};

// What a reader of "UsageRecord" asks for; unset members do not filter. Newest first.
struct UsageRecordFetchRequest {
    std::optional<QString> deviceId;
    std::optional<QString> category;
    std::optional<QDateTime> from;  // timestamp >= from
    std::optional<QDateTime> until;  // timestamp < until
    std::optional<QDateTime> through;  // timestamp <= through
    std::optional<QUuid> id;
    int limit = 0;  // 0: no limit
    int offset = 0;  // records skipped, in the order asked for, before the limit
    bool newestFirst = true;

    bool operator==(const UsageRecordFetchRequest&) const = default;
};

// Sums over the records a request selects (its order, limit and offset aside).
struct UsageTotals {
    qint64 records = 0;
    qint64 characters = 0;  // as the caller's text measure counts them
    qint64 durations = 0;  // seconds

    bool operator==(const UsageTotals&) const = default;
};

// The records of one source application (by bundle id), with the name its newest record has.
struct UsageAppGroup {
    QString bundleId;
    QString newestAppName;
    qint64 count = 0;

    bool operator==(const UsageAppGroup&) const = default;
};

// Where a record stands in the store file (its rowid) and what places it: its time (milliseconds
// since the epoch) and what the library groups it by.
struct UsageRecordRow {
    qint64 row = 0;
    qint64 timestamp = 0;
    QString skillId;  // empty when there is none
    QString category;
};
