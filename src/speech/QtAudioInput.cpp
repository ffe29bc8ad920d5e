#include "core/Log.h"
#include "platform/SoundServerRecording.h"
#include "speech/AudioInput.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QDebug>
#include <QDeadlineTimer>
#include <QIODevice>
#include <QMediaDevices>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <algorithm>

namespace {
// The server's default input asked on a connection of its own; a local server answers at once.
constexpr int kServerAnswerMs = 250;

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
AudioInputOpened openQtDefaultInput(const AudioInputRequest& request)
{
    AudioInputOpened opened;
    QAudioDevice device = QMediaDevices::defaultAudioInput();
    // Qt takes the first input of its list as the default: the one the server now has as its
    // default (a headset just plugged in, say) is looked up by its name.
    const QByteArray serverDefault = SoundServerRecording::defaultInputName(kServerAnswerMs).toUtf8();
    if (!serverDefault.isEmpty() && device.id() != serverDefault) {
        const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
        const auto it = std::find_if(inputs.cbegin(), inputs.cend(),
                                     [&](const QAudioDevice& d) { return d.id() == serverDefault; });
        if (it == inputs.cend()) {
            opened.error =
                QStringLiteral("Qt's device list lacks the default input %1").arg(QString::fromUtf8(serverDefault));
            return opened;
        }
        device = *it;
    }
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

// The sound server's default input, over a connection of its own.
class SoundServerAudioInput final : public AudioInput {
public:
    SoundServerAudioInput(std::unique_ptr<SoundServerRecording> recording, const QAudioFormat& format)
        : m_recording(std::move(recording)), m_format(format)
    {}
    ~SoundServerAudioInput() override { stop(); }
    QAudioFormat format() const override { return m_format; }
    QByteArray readAll() override { return m_recording->readAll(); }
    void stop() override { m_recording->stop(); }

private:
    std::unique_ptr<SoundServerRecording> m_recording;
    QAudioFormat m_format;
};

// Tries, and the time they may take, when Qt's input does not start: a server that is starting
// again takes a moment before it records.
constexpr int kReopenTries = 5;
constexpr int kReopenDelayMs = 100;
constexpr int kReopenTimeoutMs = 1000;

// Qt Multimedia's device list outlives a restart of the sound server (a restart, an update, a
// new headset): it can name inputs that are gone, and stays so for good when the server was not
// back when Qt tried to reconnect. The list is then read again from the server, on a fresh
// connection, and the recording made there.
AudioInputOpened reopenFromSoundServer(const AudioInputRequest& request, const QString& qtError)
{
    qCWarning(lcSpeech).noquote() << "[Audio] ⚠️ " + qtError + "; asking the sound server for its input again";
    QAudioFormat format;
    format.setSampleRate(request.fallbackRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    const QDeadlineTimer deadline(kReopenTimeoutMs);
    AudioInputOpened opened;
    for (int attempt = 1; attempt <= kReopenTries; ++attempt) {
        const int left = int(qMax<qint64>(1, deadline.remainingTime()));
        std::unique_ptr<SoundServerRecording> recording = SoundServerRecording::open(
            {request.fallbackRate, 1, request.bufferFrames, request.readyRead, left}, &opened.error);
        if (recording) {
            opened.description = recording->description();
            opened.input = std::make_unique<SoundServerAudioInput>(std::move(recording), format);
            opened.error.clear();
            return opened;
        }
        if (attempt == kReopenTries || deadline.remainingTime() <= kReopenDelayMs)
            break;
        QThread::msleep(kReopenDelayMs);
    }
    opened.error = qtError + QStringLiteral("; the sound server gave none either (") + opened.error + u')';
    return opened;
}
}  // namespace

AudioInputOpened openDefaultAudioInput(const AudioInputRequest& request)
{
    AudioInputOpened opened = openQtDefaultInput(request);
    if (opened.input)
        return opened;
    return reopenFromSoundServer(request, opened.error);
}
