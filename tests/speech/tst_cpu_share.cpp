#include "speech/CpuShare.h"

#include <QTest>

using CpuShare::CpuTimes;
using CpuShare::Sample;

namespace {

// Four CPUs over one interval of 300 ticks each; `busy` gives each CPU's busy ticks in it.
struct Interval {
    Sample before;
    Sample after;
};
Interval interval(const QList<int>& busy)
{
    Interval i;
    for (int cpu = 0; cpu < busy.size(); ++cpu) {
        i.before.append({cpu, 1000, 5000});
        i.after.append({cpu, quint64(1000 + busy.at(cpu)), 5300});
    }
    return i;
}

}  // namespace

class TestCpuShare : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsEachCpuLine()
    {
        const QByteArray stat =
            "cpu  900 10 200 8000 50 5 5 0 0 0\n"
            "cpu0 400 5 100 4000 25 2 3 1 40 0\n"
            "cpu1 500 5 100 4000 25 3 2 0 0 0\n"
            "intr 12345 0 0\n"
            "ctxt 999\n";
        const Sample s = CpuShare::parse(stat);
        QCOMPARE(s.size(), 2);
        QCOMPARE(s.at(0).cpu, 0);
        QCOMPARE(s.at(0).busy, quint64(400 + 5 + 100 + 2 + 3 + 1));
        QCOMPARE(s.at(0).total, s.at(0).busy + 4000 + 25);
        QCOMPARE(s.at(1).cpu, 1);
        QVERIFY(CpuShare::parse("garbage\ncpuX 1 2 3 4\ncpu7 1\n").isEmpty());
        // This machine's own counters read.
        QVERIFY(!CpuShare::now().isEmpty());
        QVERIFY(!CpuShare::allowedCpus().isEmpty());
    }

    void countsTheAllowedCpusThatWereFree_data()
    {
        QTest::addColumn<QList<int>>("busyTicks");  // of 300, per CPU
        QTest::addColumn<QList<int>>("allowed");
        QTest::addColumn<int>("cap");
        QTest::addColumn<int>("threads");
        QTest::newRow("quiet machine") << QList<int>{3, 2, 5, 1} << QList<int>{0, 1, 2, 3} << 4 << 4;
        QTest::newRow("the cap holds") << QList<int>{0, 0, 0, 0, 0, 0, 0, 0} << QList<int>{0, 1, 2, 3, 4, 5, 6, 7} << 4
                                       << 4;
        QTest::newRow("two of four allowed busy") << QList<int>{300, 0, 290, 10} << QList<int>{0, 1, 2, 3} << 4 << 2;
        QTest::newRow("all busy") << QList<int>{300, 300, 280, 299} << QList<int>{0, 1, 2, 3} << 4 << 1;
        QTest::newRow("busy CPUs outside the allowed set")
            << QList<int>{300, 300, 300, 300, 0, 0, 0, 0} << QList<int>{4, 5, 6, 7} << 4 << 4;
        QTest::newRow("pinned to two of eight, others building")
            << QList<int>{300, 300, 300, 300, 300, 300, 0, 0} << QList<int>{6, 7} << 4 << 2;
        // The application's own threads at the release (audio, GUI, D-Bus): a moment of each
        // CPU's time over the recording, not a taken core.
        QTest::newRow("a burst of the application's own threads")
            << QList<int>{30, 45, 20, 60} << QList<int>{0, 1, 2, 3} << 4 << 4;
        QTest::newRow("half-busy CPU counts as taken") << QList<int>{150, 0, 0, 0} << QList<int>{0, 1, 2, 3} << 4 << 3;
    }
    void countsTheAllowedCpusThatWereFree()
    {
        QFETCH(QList<int>, busyTicks);
        QFETCH(QList<int>, allowed);
        QFETCH(int, cap);
        QFETCH(int, threads);
        const Interval i = interval(busyTicks);
        QCOMPARE(CpuShare::freeCpus(i.before, i.after, allowed, cap), threads);
    }

    void withoutAnIntervalEveryAllowedCpuCounts()
    {
        const Interval i = interval({300, 300, 300, 300});
        QCOMPARE(CpuShare::freeCpus(i.before, i.before, {0, 1, 2}, 4), 3);
        QCOMPARE(CpuShare::freeCpus({}, i.after, {0, 1}, 4), 2);
        QCOMPARE(CpuShare::freeCpus(i.before, i.after, {}, 4), 1);
    }
};

QTEST_GUILESS_MAIN(TestCpuShare)
#include "tst_cpu_share.moc"
