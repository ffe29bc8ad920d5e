#pragma once

#include "platform/FrontmostApplication.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

// One recognised utterance kept for profiling.
struct ASRCorpusEntry {
    QUuid id;
    QString text;
    QDateTime createdAt;
    std::optional<int> consumedAtLevel;
    std::optional<QString> appBundleId;
    std::optional<QString> appName;

    // Keys appBundleId, appName, consumedAtLevel, createdAt, id, text; absent optionals left out.
    QJsonObject toJson() const;
    static std::optional<ASRCorpusEntry> fromJson(const QJsonObject& o, QString* error = nullptr);
    bool operator==(const ASRCorpusEntry&) const = default;
};

// "asr_corpus.json": every non-empty final text of a dictation, oldest first, never trimmed.
// No cache: every operation reads the file anew; append and markConsumed are read-modify-writes
// under the persona write lock. An unreadable file reads as empty and is kept aside (renamed)
// before the next write, so one bad entry never wipes the corpus.
class ASRCorpusStore {
public:
    // The application in front at the moment of an append; nullopt when none is known.
    using FrontmostProvider = std::function<std::optional<RunningApplication>()>;

    // Empty path: <ORLUNE>/kestrin_twin/asr_corpus.json. Empty provider: the platform's
    // FrontmostApplication::shared().
    explicit ASRCorpusStore(const QString& filePath = {}, FrontmostProvider frontmost = {});
    virtual ~ASRCorpusStore() = default;

    QString filePath() const { return m_filePath; }

    virtual QList<ASRCorpusEntry> loadAll() const;
    // Adds one entry (new id, createdAt now). An absent application field is taken from the
    // frontmost application; a given one is used unchanged, even when empty. Never fails towards
    // the caller; returns the entry when it was saved.
    virtual std::optional<ASRCorpusEntry> append(const QString& text,
                                                 const std::optional<QString>& appBundleId = std::nullopt,
                                                 const std::optional<QString>& appName = std::nullopt);
    virtual QList<ASRCorpusEntry> unconsumed() const;
    // Sets consumedAtLevel on the matching entries and saves (always, also when nothing matched).
    virtual void markConsumed(const QList<QUuid>& ids, int atLevel);
    virtual bool save(const QList<ASRCorpusEntry>& entries, QString* error = nullptr);

private:
    QString m_filePath;
    FrontmostProvider m_frontmost;
};
