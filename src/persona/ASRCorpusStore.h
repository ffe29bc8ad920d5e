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

// Every non-empty final dictation text, oldest first, never trimmed. No cache; writes are
// read-modify-writes under the persona write lock. An unreadable file reads as empty and is kept
// aside before the next write, so one bad entry never wipes the corpus.
class ASRCorpusStore {
public:
    // nullopt when unknown.
    using FrontmostProvider = std::function<std::optional<RunningApplication>()>;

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
    virtual QList<ASRCorpusEntry> unconsumed() const;
    // Saves even when nothing matched.
    virtual void markConsumed(const QList<QUuid>& ids, int atLevel);
    virtual bool save(const QList<ASRCorpusEntry>& entries, QString* error = nullptr);

private:
    QString m_filePath;
    FrontmostProvider m_frontmost;
};
