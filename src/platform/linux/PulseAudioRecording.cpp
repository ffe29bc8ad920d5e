#include "platform/SoundServerRecording.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <type_traits>

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

namespace {
// Between looks at a connection or stream that is still being set up.
constexpr int kSetUpPollMs = 2;

class PulseAudioRecording final : public SoundServerRecording {
public:
    explicit PulseAudioRecording(std::function<void()> readyRead)
        : m_readyRead(std::move(readyRead)), m_receiver(new QObject)
    {}
    ~PulseAudioRecording() override
    {
        stop();
        delete m_receiver;
    }

    bool open(const Request& request, QString* error)
    {
        const QDeadlineTimer deadline(request.timeoutMs);
        m_loop = pa_threaded_mainloop_new();
        if (!m_loop || pa_threaded_mainloop_start(m_loop) < 0) {
            *error = QStringLiteral("no sound server main loop");
            return false;
        }
        pa_threaded_mainloop_lock(m_loop);
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "orlune");
        if (!m_context || pa_context_connect(m_context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) {
            *error = failure("no connection to the sound server");
            pa_threaded_mainloop_unlock(m_loop);
            return false;
        }
        if (!settle(
                deadline, [this] { return pa_context_get_state(m_context); }, PA_CONTEXT_READY)) {
            *error = failure("the sound server did not answer");
            pa_threaded_mainloop_unlock(m_loop);
            return false;
        }
        const pa_sample_spec spec{PA_SAMPLE_S16LE, uint32_t(request.sampleRate), uint8_t(request.channels)};
        m_stream = pa_stream_new(m_context, "orlune recording", &spec, nullptr);
        if (!m_stream) {
            *error = failure("no recording stream");
            pa_threaded_mainloop_unlock(m_loop);
            return false;
        }
        pa_stream_set_read_callback(m_stream, &PulseAudioRecording::onRead, this);
        pa_buffer_attr attr{};
        attr.maxlength = uint32_t(-1);
        attr.fragsize = uint32_t(request.bufferFrames * request.channels * 2);
        // No device: the server's default input at this moment.
        if (pa_stream_connect_record(m_stream, nullptr, &attr, PA_STREAM_ADJUST_LATENCY) < 0 ||
            !settle(
                deadline, [this] { return pa_stream_get_state(m_stream); }, PA_STREAM_READY)) {
            *error = failure("the default input did not start recording");
            pa_threaded_mainloop_unlock(m_loop);
            return false;
        }
        m_description = QString::fromUtf8(pa_stream_get_device_name(m_stream));
        // Its description, as Qt's device list gives it; the name when it does not come in time.
        if (pa_operation* op = pa_context_get_source_info_by_index(m_context, pa_stream_get_device_index(m_stream),
                                                                   &PulseAudioRecording::onSourceInfo, this)) {
            settle(
                deadline, [op] { return pa_operation_get_state(op); }, PA_OPERATION_DONE);
            pa_operation_cancel(op);
            pa_operation_unref(op);
        }
        pa_threaded_mainloop_unlock(m_loop);
        return true;
    }

    QString description() const override
    {
        QMutexLocker lock(&m_mutex);
        return m_description;
    }

    QByteArray readAll() override
    {
        QMutexLocker lock(&m_mutex);
        m_notified = false;
        QByteArray out;
        out.swap(m_buffer);
        return out;
    }

    void stop() override
    {
        if (!m_loop)
            return;
        pa_threaded_mainloop_lock(m_loop);
        if (m_stream) {
            pa_stream_set_read_callback(m_stream, nullptr, nullptr);
            pa_stream_disconnect(m_stream);
            pa_stream_unref(m_stream);
            m_stream = nullptr;
        }
        if (m_context) {
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
            m_context = nullptr;
        }
        pa_threaded_mainloop_unlock(m_loop);
        pa_threaded_mainloop_stop(m_loop);
        pa_threaded_mainloop_free(m_loop);
        m_loop = nullptr;
    }

private:
    // With the loop locked; false when it failed or the time ran out. The loop's thread moves the
    // state on while the lock is let go.
    template <typename State, typename Value>
    bool settle(const QDeadlineTimer& deadline, State state, Value ready)
    {
        for (;;) {
            const auto now = state();
            if (now == ready)
                return true;
            if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)) || deadline.hasExpired())
                return false;
            if constexpr (std::is_same_v<Value, pa_stream_state_t>) {
                if (!PA_STREAM_IS_GOOD(now))
                    return false;
            } else if constexpr (std::is_same_v<Value, pa_operation_state_t>) {
                if (now == PA_OPERATION_CANCELLED)
                    return false;
            }
            pa_threaded_mainloop_unlock(m_loop);
            QThread::msleep(kSetUpPollMs);
            pa_threaded_mainloop_lock(m_loop);
        }
    }

    QString failure(const char* what) const
    {
        const int code = m_context ? pa_context_errno(m_context) : 0;
        return code ? QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromUtf8(pa_strerror(code)))
                    : QString::fromLatin1(what);
    }

    // On the loop's thread.
    static void onRead(pa_stream* stream, size_t, void* data)
    {
        auto* self = static_cast<PulseAudioRecording*>(data);
        bool notify = false;
        const void* bytes = nullptr;
        size_t size = 0;
        while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &bytes, &size) == 0 && size > 0) {
            // A hole (no data) is skipped.
            if (bytes) {
                QMutexLocker lock(&self->m_mutex);
                self->m_buffer.append(static_cast<const char*>(bytes), qsizetype(size));
                notify = !self->m_notified;
                self->m_notified = true;
            }
            pa_stream_drop(stream);
        }
        if (notify)
            QMetaObject::invokeMethod(self->m_receiver, self->m_readyRead, Qt::QueuedConnection);
    }

    static void onSourceInfo(pa_context*, const pa_source_info* info, int eol, void* data)
    {
        auto* self = static_cast<PulseAudioRecording*>(data);
        if (eol || !info || !info->description)
            return;
        QMutexLocker lock(&self->m_mutex);
        self->m_description = QString::fromUtf8(info->description);
    }

    std::function<void()> m_readyRead;
    // Lives on the opening thread: readyRead runs there, and not at all once it is gone.
    QObject* m_receiver;
    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;
    mutable QMutex m_mutex;
    QByteArray m_buffer;
    bool m_notified = false;
    QString m_description;
};
}  // namespace

std::unique_ptr<SoundServerRecording> SoundServerRecording::open(const Request& request, QString* error)
{
    auto recording = std::make_unique<PulseAudioRecording>(request.readyRead);
    if (!recording->open(request, error))
        return nullptr;
    return recording;
}

QString SoundServerRecording::defaultInputName(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    pa_mainloop* loop = pa_mainloop_new();
    if (!loop)
        return {};
    struct Answer {
        pa_context_state_t state = PA_CONTEXT_UNCONNECTED;
        bool done = false;
        QString name;
    } answer;
    const auto iterateUntil = [&](auto done) {
        while (!done()) {
            const qint64 left = deadline.remainingTime();
            if (left <= 0 || pa_mainloop_prepare(loop, int(left) * 1000) < 0 || pa_mainloop_poll(loop) < 0 ||
                pa_mainloop_dispatch(loop) < 0)
                return false;
        }
        return true;
    };
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "orlune");
    if (context) {
        pa_context_set_state_callback(
            context, [](pa_context* c, void* data) { static_cast<Answer*>(data)->state = pa_context_get_state(c); },
            &answer);
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) >= 0 &&
            iterateUntil([&] { return !PA_CONTEXT_IS_GOOD(answer.state) || answer.state == PA_CONTEXT_READY; }) &&
            answer.state == PA_CONTEXT_READY) {
            if (pa_operation* op = pa_context_get_server_info(
                    context,
                    [](pa_context*, const pa_server_info* info, void* data) {
                        auto* a = static_cast<Answer*>(data);
                        if (info && info->default_source_name)
                            a->name = QString::fromUtf8(info->default_source_name);
                        a->done = true;
                    },
                    &answer)) {
                iterateUntil([&] { return answer.done || !PA_CONTEXT_IS_GOOD(answer.state); });
                pa_operation_cancel(op);
                pa_operation_unref(op);
            }
        }
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
    pa_mainloop_free(loop);
    return answer.done ? answer.name : QString();
}
