#include "speech/AudioInput.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>
#include <QObject>
#include <QPointer>

namespace {
class QtAudioInput final : public AudioInput {
public:
    QtAudioInput(const QAudioDevice& device, const QAudioFormat& format) : m_source(device, format) {}
    ~QtAudioInput() override { stop(); }

    bool start(int bufferFrames, std::function<void()> readyRead, QString* error)
    {
        m_source.setBufferSize(bufferFrames * m_source.format().bytesPerFrame());
        m_io = m_source.start();
        if (!m_io || m_source.error() != QAudio::NoError) {
            *error = QStringLiteral("input did not start, error %1").arg(int(m_source.error()));
            m_io = nullptr;
            return false;
        }
        m_readyRead = QObject::connect(m_io, &QIODevice::readyRead, std::move(readyRead));
        return true;
    }
    QAudioFormat format() const override { return m_source.format(); }
    QByteArray readAll() override { return m_io ? m_io->readAll() : QByteArray(); }
    void stop() override
    {
        QObject::disconnect(m_readyRead);
        m_io = nullptr;
        m_source.stop();
    }

private:
    QAudioSource m_source;
    QPointer<QIODevice> m_io;
    QMetaObject::Connection m_readyRead;
};
}  // namespace

AudioInputOpened openDefaultAudioInput(const AudioInputRequest& request)
{
    AudioInputOpened opened;
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull()) {
        opened.error = QStringLiteral("no audio input device");
        return opened;
    }
    opened.description = device.description();
    QAudioFormat format = device.preferredFormat();
    if (!format.isValid() || format.sampleRate() <= 0 || format.channelCount() <= 0) {
        format = QAudioFormat();
        format.setSampleRate(request.fallbackRate);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);
    }
    if (!device.isFormatSupported(format)) {
        opened.error = QStringLiteral("input %1 supports no usable format").arg(device.description());
        return opened;
    }
    auto input = std::make_unique<QtAudioInput>(device, format);
    if (input->start(request.bufferFrames, request.readyRead, &opened.error))
        opened.input = std::move(input);
    return opened;
}
