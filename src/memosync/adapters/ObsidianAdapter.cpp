#include "memosync/adapters/ObsidianAdapter.h"

#include "memosync/MemoContentFormatter.h"
#include "memosync/TitleTemplateEngine.h"

#include "platform/FolderBookmarks.h"
#include "core/AtomicFile.h"
#include "core/FileLogger.h"
#include "core/FileReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>
#include <variant>

namespace {

void log(const QString& line)
{
    FileLogger::shared().log(line);
}

// Process-wide, per note file: each sync reads and replaces the whole file.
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

// Stops scoped access only if it was granted.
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

// `logFailures` is off for the connection test.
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

// Whether `path`, lexically inside the vault, stays inside once symlinks are followed.
bool resolvesInside(const QString& canonicalVault, const QString& path)
{
    if (canonicalVault.isEmpty())
        return false;
    const QString root = canonicalVault.endsWith(u'/') ? canonicalVault : canonicalVault + u'/';
    const auto inside = [&](const QString& p) { return !p.isEmpty() && (p + u'/').startsWith(root); };
    const QFileInfo info(path);
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    // A missing folder is reported later.
    if (!folder.isEmpty() && !inside(folder))
        return false;
    if (info.isSymLink()) {
        const QString resolved = info.canonicalFilePath();
        return !resolved.isEmpty() && inside(resolved) && resolved != canonicalVault;
    }
    return true;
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
    // A NUL would truncate the name at the syscall; control characters are refused, not stripped.
    for (const QChar c : title)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return writeFailed(filePath, QStringLiteral("the note title holds a control character"));
    // Sub-folders are allowed, but ".." may not escape the vault.
    QString vaultRoot = QDir::cleanPath(folder);
    if (!vaultRoot.endsWith(u'/'))
        vaultRoot += u'/';
    const QString cleaned = QDir::cleanPath(filePath);
    if (!cleaned.startsWith(vaultRoot) || cleaned.size() <= vaultRoot.size())
        return writeFailed(filePath, QStringLiteral("the note title leads out of the vault"));
    // Nor may a symlink; a dangling one resolves nowhere inside.
    if (!resolvesInside(QFileInfo(folder).canonicalFilePath(), cleaned))
        return writeFailed(filePath, QStringLiteral("the note file leads out of the vault through a link"));

    const QString entry =
        MemoContentFormatter::formatMarkdown(memo.content, MemoContentFormatter::formatTime(memo.timestamp));

    const std::shared_ptr<QMutex> lock = fileLock(cleaned);
    QMutexLocker locked(lock.get());

    QString text;
    bool appended = false;
    const QFileInfo target(cleaned);
    if (target.exists()) {
        const FileReader::Result existing = FileReader::read(cleaned, FileReader::kMemoNoteLimit);
        if (!existing.ok())
            return writeFailed(filePath, existing.error);
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString old = utf8(existing.data);
        if (utf8.hasError())
            return writeFailed(filePath, QStringLiteral("the note file is not UTF-8 text"));
        text = old + u'\n' + entry;
        appended = true;
    } else {
        if (!target.absoluteDir().exists())
            return writeFailed(filePath, QStringLiteral("no such folder: ") + target.absolutePath());
        text = entry;
    }

    // Atomic replace: a full disk fails the sync and leaves the note intact.
    QString error;
    if (!AtomicFile::write(cleaned, text.toUtf8(), &error))
        return writeFailed(filePath, error);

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
