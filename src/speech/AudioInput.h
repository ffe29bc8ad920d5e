#pragma once

#include <QAudioFormat>
#include <QByteArray>
#include <QString>

#include <functional>

// One open microphone input, read as its device delivers. The implementation over Qt
// Multimedia lives in a module of its own (QtAudioInput.cpp, loaded by AudioCapture at the
// first recording or when the start asks for it once the tray icon is up), so the program does
// not load the audio stack and the sound server's libraries before its tray icon is drawn.
// Only the inline parts of QAudioFormat are used on this side.
class AudioInput {
public:
    virtual ~AudioInput() = default;
    // The format the device delivers in.
    virtual QAudioFormat format() const = 0;
    // What the device has delivered since the last read.
    virtual QByteArray readAll() = 0;
    virtual void stop() = 0;
};

// What the module's entry point takes and gives.
struct AudioInputRequest {
    int bufferFrames = 0;
    int fallbackRate = 0;
    // Called on the opening thread each time new input is waiting.
    std::function<void()> readyRead;
};
struct AudioInputOpened {
    AudioInput* input = nullptr;  // owned by the caller; null when the input did not start
    QString description;  // the device's name
    QString error;  // why it did not start (for the log)
};

// The module's entry point, looked up by this name.
inline constexpr char kAudioInputEntry[] = "orluneOpenDefaultAudioInput";
using AudioInputEntry = void (*)(const AudioInputRequest& request, AudioInputOpened* opened);
