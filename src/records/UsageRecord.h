#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QUuid>

#include <optional>

// One dictation or skill result inserted or saved as a memo. A null QString or QUuid, or an
// invalid QDateTime, in a required attribute fails validation at save.
struct UsageRecord {
    QUuid id;
    QString content;
    QString category;  // "polish", "translate" or "memo"
    QString sourceApp;  // "Unknown" when there was none
    QString sourceAppBundleId;  // empty when there was none
    QDateTime timestamp;
    qint32 duration = 0;  // always written as 0
    QString deviceId;
    std::optional<QString> originalContent;
    std::optional<QString> skillId;
    std::optional<QString> skillName;

    bool operator==(const UsageRecord&) const = default;
    // Empty when all are set.
    QString missingRequiredAttribute() const;
};

Q_DECLARE_TYPEINFO(UsageRecord, Q_RELOCATABLE_TYPE);

// In the model so the store has its table; nothing uses its rows.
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
    int offset = 0;
    bool newestFirst = true;

    bool operator==(const UsageRecordFetchRequest&) const = default;
    // Order, limit and offset aside.
    bool selects(const UsageRecord& record) const;
};

struct UsageTotals {
    qint64 records = 0;
    qint64 characters = 0;  // graphemes
    qint64 durations = 0;  // seconds

    bool operator==(const UsageTotals&) const = default;
};

// One source application's records, named as its newest record names it.
struct UsageAppGroup {
    QString bundleId;
    QString newestAppName;
    qint64 count = 0;

    bool operator==(const UsageAppGroup&) const = default;
};

// A record's rowid and what the library places it by.
struct UsageRecordRow {
    qint64 row = 0;
    qint64 timestamp = 0;
    QString skillId;  // empty when there is none
    QString category;
};
