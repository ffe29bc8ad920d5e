#pragma once

#include "speech/PcmResampler.h"

#include <QAudioFormat>
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QVector>

#include <memory>

class AudioInput;

// The default microphone converted to 16 kHz mono and kept until taken.
class AudioCapture : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool active READ isActive NOTIFY activeChanged)
public:
    static constexpr int kBufferFrames = 4096;
    static constexpr int kFallbackRate = 48000;

    explicit AudioCapture(QObject* parent = nullptr);
    ~AudioCapture() override;

    // Logs why when no input starts.
    virtual bool start();
    // Also drains the resampler, so the tail of the utterance is not lost.
    virtual void stop();
    bool isActive() const { return m_active; }

    // 16 kHz mono s16le.
    QByteArray takePcm16();
    QVector<float> takeSamples();
    qsizetype pendingSamples() const { return m_samples.size(); }

    void processInput(const char* data, qsizetype size, const QAudioFormat& format);

    qint64 inputFrames() const { return m_inputFrames; }

Q_SIGNALS:
    void activeChanged(bool active);
    void audioAvailable();

protected:
    // For tests that feed processInput().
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
