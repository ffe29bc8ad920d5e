#pragma once

#include "FakeHttpServer.h"

#include <QByteArray>
#include <QMap>
#include <QString>

// A model hub (or mirror) on 127.0.0.1 serving files at the top of one repository by the hub's
// download route, with range requests as the hub answers them. It records what is asked.
class FakeModelHub {
public:
    struct File {
        QByteArray content;
        int serveBytes = -1;  // answer with only this many bytes (a truncated transfer)
        QByteArray serveInstead;  // answer with other content
        bool hang = false;  // never answer
        int chunkBytes = 0;  // > 0: send the body in pieces of this size, one a millisecond
    };

    explicit FakeModelHub(const QString& repo);

    FakeHttpServer server;
    QString repo;
    QMap<QString, File> files;  // file name -> file
    bool acceptRanges = false;  // say so in every file reply, as the hub does

    QString resolvePath(const QString& file) const;
    int fileRequests() const;
    // A catalogue entry (the JSON form) for `id` naming `file` as it is served.
    QJsonObject catalogueEntry(const QString& id, const QString& file) const;

private:
    FakeResponse serve(const RecordedRequest& r);
};
