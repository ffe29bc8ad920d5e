#include "speech/CpuShare.h"

#include <QFile>
#include <QHash>

#include <sched.h>

#include <algorithm>

namespace CpuShare {

namespace {

// /proc/stat is a few kB even on a machine of hundreds of CPUs.
constexpr qint64 kMaxStatBytes = 1 << 20;

}  // namespace

Sample parse(const QByteArray& stat)
{
    Sample sample;
    for (const QByteArray& line : stat.split('\n')) {
        if (!line.startsWith("cpu") || line.size() < 4 || line.at(3) < '0' || line.at(3) > '9')
            continue;
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 5)
            continue;
        bool ok = false;
        CpuTimes t;
        t.cpu = f.at(0).mid(3).toInt(&ok);
        if (!ok)
            continue;
        // user nice system idle iowait irq softirq steal; guest time is inside user already.
        quint64 fields[8] = {};
        for (int i = 0; i < 8 && i + 1 < f.size(); ++i)
            fields[i] = f.at(i + 1).toULongLong();
        const quint64 idle = fields[3] + fields[4];
        t.busy = fields[0] + fields[1] + fields[2] + fields[5] + fields[6] + fields[7];
        t.total = t.busy + idle;
        sample.append(t);
    }
    return sample;
}

Sample now()
{
    QFile f(QStringLiteral("/proc/stat"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return parse(f.read(kMaxStatBytes));
}

QList<int> allowedCpus()
{
    QList<int> cpus;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0)
        return cpus;
    for (int i = 0; i < CPU_SETSIZE; ++i)
        if (CPU_ISSET(i, &set))
            cpus.append(i);
    return cpus;
}

int freeCpus(const Sample& before, const Sample& after, const QList<int>& allowed, int cap)
{
    QHash<int, CpuTimes> start;
    for (const CpuTimes& t : before)
        start.insert(t.cpu, t);
    QHash<int, CpuTimes> end;
    for (const CpuTimes& t : after)
        end.insert(t.cpu, t);
    int free = 0;
    for (int cpu : allowed) {
        const auto a = start.constFind(cpu);
        const auto b = end.constFind(cpu);
        if (a == start.cend() || b == end.cend() || b->total <= a->total || b->busy < a->busy) {
            ++free;
            continue;
        }
        const double share = double(b->busy - a->busy) / double(b->total - a->total);
        if (share < kBusyShare)
            ++free;
    }
    return std::clamp(free, 1, std::max(1, cap));
}

}  // namespace CpuShare
