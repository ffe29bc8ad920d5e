#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <malloc.h>

namespace BenchSelf {

// What a process pays (Private_Dirty, from its smaps_rollup); RSS would count shared library
// pages too. `proc` is "self" or a pid.
inline double privateDirtyMiBOf(const QString& proc)
{
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(proc));
    if (!rollup.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : rollup.readAll().split('\n'))
        if (line.startsWith("Private_Dirty:"))
            return line.mid(14).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// This process, after the heap handed back what it could.
inline double privateDirtyMiB()
{
    malloc_trim(0);
    return privateDirtyMiBOf(QStringLiteral("self"));
}

}  // namespace BenchSelf
