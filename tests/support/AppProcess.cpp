#include "AppProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QUuid>

#include <csignal>
#include <cstring>

namespace {
constexpr int kReadPollMs = 100;
constexpr int kLogTailBytes = 4000;
}  // namespace

AppProcess::AppProcess(const QString& program) : m_program(program), m_env(QProcessEnvironment::systemEnvironment())
{
    m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    m_process.setProcessEnvironment(m_env);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(&m_process, &QProcess::readyRead, &m_process, [this] { m_output += m_process.readAll(); });
}

AppProcess::AppProcess(const QString& program, const QString& root, const QString& instanceKey) : AppProcess(program)
{
    setEnv(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
    setEnv(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    setEnv(QStringLiteral("ORLUNE_INSTANCE_KEY"), instanceKey);
    // What the run writes to its temporary folder stays with it; the instance's own folder there
    // is the fixed one in the system's temporary folder, whatever TMPDIR says.
    QDir().mkpath(root + QStringLiteral("/tmp"));
    setEnv(QStringLiteral("TMPDIR"), root + QStringLiteral("/tmp"));
}

AppProcess::~AppProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(kKillTimeoutMs);
    }
}

QString AppProcess::uniqueInstanceKey()
{
    return QStringLiteral("orlune-test-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

void AppProcess::setEnv(const QString& key, const QString& value)
{
    m_env.insert(key, value);
    m_process.setProcessEnvironment(m_env);
}

void AppProcess::unsetEnv(const QString& key)
{
    m_env.remove(key);
    m_process.setProcessEnvironment(m_env);
}

void AppProcess::start(const QStringList& args)
{
    m_started = true;
    m_killed = false;
    if (m_launcher.isEmpty())
        m_process.start(m_program, args);
    else
        m_process.start(m_launcher.first(), m_launcher.mid(1) + QStringList{m_program} + args);
}

qint64 AppProcess::applicationPid() const
{
    const qint64 own = m_process.processId();
    if (m_launcher.isEmpty() || own <= 0)
        return own;
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(own));
    if (!children.open(QIODevice::ReadOnly))
        return 0;
    return QString::fromLatin1(children.readAll()).section(u' ', 0, 0).toLongLong();
}

bool AppProcess::waitForStarted(int timeoutMs)
{
    return m_process.waitForStarted(timeoutMs);
}

bool AppProcess::waitFor(const QString& line, int timeoutMs)
{
    const QByteArray wanted = line.toUtf8();
    QElapsedTimer t;
    t.start();
    while (!log().contains(wanted)) {
        if (t.elapsed() > timeoutMs || m_process.state() == QProcess::NotRunning)
            return log().contains(wanted);
        m_process.waitForReadyRead(kReadPollMs);
    }
    return true;
}

QByteArray AppProcess::log()
{
    m_output += m_process.readAll();
    return m_output;
}

void AppProcess::terminate(int signal)
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    if (const qint64 pid = applicationPid(); pid > 0)
        ::kill(pid_t(pid), signal);
}

bool AppProcess::waitForExit(int timeoutMs)
{
    return m_process.waitForFinished(timeoutMs);
}

void AppProcess::stop(int timeoutMs)
{
    terminate();
    if (!waitForExit(timeoutMs)) {
        m_process.kill();
        m_process.waitForFinished(kKillTimeoutMs);
    }
}

void AppProcess::kill()
{
    m_killed = true;
    m_process.kill();
    m_process.waitForFinished(kKillTimeoutMs);
}

void AppProcess::verifyQuit(int timeoutMs, int signal)
{
    if (!m_started || m_killed)
        return;
    m_started = false;  // one report per run
    terminate(signal);
    // The test's event loop keeps running meanwhile: a quitting application may still ask this
    // process things (the clipboard it owns, its windows over the accessibility bus).
    const bool ended = QTest::qWaitFor([this] { return m_process.state() == QProcess::NotRunning; }, timeoutMs);
    if (!ended)
        stop(kKillTimeoutMs);
    const bool clean = ended && exitStatus() == QProcess::NormalExit && exitCode() == 0;
    const QString how = !ended                                ? QStringLiteral("did not end in time")
                        : exitStatus() == QProcess::CrashExit ? QStringLiteral("crashed")
                                                              : QStringLiteral("exited with %1").arg(exitCode());
    QVERIFY2(clean,
             qPrintable(QStringLiteral("%1 %2 after %3; its log ends:\n%4")
                            .arg(m_program, how, QStringLiteral("SIG") + QString::fromLatin1(sigabbrev_np(signal)),
                                 QString::fromUtf8(log().right(kLogTailBytes)))));
}
