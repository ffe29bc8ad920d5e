#include "ASRCorpusStore.h"

#include "core/AtomicFile.h"
#include "core/Log.h"
#include "persona/PersonaFile.h"
#include "persona/PersonaPaths.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QMutexLocker>
#include <QRecursiveMutex>
#include <QSaveFile>
#include <QSet>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>

namespace {
const QString kTag = QStringLiteral("[ASRCorpusStore]");
constexpr qint64 kChunkBytes = 256 * 1024;

// --- the file as bytes ---------------------------------------------------------------------

// One entry as it stands inside the array the JSON writer indents, without separators: the bytes
// an append adds are those a whole rewrite would write.
QByteArray entryText(const ASRCorpusEntry& e)
{
    const QByteArray array = QJsonDocument(QJsonArray{e.toJson()}).toJson(QJsonDocument::Indented);
    // "[\n" + entry + "\n]\n"
    return array.mid(2, array.size() - 5);
}

// What identifies one version of the file: a change made by anyone but this store shows.
struct FileStamp {
    quint64 device = 0, inode = 0;
    qint64 size = -1, mtimeNs = 0;
    bool operator==(const FileStamp&) const = default;
};

std::optional<FileStamp> stampOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return FileStamp{quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
                     qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// Held by every reader and writer of a corpus file: an append changes the file in place, so a
// reader must not meet it half done.
QRecursiveMutex& corpusLock()
{
    static QRecursiveMutex lock;
    return lock;
}

// Files this process last wrote or read through whole and found sound, under the corpus lock.
QHash<QString, FileStamp>& soundFiles()
{
    static QHash<QString, FileStamp> files;
    return files;
}

void noteSound(const QString& path)
{
    if (const auto stamp = stampOf(path))
        soundFiles().insert(path, *stamp);
    else
        soundFiles().remove(path);
}

bool knownSound(const QString& path)
{
    const auto stamp = stampOf(path);
    const auto it = soundFiles().constFind(path);
    return stamp && it != soundFiles().cend() && *it == *stamp;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// --- reading -------------------------------------------------------------------------------

struct Scan {
    PersonaFile::ReadState state = PersonaFile::ReadState::missing;
    QString error;
    qint64 entries = 0;
    // The array ends in a torn entry (or lacks its closing bracket): every entry before it counts.
    bool torn = false;
    // Where an append writes: just after the last whole entry, or after the opening bracket.
    qint64 appendAt = -1;
};

using Visit = std::function<void(ASRCorpusEntry&& entry, qint64 bytes)>;

// Streams the array an entry at a time: memory holds one entry, whatever the file's size.
Scan scanFile(const QString& path, const Visit& visit)
{
    Scan out;
    const QFileInfo info(path);
    if (!info.exists())
        return out;  // a dangling link too
    out.state = PersonaFile::ReadState::unreadable;
    if (!info.isFile()) {
        out.error = QStringLiteral("%1 is not a regular file").arg(path);
        return out;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        out.error = QStringLiteral("cannot read %1: %2").arg(path, f.errorString());
        return out;
    }

    enum class At { start, firstValue, value, afterValue, object, end };
    At at = At::start;
    QByteArray object;
    bool inString = false, escaped = false;
    int depth = 0;
    qint64 offset = 0, lastEntryEnd = -1, objectStart = 0;
    auto fail = [&](const QString& why) {
        out.error = why;
        out.entries = 0;
        return out;
    };

    QByteArray chunk;
    while (true) {
        chunk = f.read(kChunkBytes);
        if (chunk.isEmpty()) {
            if (f.error() != QFileDevice::NoError)
                return fail(QStringLiteral("cannot read %1: %2").arg(path, f.errorString()));
            break;
        }
        const char* p = chunk.constData();
        const qsizetype n = chunk.size();
        for (qsizetype i = 0; i < n; ++i, ++offset) {
            const char c = p[i];
            if (at == At::object) {
                if (inString) {
                    if (escaped)
                        escaped = false;
                    else if (c == '\\')
                        escaped = true;
                    else if (c == '"')
                        inString = false;
                } else if (c == '"') {
                    inString = true;
                } else if (c == '{' || c == '[') {
                    ++depth;
                } else if (c == '}' || c == ']') {
                    --depth;
                }
                if (c == '\0')
                    goto endOfData;  // a zero-filled tail left by a crash
                if (depth > 0) {
                    if (offset - objectStart >= ASRCorpusStore::maxEntryBytes)
                        return fail(QStringLiteral("entry %1 is larger than %2 bytes")
                                        .arg(out.entries)
                                        .arg(ASRCorpusStore::maxEntryBytes));
                    continue;
                }
                // The object ends here: from its start in the buffer (or the bytes kept before).
                const qsizetype from = object.isEmpty() ? qsizetype(objectStart - (offset - i)) : 0;
                object.append(p + from, i + 1 - from);
                QJsonParseError pe;
                const QJsonDocument doc = QJsonDocument::fromJson(object, &pe);
                QString why;
                std::optional<ASRCorpusEntry> entry;
                if (pe.error != QJsonParseError::NoError)
                    why = QStringLiteral("invalid JSON at offset %1: %2")
                              .arg(objectStart + pe.offset)
                              .arg(pe.errorString());
                else
                    entry = ASRCorpusEntry::fromJson(doc.object(), &why);
                if (!entry)
                    return fail(QStringLiteral("entry %1: %2").arg(out.entries).arg(why));
                const qint64 bytes = object.size();
                object.clear();
                ++out.entries;
                lastEntryEnd = offset + 1;
                if (visit)
                    visit(std::move(*entry), bytes);
                at = At::afterValue;
                continue;
            }
            if (isSpace(c))
                continue;
            if (c == '\0' && (at == At::value || at == At::afterValue))
                goto endOfData;
            switch (at) {
            case At::start:
                if (c != '[')
                    return fail(QStringLiteral("the file holds no JSON array"));
                at = At::firstValue;
                lastEntryEnd = offset + 1;
                break;
            case At::firstValue:
            case At::value:
                if (c == ']' && at == At::firstValue) {
                    out.appendAt = lastEntryEnd;
                    at = At::end;
                } else if (c == '{') {
                    at = At::object;
                    objectStart = offset;
                    depth = 1;
                    inString = escaped = false;
                } else {
                    return fail(QStringLiteral("entry %1: not an object (offset %2)").arg(out.entries).arg(offset));
                }
                break;
            case At::afterValue:
                if (c == ',') {
                    at = At::value;
                } else if (c == ']') {
                    out.appendAt = lastEntryEnd;
                    at = At::end;
                } else {
                    return fail(QStringLiteral("invalid JSON at offset %1: expected , or ]").arg(offset));
                }
                break;
            case At::end: return fail(QStringLiteral("invalid JSON at offset %1: garbage at the end").arg(offset));
            case At::object: break;
            }
        }
        // An unfinished object keeps its bytes for the next chunk.
        if (at == At::object) {
            const qint64 chunkStart = offset - n;
            const qsizetype from = object.isEmpty() ? qsizetype(qMax<qint64>(0, objectStart - chunkStart)) : 0;
            object.append(p + from, n - from);
        }
    }
endOfData:
    if (at == At::end) {
        out.state = PersonaFile::ReadState::ok;
        return out;
    }
    // Only an append tears a file (a whole write is atomic), and it always follows an entry.
    if (out.entries > 0 && at != At::start && at != At::firstValue) {
        out.state = PersonaFile::ReadState::ok;
        out.torn = true;
        out.appendAt = lastEntryEnd;
        return out;
    }
    return fail(QStringLiteral("invalid JSON: the file ends before the array does"));
}

Scan scanLogged(const QString& path, const Visit& visit)
{
    const Scan scan = scanFile(path, visit);
    if (scan.state == PersonaFile::ReadState::unreadable)
        qCWarning(lcPersona).noquote() << kTag + QStringLiteral(" 加载语料失败，返回空数组: ") + scan.error;
    else if (scan.torn)
        qCWarning(lcPersona).noquote() << kTag << "⚠️ the last entry was torn by an interrupted write; left out";
    return scan;
}

// --- writing -------------------------------------------------------------------------------

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Writes `entry` at `at` (just after the last whole entry, or after the opening bracket) and
// closes the array after it. Nothing before `at` is written. A failed write puts the old bytes
// back; if even that fails, the next read drops the torn entry and keeps the rest.
bool appendInPlace(const QString& path, qint64 at, bool arrayEmpty, const ASRCorpusEntry& entry, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite)) {
        *error = f.errorString();
        return false;
    }
    const qint64 size = f.size();
    QByteArray old;
    if (f.seek(at))
        old = f.read(size - at);
    const QByteArray data = (arrayEmpty ? QByteArray("\n") : QByteArray(",\n")) + entryText(entry) + "\n]\n";
    errno = 0;
    const bool written = f.seek(at) && f.write(data) == data.size() && f.flush() &&
                         (size <= at + data.size() || f.resize(at + data.size()));
    if (written && ::fdatasync(f.handle()) == 0)
        return true;
    *error = AtomicFile::failureText(errno, written ? QString() : f.errorString());
    if (f.seek(at) && f.write(old) == old.size() && f.flush())
        f.resize(size);
    return false;
}

// The tail of a sound file: where an append writes and whether the array is empty.
bool findTail(const QString& path, qint64* appendAt, bool* arrayEmpty)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = f.size();
    const qint64 from = qMax<qint64>(0, size - 256);
    if (!f.seek(from))
        return false;
    const QByteArray tail = f.read(size - from);
    qsizetype i = tail.size() - 1;
    while (i >= 0 && isSpace(tail.at(i)))
        --i;
    if (i < 0 || tail.at(i) != ']')
        return false;
    --i;
    while (i >= 0 && isSpace(tail.at(i)))
        --i;
    if (i < 0 || (tail.at(i) != '}' && tail.at(i) != '['))
        return false;
    *arrayEmpty = tail.at(i) == '[';
    *appendAt = from + i + 1;
    return true;
}

// Writes a whole new file from entries produced one at a time, atomically.
class CorpusWriter {
public:
    explicit CorpusWriter(const QString& path) : m_file(path), m_path(path) {}

    bool open(QString* error)
    {
        const QString folder = QFileInfo(m_path).absolutePath();
        if (!AtomicFile::ensureDir(folder, PersonaFile::folderPermissions)) {
            *error = QStringLiteral("cannot create folder %1").arg(folder);
            return false;
        }
        if (!m_file.open(QIODevice::WriteOnly)) {
            *error = m_file.errorString();
            return false;
        }
        ::fchmod(m_file.handle(), PersonaFile::filePermissions);
        return put("[");
    }
    bool add(const ASRCorpusEntry& e) { return put(m_count++ ? ",\n" : "\n") && put(entryText(e)); }
    bool commit(QString* error)
    {
        // The JSON writer's own empty array is "[\n]\n".
        errno = 0;
        if (!put("\n]\n") || !m_file.flush() || ::fsync(m_file.handle()) != 0) {
            *error = AtomicFile::failureText(
                errno, m_file.error() != QFileDevice::NoError ? m_file.errorString() : systemError());
            m_file.cancelWriting();
            return false;
        }
        if (!m_file.commit()) {
            *error = m_file.errorString();
            return false;
        }
        return true;
    }
    QString failure() const { return m_file.errorString(); }

private:
    bool put(const QByteArray& bytes) { return m_file.write(bytes) == bytes.size(); }
    QSaveFile m_file;
    QString m_path;
    qint64 m_count = 0;
};

bool keepAside(const QString& path, QString* error)
{
    if (!QFileInfo::exists(path))
        return true;
    const QString aside = AtomicFile::moveAside(path);
    if (aside.isEmpty()) {
        // Never overwrite what we could not read and could not keep.
        *error = QStringLiteral("cannot keep the unreadable file aside");
        return false;
    }
    qCWarning(lcPersona).noquote() << kTag << "⚠️ unreadable file kept as" << QFileInfo(aside).fileName();
    return true;
}

// `produce` hands each entry to `add` and returns false to give up.
bool rewrite(const QString& path, bool unreadable,
             const std::function<bool(const std::function<bool(const ASRCorpusEntry&)>&)>& produce, QString* error)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!AtomicFile::ensureDir(folder, PersonaFile::folderPermissions)) {
        *error = QStringLiteral("cannot create folder %1").arg(folder);
        return false;
    }
    if (unreadable && !keepAside(path, error))
        return false;
    CorpusWriter out(path);
    if (!out.open(error))
        return false;
    bool ok = true;
    produce([&](const ASRCorpusEntry& e) { return ok = ok && out.add(e); });
    if (!ok) {
        *error = out.failure();
        return false;
    }
    if (!out.commit(error))
        return false;
    noteSound(path);
    return true;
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
    QMutexLocker lock(&corpusLock());
    QList<ASRCorpusEntry> all;
    const Scan scan = scanLogged(m_filePath, [&all](ASRCorpusEntry&& e, qint64) { all.append(std::move(e)); });
    if (scan.state == PersonaFile::ReadState::unreadable)
        return {};
    return all;
}

std::optional<ASRCorpusEntry> ASRCorpusStore::append(const QString& text, const std::optional<QString>& appBundleId,
                                                     const std::optional<QString>& appName)
{
    ASRCorpusEntry entry;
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
    return appendEntry(std::move(entry));
}

std::optional<ASRCorpusEntry> ASRCorpusStore::appendSeen(const QString& text,
                                                         const std::optional<RunningApplication>& front)
{
    ASRCorpusEntry entry;
    entry.text = text;
    if (front && !front->bundleId.isEmpty())
        entry.appBundleId = front->bundleId;
    if (front && !front->localizedName.isEmpty())
        entry.appName = front->localizedName;
    return appendEntry(std::move(entry));
}

std::optional<ASRCorpusEntry> ASRCorpusStore::appendEntry(ASRCorpusEntry entry)
{
    entry.id = QUuid::createUuid();
    QMutexLocker lock(&corpusLock());
    entry.createdAt = PersonaFile::now();
    QString error;
    bool saved = false;
    qint64 at = -1;
    bool empty = false;
    if (knownSound(m_filePath) && findTail(m_filePath, &at, &empty)) {
        saved = appendInPlace(m_filePath, at, empty, entry, &error);
    } else {
        // Changed since this process last wrote or read it through: read it through once.
        const Scan scan = scanLogged(m_filePath, {});
        if (scan.state == PersonaFile::ReadState::ok) {
            saved = appendInPlace(m_filePath, scan.appendAt, scan.entries == 0, entry, &error);
        } else {
            saved = rewrite(
                m_filePath, scan.state == PersonaFile::ReadState::unreadable,
                [&entry](const auto& add) { return add(entry); }, &error);
        }
    }
    if (!saved) {
        soundFiles().remove(m_filePath);
        qCWarning(lcPersona).noquote() << kTag + QStringLiteral(" 保存语料失败: ") + error;
        return std::nullopt;
    }
    noteSound(m_filePath);
    return entry;
}

QList<ASRCorpusEntry> ASRCorpusStore::unconsumed() const
{
    QMutexLocker lock(&corpusLock());
    QList<ASRCorpusEntry> out;
    const Scan scan = scanLogged(m_filePath, [&out](ASRCorpusEntry&& e, qint64) {
        if (!e.consumedAtLevel)
            out.append(std::move(e));
    });
    if (scan.state == PersonaFile::ReadState::unreadable)
        return {};
    return out;
}

ASRCorpusTail ASRCorpusStore::unconsumedTail(qsizetype budget, const Weight& weight) const
{
    QMutexLocker lock(&corpusLock());
    std::deque<std::pair<ASRCorpusEntry, qsizetype>> kept;
    qsizetype total = 0, count = 0;
    QUuid newest;
    const Scan scan = scanLogged(m_filePath, [&](ASRCorpusEntry&& e, qint64) {
        if (e.consumedAtLevel)
            return;
        ++count;
        newest = e.id;
        const qsizetype w = weight(e);
        total += w;
        kept.emplace_back(std::move(e), w);
        while (!kept.empty() && total > budget) {
            total -= kept.front().second;
            kept.pop_front();
        }
    });
    ASRCorpusTail tail;
    if (scan.state == PersonaFile::ReadState::unreadable)
        return tail;
    for (auto& [e, w] : kept)
        tail.entries.append(std::move(e));
    tail.unconsumedCount = count;
    tail.newestUnconsumed = newest;
    return tail;
}

void ASRCorpusStore::markConsumed(const QList<QUuid>& ids, int atLevel, const QUuid& alsoThrough)
{
    QMutexLocker lock(&corpusLock());
    const QSet<QUuid> wanted(ids.begin(), ids.end());
    // A level adds about this much to an entry's object.
    constexpr qint64 levelBytes = 32;
    // First pass: where `alsoThrough` is and about how much the consumed entries will take.
    qint64 throughIndex = -1, index = 0, consumedBytes = 0, openPrefixBytes = 0;
    const Scan first = scanLogged(m_filePath, [&](ASRCorpusEntry&& e, qint64 bytes) {
        const qint64 size = bytes + 6;  // with its indent and separator
        if (e.consumedAtLevel)
            consumedBytes += size;
        else if (wanted.contains(e.id))
            consumedBytes += size + levelBytes;
        else if (!alsoThrough.isNull() && throughIndex < 0)
            openPrefixBytes += size + levelBytes;
        if (!alsoThrough.isNull() && throughIndex < 0 && e.id == alsoThrough) {
            throughIndex = index;
            consumedBytes += openPrefixBytes;
        }
        ++index;
    });
    const bool unreadable = first.state == PersonaFile::ReadState::unreadable;
    const qint64 over = consumedBytes - consumedKeepBytes;
    qint64 dropped = 0, droppedBytes = 0;
    QString error;
    const bool saved = rewrite(
        m_filePath, unreadable,
        [&](const auto& add) {
            if (unreadable)
                return true;
            index = 0;
            bool ok = true;
            scanFile(m_filePath, [&](ASRCorpusEntry&& e, qint64 bytes) {
                if (wanted.contains(e.id) || (index <= throughIndex && !e.consumedAtLevel))
                    e.consumedAtLevel = atLevel;
                ++index;
                if (e.consumedAtLevel && droppedBytes < over) {
                    droppedBytes += bytes + 6;
                    ++dropped;
                    return;
                }
                ok = ok && add(e);
            });
            return ok;
        },
        &error);
    if (!saved) {
        qCWarning(lcPersona).noquote() << kTag + QStringLiteral(" 保存语料失败: ") + error;
        return;
    }
    if (dropped > 0) {
        qCInfo(lcPersona).noquote() << kTag + QStringLiteral(
                                                  " Consumed entries over the corpus bound of %1 bytes: "
                                                  "cut the %2 oldest consumed entries (%3 bytes)")
                                                  .arg(consumedKeepBytes)
                                                  .arg(dropped)
                                                  .arg(droppedBytes);
    }
}

bool ASRCorpusStore::save(const QList<ASRCorpusEntry>& entries, QString* error)
{
    QMutexLocker lock(&corpusLock());
    const bool unreadable = scanFile(m_filePath, {}).state == PersonaFile::ReadState::unreadable;
    QString why;
    const bool saved = rewrite(
        m_filePath, unreadable,
        [&entries](const auto& add) {
            for (const ASRCorpusEntry& e : entries) {
                if (!add(e))
                    return false;
            }
            return true;
        },
        &why);
    if (!saved && error)
        *error = why;
    return saved;
}
