#include "speech/engine/EngineChannel.h"

#include "speech/engine/EngineProtocol.h"

#include <QtEndian>

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace EngineChannel {
namespace {

enum class Wait { ready, cancelled, failed };

Wait waitReadable(int fd, const std::atomic<bool>* cancel, int pollMs)
{
    if (!cancel)
        return Wait::ready;
    for (;;) {
        if (cancel->load())
            return Wait::cancelled;
        pollfd p{fd, POLLIN, 0};
        const int rc = ::poll(&p, 1, pollMs);
        if (rc > 0)
            return Wait::ready;  // readable, or hung up: the read tells which
        if (rc < 0 && errno != EINTR)
            return Wait::failed;
    }
}

ReadResult readExactly(int fd, char* out, qsizetype n, const std::atomic<bool>* cancel, int pollMs)
{
    qsizetype done = 0;
    while (done < n) {
        const Wait w = waitReadable(fd, cancel, pollMs);
        if (w == Wait::cancelled)
            return ReadResult::cancelled;
        if (w == Wait::failed)
            return ReadResult::closed;
        const ssize_t got = ::read(fd, out + done, size_t(n - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return ReadResult::closed;
        done += got;
    }
    return ReadResult::frame;
}

}  // namespace

ssize_t writeSome(int fd, const char* data, size_t n)
{
    const ssize_t put = ::send(fd, data, n, MSG_NOSIGNAL);
    // A pipe (the host's output when a test starts it with QProcess) takes no send(); the host
    // ignores SIGPIPE itself.
    if (put < 0 && errno == ENOTSOCK)
        return ::write(fd, data, n);
    return put;
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t put = writeSome(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += put;
    }
    return true;
}

ReadResult readFrame(int fd, QByteArray* payload, const std::atomic<bool>* cancel, int pollMs)
{
    char header[4];
    if (const ReadResult r = readExactly(fd, header, 4, cancel, pollMs); r != ReadResult::frame)
        return r;
    const std::uint32_t length = qFromLittleEndian<std::uint32_t>(header);
    if (length == 0 || length > EngineProtocol::kMaxFrameBytes)
        return ReadResult::malformed;
    payload->resize(length);
    return readExactly(fd, payload->data(), length, cancel, pollMs);
}

}  // namespace EngineChannel
