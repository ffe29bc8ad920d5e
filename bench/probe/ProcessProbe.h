#pragma once

// Pieces the process benchmarks share to see the real binary from outside: a fresh profile and
// environment for one run, its resident memory, the screen read back from the X server, keys and
// clicks posted through XTest, elements of the application driven over the accessibility bus.
#include <QJsonObject>
#include <QPoint>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>
#include <vector>

// Without Xlib's header here: its macros (None, KeyPress, Status, ...) clash with Qt's names.
typedef struct _XDisplay Display;

namespace BenchProbe {

constexpr int kSampleUs = 500;  // the screen is read back every half millisecond

double nowMs();
void sleepMs(double ms);

// One line of /proc/PID/status in MiB ("VmRSS", "RssAnon", "RssFile"); -1 when not there.
double statusMiB(qint64 pid, const QByteArray& field = "VmRSS");
double rssMiB(qint64 pid);
// CPU time the process has run so far, all its threads together, in ms (the scheduler's own
// count in nanoseconds, not clock ticks); -1 when it cannot be read.
double cpuMs(qint64 pid);
// Where the resident memory is: anonymous (heap and the like) and mapped files (code, fonts).
QString rssParts(qint64 pid);

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

class XScreenReader {
public:
    XScreenReader();
    ~XScreenReader();
    XScreenReader(const XScreenReader&) = delete;
    XScreenReader& operator=(const XScreenReader&) = delete;

    bool ok() const { return m_display != nullptr; }
    Display* display() const { return m_display; }

    std::vector<char> grab(const Rect& r) const;
    // The tray host's area on screen: the viewable window of the "trayer" class that holds the
    // icons (inside its window manager frame).
    std::optional<Rect> trayArea() const;

    void drain() const;
    // Waits for a new override-redirect window (a popup menu) to be mapped.
    bool waitForPopup(int timeoutMs) const;

    void click(int x, int y) const;
    void key(unsigned long keysym, bool press) const;
    void tap(unsigned long keysym) const;
    // The pointer out of the way, in the bottom left corner.
    void park() const;
    // Asks the active window to close, as its title bar's close button does.
    bool closeActiveWindow() const;

private:
    std::optional<Rect> findTray(unsigned long window) const;

    Display* m_display = nullptr;
    unsigned long m_root = 0;  // Window
};

// Reads one area of the screen again and again, through shared memory where the X server offers
// it (a reading of a large area costs a fraction of XGetImage's copy over the socket).
class AreaReader {
public:
    AreaReader(const XScreenReader& screen, const Rect& area);
    ~AreaReader();
    AreaReader(const AreaReader&) = delete;
    AreaReader& operator=(const AreaReader&) = delete;

    // What the area shows now, into `out` (its storage is reused).
    void read(std::vector<char>& out);

private:
    const XScreenReader& m_screen;
    Rect m_area;
    struct Shared;
    Shared* m_shared = nullptr;
};

// The area once it has stopped changing (the previous run's icon gone from the tray).
std::vector<char> quietArea(const XScreenReader& screen, const Rect& area);

// The first moment the area showed what it shows once it has settled (unchanged for stableMs),
// after it changed from `before`; -1 when it never changed.
double firstSettledMs(const XScreenReader& screen, const Rect& area, const std::vector<char>& before, double t0,
                      int stableMs, int timeoutMs);

// The centre of the part of the area that differs from `before`: where the icon is.
std::optional<QPoint> changedCentre(const XScreenReader& screen, const Rect& area, const std::vector<char>& before);

// Fresh folders for one run of the application under `root`: XDG_CONFIG_HOME with a defaults
// file (onboarding done, English, plus `defaults`), XDG_DATA_HOME, an instance key of its own, and
// every server address on a closed local port, so nothing leaves the machine.
QProcessEnvironment freshProfile(const QTemporaryDir& root, int serial, const QJsonObject& defaults = {});
QString dataHome(const QTemporaryDir& root);

// Asks the process to quit, and kills it when it does not.
void stopProcess(QProcess& process);

// Runs tests/support/atspi_drive.py against the running application ("press", NAME, ROLE, ...);
// true when it succeeded. With `output`, what it printed.
bool drive(const QStringList& args, QByteArray* output = nullptr);
// An element's extents on screen, from the accessibility bus.
std::optional<Rect> extents(const QString& name, const QString& role = {});

// A token in the session's keyring, so the application starts signed in and every page of the
// sidebar can be chosen; taken out again on destruction.
class SignedIn {
public:
    SignedIn();
    ~SignedIn();
    SignedIn(const SignedIn&) = delete;
    SignedIn& operator=(const SignedIn&) = delete;
    bool ok() const { return m_ok; }

private:
    bool m_ok = false;
};

// The median of the measured values (-1 or NaN: not measured); -1 when there are none.
double median(std::vector<double> v);

// One line: the figure, its target and MET / NOT MET. `atMost`: the target is "<=", else "<".
void verdict(const char* what, double value, double target, const char* unit, bool atMost = true);

}  // namespace BenchProbe
