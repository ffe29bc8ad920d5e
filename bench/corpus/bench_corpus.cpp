// Key-down to text through the real binary with a big persona corpus against a fresh one, and the
// process's memory (bench/README.md). Runs as a test program inside scripts/with-desktop:
//   bench_corpus [pairs=2] [dictations a run=3] [entries=65000]
// Each run starts the application on fresh folders, signed in, with the fake product server and
// recogniser of the end-to-end tests; the big runs first write the corpus file as the previous
// release saved it. A dictation's figure is from the hotkey going down (xdotool) to its polished
// text in the focused window. ORLUNE_E2E_BINARY=PATH measures another build.
#include "AppProcess.h"
#include "CorpusSeed.h"
#include "E2eTestCase.h"

#include "persona/ASRCorpusStore.h"

#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

#include <algorithm>

namespace {
int g_pairs = 2, g_dictations = 3, g_entries = 65000;

double median(QList<double> v)
{
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v.at(v.size() / 2) : (v.at(v.size() / 2 - 1) + v.at(v.size() / 2)) / 2;
}

// One field of /proc/PID/smaps_rollup or /proc/PID/status, in MiB.
double procMiB(qint64 pid, const char* file, const QByteArray& field)
{
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(file)));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

struct Run {
    QList<double> ms;
    double privateDirty = 0, peakRss = 0;
};
QList<Run> g_fresh, g_big;
}  // namespace

class BenchCorpus : public E2eTestCase {
    Q_OBJECT

    QString corpusPath() const { return session->env().dataHome() + "/ORLUNE/kestrin_twin/asr_corpus.json"; }

    bool writeCorpus(int entries) { return !::writeCorpus(corpusPath(), entries).isEmpty(); }

    static void print(const char* name, const QList<Run>& runs, double* ms, double* dirty, double* peak)
    {
        QList<double> all, dirties, peaks;
        for (const Run& r : runs) {
            all += r.ms;
            dirties << r.privateDirty;
            peaks << r.peakRss;
        }
        *ms = median(all);
        *dirty = median(dirties);
        *peak = median(peaks);
        QStringList each;
        for (double v : all)
            each << QString::number(v, 'f', 0);
        qInfo().noquote() << QStringLiteral(
                                 "%1: key-down to text median %2 ms (%3); Private_Dirty %4 MiB; peak RSS %5 MiB")
                                 .arg(QLatin1String(name))
                                 .arg(*ms, 0, 'f', 0)
                                 .arg(each.join(QStringLiteral(" ")))
                                 .arg(*dirty, 0, 'f', 1)
                                 .arg(*peak, 0, 'f', 1);
    }

private Q_SLOTS:
    void dictations_data()
    {
        QTest::addColumn<bool>("big");
        for (int i = 0; i < g_pairs; ++i) {
            QTest::addRow("fresh %d", i + 1) << false;
            QTest::addRow("%d entries %d", g_entries, i + 1) << true;
        }
    }
    void dictations()
    {
        QFETCH(bool, big);
        session->env().defaults().set("enableAIPolish", true);
        session->recognisedText = QStringLiteral("this is a test of the dictation pipeline from start to end");
        const QString polished = QStringLiteral("This is a test of the dictation pipeline, from start to end.");
        session->product().on("POST", "/api/v1/llm/chat", E2eSession::reply(polished));
        if (big)
            QVERIFY(writeCorpus(g_entries));
        session->startApp();
        Run run;
        for (int i = 0; i < g_dictations; ++i) {
            session->window().clear();
            session->focusWindow();
            QElapsedTimer clock;
            clock.start();
            session->dictate();
            QTRY_COMPARE_WITH_TIMEOUT(session->window().toPlainText(), polished, 60000);
            run.ms << double(clock.nsecsElapsed()) / 1e6;
            // Recorded, then idle again (the panel out, the persona credited) before the next one.
            QTRY_COMPARE_WITH_TIMEOUT(session->recordCount(), i + 1, 60000);
            QTest::qWait(1500);
        }
        const qint64 pid = session->app()->processId();
        run.privateDirty = procMiB(pid, "smaps_rollup", "Private_Dirty");
        run.peakRss = procMiB(pid, "status", "VmHWM");
        (big ? g_big : g_fresh).append(run);
        qInfo().noquote() << QTest::currentDataTag() << "ms:" << run.ms << "Private_Dirty MiB:" << run.privateDirty
                          << "peak RSS MiB:" << run.peakRss;

        if (g_big.size() == g_pairs && g_fresh.size() == g_pairs) {
            double freshMs, freshDirty, freshPeak, bigMs, bigDirty, bigPeak;
            print("fresh corpus", g_fresh, &freshMs, &freshDirty, &freshPeak);
            print(qPrintable(QStringLiteral("%1 entries").arg(g_entries)), g_big, &bigMs, &bigDirty, &bigPeak);
            auto verdict = [](bool met) { return met ? "MET" : "NOT MET"; };
            qInfo().noquote() << QStringLiteral("target key-down to text <= 1.5x fresh: %1x %2")
                                     .arg(bigMs / freshMs, 0, 'f', 2)
                                     .arg(QLatin1String(verdict(bigMs <= 1.5 * freshMs)));
            qInfo().noquote() << QStringLiteral("target Private_Dirty <= fresh + 40 MiB: +%1 MiB %2")
                                     .arg(bigDirty - freshDirty, 0, 'f', 1)
                                     .arg(QLatin1String(verdict(bigDirty <= freshDirty + 40)));
            qInfo().noquote() << QStringLiteral("target peak RSS <= fresh + 40 MiB: +%1 MiB %2")
                                     .arg(bigPeak - freshPeak, 0, 'f', 1)
                                     .arg(QLatin1String(verdict(bigPeak <= freshPeak + 40)));
        }
    }
};

int main(int argc, char** argv)
{
    // Our own arguments first; the rest go to QTest.
    QList<char*> rest{argv[0]};
    int position = 0;
    for (int i = 1; i < argc; ++i) {
        bool ok = false;
        const int n = QByteArray(argv[i]).toInt(&ok);
        if (ok && position < 3) {
            (position == 0 ? g_pairs : position == 1 ? g_dictations : g_entries) = n;
            ++position;
        } else {
            rest << argv[i];
        }
    }
    QApplication app(argc, argv);
    BenchCorpus bench;
    int restCount = int(rest.size());
    return QTest::qExec(&bench, restCount, rest.data());
}

#include "bench_corpus.moc"
