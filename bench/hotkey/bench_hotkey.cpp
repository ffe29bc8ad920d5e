// Latency of the global hotkey on a real X server: keys posted through XTest from a thread of
// their own, so that the GUI thread sits idle in its event loop as it does when a person presses
// a key, measured to the HotkeyManager callback in this process.
//
//   read -> callback    from the moment the key source's X connection turned readable with the
//                       event (its socket notifier fired) to the callback;
//   posted -> callback  from the XTest request to the callback (adds the X server's share).
//
// Two hotkeys, each held many times:
//   - the default modifier-only hotkey, left Option (key code 58, Alt here), confirmed after its
//     hold: the hold is taken off the press figures, so what is left is the processing plus the
//     accuracy of the hold timer ("hold timer overshoot" is that share alone);
//   - a modifier-plus-key hotkey, Command+K (Super+K here), which fires at once.
// "read -> decision" is the key source's decoding plus the manager's decision, without the grab
// updates and the queued hop that come before the callback. The X server's own event time has a 1 ms resolution, too coarse for a 1 ms target, so the
// connection's readable moment stands for the event's arrival.
//
//   scripts/with-desktop build/bench/hotkey/bench_hotkey [modifier-only holds] [modifier+key holds]
#include "core/SharedInstance.h"
#include "hotkey/HotkeyManager.h"
#include "platform/KeyCodes.h"
#include "platform/linux/X11GlobalKeySource.h"
#include "platform/linux/X11KeySynthesizer.h"
#include "settings/AppSettings.h"
#include "settings/SettingsTypes.h"
#include "core/UserDefaults.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Posts keys through XTest on a thread of its own and stamps the moment each request leaves.
class KeyPoster {
public:
    explicit KeyPoster(X11KeySynthesizer& keys) : m_keys(keys), m_thread([this] { run(); }) {}
    ~KeyPoster()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }

    void post(quint16 keyCode, bool press)
    {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back({keyCode, press});
        }
        m_wake.notify_one();
    }

    // When the last request was handed to XTest; the callbacks come after it, so reading it
    // there is ordered by the X round trip.
    qint64 lastPostNs() const { return m_lastPostNs.load(); }
    bool lastPostFailed() const { return m_failed.load(); }

private:
    struct Key {
        quint16 keyCode;
        bool press;
    };

    void run()
    {
        for (;;) {
            Key key;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
                if (m_stop)
                    return;
                key = m_queue.front();
                m_queue.pop_front();
            }
            m_lastPostNs.store(nowNs());
            if (!m_keys.postKey(key.keyCode, key.press))
                m_failed.store(true);
        }
    }

    X11KeySynthesizer& m_keys;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Key> m_queue;
    bool m_stop = false;
    std::atomic<qint64> m_lastPostNs{0};
    std::atomic<bool> m_failed{false};
    std::thread m_thread;
};

enum class Callback { none, down, up };

struct Step {
    quint16 keyCode;
    bool press;
    Callback expect;
    qint64 holdNs;  // the hotkey's own delay before the callback, taken off the figures
    std::string label;  // empty: not measured
};

struct Scenario {
    const char* name;
    quint16 hotkey;
    quint64 modifiers;
    int rounds;
    std::vector<Step> steps;
};

class HotkeyBench : public QObject {
public:
    // Time the system gets after each step to finish replays and grabs before the next key.
    static constexpr int kSettleMs = 15;
    // A step whose event or callback has not come by then counts as a failure.
    static constexpr int kStepTimeoutMs = 3000;
    // Unrecorded rounds at the start of each scenario (keymap look-ups, first grabs).
    static constexpr int kWarmupRounds = 2;

    HotkeyBench(AppSettings& settings, X11GlobalKeySource& source, HotkeyManager& manager, KeyPoster& poster,
                std::vector<Scenario> scenarios)
        : m_settings(settings),
          m_source(source),
          m_manager(manager),
          m_poster(poster),
          m_scenarios(std::move(scenarios))
    {
        m_timeout.setSingleShot(true);
        m_timeout.setInterval(kStepTimeoutMs);
        connect(&m_timeout, &QTimer::timeout, this, [this] { fail("no event or callback in time"); });

        connect(&manager, &HotkeyManager::hotkeyDown, this, [this] { noteCallback(Callback::down); });
        connect(&manager, &HotkeyManager::hotkeyUp, this,
                [this](const std::optional<SkillModel>&) { noteCallback(Callback::up); });
        connect(&manager, &HotkeyManager::skillChanged, this,
                [this](const std::optional<SkillModel>&) { fail("unexpected skill change"); });
        connect(&manager, &HotkeyManager::escCancel, this, [this] { fail("unexpected cancel"); });
        // The manager's own decision, with the moment it was made for the step's event.
        source.setFilter([this](const GlobalKeyEvent& e) {
            const bool swallow = m_manager.handleEvent(e) == HotkeyManager::Disposition::swallow;
            if (isStepEvent(e))
                m_decisionNs = nowNs();
            return swallow;
        });
        connect(&source, &GlobalKeySource::keyEvent, this, [this](const GlobalKeyEvent& e) {
            if (!isStepEvent(e))
                return;
            m_eventSeen = true;
            maybeFinishStep();
        });
    }

    bool attach()
    {
        auto* notifier = m_source.findChild<QSocketNotifier*>();
        if (!notifier)
            return false;
        notifier->installEventFilter(this);
        return true;
    }

    void begin() { startScenario(0); }
    bool failed() const { return m_failed; }
    const std::map<std::string, std::vector<double>>& results() const { return m_results; }
    const std::vector<std::string>& order() const { return m_order; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::SockAct)
            m_readableNs.push_back(nowNs());
        return QObject::eventFilter(watched, event);
    }

private:
    const Step& step() const { return m_scenarios[m_scenario].steps[m_step]; }

    bool isStepEvent(const GlobalKeyEvent& e) const
    {
        if (m_scenario >= m_scenarios.size() || !m_stepActive)
            return false;
        const Step& s = step();
        if (e.keyCode != s.keyCode || e.isAutoRepeat)
            return false;
        if (KeyCodes::isModifierKeyCode(s.keyCode))
            return e.type == GlobalKeyEvent::Type::flagsChanged;
        return e.type == (s.press ? GlobalKeyEvent::Type::keyDown : GlobalKeyEvent::Type::keyUp);
    }

    void startScenario(size_t index)
    {
        m_scenario = index;
        if (m_scenario >= m_scenarios.size()) {
            QCoreApplication::quit();
            return;
        }
        const Scenario& sc = m_scenarios[m_scenario];
        m_settings.setHotkeyMode(HotkeyMode::singleKey);
        m_settings.setHotkeyKeyCode(sc.hotkey);
        m_settings.setHotkeyModifiers(sc.modifiers);
        m_round = 0;
        m_step = 0;
        // The manager's grabs follow its settings only through its state; let the mode-switch
        // reset and the new grab plan land before the first key.
        QTimer::singleShot(kSettleMs * 4, this, [this] {
            m_source.setGrabPlan(m_manager.grabPlan());
            QTimer::singleShot(kSettleMs, this, [this] { startStep(); });
        });
    }

    void startStep()
    {
        const Step& s = step();
        m_readableNs.clear();
        m_decisionNs = 0;
        m_callbackNs = 0;
        m_eventSeen = false;
        m_callback = Callback::none;
        m_stepActive = true;
        m_timeout.start();
        m_poster.post(s.keyCode, s.press);
    }

    void noteCallback(Callback which)
    {
        if (!m_stepActive || step().expect != which) {
            fail(which == Callback::down ? "unexpected onHotkeyDown" : "unexpected onHotkeyUp");
            return;
        }
        m_callbackNs = nowNs();
        m_callback = which;
        maybeFinishStep();
    }

    void maybeFinishStep()
    {
        const Step& s = step();
        if (!m_eventSeen || m_callback != s.expect)
            return;
        m_timeout.stop();
        m_stepActive = false;
        if (m_poster.lastPostFailed()) {
            fail("XTest refused a key");
            return;
        }
        if (!s.label.empty() && m_round >= kWarmupRounds)
            record(s);
        const Scenario& sc = m_scenarios[m_scenario];
        if (++m_step == sc.steps.size()) {
            m_step = 0;
            if (++m_round == sc.rounds + kWarmupRounds) {
                QTimer::singleShot(kSettleMs, this, [this] { startScenario(m_scenario + 1); });
                return;
            }
        }
        QTimer::singleShot(kSettleMs, this, [this] { startStep(); });
    }

    void record(const Step& s)
    {
        const qint64 posted = m_poster.lastPostNs();
        // The first time the connection turned readable after the request left.
        const auto readable =
            std::find_if(m_readableNs.cbegin(), m_readableNs.cend(), [posted](qint64 t) { return t >= posted; });
        if (readable == m_readableNs.cend()) {
            fail("the key source's connection was never seen readable");
            return;
        }
        auto add = [this](const std::string& name, qint64 ns) {
            if (!m_results.count(name))
                m_order.push_back(name);
            m_results[name].push_back(double(ns) / 1e6);
        };
        const std::string less = s.holdNs ? ", less hold" : "";
        if (s.expect != Callback::none) {
            add(s.label + " read -> callback" + less, m_callbackNs - *readable - s.holdNs);
            add(s.label + " posted -> callback" + less, m_callbackNs - posted - s.holdNs);
        }
        if (m_decisionNs) {
            add(s.label + " read -> decision", m_decisionNs - *readable);
            // The hold timer starts inside the decision: what it adds beyond the hold.
            if (s.holdNs)
                add(s.label + " hold timer overshoot", m_callbackNs - m_decisionNs - s.holdNs);
        }
    }

    void fail(const char* why)
    {
        if (m_failed)
            return;
        m_failed = true;
        std::fprintf(stderr, "bench_hotkey: %s (scenario %s, round %d, step %zu)\n", why,
                     m_scenario < m_scenarios.size() ? m_scenarios[m_scenario].name : "-", m_round, m_step);
        QCoreApplication::exit(1);
    }

    AppSettings& m_settings;
    X11GlobalKeySource& m_source;
    HotkeyManager& m_manager;
    KeyPoster& m_poster;
    std::vector<Scenario> m_scenarios;

    size_t m_scenario = 0;
    size_t m_step = 0;
    int m_round = 0;
    bool m_stepActive = false;
    bool m_eventSeen = false;
    Callback m_callback = Callback::none;
    std::vector<qint64> m_readableNs;
    qint64 m_decisionNs = 0;
    qint64 m_callbackNs = 0;
    bool m_failed = false;
    QTimer m_timeout;
    std::map<std::string, std::vector<double>> m_results;
    std::vector<std::string> m_order;
};

struct Stats {
    double median, p95, max;
};

Stats stats(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    const size_t n = ms.size();
    const size_t p95 = std::min(n - 1, size_t((n * 95 + 99) / 100) - 1);  // nearest rank
    return {ms[n / 2], ms[p95], ms.back()};
}

int countArg(int argc, char** argv, int index, int fallback)
{
    // Bounded: each modifier-only hold takes a third of a second.
    constexpr int kMaxRounds = 2000;
    if (argc <= index)
        return fallback;
    return std::clamp(std::atoi(argv[index]), 1, kMaxRounds);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int modifierOnlyRounds = countArg(argc, argv, 1, 50);
    const int modifierPlusKeyRounds = countArg(argc, argv, 2, 200);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "bench_hotkey: no DISPLAY; run it inside scripts/with-desktop\n");
        return 2;
    }

    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "bench_hotkey: no temporary folder\n");
        return 2;
    }
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    qputenv("XDG_DATA_HOME", dir.path().toUtf8());
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
    AppSettings settings(defaults);
    ScopedShared<AppSettings> settingsShared(settings);
    // The hotkey layer's diagnostic lines go to the file logger in the application; printing
    // them here would time the terminal.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));

    X11KeySynthesizer keys;
    if (keys.heldModifiers() != 0) {
        std::fprintf(stderr, "bench_hotkey: modifier keys are held; release them first\n");
        return 2;
    }
    X11GlobalKeySource source;
    HotkeyManager manager(settings, source);
    manager.setupModeSwitchObserver();
    if (!manager.setupEventTap()) {
        std::fprintf(stderr, "bench_hotkey: the key source did not start: %s\n", qPrintable(manager.tapError()));
        return 2;
    }

    const qint64 holdNs = qint64(HotkeyManager::kModifierDebounceMs) * 1000000;
    const quint16 alt = KeyCodes::leftOption, super = KeyCodes::leftCommand, k = KeyCodes::keyK;
    std::vector<Scenario> scenarios{
        {"modifier-only Option (58)",
         alt,
         ModifierFlag::option,
         modifierOnlyRounds,
         {{alt, true, Callback::down, holdNs, "Option press   "}, {alt, false, Callback::up, 0, "Option release "}}},
        {"modifier-plus-key Command+K (55+40)",
         k,
         ModifierFlag::command,
         modifierPlusKeyRounds,
         {{super, true, Callback::none, 0, ""},
          {k, true, Callback::down, 0, "Command+K press  "},
          {k, false, Callback::up, 0, "Command+K release"},
          {super, false, Callback::none, 0, ""}}},
    };

    KeyPoster poster(keys);
    HotkeyBench bench(settings, source, manager, poster, scenarios);
    if (!bench.attach()) {
        std::fprintf(stderr, "bench_hotkey: the key source has no connection notifier to watch\n");
        return 2;
    }
    QTimer::singleShot(0, &bench, [&bench] { bench.begin(); });
    const int rc = app.exec();
    if (rc != 0 || bench.failed())
        return 1;

    std::printf(
        "Hotkey latency on X11 (%d modifier-only holds, %d modifier+key holds; hold %d ms "
        "taken off)\n",
        modifierOnlyRounds, modifierPlusKeyRounds, HotkeyManager::kModifierDebounceMs);
    constexpr double kTargetMs = 1.0;
    std::string missed;
    for (const std::string& name : bench.order()) {
        const Stats s = stats(bench.results().at(name));
        std::printf("  %-50s median %8.3f ms  p95 %8.3f ms  max %8.3f ms  (n=%zu)\n", name.c_str(), s.median, s.p95,
                    s.max, bench.results().at(name).size());
        if (name.find("read -> callback") != std::string::npos && s.p95 >= kTargetMs) {
            std::string trimmed = name;
            trimmed.erase(
                std::unique(trimmed.begin(), trimmed.end(), [](char a, char b) { return a == ' ' && b == ' '; }),
                trimmed.end());
            missed += "\n  missed by: " + trimmed;
        }
    }
    std::printf("Target: read -> callback under %.0f ms at p95: %s%s\n", kTargetMs, missed.empty() ? "met" : "NOT met",
                missed.c_str());
    return 0;
}
