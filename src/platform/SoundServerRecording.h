#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

// A recording from the sound server's default input, over a connection of its own made at
// open(). Qt Multimedia keeps one connection and the device list it read for the whole process:
// once the server went away that list may name inputs that are gone, and a server that was not
// back when Qt tried again is never asked again. A fresh connection always finds the input the
// server now has as its default.
class SoundServerRecording {
public:
    struct Request {
        int sampleRate = 0;
        int channels = 0;  // signed 16-bit little-endian samples
        int bufferFrames = 0;
        std::function<void()> readyRead;  // called on the opening thread
        int timeoutMs = 0;  // for the connection and the stream
    };
    // Null with `error` saying why when the server cannot be reached or gives no input.
    static std::unique_ptr<SoundServerRecording> open(const Request& request, QString* error);
    // The name of the server's default input now (Qt's device ids are these names); empty when
    // the server does not answer in time. Qt's own list marks no input as the default.
    static QString defaultInputName(int timeoutMs);

    virtual ~SoundServerRecording() = default;
    // The input's description, as the server names it.
    virtual QString description() const = 0;
    virtual QByteArray readAll() = 0;
    virtual void stop() = 0;
};
