// orlune-engine: runs whisper.cpp for the application, one request at a time over stdin and
// stdout (EngineProtocol). The library aborts the process on inputs no check foresees; here
// that costs only this process, which the application restarts.

#include "speech/engine/EngineChannel.h"
#include "speech/engine/EngineProtocol.h"
#include "speech/engine/WhisperCppEngine.h"

#include <QByteArray>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kInput = STDIN_FILENO;
// The replies get a descriptor of their own: the library and the C runtime may print to stdout,
// which would corrupt the frames.
int g_output = -1;

bool reply(const EngineProtocol::Reply& r)
{
    return EngineChannel::writeAll(g_output, EngineProtocol::encode(r));
}

EngineProtocol::Reply fromError(const OnDeviceEngineError& e)
{
    return {e.kind, e.message, {}};
}

// Whether the application has closed its end: nothing more will come, and nothing will be read.
bool applicationGone(short revents)
{
    if (revents & (POLLHUP | POLLERR))
        return true;
    char byte;
    const ssize_t n = ::recv(kInput, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ENOTSOCK);
}

// While a transcription runs, a cancel from the application stops it, as the library's abort
// callback polls the flag between graph nodes. The application's end (a quit, a crash) ends
// this process at once: no one is left to answer, and the library does not look at the flag
// during some long steps (the spectrogram of a long recording).
class CancelWatch {
public:
    CancelWatch()
    {
        if (::pipe(m_wake) != 0)
            return;
        m_thread = std::thread([this] {
            pollfd fds[2] = {{kInput, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            while (::poll(fds, 2, -1) < 0 && errno == EINTR) {}
            if (fds[0].revents == 0)
                return;
            if (applicationGone(fds[0].revents))
                ::_exit(0);
            m_cancel.store(true);
        });
    }
    ~CancelWatch()
    {
        if (m_thread.joinable()) {
            const char byte = 0;
            while (::write(m_wake[1], &byte, 1) < 0 && errno == EINTR) {}
            m_thread.join();
        }
        for (int fd : m_wake)
            if (fd >= 0)
                ::close(fd);
    }
    const std::atomic<bool>* flag() const { return &m_cancel; }

private:
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_cancel{false};
    std::thread m_thread;
};

EngineProtocol::Reply handle(WhisperCppEngine& engine, const QByteArray& payload)
{
    OnDeviceEngineError error;
    const std::optional<EngineProtocol::Message> message = EngineProtocol::messageOf(payload);
    if (message == EngineProtocol::Message::load) {
        if (const auto request = EngineProtocol::decodeLoad(payload))
            return engine.load(request->path, &error) ? EngineProtocol::Reply{} : fromError(error);
    } else if (message == EngineProtocol::Message::transcribe) {
        if (const auto request = EngineProtocol::decodeTranscribe(payload)) {
            QStringList texts;
            CancelWatch watch;
            if (!engine.transcribe(request->params, int(request->threads), request->samples, &texts, &error,
                                   watch.flag()))
                return fromError(error);
            return {OnDeviceEngineError::Kind::none, {}, texts};
        }
    }
    return {OnDeviceEngineError::Kind::transcription, QStringLiteral("the engine got a malformed request"), {}};
}

}  // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    g_output = ::dup(STDOUT_FILENO);
    if (g_output < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::fputs("orlune-engine: cannot set up its output\n", stderr);
        return 2;
    }
    if (argc > 1 || ::isatty(kInput)) {
        std::fprintf(stderr, "%s: the on-device engine of Orlune; the application starts it\n", argv[0]);
        return 2;
    }
    WhisperCppEngine::setLibraryLogging(std::getenv("ORLUNE_ENGINE_VERBOSE") != nullptr);

    WhisperCppEngine engine;
    QByteArray payload;
    for (;;) {
        const EngineChannel::ReadResult read = EngineChannel::readFrame(kInput, &payload);
        if (read == EngineChannel::ReadResult::closed)
            return 0;  // the application is done with us
        // A frame out of bounds leaves no way to find the next one.
        if (read != EngineChannel::ReadResult::frame) {
            std::fputs("orlune-engine: a request exceeds the protocol's bounds\n", stderr);
            return 3;
        }
        if (EngineProtocol::messageOf(payload) == EngineProtocol::Message::cancel)
            continue;  // came after its transcription had ended
        if (!reply(handle(engine, payload)))
            return 0;
    }
}
