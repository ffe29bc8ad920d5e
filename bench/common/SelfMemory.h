#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <malloc.h>

namespace BenchSelf {

// What this process pays (Private_Dirty), after the heap handed back what it could; RSS would
// count shared library pages too.
inline double privateDirtyMiB()
{
    malloc_trim(0);
    QFile rollup(QStringLiteral("/proc/self/smaps_rollup"));
    if (!rollup.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : rollup.readAll().split('\n'))
        if (line.startsWith("Private_Dirty:"))
            return line.mid(14).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

}  // namespace BenchSelf
