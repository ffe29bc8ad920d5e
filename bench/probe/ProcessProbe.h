#pragma once

// What the process benchmarks share to see the real binary from outside: a fresh profile, its
// memory, the screen read back from the X server, XTest input, the accessibility bus.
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

// A /proc/PID/status field in MiB ("VmRSS", "RssAnon"); -1 when not there.
double statusMiB(qint64 pid, const QByteArray& field = "VmRSS");
double rssMiB(qint64 pid);
// CPU time of all its threads so far in ms (from schedstat); -1 when unreadable.
double cpuMs(qint64 pid);
// Anonymous and file-backed parts of the resident set.
QString rssParts(qint64 pid);
// One field of /proc/PID/smaps_rollup in MiB ("Pss_Anon", "Private_Dirty"); -1 when not there.
double rollupMiB(qint64 pid, const QByteArray& field);
// Private anonymous and private dirty memory, with RSS for information.
QString memoryParts(qint64 pid);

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
    // The tray host's ("trayer") area on screen.
    std::optional<Rect> trayArea() const;

    void drain() const;
    // Waits for a popup to be mapped; `where` gets its place on screen.
    bool waitForPopup(int timeoutMs, Rect* where = nullptr) const;

    void click(int x, int y) const;
    void key(unsigned long keysym, bool press) const;
    void tap(unsigned long keysym) const;
    // The pointer to the bottom left corner.
    void park() const;
    // WM_DELETE_WINDOW to the active window, as its close button sends.
    bool closeActiveWindow() const;

private:
    std::optional<Rect> findTray(unsigned long window) const;

    Display* m_display = nullptr;
    unsigned long m_root = 0;  // Window
};

// Reads one area of the screen again and again, through MIT-SHM where the server offers it.
class AreaReader {
public:
    AreaReader(const XScreenReader& screen, const Rect& area);
    ~AreaReader();
    AreaReader(const AreaReader&) = delete;
    AreaReader& operator=(const AreaReader&) = delete;

    // What the area shows now; `out`'s storage is reused.
    void read(std::vector<char>& out);

private:
    const XScreenReader& m_screen;
    Rect m_area;
    struct Shared;
    Shared* m_shared = nullptr;
};

// The area once it has stopped changing.
std::vector<char> quietArea(const XScreenReader& screen, const Rect& area);

// When the area first showed its settled picture (unchanged for stableMs) after leaving
// `before`; -1 when it never changed.
double firstSettledMs(const XScreenReader& screen, const Rect& area, const std::vector<char>& before, double t0,
                      int stableMs, int timeoutMs);

// The centre of what differs from `before` (where the icon is).
std::optional<QPoint> changedCentre(const XScreenReader& screen, const Rect& area, const std::vector<char>& before);

// Fresh XDG folders under `root` (onboarding done, English, plus `defaults`), an instance key
// of its own, and every server address on a closed local port.
QProcessEnvironment freshProfile(const QTemporaryDir& root, int serial, const QJsonObject& defaults = {});
QString dataHome(const QTemporaryDir& root);

// SIGTERM, then SIGKILL.
void stopProcess(QProcess& process);

// Runs tests/support/atspi_drive.py ("press", NAME, ROLE, ...); true on success.
bool drive(const QStringList& args, QByteArray* output = nullptr);
// An element's extents on screen, from the accessibility bus.
std::optional<Rect> extents(const QString& name, const QString& role = {});

// A sign-in token in the session's keyring for the object's lifetime.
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

// Median, skipping -1 and NaN (not measured); -1 when nothing is left.
double median(std::vector<double> v);

// Prints the figure, its target and MET / NOT MET; `atMost`: "<=", else "<".
void verdict(const char* what, double value, double target, const char* unit, bool atMost = true);

}  // namespace BenchProbe
