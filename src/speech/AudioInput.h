#pragma once

#include <QAudioFormat>
#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

// One open microphone input, read as its device delivers: the seam between AudioCapture and
// Qt Multimedia (QtAudioInput.cpp).
class AudioInput {
public:
    virtual ~AudioInput() = default;
    virtual QAudioFormat format() const = 0;
    // What the device has delivered since the last read.
    virtual QByteArray readAll() = 0;
    virtual void stop() = 0;
};

struct AudioInputRequest {
    int bufferFrames = 0;
    int fallbackRate = 0;  // for a device without a preferred format
    std::function<void()> readyRead;  // on the opening thread, whenever input is waiting
};

struct AudioInputOpened {
    std::unique_ptr<AudioInput> input;  // null when the input did not start
    QString description;  // the device's name
    QString error;  // why it did not start
};

AudioInputOpened openDefaultAudioInput(const AudioInputRequest& request);
