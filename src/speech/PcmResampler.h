#pragma once

#include <QAudioFormat>
#include <QByteArray>
#include <QVector>

#include <memory>

struct SpeexResamplerState_;

// Any interleaved QAudioFormat to 16 kHz mono. The filter keeps its history between calls, so
// a stream fed in chunks gives the same output as one fed at once.
class PcmResampler {
public:
    static constexpr int kTargetRate = 16000;
    // libspeexdsp 0..10: 2 passes about 7 kHz (3: 7.2 kHz), no difference to 16 kHz recognition,
    // at two thirds of the cost; resampling is the costliest part of the audio path.
    static constexpr int kQuality = 2;

    PcmResampler();
    explicit PcmResampler(const QAudioFormat& input);
    ~PcmResampler();
    PcmResampler(const PcmResampler&) = delete;
    PcmResampler& operator=(const PcmResampler&) = delete;

    bool isValid() const { return m_valid; }
    QAudioFormat inputFormat() const { return m_input; }

    // A trailing partial frame is kept for the next call.
    void process(const char* data, qsizetype size, QVector<float>& out);
    QByteArray processToInt16(const char* data, qsizetype size);
    // End of stream: drains the filter's delay line.
    void flush(QVector<float>& out);
    QByteArray flushToInt16();

    // Scales by 32767 and truncates; clamps to [-32767, 32767], NaN gives 32767.
    static qint16 floatToInt16(float x);
    static QByteArray floatsToInt16Bytes(const QVector<float>& samples);

private:
    void resample(const float* mono, quint32 frames, QVector<float>& out);

    QAudioFormat m_input;
    bool m_valid = false;
    int m_bytesPerFrame = 0;
    QByteArray m_partial;
    QVector<float> m_mono;
    QVector<float> m_converted;  // reused: no allocation per device buffer
    SpeexResamplerState_* m_state = nullptr;
    qint64 m_framesIn = 0;
    qint64 m_framesOut = 0;
};
