#include "ProcessTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// The fields of /proc/PID/stat after the command name, which is in parentheses and may hold
// spaces: the state is the first.
QList<QByteArray> statFields(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray stat = f.readAll();
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return {};
    return stat.mid(close + 2).split(' ');
}

QList<qint64> children(qint64 pid)
{
    QList<qint64> found;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks + u'/' + task + QStringLiteral("/children"));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& child : f.readAll().simplified().split(' '))
            if (const qint64 id = child.toLongLong(); id > 0)
                found << id;
    }
    return found;
}

}  // namespace

namespace ProcessTree {

QList<qint64> descendants(qint64 root)
{
    QList<qint64> found;
    QList<qint64> next = children(root);
    while (!next.isEmpty()) {
        const qint64 pid = next.takeFirst();
        if (found.contains(pid))
            continue;
        found << pid;
        next << children(pid);
    }
    return found;
}

QList<qint64> descendantsRunning(qint64 root, const QString& executable)
{
    QList<qint64> found;
    for (qint64 pid : descendants(root))
        if (isRunning(pid, executable))
            found << pid;
    return found;
}

bool isRunning(qint64 pid, const QString& executable)
{
    const QString wanted = QFileInfo(executable).canonicalFilePath();
    const QList<QByteArray> fields = statFields(pid);
    if (fields.isEmpty() || fields.first() == "Z" || fields.first() == "X")
        return false;
    return !wanted.isEmpty() && QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() == wanted;
}

long cpuTicks(qint64 pid)
{
    const QList<QByteArray> fields = statFields(pid);
    // utime and stime, the 14th and 15th fields of the line.
    return fields.size() > 12 ? fields.at(11).toLong() + fields.at(12).toLong() : 0;
}

char state(qint64 pid)
{
    const QList<QByteArray> fields = statFields(pid);
    return fields.isEmpty() || fields.first().isEmpty() ? 0 : fields.first().at(0);
}

}  // namespace ProcessTree
