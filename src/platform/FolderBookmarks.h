#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Holds the path and device/inode, so a folder replaced under the same path resolves as stale.
class FolderBookmarks {
public:
    static FolderBookmarks& shared();

    struct Resolved {
        QString path;  // kept when stale
        bool stale = false;
    };

    virtual ~FolderBookmarks() = default;
    virtual std::optional<QByteArray> create(const QString& path, QString* error = nullptr) = 0;
    virtual std::optional<Resolved> resolve(const QByteArray& data, QString* error = nullptr) = 0;
    // True must be paired with stopAccessing(); false means no scoping needed.
    virtual bool startAccessing(const QString& path) = 0;
    virtual void stopAccessing(const QString& path) = 0;
};
