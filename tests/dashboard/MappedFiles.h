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
