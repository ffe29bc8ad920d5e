#pragma once

#include "persona/ASRCorpusStore.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>
#include <QUuid>

// A persona corpus of `entries` earlier dictations, ten minutes apart, written to `path` in the
// previous release's format (indented JSON); the first `consumed` of them consumed at level 1.
// What was written, or nothing where it could not be. Header-only: the callers link the persona.
inline QByteArray writeCorpus(const QString& path, int entries, int consumed = 0)
{
    QJsonArray a;
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1700000000, QTimeZone::utc());
    for (int i = 0; i < entries; ++i) {
        ASRCorpusEntry e;
        e.id = QUuid::createUuid();
        e.text = QStringLiteral("earlier dictation number %1 about the weekly plan").arg(i);
        e.createdAt = start.addSecs(i * 600);
        e.appBundleId = QStringLiteral("org.example.Editor");
        e.appName = QStringLiteral("Editor");
        if (i < consumed)
            e.consumedAtLevel = 1;
        a.append(e.toJson());
    }
    const QByteArray bytes = QJsonDocument(a).toJson(QJsonDocument::Indented);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return {};
    return bytes;
}
