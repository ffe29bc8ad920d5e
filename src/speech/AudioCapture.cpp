#include "core/Log.h"
#include "speech/AudioCapture.h"

#include <QAudioSource>
#include <QDebug>
#include <QIODevice>
#include <QMediaDevices>

AudioCapture::AudioCapture(QObject* parent) : QObject(parent) {}

AudioCapture::~AudioCapture()
{
    if (m_source)
        m_source->stop();
}

bool AudioCapture::start()
{
    if (m_active)
        return true;
    const QAudioDevice device = m_device.isNull() ? QMediaDevices::defaultAudioInput() : m_device;
    if (device.isNull()) {
        qCWarning(lcSpeech).noquote() << "[Audio] ❌ no audio input device";
        return false;
    }
    QAudioFormat format = device.preferredFormat();
    if (!format.isValid() || format.sampleRate() <= 0 || format.channelCount() <= 0) {
        format = QAudioFormat();
        format.setSampleRate(kFallbackRate);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);
    }
    if (!device.isFormatSupported(format)) {
        qCWarning(lcSpeech).noquote() << "[Audio] ❌ input" << device.description() << "supports no usable format";
        return false;
    }
    m_resampler = std::make_unique<PcmResampler>(format);
    if (!m_resampler->isValid()) {
        qCWarning(lcSpeech).noquote() << "[Audio] ❌ no converter from" << format << "to 16 kHz mono";
        m_resampler.reset();
        return false;
    }
    m_samples.clear();
    m_inputFrames = 0;
    m_source = std::make_unique<QAudioSource>(device, format);
    m_source->setBufferSize(kBufferFrames * format.bytesPerFrame());
    m_io = m_source->start();
    if (!m_io || m_source->error() != QAudio::NoError) {
        qCWarning(lcSpeech).noquote() << "[Audio] ❌ input did not start, error" << int(m_source->error());
        m_source.reset();
        m_io = nullptr;
        return false;
    }
    connect(m_io, &QIODevice::readyRead, this, &AudioCapture::readAvailable);
    qCInfo(lcSpeech).noquote() << "[Audio] ✅ capturing from" << device.description() << format.sampleRate() << "Hz,"
                               << format.channelCount() << "channel(s)";
    setActive(true);
    return true;
}

void AudioCapture::stop()
{
    if (!m_active)
        return;
    readAvailable();
    if (m_io)
        disconnect(m_io, nullptr, this, nullptr);
    m_source->stop();
    m_source.reset();
    m_io = nullptr;
    finishStream();
}

void AudioCapture::setActive(bool on)
{
    if (m_active == on)
        return;
    m_active = on;
    Q_EMIT activeChanged(on);
}

void AudioCapture::finishStream()
{
    if (m_resampler) {
        QVector<float> tail;
        m_resampler->flush(tail);
        m_samples += tail;
    }
    m_resampler.reset();
    setActive(false);
    if (!m_samples.isEmpty())
        Q_EMIT audioAvailable();
}

void AudioCapture::readAvailable()
{
    if (!m_io || !m_source)
        return;
    const QByteArray bytes = m_io->readAll();
    if (!bytes.isEmpty())
        processInput(bytes.constData(), bytes.size(), m_source->format());
}

void AudioCapture::processInput(const char* data, qsizetype size, const QAudioFormat& format)
{
    if (size <= 0)
        return;
    if (!m_resampler || m_resampler->inputFormat() != format) {
        // A new device format: the converter is rebuilt and this buffer is its first input.
        if (m_resampler) {
            QVector<float> tail;
            m_resampler->flush(tail);
            m_samples += tail;
        }
        m_resampler = std::make_unique<PcmResampler>(format);
        if (!m_resampler->isValid()) {
            m_resampler.reset();
            return;  // this buffer cannot be converted; capture goes on
        }
    }
    const qsizetype before = m_samples.size();
    m_resampler->process(data, size, m_samples);
    if (format.bytesPerFrame() > 0)
        m_inputFrames += size / format.bytesPerFrame();
    if (m_samples.size() > before)
        Q_EMIT audioAvailable();
}

QByteArray AudioCapture::takePcm16()
{
    const QByteArray out = PcmResampler::floatsToInt16Bytes(m_samples);
    m_samples.clear();
    return out;
}

QVector<float> AudioCapture::takeSamples()
{
    QVector<float> out;
    out.swap(m_samples);
    return out;
}
