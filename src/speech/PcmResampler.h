#pragma once

#include <QAudioFormat>
#include <QByteArray>
#include <QVector>

#include <memory>

struct SpeexResamplerState_;

// Converts interleaved PCM of any QAudioFormat (UInt8, Int16, Int32 or Float; any channel
// count; any rate) into 16 kHz mono, as float samples or as 16-bit signed little-endian bytes.
//
// Stateful: the resampling filter (libspeexdsp) keeps its history between calls, so a stream fed
// in arbitrary chunks gives the same output as one fed at once, and every input sample is
// consumed exactly once. Channels are averaged into mono before resampling.
class PcmResampler {
public:
    static constexpr int kTargetRate = 16000;
    // libspeexdsp quality 0..10. 2 keeps everything below about 7 kHz (3 reaches 7.2 kHz), which
    // speech recognition at 16 kHz cannot tell apart, for two thirds of the work: rates such as
    // 44.1 kHz need the interpolating filter, the costliest part of the audio path.
    static constexpr int kQuality = 2;

    PcmResampler();
    explicit PcmResampler(const QAudioFormat& input);
    ~PcmResampler();
    PcmResampler(const PcmResampler&) = delete;
    PcmResampler& operator=(const PcmResampler&) = delete;

    // False when the format cannot be converted (unknown sample format, no channels, rate <= 0).
    bool isValid() const { return m_valid; }
    QAudioFormat inputFormat() const { return m_input; }

    // Feeds bytes of the input format (whole frames; a trailing partial frame is kept for the
    // next call) and appends the 16 kHz mono float samples produced so far to `out`.
    void process(const char* data, qsizetype size, QVector<float>& out);
    // The same, producing 16-bit signed little-endian mono bytes (see floatToInt16()).
    QByteArray processToInt16(const char* data, qsizetype size);
    // Drains the filter's delay line at the end of a stream (appends the last few samples).
    void flush(QVector<float>& out);
    QByteArray flushToInt16();

    // Float to 16-bit: x < 1.0 gives max(x, -1.0) * 32767 truncated toward zero; 1.0 and above
    // and NaN give 32767. So -1.0 gives -32767 and 0.5 gives 16383.
    static qint16 floatToInt16(float x);
    static QByteArray floatsToInt16Bytes(const QVector<float>& samples);

private:
    void resample(const float* mono, quint32 frames, QVector<float>& out);

    QAudioFormat m_input;
    bool m_valid = false;
    int m_bytesPerFrame = 0;
    QByteArray m_partial;  // bytes of an incomplete input frame
    QVector<float> m_mono;
    QVector<float> m_converted;  // processToInt16's float output, reused
    SpeexResamplerState_* m_state = nullptr;
    qint64 m_framesIn = 0;
    qint64 m_framesOut = 0;
};
