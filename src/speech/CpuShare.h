#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

// What the CPUs did between two moments, from the kernel's per-CPU time counters (/proc/stat):
// how many threads a transcription can take without one of them waiting for a busy core.
// Counted over an interval (the recording), not at one instant, which at the key's release sees
// the application's own burst of threads rather than what competes for the cores.
namespace CpuShare {

struct CpuTimes {
    int cpu = -1;
    quint64 busy = 0;  // clock ticks spent on anything but idle and I/O wait
    quint64 total = 0;
};
using Sample = QList<CpuTimes>;

// The "cpuN" lines of a /proc/stat text; empty for one that has none.
Sample parse(const QByteArray& stat);
Sample now();
// The CPUs this process may run on (its affinity mask), ascending.
QList<int> allowedCpus();

// A CPU at or over this share of busy time over the interval counts as taken.
constexpr double kBusyShare = 0.5;

// The allowed CPUs that were free over the interval between `before` and `after`, at least 1 and
// at most `cap`. CPUs outside `allowed` are not counted, whatever they did; a CPU missing from a
// sample, or one whose counters did not move, counts as free.
int freeCpus(const Sample& before, const Sample& after, const QList<int>& allowed, int cap);

}  // namespace CpuShare
