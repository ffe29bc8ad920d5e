#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Lasting references to a folder the user chose, in the role of the platform's security-scoped
// bookmarks. A bookmark holds the folder's path and its identity (on Linux the device and inode
// numbers), so a folder that was moved away or replaced by another one under the same path
// resolves as stale and has to be chosen again.
class FolderBookmarks {
public:
    static FolderBookmarks& shared();
    // Tests: another implementation; nullptr restores the platform's.
    static void setSharedOverride(FolderBookmarks* instance);

    struct Resolved {
        QString path;  // where the bookmark points (kept when stale)
        bool stale = false;  // the item at `path` is gone or is not the one bookmarked
    };

    virtual ~FolderBookmarks() = default;
    // Bookmark data for an existing item (normally a folder); nullopt with `error` set otherwise.
    virtual std::optional<QByteArray> create(const QString& path, QString* error = nullptr) = 0;
    // nullopt with `error` set when the data is not a bookmark of this platform.
    virtual std::optional<Resolved> resolve(const QByteArray& data, QString* error = nullptr) = 0;
    // Scoped access to a resolved folder: true when access was granted and has to be ended
    // with stopAccessing(); false when the platform grants none (work goes on all the same).
    virtual bool startAccessing(const QString& path) = 0;
    virtual void stopAccessing(const QString& path) = 0;
};
