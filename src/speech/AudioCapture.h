#pragma once

#include "speech/PcmResampler.h"

#include <QAudioFormat>
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QVector>

#include <memory>

class AudioInput;

// The default microphone (AudioInput) converted to 16 kHz mono, kept until taken. A change of
// the device's format rebuilds the converter from the next buffer on.
class AudioCapture : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool active READ isActive NOTIFY activeChanged)
public:
    static constexpr int kBufferFrames = 4096;
    static constexpr int kFallbackRate = 48000;

    explicit AudioCapture(QObject* parent = nullptr);
    ~AudioCapture() override;

    // False, with an "[Audio] " log line, when no input starts.
    virtual bool start();
    // Reads what is left, stops, and drains the converter's delay line.
    virtual void stop();
    bool isActive() const { return m_active; }

    // Everything converted since the last take, as s16le mono at 16 kHz.
    QByteArray takePcm16();
    // The same as floats in [-1, 1].
    QVector<float> takeSamples();
    qsizetype pendingSamples() const { return m_samples.size(); }

    // Raw input as if from the device in `format` (the read path and tests).
    void processInput(const char* data, qsizetype size, const QAudioFormat& format);

    qint64 inputFrames() const { return m_inputFrames; }

Q_SIGNALS:
    void activeChanged(bool active);
    // New converted audio is waiting.
    void audioAvailable();

protected:
    // Tests feeding processInput(): mark the capture running, and end it as stop() does.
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
