#include "speech/engine/HostedOnDeviceEngine.h"

#include "speech/engine/EngineChannel.h"
#include "speech/engine/EngineProtocol.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// ggml's OpenMP workers spin between graph nodes unless told to sleep: on a machine whose other
// cores are busy, spinning workers take the time the working ones need.
const char kWaitPolicy[] = "OMP_WAIT_POLICY=PASSIVE";

std::vector<char*> hostEnvironment()
{
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "OMP_WAIT_POLICY=", 16) != 0)
            env.push_back(*e);
    env.push_back(const_cast<char*>(kWaitPolicy));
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

}  // namespace

HostedOnDeviceEngine::HostedOnDeviceEngine(const QString& hostPath, int threads)
    : m_hostPath(hostPath), m_threads(std::clamp(threads, 0, int(EngineProtocol::kMaxThreads)))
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
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, sv[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, sv[1], STDOUT_FILENO);
    const QByteArray path = QFile::encodeName(m_hostPath);
    char* argv[] = {const_cast<char*>(path.constData()), nullptr};
    std::vector<char*> env = hostEnvironment();
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, path.constData(), &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(sv[1]);
    if (rc != 0) {
        ::close(sv[0]);
        *error = {
            OnDeviceEngineError::Kind::load,
            QStringLiteral("the on-device engine could not be started: %1").arg(QString::fromLocal8Bit(strerror(rc)))};
        return false;
    }
    m_socket = sv[0];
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
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    m_pid.store(0);
    return describeStatus(status);
}

bool HostedOnDeviceEngine::loadInHost(const QString& modelFile, OnDeviceEngineError* error)
{
    if (!startHost(error))
        return false;
    QByteArray payload;
    if (!EngineChannel::writeAll(m_socket, EngineProtocol::encode(EngineProtocol::LoadRequest{modelFile})) ||
        EngineChannel::readFrame(m_socket, &payload) != EngineChannel::ReadResult::frame) {
        *error = {OnDeviceEngineError::Kind::load, stopHost()};
        return false;
    }
    const std::optional<EngineProtocol::Reply> reply = EngineProtocol::decodeReply(payload);
    if (!reply) {
        stopHost();
        *error = {OnDeviceEngineError::Kind::load, QStringLiteral("the on-device engine gave a malformed answer")};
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
    // After a crash or a cancel that ended the host: a new one, with the model loaded again.
    if (m_pid.load() == 0 && !loadInHost(m_modelFile, error))
        return false;

    const EngineProtocol::TranscribeRequest request{EngineProtocol::decodeParams(options), std::uint32_t(threads()),
                                                    samples};
    if (!EngineChannel::writeAll(m_socket, EngineProtocol::encode(request))) {
        *error = {OnDeviceEngineError::Kind::transcription, stopHost()};
        return false;
    }
    QByteArray payload;
    EngineChannel::ReadResult read = EngineChannel::readFrame(m_socket, &payload, cancel, kCancelPollMs);
    if (read == EngineChannel::ReadResult::cancelled) {
        // A reply, whether the cancelled one or a result that was already on its way, keeps the
        // host and its model for the next utterance; silence past the grace ends it.
        if (EngineChannel::writeAll(m_socket, EngineProtocol::encodeCancel())) {
            pollfd p{m_socket, POLLIN, 0};
            if (::poll(&p, 1, kCancelGraceMs) > 0)
                read = EngineChannel::readFrame(m_socket, &payload);
        }
        if (read != EngineChannel::ReadResult::frame || !EngineProtocol::decodeReply(payload))
            stopHost();
        *error = {OnDeviceEngineError::Kind::cancelled, QStringLiteral("the transcription was cancelled")};
        return false;
    }
    if (read != EngineChannel::ReadResult::frame) {
        *error = {OnDeviceEngineError::Kind::transcription, stopHost()};
        return false;
    }
    const std::optional<EngineProtocol::Reply> reply = EngineProtocol::decodeReply(payload);
    if (!reply) {
        stopHost();
        *error = {OnDeviceEngineError::Kind::transcription,
                  QStringLiteral("the on-device engine gave a malformed answer")};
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
