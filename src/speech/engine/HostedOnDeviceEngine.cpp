#include "speech/engine/HostedOnDeviceEngine.h"

#include "core/Log.h"
#include "speech/engine/EngineChannel.h"
#include "speech/engine/EngineProtocol.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

extern char** environ;

namespace {

// ggml's OpenMP workers spin between graph nodes unless told to sleep: on a machine whose other
// cores are busy, spinning workers take the time the working ones need.
const char kWaitPolicy[] = "OMP_WAIT_POLICY=PASSIVE";
// LLVM's OpenMP runtime still spins for its block time (200 ms) before a passive worker sleeps:
// after each transcription every idle worker burnt that much. 5 ms kept the wall time and cut
// the host's CPU per transcription by a third; 0 made transcriptions 41 % slower (bench/engine).
const char kBlockTime[] = "KMP_BLOCKTIME=5";

std::vector<char*> hostEnvironment()
{
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "OMP_WAIT_POLICY=", 16) != 0 && std::strncmp(*e, "KMP_BLOCKTIME=", 14) != 0)
            env.push_back(*e);
    env.push_back(const_cast<char*>(kWaitPolicy));
    env.push_back(const_cast<char*>(kBlockTime));
    env.push_back(nullptr);
    return env;
}

QString describeStatus(int status)
{
    if (WIFSIGNALED(status))
        return QStringLiteral("the on-device engine stopped unexpectedly (signal %1)").arg(WTERMSIG(status));
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        return QStringLiteral("the on-device engine stopped unexpectedly (exit status %1)").arg(WEXITSTATUS(status));
    return QStringLiteral("the on-device engine stopped unexpectedly");
}

// The hosts of this process, for endAllHosts(). A host leaves the set before it is reaped, so
// its process id is never signalled once it may belong to another program.
std::mutex& hostsLock()
{
    static auto* lock = new std::mutex;
    return *lock;
}
std::unordered_set<pid_t>& liveHosts()
{
    static auto* hosts = new std::unordered_set<pid_t>;
    return *hosts;
}
void forgetHost(pid_t pid)
{
    std::lock_guard<std::mutex> guard(hostsLock());
    liveHosts().erase(pid);
}

// What the host has done so far: its CPU time (all its threads) and the bytes it has read. Any
// change is work; a stopped or stuck host changes neither.
QByteArray hostWork(pid_t pid)
{
    QByteArray work;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray line = stat.read(1024);
        // Fields after the command name, which is in parentheses and may hold spaces: utime and
        // stime are the 12th and 13th.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12)
            work = fields.at(11) + ' ' + fields.at(12);
    }
    QFile io(QStringLiteral("/proc/%1/io").arg(pid));
    if (io.open(QIODevice::ReadOnly))
        work += ' ' + io.readLine(64).trimmed();  // "rchar: N"
    return work;
}

}  // namespace

// One request and its answer under the engine's watch: the caller's cancel, the interrupt, and
// the host's work, sampled while nothing moves on the socket. `graceMs` >= 0 bounds the whole
// exchange instead (the answer a cancelled host still owes).
class HostedOnDeviceEngine::Exchange {
public:
    Exchange(HostedOnDeviceEngine& engine, const std::atomic<bool>* cancel, int graceMs = -1)
        : m_e(engine), m_cancel(cancel), m_graceMs(graceMs), m_work(hostWork(engine.m_pid.load()))
    {
        m_clock.start();
    }

    // `sent`: how much of `bytes` the host took.
    Io send(const QByteArray& bytes, qsizetype* sent)
    {
        *sent = 0;
        while (*sent < bytes.size()) {
            if (stopped())
                return Io::cancelled;
            const ssize_t put =
                EngineChannel::writeSome(m_e.m_socket, bytes.constData() + *sent, size_t(bytes.size() - *sent));
            if (put > 0) {
                *sent += put;
                worked();
            } else if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (const Io w = wait(POLLOUT, true); w != Io::done)
                    return w;
            } else if (!(put < 0 && errno == EINTR)) {
                return Io::closed;
            }
        }
        return Io::done;
    }

    // A cancel is seen only before the answer begins; once it does, the rest of it is read.
    Io receive(QByteArray* payload)
    {
        if (const Io w = wait(POLLIN, true); w != Io::done)
            return w;
        char header[4];
        if (const Io r = readExactly(header, 4); r != Io::done)
            return r;
        const std::uint32_t length = qFromLittleEndian<std::uint32_t>(header);
        if (length == 0 || length > EngineProtocol::kMaxFrameBytes)
            return Io::malformed;
        payload->resize(length);
        return readExactly(payload->data(), length);
    }

private:
    bool stopped() const { return (m_cancel && m_cancel->load()) || m_e.m_interrupted.load(); }

    void worked()
    {
        m_lastWorkMs = m_clock.elapsed();
        ++m_e.m_progress;
    }

    Io readExactly(char* out, qsizetype n)
    {
        qsizetype done = 0;
        while (done < n) {
            const ssize_t got = ::read(m_e.m_socket, out + done, size_t(n - done));
            if (got > 0) {
                done += got;
                worked();
            } else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (const Io w = wait(POLLIN, false); w != Io::done)
                    return w;
            } else if (!(got < 0 && errno == EINTR)) {
                return Io::closed;
            }
        }
        return Io::done;
    }

    // Until the socket is ready for `events` (or hung up: the I/O that follows tells).
    Io wait(short events, bool cancellable)
    {
        for (;;) {
            if (cancellable && stopped())
                return Io::cancelled;
            pollfd p[2] = {{m_e.m_socket, events, 0}, {m_e.m_errors, POLLIN, 0}};
            const int rc = ::poll(p, m_e.m_errors >= 0 ? 2 : 1, kCancelPollMs);
            if (rc > 0 && p[1].revents != 0)
                m_e.takeErrors();
            if (rc > 0 && p[0].revents != 0)
                return Io::done;
            if (rc < 0 && errno != EINTR)
                return Io::closed;
            const qint64 now = m_clock.elapsed();
            if (m_graceMs >= 0) {
                if (now >= m_graceMs)
                    return Io::stalled;
                continue;
            }
            if (now - m_lastSampleMs < kWorkSampleMs)
                continue;
            m_lastSampleMs = now;
            const QByteArray work = hostWork(m_e.m_pid.load());
            if (work != m_work) {
                m_work = work;
                worked();
            } else if (now - m_lastWorkMs >= m_e.m_stallMs) {
                return Io::stalled;
            }
        }
    }

    HostedOnDeviceEngine& m_e;
    const std::atomic<bool>* m_cancel;
    int m_graceMs;
    QByteArray m_work;
    QElapsedTimer m_clock;
    qint64 m_lastWorkMs = 0;
    qint64 m_lastSampleMs = 0;
};

HostedOnDeviceEngine::HostedOnDeviceEngine(const QString& hostPath, int threads, int stallMs)
    : m_hostPath(hostPath),
      m_threads(std::clamp(threads, 0, int(EngineProtocol::kMaxThreads))),
      m_stallMs(std::max(stallMs, kWorkSampleMs))
{}

int HostedOnDeviceEngine::threadsForThisMachine()
{
    const int cores = std::max(1, QThread::idealThreadCount());
    // The threads runnable right now (the fourth field, "running/total", counts this one): the
    // load averages trail by minutes, long after a build that took the cores has ended.
    QFile f(QStringLiteral("/proc/loadavg"));
    int busy = 0;
    if (f.open(QIODevice::ReadOnly))
        busy = std::max(0, f.read(256).split(' ').value(3).split('/').value(0).toInt() - 1);
    return std::clamp(cores - busy, 1, kMaxThreads);
}

int HostedOnDeviceEngine::threadsFor(const OnDeviceDecodingOptions& options) const
{
    if (m_threads > 0)
        return m_threads;
    if (options.concurrentWorkerCount)
        return std::clamp(*options.concurrentWorkerCount, 1, kMaxThreads);
    return threadsForThisMachine();
}

void HostedOnDeviceEngine::endAllHosts()
{
    std::lock_guard<std::mutex> guard(hostsLock());
    for (pid_t pid : liveHosts())
        ::kill(pid, SIGKILL);
}

HostedOnDeviceEngine::~HostedOnDeviceEngine()
{
    stopHost();
}

bool HostedOnDeviceEngine::startHost(OnDeviceEngineError* error)
{
    if (m_pid.load() != 0)
        return true;
    if (!QFileInfo(m_hostPath).isExecutable()) {
        *error = {OnDeviceEngineError::Kind::load,
                  QStringLiteral("the on-device engine is not installed: %1 is missing").arg(m_hostPath)};
        return false;
    }
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
        *error = {OnDeviceEngineError::Kind::load, QStringLiteral("the on-device engine could not be started")};
        return false;
    }
    // The host's standard error (the library's own messages, its reason for an abort) comes
    // here, so that a host that ends on its own leaves its last words in the log.
    int errors[2] = {-1, -1};
    if (::pipe2(errors, O_CLOEXEC) == 0)
        ::fcntl(errors[0], F_SETFL, ::fcntl(errors[0], F_GETFL) | O_NONBLOCK);
    // Every wait on the host polls, so that a cancel and the stall bound are seen in any state.
    ::fcntl(sv[0], F_SETFL, ::fcntl(sv[0], F_GETFL) | O_NONBLOCK);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, sv[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, sv[1], STDOUT_FILENO);
    if (errors[1] >= 0)
        posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
    const QByteArray path = QFile::encodeName(m_hostPath);
    char* argv[] = {const_cast<char*>(path.constData()), nullptr};
    std::vector<char*> env = hostEnvironment();
    pid_t pid = 0;
    int rc = 0;
    {
        std::lock_guard<std::mutex> guard(hostsLock());
        rc = ::posix_spawn(&pid, path.constData(), &actions, nullptr, argv, env.data());
        if (rc == 0)
            liveHosts().insert(pid);
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(sv[1]);
    if (errors[1] >= 0)
        ::close(errors[1]);
    if (rc != 0) {
        ::close(sv[0]);
        if (errors[0] >= 0)
            ::close(errors[0]);
        *error = {
            OnDeviceEngineError::Kind::load,
            QStringLiteral("the on-device engine could not be started: %1").arg(QString::fromLocal8Bit(strerror(rc)))};
        return false;
    }
    m_socket = sv[0];
    m_errors = errors[0];
    m_lastErrors.clear();
    m_answerOwed = false;
    m_pid.store(pid);
    return true;
}

QString HostedOnDeviceEngine::stopHost()
{
    const pid_t pid = m_pid.load();
    if (pid == 0)
        return {};
    if (m_socket >= 0) {
        ::close(m_socket);
        m_socket = -1;
    }
    siginfo_t info{};
    const bool endedBeforeTheKill =
        ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
    forgetHost(pid);
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // A host that was still ending (its input closed, not yet reaped) ended on its own too: only a
    // SIGKILL can be ours.
    const bool endedOnItsOwn = endedBeforeTheKill || !(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    m_pid.store(0);
    m_answerOwed = false;
    if (m_errors >= 0)
        takeErrors();  // all it wrote before it ended
    if (m_errors >= 0) {
        ::close(m_errors);
        m_errors = -1;
    }
    const QString how = describeStatus(status);
    const QString lastWords = QString::fromUtf8(m_lastErrors).trimmed();
    if (endedOnItsOwn && !lastWords.isEmpty())
        qCWarning(lcSpeech).noquote() << "[Engine] ❌ The engine host ended (" + how + "); its last words:\n" +
                                             lastWords;
    m_lastErrors.clear();
    return how;
}

void HostedOnDeviceEngine::takeErrors()
{
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(m_errors, chunk, sizeof chunk);
        if (got > 0) {
            m_lastErrors.append(chunk, got);
            if (m_lastErrors.size() > kErrorsKeptBytes) {
                // From the start of a line, where one is near.
                qsizetype from = m_lastErrors.size() - kErrorsKeptBytes;
                const qsizetype line = m_lastErrors.indexOf('\n', from);
                if (line >= 0 && line + 1 < m_lastErrors.size())
                    from = line + 1;
                m_lastErrors.remove(0, from);
            }
        } else if (got == 0) {
            ::close(m_errors);  // the host has ended: all it wrote is here
            m_errors = -1;
            return;
        } else if (errno != EINTR) {
            return;
        }
    }
}

bool HostedOnDeviceEngine::hostHasEnded()
{
    const pid_t pid = m_pid.load();
    if (pid == 0)
        return true;
    siginfo_t info{};
    // Looked at without reaping, so that the process id stays ours until stopHost() forgets it.
    if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != pid)
        return false;
    qCWarning(lcSpeech).noquote() << "[Engine] ⚠️ The engine host had ended while idle: " + stopHost() +
                                         "; starting another";
    return true;
}

QString HostedOnDeviceEngine::describe(Io io)
{
    switch (io) {
    case Io::stalled:
        stopHost();
        return QStringLiteral("the on-device engine made no progress for %1 s").arg(m_stallMs / 1000);
    case Io::malformed: stopHost(); return QStringLiteral("the on-device engine gave a malformed answer");
    case Io::cancelled:
        if (m_interrupted.load())
            stopHost();
        return QStringLiteral("the transcription was cancelled");
    case Io::done:
    case Io::closed: break;
    }
    return stopHost();
}

void HostedOnDeviceEngine::settleCancelled()
{
    if (!m_answerOwed || m_pid.load() == 0)
        return;
    m_answerOwed = false;
    Exchange answer(*this, nullptr, kCancelGraceMs);
    QByteArray payload;
    if (answer.receive(&payload) != Io::done || !EngineProtocol::decodeReply(payload))
        stopHost();
}

bool HostedOnDeviceEngine::loadInHost(const QString& modelFile, OnDeviceEngineError* error)
{
    const QByteArray request = EngineProtocol::encode(EngineProtocol::LoadRequest{modelFile});
    QByteArray payload;
    for (int attempt = 0;; ++attempt) {
        if ((m_pid.load() == 0 || hostHasEnded()) && !startHost(error))
            return false;
        Exchange exchange(*this, nullptr);
        qsizetype sent = 0;
        Io io = exchange.send(request, &sent);
        // Gone before it took the request: it never saw this model.
        if (io == Io::closed && sent < request.size() && attempt == 0) {
            stopHost();
            continue;
        }
        if (io == Io::done)
            io = exchange.receive(&payload);
        if (io != Io::done) {
            const OnDeviceEngineError::Kind kind =
                io == Io::cancelled ? OnDeviceEngineError::Kind::cancelled : OnDeviceEngineError::Kind::load;
            *error = {kind, describe(io)};
            return false;
        }
        break;
    }
    const std::optional<EngineProtocol::Reply> reply = EngineProtocol::decodeReply(payload);
    if (!reply) {
        *error = {OnDeviceEngineError::Kind::load, describe(Io::malformed)};
        return false;
    }
    if (reply->error != OnDeviceEngineError::Kind::none) {
        *error = {OnDeviceEngineError::Kind::load, reply->message};
        return false;
    }
    return true;
}

bool HostedOnDeviceEngine::load(const QString& modelFile, OnDeviceEngineError* error)
{
    if (m_interrupted.load()) {
        *error = {OnDeviceEngineError::Kind::cancelled, describe(Io::cancelled)};
        return false;
    }
    settleCancelled();
    if (!loadInHost(modelFile, error))
        return false;
    m_modelFile = modelFile;
    return true;
}

bool HostedOnDeviceEngine::transcribe(const QVector<float>& samples, const OnDeviceDecodingOptions& options,
                                      QList<OnDeviceTranscriptionResult>* results, OnDeviceEngineError* error,
                                      const std::atomic<bool>* cancel)
{
    if (m_modelFile.isEmpty()) {
        *error = {OnDeviceEngineError::Kind::load, QStringLiteral("no model is loaded")};
        return false;
    }
    if (samples.size() > qsizetype(EngineProtocol::kMaxSamples)) {
        *error = {OnDeviceEngineError::Kind::transcription, QStringLiteral("the recording is too long to transcribe")};
        return false;
    }
    if (m_interrupted.load() || (cancel && cancel->load())) {
        *error = {OnDeviceEngineError::Kind::cancelled, describe(Io::cancelled)};
        return false;
    }
    settleCancelled();
    const QByteArray request = EngineProtocol::encode(EngineProtocol::TranscribeRequest{
        EngineProtocol::decodeParams(options), std::uint32_t(threadsFor(options)), samples});
    QByteArray payload;
    for (int attempt = 0;; ++attempt) {
        // After a crash, a stall or a cancel that ended the host, or a host found dead before it
        // took the request (killed while idle, as the out-of-memory killer picks the largest
        // process): a new one, with the model loaded again, and this request sent once more.
        if ((m_pid.load() == 0 || hostHasEnded()) && !loadInHost(m_modelFile, error))
            return false;
        Exchange exchange(*this, cancel);
        qsizetype sent = 0;
        Io io = exchange.send(request, &sent);
        if (io == Io::closed && sent < request.size() && attempt == 0) {
            qCWarning(lcSpeech).noquote()
                << "[Engine] ⚠️ The engine host ended before it took the request: " + stopHost() +
                       "; sending it to another";
            continue;
        }
        if (io == Io::cancelled) {
            // Half a request leaves no frame boundary to cancel at: the host goes.
            if (sent > 0 && sent < request.size())
                stopHost();
            *error = {OnDeviceEngineError::Kind::cancelled, describe(io)};
            return false;
        }
        if (io == Io::done) {
            m_transcribing.store(true);
            io = exchange.receive(&payload);
            m_transcribing.store(false);
        }
        if (io == Io::cancelled && !m_interrupted.load()) {
            // The answer, the cancelled one or a result already on its way, is taken before the
            // next call, which keeps the host and its model; the caller is answered now.
            qsizetype cancelSent = 0;
            const QByteArray frame = EngineProtocol::encodeCancel();
            Exchange cancelling(*this, nullptr, kCancelGraceMs);
            if (cancelling.send(frame, &cancelSent) == Io::done)
                m_answerOwed = true;
            else
                stopHost();
            *error = {OnDeviceEngineError::Kind::cancelled, describe(io)};
            return false;
        }
        if (io != Io::done) {
            const OnDeviceEngineError::Kind kind =
                io == Io::cancelled ? OnDeviceEngineError::Kind::cancelled : OnDeviceEngineError::Kind::transcription;
            *error = {kind, describe(io)};
            return false;
        }
        break;
    }
    const std::optional<EngineProtocol::Reply> reply = EngineProtocol::decodeReply(payload);
    if (!reply) {
        *error = {OnDeviceEngineError::Kind::transcription, describe(Io::malformed)};
        return false;
    }
    if (reply->error != OnDeviceEngineError::Kind::none) {
        *error = {reply->error == OnDeviceEngineError::Kind::cancelled ? OnDeviceEngineError::Kind::cancelled
                                                                       : OnDeviceEngineError::Kind::transcription,
                  reply->message};
        return false;
    }
    for (const QString& t : reply->texts)
        results->append({t});
    return true;
}
