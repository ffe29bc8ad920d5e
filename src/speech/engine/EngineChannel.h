#pragma once

#include <QByteArray>

#include <atomic>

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
// Blocks until a whole frame is read. With `cancel`, wakes every `pollMs` to look at it, so a
// reader waits without spinning and still stops soon after it is set.
ReadResult readFrame(int fd, QByteArray* payload, const std::atomic<bool>* cancel = nullptr, int pollMs = 0);

}  // namespace EngineChannel
