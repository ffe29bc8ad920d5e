#pragma once

#include <QList>
#include <QString>

// The processes a test started, and only those: found through the kernel's lists of each
// thread's children (/proc/PID/task/TID/children), never by a walk of every process on the
// machine, where another program of the same build would be counted too.
namespace ProcessTree {

// Every descendant of `root`: its children, theirs, and so on.
QList<qint64> descendants(qint64 root);
// The descendants of `root` whose executable is `executable`.
QList<qint64> descendantsRunning(qint64 root, const QString& executable);
// Whether `pid` is a live process running `executable` (one that has ended, a zombie
// included, is not).
bool isRunning(qint64 pid, const QString& executable);
// The CPU time `pid` has used, all its threads, in clock ticks; 0 once it is gone.
long cpuTicks(qint64 pid);
// The state letter of `pid` ('T' while stopped by a signal), or 0 once it is gone.
char state(qint64 pid);

}  // namespace ProcessTree
