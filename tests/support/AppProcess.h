#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <csignal>

// One run of the real binary (or of another build of the same process) inside the desktop
// session, on the X11 platform, with its merged output collected as it arrives. A process
// still running when this is destroyed is killed.
class AppProcess {
public:
    static constexpr int kStartTimeoutMs = 15000;
    static constexpr int kExitTimeoutMs = 10000;
    static constexpr int kKillTimeoutMs = 3000;

    explicit AppProcess(const QString& program);
    // With private XDG data, config and temporary folders under `root` and an instance socket of
    // its own.
    AppProcess(const QString& program, const QString& root, const QString& instanceKey);
    ~AppProcess();
    AppProcess(const AppProcess&) = delete;
    AppProcess& operator=(const AppProcess&) = delete;

    // A fresh instance-socket key, so parallel runs never meet.
    static QString uniqueInstanceKey();

    void setEnv(const QString& key, const QString& value);
    void unsetEnv(const QString& key);
    // What the process is (or will be) started with, for another launch of the same instance.
    QProcessEnvironment environment() const { return m_env; }
    // A program the binary runs under, with its arguments (a tracer, say); signals then go to the
    // binary, its only child, not to the launcher.
    void setLauncher(const QStringList& launcher) { m_launcher = launcher; }
    void start(const QStringList& args = {});
    bool waitForStarted(int timeoutMs = kStartTimeoutMs);
    // Waits until the output holds `line`; false when the time runs out or the process ends first.
    bool waitFor(const QString& line, int timeoutMs = kStartTimeoutMs);
    // Everything written so far.
    QByteArray log();
    QString output() { return QString::fromUtf8(log()); }

    // SIGTERM (or `signal`), which runs the application's quit path.
    void terminate(int signal = SIGTERM);
    bool waitForExit(int timeoutMs = kExitTimeoutMs);
    // SIGTERM, then a kill if the process has not ended in time.
    void stop(int timeoutMs = kExitTimeoutMs);
    // Quits it through SIGTERM or `signal` (a process that ended already is only looked at) and
    // checks, through QTest, that it ended on its own with status 0; the failure names the status
    // and shows the end of the log. Nothing to check when it never ran or was killed on purpose.
    void verifyQuit(int timeoutMs = kExitTimeoutMs, int signal = SIGTERM);
    // SIGKILL on purpose (a crash at a chosen moment): its exit is not checked afterwards.
    void kill();
    int exitCode() const { return m_process.exitCode(); }
    qint64 processId() const { return m_process.processId(); }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }

private:
    // The binary's process: the launcher's child where there is one (0 until it runs).
    qint64 applicationPid() const;
    QString m_program;
    QStringList m_launcher;
    QProcessEnvironment m_env;
    QProcess m_process;
    QByteArray m_output;
    bool m_started = false;
    bool m_killed = false;
};
