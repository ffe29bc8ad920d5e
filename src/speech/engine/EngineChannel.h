#pragma once

#include <QByteArray>

#include <atomic>
#include <sys/types.h>

// Frames of EngineProtocol over a pipe's file descriptors.
namespace EngineChannel {

enum class ReadResult {
    frame,
    closed,  // the other end went away (at a frame boundary or within one)
    malformed,  // a length beyond the protocol's bound
    cancelled,
};

// Blocks until all is written; false when the reader has gone.
bool writeAll(int fd, const QByteArray& bytes);
// One write of at most `n` bytes, as ::write() answers (-1 with errno set). A reader that has
// gone is EPIPE, never SIGPIPE: no process dies of writing to a host that crashed.
ssize_t writeSome(int fd, const char* data, size_t n);
// Blocks until a whole frame is read. With `cancel`, wakes every `pollMs` to look at it, so a
// reader waits without spinning and still stops soon after it is set.
ReadResult readFrame(int fd, QByteArray* payload, const std::atomic<bool>* cancel = nullptr, int pollMs = 0);

}  // namespace EngineChannel
