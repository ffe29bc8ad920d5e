#pragma once

#include <QFile>
#include <QFileInfo>
#include <QStringList>

// The files this process has mapped whose path holds `part`, each once and sorted: a face open in
// the font engine keeps its font file mapped, a parsed icon theme its lookup cache.
inline QStringList mappedFiles(QLatin1StringView part)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    QStringList files;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const qsizetype slash = line.indexOf('/');
        if (slash < 0)
            continue;
        const QString path = QString::fromLocal8Bit(line.mid(slash));
        if (path.contains(part) && !files.contains(path))
            files << path;
    }
    files.sort();
    return files;
}

// The calling thread's entry under /proc ("/proc/PID/task/TID"): it is there for as long as the
// thread runs.
inline QString currentThreadEntry()
{
    return QFileInfo(QStringLiteral("/proc/thread-self")).symLinkTarget();
}

// How much of the code and constant data of the program and its libraries (their read-only
// mappings) is resident in this process, in KiB.
inline qint64 residentCodeKiB()
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return -1;
    qint64 total = 0;
    bool readOnlyFile = false;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 6 && fields.at(0).contains('-'))
            readOnlyFile = (fields.at(1) == "r-xp" || fields.at(1) == "r--p") && fields.at(5).startsWith('/');
        else if (readOnlyFile && fields.size() >= 2 && fields.at(0) == "Rss:")
            total += fields.at(1).toLongLong();
    }
    return total;
}
