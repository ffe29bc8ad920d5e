#pragma once

#include "speech/PcmResampler.h"

#include <QAudioFormat>
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QVector>

#include <memory>

class AudioInput;

// Microphone capture: QAudioSource on the default input, converted to 16 kHz
// mono by PcmResampler (libspeexdsp). Independent of any recogniser: the cloud recogniser takes
// the converted audio as 16-bit PCM bytes, an on-device recogniser as float samples.
//
// Lives on the thread that creates it (the main thread); QAudioSource reads are driven by its
// readyRead. The input is opened through a module of its own (AudioInput.h), loaded at the
// first start or ahead of it by loadInputModule(). Every input byte is converted once; a change of the device's format rebuilds the
// converter from the next buffer on. The converted audio accumulates until taken.
class AudioCapture : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool active READ isActive NOTIFY activeChanged)
public:
    // Requested QAudioSource buffer, as in the platform's tap of 4,096 frames.
    static constexpr int kBufferFrames = 4096;
    // Format asked of a device that has no preferred one.
    static constexpr int kFallbackRate = 48000;

    explicit AudioCapture(QObject* parent = nullptr);
    ~AudioCapture() override;

    // Loads the input's module now rather than at the first start (false, logged, when it
    // cannot be loaded; start() then fails too). From any thread: a start meanwhile waits for it.
    static bool loadInputModule();

    // Opens the input and starts reading. False (with a "[Audio] " log line) when there is no
    // input device, no usable format, or the source does not start.
    virtual bool start();
    // Reads what the source still holds, stops it, and drains the converter's delay line.
    virtual void stop();
    bool isActive() const { return m_active; }

    // Everything converted since the last take, as 16-bit signed little-endian mono at 16 kHz.
    QByteArray takePcm16();
    // The same as float samples in [-1, 1] (for recognisers that want floats).
    QVector<float> takeSamples();
    // Converted samples waiting to be taken.
    qsizetype pendingSamples() const { return m_samples.size(); }

    // Feeds raw input as if it had come from the device in `format` (the read path and tests).
    void processInput(const char* data, qsizetype size, const QAudioFormat& format);

    // Totals of the current capture, for diagnostics.
    qint64 inputFrames() const { return m_inputFrames; }

Q_SIGNALS:
    void activeChanged(bool active);
    // New converted audio is waiting.
    void audioAvailable();

protected:
    // For inputs other than QAudioSource (tests): mark the capture running, and end it (drains
    // the converter's delay line into the buffer and marks it stopped).
    void setActive(bool on);
    void finishStream();

private:
    void readAvailable();

    std::unique_ptr<AudioInput> m_input;
    std::unique_ptr<PcmResampler> m_resampler;
    QVector<float> m_samples;
    bool m_active = false;
    qint64 m_inputFrames = 0;
};
