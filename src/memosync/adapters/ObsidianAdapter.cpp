#include "memosync/adapters/ObsidianAdapter.h"

#include "memosync/MemoContentFormatter.h"
#include "memosync/TitleTemplateEngine.h"

#include "platform/FolderBookmarks.h"
#include "core/FileLogger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSaveFile>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>
#include <variant>

namespace {

void log(const QString& line)
{
    FileLogger::shared().log(line);
}

// One lock per note file, for every adapter instance of the process: each call reads the whole
// file and replaces it, so two calls on one file must not overlap.
std::shared_ptr<QMutex> fileLock(const QString& path)
{
    static QMutex guard;
    static QHash<QString, std::shared_ptr<QMutex>> locks;
    QMutexLocker lock(&guard);
    auto& m = locks[path];
    if (!m)
        m = std::make_shared<QMutex>();
    return m;
}

// Ends scoped access on every way out, and only when it was granted.
class AccessScope {
public:
    explicit AccessScope(QString path)
        : m_path(std::move(path)), m_granted(FolderBookmarks::shared().startAccessing(m_path))
    {}
    ~AccessScope()
    {
        if (m_granted)
            FolderBookmarks::shared().stopAccessing(m_path);
    }
    AccessScope(const AccessScope&) = delete;
    AccessScope& operator=(const AccessScope&) = delete;

private:
    QString m_path;
    bool m_granted;
};

std::variant<QString, SyncError> resolveVault(const SyncAdapterConfig& config)
{
    if (!config.obsidianVaultBookmark)
        return SyncError::bookmarkExpired();
    QString error;
    const auto resolved = FolderBookmarks::shared().resolve(*config.obsidianVaultBookmark, &error);
    if (!resolved) {
        log(QStringLiteral("[MemoSync] ❌ Obsidian: bookmark resolve failed - ") + error);
        return SyncError::bookmarkExpired();
    }
    if (resolved->stale)
        return SyncError::bookmarkExpired();
    return resolved->path;
}

// The folder checks; `logFailures` is off for the connection test.
std::optional<SyncError> checkFolder(const QString& folder, bool logFailures)
{
    const QFileInfo info(folder);
    if (!info.exists() || !info.isDir()) {
        if (logFailures)
            log(QStringLiteral("[MemoSync] ❌ Obsidian: vault path not found - ") + folder);
        return SyncError::pathNotFound(folder);
    }
    if (!info.isWritable()) {
        if (logFailures)
            log(QStringLiteral("[MemoSync] ❌ Obsidian: no write permission - ") + folder);
        return SyncError::noWritePermission(folder);
    }
    return std::nullopt;
}

SyncResult writeFailed(const QString& filePath, const QString& why)
{
    log(QStringLiteral("[MemoSync] ❌ Obsidian: write failed - ") + why);
    return SyncError::noWritePermission(filePath);
}

}  // namespace

SyncResult ObsidianAdapter::validateNow(const SyncAdapterConfig& config)
{
    const auto vault = resolveVault(config);
    if (const auto* e = std::get_if<SyncError>(&vault))
        return *e;
    const QString folder = std::get<QString>(vault);
    AccessScope access(folder);
    if (const auto e = checkFolder(folder, false))
        return *e;
    return SyncResult::success();
}

SyncResult ObsidianAdapter::syncNow(const MemoSyncPayload& memo, const SyncAdapterConfig& config)
{
    const auto vault = resolveVault(config);
    if (const auto* e = std::get_if<SyncError>(&vault))
        return *e;
    const QString folder = std::get<QString>(vault);
    AccessScope access(folder);
    if (const auto e = checkFolder(folder, true))
        return *e;

    const QString title = TitleTemplateEngine::renderTitle(config.titleTemplate, memo.timestamp);
    const QString fileName = title + QStringLiteral(".md");
    const QString filePath = folder + u'/' + fileName;
    // The title is used as written, sub-folders included, but ".." may not lead out of the vault.
    QString vaultRoot = QDir::cleanPath(folder);
    if (!vaultRoot.endsWith(u'/'))
        vaultRoot += u'/';
    const QString cleaned = QDir::cleanPath(filePath);
    if (!cleaned.startsWith(vaultRoot) || cleaned.size() <= vaultRoot.size())
        return writeFailed(filePath, QStringLiteral("the note title leads out of the vault"));

    const QString entry =
        MemoContentFormatter::formatMarkdown(memo.content, MemoContentFormatter::formatTime(memo.timestamp));

    const std::shared_ptr<QMutex> lock = fileLock(cleaned);
    QMutexLocker locked(lock.get());

    QString text;
    bool appended = false;
    const QFileInfo target(cleaned);
    if (target.exists()) {
        QFile existing(cleaned);
        if (!existing.open(QIODevice::ReadOnly))
            return writeFailed(filePath, existing.errorString());
        const QByteArray bytes = existing.readAll();
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString old = utf8(bytes);
        if (utf8.hasError() || existing.error() != QFileDevice::NoError)
            return writeFailed(filePath, QStringLiteral("the note file is not UTF-8 text"));
        text = old + u'\n' + entry;
        appended = true;
    } else {
        if (!target.absoluteDir().exists())
            return writeFailed(filePath, QStringLiteral("no such folder: ") + target.absolutePath());
        text = entry;
    }

    QSaveFile out(cleaned);
    if (!out.open(QIODevice::WriteOnly))
        return writeFailed(filePath, out.errorString());
    const QByteArray data = text.toUtf8();
    if (out.write(data) != data.size() || !out.commit())
        return writeFailed(filePath, out.errorString());

    log((appended ? QStringLiteral("[MemoSync] ✅ Obsidian: appended to ")
                  : QStringLiteral("[MemoSync] ✅ Obsidian: created ")) +
        fileName);
    return SyncResult::success();
}

void ObsidianAdapter::sync(const MemoSyncPayload& memo, const SyncAdapterConfig& config, Done done)
{
    (void)QtConcurrent::run(
        [memo, config, done = std::move(done)]() mutable { deliver(std::move(done), syncNow(memo, config)); });
}

void ObsidianAdapter::validateConnection(const SyncAdapterConfig& config, Done done)
{
    (void)QtConcurrent::run(
        [config, done = std::move(done)]() mutable { deliver(std::move(done), validateNow(config)); });
}
