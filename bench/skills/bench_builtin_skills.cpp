// The start-up step that brings the eight built-in skills and their metadata file up to date,
// timed on a real folder: once on a fresh folder (everything is written), then as every later
// launch meets it (the files are already as the resources have them).
#include "skills/SkillManager.h"
#include "skills/SkillMetadataStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <vector>

namespace {
double launchStep(const QString& root)
{
    QElapsedTimer t;
    t.start();
    // A new process: a new store reads the metadata file, then the step runs.
    SkillMetadataStore store(root + QStringLiteral("/skill_metadata.json"));
    SkillManager manager(root + QStringLiteral("/skills"), &store);
    manager.ensureBuiltinSkills();
    return double(t.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_LOGGING_RULES", "orlune.*.info=false");
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 21;
    // The default folder is the one a user has (a real disk, where each sync costs); a tmpfs
    // would hide the cost of the syncs.
    const QString base = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::homePath() + QStringLiteral("/.cache");
    QDir().mkpath(base);
    QTemporaryDir dir(argc > 2 ? QString::fromLocal8Bit(argv[2]) + QStringLiteral("/bench-skills-XXXXXX")
                               : QDir::homePath() + QStringLiteral("/.cache/bench-skills-XXXXXX"));
    QTextStream out(stdout);
    if (!dir.isValid()) {
        out << "cannot make a folder for the run\n";
        return 1;
    }
    std::vector<double> fresh, later;
    for (int i = 0; i < runs; ++i) {
        QTemporaryDir one(dir.path() + QStringLiteral("/run-XXXXXX"));
        fresh.push_back(launchStep(one.path()));
        later.push_back(launchStep(one.path()));
    }
    out << "built-in skills step, median of " << runs << " runs:\n"
        << "  first launch (fresh folder): " << QString::number(median(fresh), 'f', 2) << " ms\n"
        << "  later launch (files up to date): " << QString::number(median(later), 'f', 2)
        << " ms (target: nothing written, well under 1 ms)\n";
    return 0;
}
