#include "core/Log.h"
#include "platform/SoundServerRecording.h"
#include "speech/AudioInput.h"

#include <QAbstractEventDispatcher>
#include <QAudioDevice>
#include <QAudioSource>
#include <QDebug>
#include <QDeadlineTimer>
#include <QIODevice>
#include <QMediaDevices>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSemaphore>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>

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

// What opening the input may take before the caller is told it did not start: a local server
// answers within milliseconds, and the fallback below takes up to kReopenTimeoutMs more.
constexpr int kOpenDeadlineMs = 3000;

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

// What the audio thread has read and the opening thread not yet taken. The input itself lives
// on the audio thread and is touched only there.
struct CapturedAudio {
    QMutex mutex;
    QByteArray pending;
    std::unique_ptr<AudioInput> input;  // audio thread only
    std::atomic<bool> notifyQueued = false;
};

// An input opened and read on the audio thread: a sound server that stops answering holds that
// thread, never the caller's.
class ThreadedAudioInput final : public AudioInput {
public:
    ThreadedAudioInput(std::shared_ptr<CapturedAudio> audio, const QAudioFormat& format, QObject* audioContext)
        : m_audio(std::move(audio)), m_format(format), m_audioContext(audioContext)
    {}
    ~ThreadedAudioInput() override { stop(); }
    QAudioFormat format() const override { return m_format; }
    QByteArray readAll() override
    {
        QMutexLocker lock(&m_audio->mutex);
        return std::exchange(m_audio->pending, QByteArray());
    }
    // Takes what the input still holds, waiting for the audio thread no longer than
    // kStopDrainMs, then closes it there.
    void stop() override
    {
        if (m_stopped)
            return;
        m_stopped = true;
        auto drained = std::make_shared<QSemaphore>();
        QMetaObject::invokeMethod(m_audioContext, [audio = m_audio, drained] {
            if (audio->input) {
                const QByteArray tail = audio->input->readAll();
                audio->input->stop();
                audio->input.reset();
                QMutexLocker lock(&audio->mutex);
                audio->pending += tail;
            }
            drained->release();
        });
        drained->tryAcquire(1, kStopDrainMs);
    }

private:
    static constexpr int kStopDrainMs = 250;

    std::shared_ptr<CapturedAudio> m_audio;
    QAudioFormat m_format;
    QPointer<QObject> m_audioContext;
    bool m_stopped = false;
};

// The one thread every input is opened and read on. Never ended: at a quit it may be the
// thread a stalled sound server holds.
QObject* audioThreadContext()
{
    static QObject* context = [] {
        auto* thread = new QThread;
        thread->setObjectName(QStringLiteral("orlune-audio"));
        thread->start();
        auto* object = new QObject;
        object->moveToThread(thread);
        return object;
    }();
    return context;
}

std::atomic<int> g_opensRunning = 0;

// The open's outcome, handed from the audio thread to the caller unless the caller gave up.
struct PendingOpen {
    QMutex mutex;
    bool done = false;
    bool abandoned = false;
    AudioInputOpened opened;  // its input stays on the audio thread, in CapturedAudio
    bool hasInput = false;
    QAudioFormat format;
    QSemaphore ready;
};

AudioInputOpened openOnThisThread(const AudioInputRequest& request)
{
    AudioInputOpened opened = openQtDefaultInput(request);
    if (opened.input)
        return opened;
    return reopenFromSoundServer(request, opened.error);
}
}  // namespace

AudioInputOpened openDefaultAudioInput(const AudioInputRequest& request)
{
    QObject* const context = audioThreadContext();
    auto audio = std::make_shared<CapturedAudio>();
    auto pending = std::make_shared<PendingOpen>();
    // Readiness is told on the caller's thread, at most one notice queued at a time.
    QPointer<QObject> caller(QAbstractEventDispatcher::instance());
    const std::function<void()> notify = request.readyRead;
    AudioInputRequest onAudioThread = request;
    onAudioThread.readyRead = [audio, caller, notify] {
        if (!audio->input)
            return;
        const QByteArray bytes = audio->input->readAll();
        {
            QMutexLocker lock(&audio->mutex);
            audio->pending += bytes;
        }
        if (notify && caller && !audio->notifyQueued.exchange(true))
            QMetaObject::invokeMethod(caller, [audio, notify] {
                audio->notifyQueued = false;
                notify();
            });
    };
    ++g_opensRunning;
    QMetaObject::invokeMethod(context, [audio, pending, onAudioThread] {
        AudioInputOpened opened = openOnThisThread(onAudioThread);
        --g_opensRunning;
        QMutexLocker lock(&pending->mutex);
        if (pending->abandoned) {
            if (opened.input) {
                qCWarning(lcSpeech).noquote() << "[Audio] ⚠️ The input opened after its deadline; closed again";
                opened.input->stop();
            }
            return;
        }
        pending->hasInput = bool(opened.input);
        if (opened.input)
            pending->format = opened.input->format();
        audio->input = std::move(opened.input);
        pending->opened = std::move(opened);
        pending->done = true;
        pending->ready.release();
    });
    pending->ready.tryAcquire(1, kOpenDeadlineMs);
    QMutexLocker lock(&pending->mutex);
    if (!pending->done) {
        pending->abandoned = true;
        AudioInputOpened late;
        late.error = QStringLiteral("the sound server did not open the input within %1 ms").arg(kOpenDeadlineMs);
        return late;
    }
    AudioInputOpened opened = std::move(pending->opened);
    if (pending->hasInput)
        opened.input = std::make_unique<ThreadedAudioInput>(audio, pending->format, context);
    return opened;
}

bool audioInputOpenPending()
{
    return g_opensRunning > 0;
}
