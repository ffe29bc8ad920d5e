#include "ASRCorpusStore.h"

#include "core/Log.h"
#include "persona/PersonaFile.h"
#include "persona/PersonaPaths.h"

#include <QDebug>
#include <QMutexLocker>
#include <QSet>

namespace {
const QString kTag = QStringLiteral("[ASRCorpusStore]");

PersonaFile::LoadedList<ASRCorpusEntry> loadChecked(const QString& path, bool logFailure)
{
    auto loaded = PersonaFile::loadList<ASRCorpusEntry>(path);
    if (loaded.state == PersonaFile::ReadState::unreadable && logFailure)
        qCWarning(lcPersona).noquote() << kTag + QStringLiteral(" 加载语料失败，返回空数组: ") + loaded.error;
    return loaded;
}

bool write(const QString& path, const QList<ASRCorpusEntry>& entries, bool keepAside, QString* error)
{
    return PersonaFile::writeJson(path, PersonaFile::listDocument(entries), keepAside, kTag, error);
}
}  // namespace

QJsonObject ASRCorpusEntry::toJson() const
{
    QJsonObject o;
    if (appBundleId)
        o.insert(QStringLiteral("appBundleId"), *appBundleId);
    if (appName)
        o.insert(QStringLiteral("appName"), *appName);
    if (consumedAtLevel)
        o.insert(QStringLiteral("consumedAtLevel"), *consumedAtLevel);
    o.insert(QStringLiteral("createdAt"), PersonaFile::formatDate(createdAt));
    o.insert(QStringLiteral("id"), PersonaFile::uuidText(id));
    o.insert(QStringLiteral("text"), text);
    return o;
}

std::optional<ASRCorpusEntry> ASRCorpusEntry::fromJson(const QJsonObject& o, QString* error)
{
    PersonaFile::Fields f(o);
    ASRCorpusEntry e;
    e.appBundleId = f.optionalString(QStringLiteral("appBundleId"));
    e.appName = f.optionalString(QStringLiteral("appName"));
    e.consumedAtLevel = f.optionalInt32(QStringLiteral("consumedAtLevel"));
    e.createdAt = f.date(QStringLiteral("createdAt"));
    e.id = f.uuid(QStringLiteral("id"));
    e.text = f.string(QStringLiteral("text"));
    if (!f.ok()) {
        if (error)
            *error = f.error();
        return std::nullopt;
    }
    return e;
}

ASRCorpusStore::ASRCorpusStore(const QString& filePath, FrontmostProvider frontmost)
    : m_filePath(filePath.isEmpty() ? PersonaPaths::corpusFile() : filePath),
      m_frontmost(frontmost ? std::move(frontmost) : FrontmostProvider([] { return std::nullopt; }))
{}

ASRCorpusStore::ASRCorpusStore(const QString& filePath, FrontmostApplication& frontmost)
    : ASRCorpusStore(filePath, [&frontmost] { return frontmost.current(); })
{}

QList<ASRCorpusEntry> ASRCorpusStore::loadAll() const
{
    return loadChecked(m_filePath, true).items;
}

std::optional<ASRCorpusEntry> ASRCorpusStore::append(const QString& text, const std::optional<QString>& appBundleId,
                                                     const std::optional<QString>& appName)
{
    ASRCorpusEntry entry;
    entry.id = QUuid::createUuid();
    entry.text = text;
    entry.appBundleId = appBundleId;
    entry.appName = appName;
    if (!appBundleId || !appName) {
        // Asked before taking the write lock: the platform may take a moment to answer.
        const std::optional<RunningApplication> front = m_frontmost();
        if (!entry.appBundleId && front && !front->bundleId.isEmpty())
            entry.appBundleId = front->bundleId;
        if (!entry.appName && front && !front->localizedName.isEmpty())
            entry.appName = front->localizedName;
    }

    QMutexLocker lock(&PersonaFile::writeLock());
    auto loaded = loadChecked(m_filePath, true);
    entry.createdAt = PersonaFile::now();
    loaded.items.append(entry);
    QString error;
    if (!write(m_filePath, loaded.items, loaded.state == PersonaFile::ReadState::unreadable, &error)) {
        qCWarning(lcPersona).noquote() << kTag + QStringLiteral(" 保存语料失败: ") + error;
        return std::nullopt;
    }
    return entry;
}

QList<ASRCorpusEntry> ASRCorpusStore::unconsumed() const
{
    QList<ASRCorpusEntry> out;
    for (const ASRCorpusEntry& e : loadAll()) {
        if (!e.consumedAtLevel)
            out.append(e);
    }
    return out;
}

void ASRCorpusStore::markConsumed(const QList<QUuid>& ids, int atLevel)
{
    QMutexLocker lock(&PersonaFile::writeLock());
    auto loaded = loadChecked(m_filePath, true);
    const QSet<QUuid> wanted(ids.begin(), ids.end());
    for (ASRCorpusEntry& e : loaded.items) {
        if (wanted.contains(e.id))
            e.consumedAtLevel = atLevel;
    }
    QString error;
    if (!write(m_filePath, loaded.items, loaded.state == PersonaFile::ReadState::unreadable, &error))
        qCWarning(lcPersona).noquote() << kTag + QStringLiteral(" 保存语料失败: ") + error;
}

bool ASRCorpusStore::save(const QList<ASRCorpusEntry>& entries, QString* error)
{
    QMutexLocker lock(&PersonaFile::writeLock());
    const bool unreadable = loadChecked(m_filePath, false).state == PersonaFile::ReadState::unreadable;
    return write(m_filePath, entries, unreadable, error);
}
