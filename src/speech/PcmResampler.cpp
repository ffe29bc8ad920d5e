#include "speech/PcmResampler.h"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// Keeps the scratch buffers small.
constexpr quint32 kChunkFrames = 4096;

template <typename T>
inline float toFloat(T v);
template <>
inline float toFloat<quint8>(quint8 v)
{
    return (float(v) - 128.0f) / 128.0f;
}
template <>
inline float toFloat<qint16>(qint16 v)
{
    return float(v) / 32768.0f;
}
template <>
inline float toFloat<qint32>(qint32 v)
{
    return float(double(v) / 2147483648.0);
}
template <>
inline float toFloat<float>(float v)
{
    return v;
}

// One loop per sample type, and one for mono: this runs for every microphone sample.
template <typename T>
void mixDown(const char* data, quint32 frames, int channels, float* mono)
{
    if (channels == 1) {
        for (quint32 f = 0; f < frames; ++f) {
            T v;
            std::memcpy(&v, data + f * sizeof(T), sizeof v);
            mono[f] = toFloat<T>(v);
        }
        return;
    }
    const float scale = 1.0f / float(channels);
    const size_t stride = size_t(channels) * sizeof(T);
    for (quint32 f = 0; f < frames; ++f) {
        const char* p = data + f * stride;
        float sum = 0.0f;
        for (int c = 0; c < channels; ++c) {
            T v;
            std::memcpy(&v, p + c * sizeof(T), sizeof v);
            sum += toFloat<T>(v);
        }
        mono[f] = sum * scale;
    }
}

void mixDown(QAudioFormat::SampleFormat format, const char* data, quint32 frames, int channels, float* mono)
{
    switch (format) {
    case QAudioFormat::UInt8: return mixDown<quint8>(data, frames, channels, mono);
    case QAudioFormat::Int16: return mixDown<qint16>(data, frames, channels, mono);
    case QAudioFormat::Int32: return mixDown<qint32>(data, frames, channels, mono);
    case QAudioFormat::Float: return mixDown<float>(data, frames, channels, mono);
    default: std::fill(mono, mono + frames, 0.0f); return;
    }
}
}  // namespace

PcmResampler::PcmResampler() = default;

PcmResampler::PcmResampler(const QAudioFormat& input) : m_input(input)
{
    const int channels = input.channelCount();
    const int rate = input.sampleRate();
    const int bytesPerSample = input.bytesPerSample();
    if (channels <= 0 || rate <= 0 || bytesPerSample <= 0 || input.sampleFormat() == QAudioFormat::Unknown)
        return;
    int err = 0;
    m_state = speex_resampler_init(1, spx_uint32_t(rate), spx_uint32_t(kTargetRate), kQuality, &err);
    if (!m_state || err != RESAMPLER_ERR_SUCCESS) {
        if (m_state)
            speex_resampler_destroy(m_state);
        m_state = nullptr;
        return;
    }
    // Without this the first output samples are the filter's zero history.
    speex_resampler_skip_zeros(m_state);
    m_bytesPerFrame = channels * bytesPerSample;
    m_valid = true;
}

PcmResampler::~PcmResampler()
{
    if (m_state)
        speex_resampler_destroy(m_state);
}

void PcmResampler::process(const char* data, qsizetype size, QVector<float>& out)
{
    if (!m_valid || size <= 0)
        return;
    const int channels = m_input.channelCount();
    const auto format = m_input.sampleFormat();

    // Completes a frame split between two reads.
    QByteArray joined;
    if (!m_partial.isEmpty()) {
        joined = m_partial + QByteArray::fromRawData(data, size);
        m_partial.clear();
        data = joined.constData();
        size = joined.size();
    }
    const qsizetype frames = size / m_bytesPerFrame;
    const qsizetype used = frames * m_bytesPerFrame;
    if (used < size)
        m_partial = QByteArray(data + used, size - used);

    m_mono.resize(qsizetype(qMin<qsizetype>(frames, kChunkFrames)));
    qsizetype done = 0;
    while (done < frames) {
        const quint32 n = quint32(qMin<qsizetype>(frames - done, kChunkFrames));
        mixDown(format, data + done * m_bytesPerFrame, n, channels, m_mono.data());
        resample(m_mono.constData(), n, out);
        done += n;
    }
    m_framesIn += frames;
}

void PcmResampler::resample(const float* mono, quint32 frames, QVector<float>& out)
{
    quint32 consumed = 0;
    while (consumed < frames) {
        spx_uint32_t inLen = frames - consumed;
        // +16: slack for rounding.
        spx_uint32_t outLen = spx_uint32_t(quint64(inLen) * kTargetRate / quint64(m_input.sampleRate()) + 16);
        const qsizetype before = out.size();
        out.resize(before + qsizetype(outLen));
        speex_resampler_process_float(m_state, 0, mono + consumed, &inLen, out.data() + before, &outLen);
        out.resize(before + qsizetype(outLen));
        m_framesOut += outLen;
        consumed += inLen;
        if (inLen == 0 && outLen == 0)
            break;  // the filter takes nothing more: never loop on the same input
    }
}

void PcmResampler::flush(QVector<float>& out)
{
    if (!m_valid)
        return;
    m_partial.clear();
    // Zeros push out the filter's delay line; keeping only what the real input accounts for makes
    // the output length match the input.
    const int latency = speex_resampler_get_input_latency(m_state);
    if (latency > 0) {
        const qint64 expected = m_framesIn * kTargetRate / m_input.sampleRate();
        const qint64 before = m_framesOut;
        QVector<float> zeros(latency, 0.0f);
        QVector<float> tail;
        resample(zeros.constData(), quint32(latency), tail);
        const qsizetype keep = qsizetype(qBound<qint64>(0, expected - before, tail.size()));
        out.append(tail.first(keep));
    }
    // A later stream starts from a clean filter.
    speex_resampler_reset_mem(m_state);
    speex_resampler_skip_zeros(m_state);
    m_framesIn = 0;
    m_framesOut = 0;
}

qint16 PcmResampler::floatToInt16(float x)
{
    if (x < 1.0f)
        return qint16(std::trunc(std::max(x, -1.0f) * 32767.0f));
    return 32767;  // 1.0 and above, and NaN (every comparison with NaN is false)
}

QByteArray PcmResampler::floatsToInt16Bytes(const QVector<float>& samples)
{
    QByteArray out(samples.size() * 2, Qt::Uninitialized);
    char* p = out.data();
    for (float x : samples) {
        const quint16 v = quint16(floatToInt16(x));
        *p++ = char(v & 0xFF);
        *p++ = char(v >> 8);
    }
    return out;
}

QByteArray PcmResampler::processToInt16(const char* data, qsizetype size)
{
    m_converted.clear();
    process(data, size, m_converted);
    return floatsToInt16Bytes(m_converted);
}

QByteArray PcmResampler::flushToInt16()
{
    QVector<float> out;
    flush(out);
    return floatsToInt16Bytes(out);
}
