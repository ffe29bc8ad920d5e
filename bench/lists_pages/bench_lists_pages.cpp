// The two pages that show stored lists, opened on a settings file with long ones: Preferences
// with its external-keyboard mappings and AI Polish with its custom styles. The lists are written
// into a real settings file and read back through the stores, as at a start, so what the stores
// keep is what the pages get. For each page it prints the median and worst of several openings,
// from building the page to its first frame drawn (target under 100 ms), and the process's
// private dirty memory with the page open beyond what it was before (target: at most 10 MiB).
// Usage: bench_lists_pages [mappings=45000] [styles=10000] [runs=5]
#include "LongSettingsLists.h"
#include "PreferencesHarness.h"
#include "SelfMemory.h"
#include "TestEnv.h"

#include "ai/AIPolishViewModel.h"
#include "speech/WhisperModelManager.h"
#include "ui/dashboard/pages/aiskills/AIPolishPage.h"
#include "ui/dashboard/pages/preferences/PreferencesPage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>

#include <algorithm>
#include <functional>

#include <time.h>

namespace {
using BenchSelf::privateDirtyMiB;

struct Figures {
    double medianMs = 0, worstMs = 0, memoryMiB = 0, cpuMs = 0;
};

// CPU time of the calling thread: on a loaded machine the wall time counts others' work too.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Builds the page, shows it and draws its first frame, `runs` times; the memory is the largest
// rise seen with the page open.
Figures open(int runs, const std::function<QWidget*()>& make)
{
    QList<double> ms, cpu;
    double memory = 0;
    for (int i = 0; i < runs; ++i) {
        const double before = privateDirtyMiB();
        QElapsedTimer t;
        t.start();
        const double cpuStart = threadCpuMs();
        QWidget* page = make();
        page->resize(1000, 700);
        page->show();
        QCoreApplication::processEvents();
        (void)page->grab();  // the first frame, drawn as the screen would be
        ms << t.nsecsElapsed() / 1e6;
        cpu << threadCpuMs() - cpuStart;
        memory = std::max(memory, privateDirtyMiB() - before);
        delete page;
        QCoreApplication::processEvents();
    }
    std::sort(ms.begin(), ms.end());
    std::sort(cpu.begin(), cpu.end());
    return {ms.at(ms.size() / 2), ms.last(), memory, cpu.at(cpu.size() / 2)};
}

void report(const char* what, const Figures& f, qsizetype shown)
{
    QTextStream(stdout) << QString::asprintf(
        "%-14s %6lld kept  open median %8.1f ms (main thread's CPU %7.1f ms)  "
        "worst %8.1f ms  target < 100 ms  %s   memory %6.1f MiB  target <= 10 "
        "MiB  %s\n",
        what, qlonglong(shown), f.medianMs, f.cpuMs, f.worstMs, f.medianMs < 100 ? "MET" : "NOT MET", f.memoryMiB,
        f.memoryMiB <= 10 ? "MET" : "NOT MET");
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int mappings = args.value(1, "45000").toInt();
    const int styles = args.value(2, "10000").toInt();
    const int runs = std::max(1, args.value(3, "5").toInt());

    TestEnv env;
    storeLongLists(env.defaults(), mappings, styles);
    env.restart();
    QTextStream(stdout) << QString::asprintf("settings file: %lld bytes, %d mappings and %d custom styles stored\n",
                                             qlonglong(QFile(env.defaults().filePath()).size()), mappings, styles);
    env.settings().setAppLanguage(AppLanguage::english);

    PreferencesFakes fakes;
    HIDMappingManager hid{env.settings(), nullptr, fakes.keys};
    hid.load();
    WhisperModelManager models;

    const auto preferences = [&]() -> QWidget* {
        auto vm = std::make_unique<PreferencesViewModel>(
            env.settings(), env.defaults(), fakes.loginItems, fakes.contacts, fakes.permissions, hid, fakes.opener,
            [] { return true; }, [](const QString&) -> std::optional<InstalledApp> { return std::nullopt; });
        return new PreferencesPage(std::move(vm), models, PreferencesPage::Environment{});
    };
    const auto polish = [&]() -> QWidget* { return new AIPolishPage(env.settings()); };
    // Once each before measuring: what the first page of a process sets up for good (fonts, styles).
    (void)open(1, preferences);
    (void)open(1, polish);
    report("Preferences", open(runs, preferences), hid.mappings().size());
    // With AI polish on, and off, when the lower sections are drawn dimmed.
    env.settings().setEnableAIPolish(true);
    report("AI Polish on", open(runs, polish), env.settings().customProfiles().size());
    env.settings().setEnableAIPolish(false);
    report("AI Polish off", open(runs, polish), env.settings().customProfiles().size());
    return 0;
}
