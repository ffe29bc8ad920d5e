#include "core/SharedInstance.h"
#include "platform/linux/LinuxPlatform.h"
#include "platform/FolderBookmarks.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>

namespace {

// Numbers travel as decimal strings so 64-bit inodes survive JSON.
constexpr const char* kKind = "orlune.folderBookmark";
constexpr int kVersion = 1;

struct Identity {
    quint64 device = 0;
    quint64 inode = 0;
};

std::optional<Identity> identityOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return Identity{quint64(st.st_dev), quint64(st.st_ino)};
}

class StatFolderBookmarks final : public FolderBookmarks {
public:
    std::optional<QByteArray> create(const QString& path, QString* error) override
    {
        const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
        const std::optional<Identity> id = identityOf(absolute);
        if (!id) {
            if (error)
                *error = QStringLiteral("no such file or folder: %1").arg(absolute);
            return std::nullopt;
        }
        const QJsonObject o{
            {QStringLiteral("kind"), QString::fromLatin1(kKind)},
            {QStringLiteral("version"), kVersion},
            {QStringLiteral("path"), absolute},
            {QStringLiteral("device"), QString::number(id->device)},
            {QStringLiteral("inode"), QString::number(id->inode)},
        };
        return QJsonDocument(o).toJson(QJsonDocument::Compact);
    }

    std::optional<Resolved> resolve(const QByteArray& data, QString* error) override
    {
        const auto fail = [error](const QString& why) -> std::optional<Resolved> {
            if (error)
                *error = why;
            return std::nullopt;
        };
        const QJsonDocument doc = QJsonDocument::fromJson(data);
        const QJsonObject o = doc.object();
        if (!doc.isObject() || o.value(QStringLiteral("kind")).toString() != QLatin1String(kKind))
            return fail(QStringLiteral("the data is not a folder bookmark"));
        if (o.value(QStringLiteral("version")).toInt() != kVersion)
            return fail(QStringLiteral("the folder bookmark has an unknown version"));
        bool devOk = false, inoOk = false;
        const QString path = o.value(QStringLiteral("path")).toString();
        const quint64 device = o.value(QStringLiteral("device")).toString().toULongLong(&devOk);
        const quint64 inode = o.value(QStringLiteral("inode")).toString().toULongLong(&inoOk);
        if (path.isEmpty() || !QDir::isAbsolutePath(path) || !devOk || !inoOk)
            return fail(QStringLiteral("the folder bookmark is damaged"));

        Resolved r;
        r.path = path;
        const std::optional<Identity> now = identityOf(path);
        r.stale = !now || now->device != device || now->inode != inode;
        return r;
    }

    // Plain file permissions govern access; there is no scope to open or close.
    bool startAccessing(const QString&) override { return false; }
    void stopAccessing(const QString&) override {}
};

}  // namespace

std::unique_ptr<FolderBookmarks> LinuxPlatform::makeFolderBookmarks()
{
    return std::unique_ptr<FolderBookmarks>(new StatFolderBookmarks);
}

FolderBookmarks& FolderBookmarks::shared()
{
    return SharedInstance<FolderBookmarks>::instance([] { return LinuxPlatform::makeFolderBookmarks().release(); });
}
