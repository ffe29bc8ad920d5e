#include "core/Log.h"
#include "speech/AudioCapture.h"
#include "speech/AudioInput.h"

#include <QDebug>

namespace {
QString describe(const QAudioFormat& format)
{
    return QStringLiteral("%1 Hz, %2 channel(s), sample format %3")
        .arg(format.sampleRate())
        .arg(format.channelCount())
        .arg(int(format.sampleFormat()));
}
}  // namespace

AudioCapture::AudioCapture(QObject* parent) : QObject(parent) {}

AudioCapture::~AudioCapture()
{
    if (m_input)
        m_input->stop();
}

bool AudioCapture::start()
{
    if (m_active)
        return true;
    QPointer<AudioCapture> self(this);
    AudioInputOpened opened = openDefaultAudioInput({kBufferFrames, kFallbackRate, [self] {
                                                         if (self)
                                                             self->readAvailable();
                                                     }});
    std::unique_ptr<AudioInput> input = std::move(opened.input);
    if (!input) {
        qCWarning(lcSpeech).noquote() << "[Audio] ❌ " + opened.error;
        return false;
    }
    const QAudioFormat format = input->format();
    m_resampler = std::make_unique<PcmResampler>(format);
    if (!m_resampler->isValid()) {
        qCWarning(lcSpeech).noquote() << "[Audio] ❌ no converter from" << describe(format) << "to 16 kHz mono";
        m_resampler.reset();
        input->stop();
        return false;
    }
    m_samples.clear();
    m_inputFrames = 0;
    m_input = std::move(input);
    qCInfo(lcSpeech).noquote() << "[Audio] ✅ capturing from" << opened.description << format.sampleRate() << "Hz,"
                               << format.channelCount() << "channel(s)";
    setActive(true);
    return true;
}

void AudioCapture::stop()
{
    if (!m_active)
        return;
    readAvailable();
    if (m_input) {
        // An input read on another thread hands over what it still held at its stop.
        m_input->stop();
        readAvailable();
    }
    m_input.reset();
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
    if (!m_input)
        return;
    const QByteArray bytes = m_input->readAll();
    if (!bytes.isEmpty())
        processInput(bytes.constData(), bytes.size(), m_input->format());
}

void AudioCapture::processInput(const char* data, qsizetype size, const QAudioFormat& format)
{
    if (size <= 0)
        return;
    if (!m_resampler || m_resampler->inputFormat() != format) {
        // This buffer is the rebuilt converter's first input.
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
