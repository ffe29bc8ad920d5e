#pragma once

#include "platform/FrontmostApplication.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

struct ASRCorpusEntry {
    QUuid id;
    QString text;
    QDateTime createdAt;
    std::optional<int> consumedAtLevel;
    std::optional<QString> appBundleId;
    std::optional<QString> appName;

    // Absent optionals are left out.
    QJsonObject toJson() const;
    static std::optional<ASRCorpusEntry> fromJson(const QJsonObject& o, QString* error = nullptr);
    bool operator==(const ASRCorpusEntry&) const = default;
};

// The newest unconsumed entries that fit a budget, and how many there are in all.
struct ASRCorpusTail {
    QList<ASRCorpusEntry> entries;  // oldest first
    qsizetype unconsumedCount = 0;  // kept or not
    QUuid newestUnconsumed;  // null when there is none
};

// Every non-empty final dictation text, oldest first, in one pretty-printed JSON array. No cache of
// entries; reads and writes of the file are serialised by the store's own lock.
//
// An append writes its entry over the array's closing bracket and closes the array again, so its
// cost does not depend on the corpus: the entries before it are neither read nor rewritten. Reads
// stream the file an entry at a time. A crash during an append leaves the array unclosed: that
// torn last entry is dropped when read and cut off by the next write; every entry before it stays.
// Any other unreadable file reads as empty and is kept aside before the next write.
//
// Consumed entries beyond `consumedKeepBytes` are cut, oldest first, when entries are marked.
class ASRCorpusStore {
public:
    // nullopt when unknown.
    using FrontmostProvider = std::function<std::optional<RunningApplication>()>;
    // The message builder's line length of an entry, in the units of the budget.
    using Weight = std::function<qsizetype(const ASRCorpusEntry&)>;

    // About 16 profiling runs' worth: a run sends at most 5000 characters, about 1000 entries
    // (some 250 kB in the file). Nothing reads a consumed entry again.
    static constexpr qint64 consumedKeepBytes = 4 * 1024 * 1024;
    // One entry's JSON object; more is not a dictation.
    static constexpr qint64 maxEntryBytes = 16 * 1024 * 1024;

    // filePath empty: PersonaPaths::corpusFile(). frontmost nullptr: the application is unknown,
    // for stores that only read.
    ASRCorpusStore(const QString& filePath, FrontmostProvider frontmost);
    ASRCorpusStore(const QString& filePath, FrontmostApplication& frontmost);
    virtual ~ASRCorpusStore() = default;

    QString filePath() const { return m_filePath; }

    virtual QList<ASRCorpusEntry> loadAll() const;
    // Absent application fields come from the frontmost application; given ones are kept, even
    // when empty. The entry, or nullopt when it was not saved.
    virtual std::optional<ASRCorpusEntry> append(const QString& text,
                                                 const std::optional<QString>& appBundleId = std::nullopt,
                                                 const std::optional<QString>& appName = std::nullopt);
    // With the frontmost application as the caller saw it: the store asks nothing, so any thread
    // may call this.
    std::optional<ASRCorpusEntry> appendSeen(const QString& text, const std::optional<RunningApplication>& front);
    virtual QList<ASRCorpusEntry> unconsumed() const;
    // Streams the file: only the newest unconsumed entries whose weights sum to at most `budget`
    // are held (the walk from the newest stops at the first that does not fit).
    ASRCorpusTail unconsumedTail(qsizetype budget, const Weight& weight) const;
    // Saves even when nothing matched. `alsoThrough`, when not null: every entry not yet consumed
    // from the first through that one is marked too, as a run that read the corpus up to there
    // consumes it all.
    virtual void markConsumed(const QList<QUuid>& ids, int atLevel, const QUuid& alsoThrough = {});
    virtual bool save(const QList<ASRCorpusEntry>& entries, QString* error = nullptr);

private:
    std::optional<ASRCorpusEntry> appendEntry(ASRCorpusEntry entry);

    QString m_filePath;
    FrontmostProvider m_frontmost;
};
