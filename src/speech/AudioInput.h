#pragma once

#include <QAudioFormat>
#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

// Seam between AudioCapture and Qt Multimedia.
class AudioInput {
public:
    virtual ~AudioInput() = default;
    virtual QAudioFormat format() const = 0;
    virtual QByteArray readAll() = 0;
    virtual void stop() = 0;
};

struct AudioInputRequest {
    int bufferFrames = 0;
    int fallbackRate = 0;  // for a device without a preferred format
    std::function<void()> readyRead;  // called on the opening thread
};

struct AudioInputOpened {
    std::unique_ptr<AudioInput> input;  // null on failure, with `error` saying why
    QString description;  // device name
    QString error;
};

// Opened on a thread of its own; the caller waits no longer than its deadline, and is then told
// the input did not start.
AudioInputOpened openDefaultAudioInput(const AudioInputRequest& request);

// Whether an open is still held by a sound server that does not answer. The sound system's own
// teardown at exit would wait for that server too.
bool audioInputOpenPending();
