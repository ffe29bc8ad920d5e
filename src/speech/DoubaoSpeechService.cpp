#include "speech/DoubaoSpeechService.h"

#include "api/NetworkFailure.h"
#include "contacts/ContactsManager.h"
#include "settings/AppSettings.h"
#include "settings/DeviceIdManager.h"
#include "core/HeaderValue.h"
#include "core/Log.h"
#include "core/OutsideText.h"
#include "core/ServiceEndpoints.h"
#include "core/SystemProxy.h"
#include "speech/AudioCapture.h"
#include "speech/DoubaoProtocol.h"

#include <QDebug>
#include <QNetworkRequest>
#include <QUuid>
#include <QWebSocket>

namespace {
QByteArray newRequestId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1();
}

// A stopped utterance whose last frame is still owed when the next one begins. It keeps its own
// connection for the rest of its window, so its words reach the caller with its number instead
// of being cut off by the next press.
class EndingStream : public QObject {
public:
    struct State {
        quint64 utterance = 0;
        QString recognised;
        std::optional<QString> error;
        bool socketOpen = false;
        bool everOpen = false;
        QList<QByteArray> pendingFrames;
    };

    EndingStream(DoubaoSpeechService* service, QWebSocket* socket, State state, int windowMs)
        : QObject(service), m_service(service), m_socket(socket), m_state(std::move(state))
    {
        socket->setParent(this);
        connect(socket, &QWebSocket::connected, this, [this] {
            m_state.socketOpen = true;
            m_state.everOpen = true;
            for (const QByteArray& frame : std::exchange(m_state.pendingFrames, {}))
                m_socket->sendBinaryMessage(frame);
        });
        connect(socket, &QWebSocket::binaryMessageReceived, this, &EndingStream::onMessage);
        connect(socket, &QWebSocket::disconnected, this, [this] { ended(); });
        connect(socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
                [this](QAbstractSocket::SocketError) { ended(); });
        m_window.setSingleShot(true);
        m_window.setTimerType(Qt::PreciseTimer);
        connect(&m_window, &QTimer::timeout, this, [this] {
            // The service had its whole window and sent no last frame.
            fail(!m_state.everOpen ? SpeechFailure::Kind::connectFailed
                 : m_state.error   ? SpeechFailure::Kind::serviceError
                                   : SpeechFailure::Kind::noFinalResult,
                 m_state.error.value_or(QString()));
            close();
        });
        m_window.start(qMax(0, windowMs));
    }

private:
    void onMessage(const QByteArray& message)
    {
        if (m_done)
            return;
        const DoubaoProtocol::ParsedFrame frame = DoubaoProtocol::parseResponse(message);
        if (frame.kind == DoubaoProtocol::ParsedFrame::Kind::Dropped)
            return;
        if (frame.kind == DoubaoProtocol::ParsedFrame::Kind::Error) {
            qCWarning(lcSpeech).noquote() << "[Doubao] ❌ service error, code" << frame.errorCode;
            m_state.error = OutsideText::escaped(frame.errorMessage);
            return;
        }
        if (frame.text && !frame.text->isEmpty())
            m_state.recognised = *frame.text;
        if (!frame.isLast)
            return;
        const QString finalText = m_state.recognised.trimmed();
        if (!finalText.isEmpty() && finalText != DoubaoSpeechService::listeningMarker()) {
            m_done = true;
            qCInfo(lcSpeech).noquote() << "[Doubao] ✅ final result of an earlier utterance," << finalText.size()
                                       << "characters";
            if (m_service)
                Q_EMIT m_service->finalResult(finalText, m_state.utterance);
        } else if (m_state.error) {
            fail(SpeechFailure::Kind::serviceError, *m_state.error);
        } else {
            m_done = true;  // nothing was said
        }
        close();
    }

    void ended()
    {
        if (!m_done)
            fail(!m_state.everOpen ? SpeechFailure::Kind::connectFailed
                 : m_state.error   ? SpeechFailure::Kind::serviceError
                                   : SpeechFailure::Kind::interrupted,
                 m_state.error.value_or(m_socket ? m_socket->errorString() : QString()));
        m_window.stop();
        deleteLater();
    }

    void fail(SpeechFailure::Kind kind, const QString& detail)
    {
        if (m_done)
            return;
        m_done = true;
        qCWarning(lcSpeech).noquote() << "[Doubao] ❌ no final result for an earlier utterance, reason" << int(kind);
        const SpeechFailure failure{kind, detail};
        const quint64 utterance = m_state.utterance;
        QPointer<DoubaoSpeechService> service = m_service;
        QMetaObject::invokeMethod(
            this,
            [service, failure, utterance] {
                if (service)
                    Q_EMIT service->recognitionFailed(failure, utterance);
            },
            Qt::QueuedConnection);
    }

    void close()
    {
        m_window.stop();
        if (m_socket && m_socket->state() != QAbstractSocket::UnconnectedState)
            m_socket->close(QWebSocketProtocol::CloseCode(DoubaoSpeechService::kCloseCode));
        else
            deleteLater();
    }

    QPointer<DoubaoSpeechService> m_service;
    QPointer<QWebSocket> m_socket;
    State m_state;
    QTimer m_window;
    bool m_done = false;
};

}  // namespace

DoubaoSpeechService::DoubaoSpeechService(AsrCredentialsProvider& credentials, QObject* parent)
    : SpeechServiceProtocol(parent), m_provider(&credentials)
{
    m_deviceId = [] { return DeviceIdManager::shared().deviceId(); };
    m_hotwords = &DoubaoSpeechService::defaultHotwords;

    m_sendTimer.setInterval(kSendIntervalMs);
    m_sendTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_sendTimer, &QTimer::timeout, this, &DoubaoSpeechService::sendAudioChunk);
    m_closeTimer.setSingleShot(true);
    m_closeTimer.setInterval(kCloseDelayMs);
    // A coarse timer may fire 5 % early and cut the service's window short.
    m_closeTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_closeTimer, &QTimer::timeout, this, &DoubaoSpeechService::closeCurrentSocket);
    m_connectTimer.setSingleShot(true);
    m_connectTimer.setInterval(kConnectTimeoutMs);
    connect(&m_connectTimer, &QTimer::timeout, this, [this] {
        if (m_socket && !m_socketOpen) {
            qCWarning(lcSpeech).noquote() << "[Doubao] ❌ connection timed out";
            m_pendingFrames.clear();
            m_socket->abort();
        }
    });
}

DoubaoSpeechService::~DoubaoSpeechService()
{
    m_sendTimer.stop();
    m_closeTimer.stop();
    if (m_capture && m_capture->isActive())
        m_capture->stop();
    if (m_socket) {
        disconnect(m_socket, nullptr, this, nullptr);
        m_socket->abort();
    }
}

QStringList DoubaoSpeechService::defaultHotwords()
{
    if (!AppSettings::shared().enableContactsHotwords())
        return {};
    return ContactsManager::shared().cachedNames();
}

void DoubaoSpeechService::setAudioCapture(AudioCapture* capture)
{
    m_capture = capture;
    if (capture)
        m_ownedCapture.reset();
}

AudioCapture* DoubaoSpeechService::capture()
{
    if (!m_capture) {
        m_ownedCapture = std::make_unique<AudioCapture>();
        m_capture = m_ownedCapture.get();
    }
    return m_capture;
}

void DoubaoSpeechService::fetchCredentials(std::function<void(const AsrCredentialsResult&)> done)
{
    m_provider->fetch(this, [this, done](AsrCredentialsResult result) {
        // Both go into the handshake's headers: a reply that cannot be sent there is refused whole.
        if (result.ok && result.credentials.isComplete()) {
            QString why = HeaderValue::problem(result.credentials.appId);
            if (why.isEmpty())
                why = HeaderValue::problem(result.credentials.accessToken);
            if (!why.isEmpty()) {
                result.ok = false;
                result.errorDescription =
                    QStringLiteral("the server's recogniser credentials cannot be sent as request headers (") + why +
                    u')';
            }
        }
        if (result.ok && result.credentials.isComplete()) {
            m_credentials = result.credentials;
            qCInfo(lcSpeech).noquote() << "[Doubao] ✅ credentials received";
        } else {
            qCWarning(lcSpeech).noquote() << "[Doubao] ⚠️ credentials fetch failed:" << result.errorDescription;
        }
        if (done)
            done(result);
    });
}

void DoubaoSpeechService::startRecording()
{
    if (m_isRecording)
        return;
    beginUtterance();
    if (hasCredentials()) {
        beginRecording();
        return;
    }
    m_startWanted = true;
    if (m_fetchingForStart)
        return;  // one fetch serves every start that waits on it
    m_fetchingForStart = true;
    fetchCredentials([this](const AsrCredentialsResult& result) {
        m_fetchingForStart = false;
        const bool wanted = m_startWanted;
        m_startWanted = false;
        if (!result.ok || !hasCredentials()) {
            // Only a missing sign-in asks the user to sign in; anything else says what failed.
            setTranscript(result.unauthorized ? loginRequiredText() : QString());
            if (wanted) {
                m_streamUtterance = utterance();
                m_streamOpen = true;
                if (result.unauthorized)
                    reportFailure(SpeechFailure::Kind::signInRequired, result.errorDescription);
                else
                    reportFailure(SpeechFailure::Kind::credentialsFailed,
                                  result.ok ? QStringLiteral("the reply holds an empty app id or access token")
                                            : result.errorDescription);
            }
            return;
        }
        if (wanted)
            beginRecording();
    });
}

void DoubaoSpeechService::stopRecording()
{
    stopSequence();
}

void DoubaoSpeechService::cancelRecording()
{
    stopSequence();
}

void DoubaoSpeechService::beginRecording()
{
    if (m_isRecording)
        return;
    const int windowLeftMs = m_closeTimer.isActive() ? m_closeTimer.remainingTime() : kCloseDelayMs;
    m_closeTimer.stop();
    if (m_streamOpen && m_socket)
        handOverEndingStream(windowLeftMs);
    else
        reportFailure(SpeechFailure::Kind::interrupted);
    capture()->takePcm16();
    m_recognised.clear();
    m_streamUtterance = utterance();
    m_streamOpen = true;
    m_streamError.reset();
    m_socketEverOpen = false;
    m_closingByUs = false;
    setRecording(true);
    setTranscript(listeningMarker());
    connectWebSocket();
}

void DoubaoSpeechService::handOverEndingStream(int windowLeftMs)
{
    QWebSocket* socket = m_socket;
    m_socket = nullptr;
    m_connectTimer.stop();
    disconnect(socket, nullptr, this, nullptr);
    EndingStream::State state;
    state.utterance = m_streamUtterance;
    state.recognised = std::exchange(m_recognised, QString());
    state.error = m_streamError;
    state.socketOpen = std::exchange(m_socketOpen, false);
    state.everOpen = m_socketEverOpen;
    state.pendingFrames = std::exchange(m_pendingFrames, {});
    m_streamOpen = false;  // its outcome is the ending stream's now
    new EndingStream(this, socket, std::move(state), windowLeftMs);
}

void DoubaoSpeechService::releaseSocket()
{
    m_connectTimer.stop();
    m_pendingFrames.clear();
    m_socketOpen = false;
    if (m_socket) {
        // No close frame; its late frames are not read.
        QWebSocket* old = m_socket;
        m_socket = nullptr;
        disconnect(old, nullptr, this, nullptr);
        old->abort();
        old->deleteLater();
    }
}

void DoubaoSpeechService::connectWebSocket()
{
    releaseSocket();
    const QUrl url = m_endpoint.isValid() ? m_endpoint : QUrl(ServiceEndpoints::asrUrl());

    QNetworkRequest request(url);
    // Checked when they were received.
    request.setRawHeader("X-Api-App-Key", HeaderValue::encoded(m_credentials.appId).value_or(QByteArray()));
    request.setRawHeader("X-Api-Access-Key", HeaderValue::encoded(m_credentials.accessToken).value_or(QByteArray()));
    request.setRawHeader("X-Api-Resource-Id", resourceId());
    request.setRawHeader("X-Api-Request-Id", newRequestId());
    request.setRawHeader("x-api-connect-id", newRequestId());

    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    // Checked on each frame's header, before its payload is read.
    socket->setMaxAllowedIncomingFrameSize(quint64(kMaxIncomingFrameBytes));
    socket->setMaxAllowedIncomingMessageSize(quint64(kMaxIncomingMessageBytes));
    m_socket = socket;
    // QWebSocket asks for a proxy by host and port alone; its URL's scheme picks the variable.
    socket->setProxy(SystemProxy::forUrl(request.url()));
    connect(socket, &QWebSocket::connected, this, [this, socket] {
        if (socket != m_socket)
            return;
        m_connectTimer.stop();
        m_socketOpen = true;
        m_socketEverOpen = true;
        const QList<QByteArray> queued = std::exchange(m_pendingFrames, {});
        for (const QByteArray& frame : queued)
            socket->sendBinaryMessage(frame);
    });
    connect(socket, &QWebSocket::binaryMessageReceived, this,
            [this, socket](const QByteArray& message) { handleBinaryMessage(socket, message); });
    // Text messages carry nothing the recogniser reads.
    connect(socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
            [this, socket](QAbstractSocket::SocketError error) {
                qCWarning(lcSpeech).noquote()
                    << "[Doubao] ⚠️ connection error" << int(error) << OutsideText::escaped(socket->errorString());
                if (socket == m_socket)
                    connectionEnded(socket);
            });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] {
        if (socket != m_socket)
            return;
        // The transcript keeps its value.
        connectionEnded(socket);
    });
    socket->open(request);
    m_connectTimer.start();

    startAudioCapture();
    sendFullClientRequest();
}

void DoubaoSpeechService::connectionEnded(QWebSocket* socket)
{
    m_connectTimer.stop();
    m_pendingFrames.clear();
    m_socketOpen = false;
    if (!m_streamOpen)
        return;  // the last frame already came
    if (m_streamError)
        reportFailure(SpeechFailure::Kind::serviceError, *m_streamError);
    else if (!m_socketEverOpen && SystemProxy::refusalOf(socket->error()))
        reportFailure(SpeechFailure::Kind::proxyRefused,
                      NetworkFailure::text(socket->error(), socket->errorString(), socket->requestUrl()));
    else if (!m_socketEverOpen)
        reportFailure(SpeechFailure::Kind::connectFailed, socket->errorString());
    else if (m_closingByUs)
        reportFailure(SpeechFailure::Kind::noFinalResult);
    else
        reportFailure(SpeechFailure::Kind::interrupted);
}

void DoubaoSpeechService::reportFailure(SpeechFailure::Kind kind, const QString& detail)
{
    if (!m_streamOpen)
        return;
    m_streamOpen = false;
    qCWarning(lcSpeech).noquote() << "[Doubao] ❌ no final result for this utterance, reason" << int(kind);
    const SpeechFailure failure{kind, detail};
    const quint64 stream = m_streamUtterance;
    QPointer<DoubaoSpeechService> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, failure, stream] {
            if (self)
                Q_EMIT self->recognitionFailed(failure, stream);
        },
        Qt::QueuedConnection);
}

void DoubaoSpeechService::startAudioCapture()
{
    if (!capture()->start()) {
        qCWarning(lcSpeech).noquote() << "[Doubao] ⚠️ no audio captured for this utterance";
        reportFailure(SpeechFailure::Kind::microphone);
        return;
    }
    m_sendTimer.start();
}

void DoubaoSpeechService::sendFullClientRequest()
{
    const QByteArray json = DoubaoProtocol::buildStartRequestJson(m_deviceId ? m_deviceId() : QString(),
                                                                  m_hotwords ? m_hotwords() : QStringList());
    sendFrame(DoubaoProtocol::buildFullClientRequest(json));
}

void DoubaoSpeechService::sendAudioChunk()
{
    const QByteArray pcm = capture()->takePcm16();
    if (pcm.isEmpty())
        return;
    sendAudioPacket(pcm, false);
}

void DoubaoSpeechService::sendLastAudioPacket()
{
    sendAudioPacket(capture()->takePcm16(), true);
}

void DoubaoSpeechService::sendAudioPacket(const QByteArray& pcm, bool isLast)
{
    sendFrame(DoubaoProtocol::buildAudioPacket(pcm, isLast));
}

void DoubaoSpeechService::sendFrame(const QByteArray& frame)
{
    if (frame.isEmpty() || !m_socket)
        return;
    if (m_socketOpen) {
        m_socket->sendBinaryMessage(frame);
        return;
    }
    if (m_socket->state() == QAbstractSocket::ConnectingState || m_connectTimer.isActive())
        m_pendingFrames.append(frame);
}

void DoubaoSpeechService::stopSequence()
{
    if (!m_isRecording) {
        if (m_startWanted) {
            // Nothing was recorded: the utterance ends now, not after the fetch's own time-out,
            // and not silently. The fetch goes on for the next start.
            m_startWanted = false;
            const quint64 number = utterance();
            QPointer<DoubaoSpeechService> self(this);
            qCWarning(lcSpeech).noquote() << "[Doubao] ❌ stopped while the credentials were still being fetched";
            QMetaObject::invokeMethod(
                this,
                [self, number] {
                    if (self)
                        Q_EMIT self->recognitionFailed({SpeechFailure::Kind::credentialsPending, {}}, number);
                },
                Qt::QueuedConnection);
        }
        return;
    }
    m_sendTimer.stop();
    if (m_capture && m_capture->isActive())
        m_capture->stop();
    sendLastAudioPacket();
    m_closeTimer.start();
    setRecording(false);
}

void DoubaoSpeechService::closeCurrentSocket()
{
    if (!m_socket)
        return;
    m_closingByUs = true;
    if (m_streamOpen && !m_isRecording) {
        // The service had its whole window after the stop and sent no last frame.
        if (m_streamError)
            reportFailure(SpeechFailure::Kind::serviceError, *m_streamError);
        else
            reportFailure(SpeechFailure::Kind::noFinalResult);
    }
    m_socket->close(QWebSocketProtocol::CloseCode(kCloseCode));
}

void DoubaoSpeechService::handleBinaryMessage(QWebSocket* socket, const QByteArray& message)
{
    if (socket != m_socket)
        return;
    const DoubaoProtocol::ParsedFrame frame = DoubaoProtocol::parseResponse(message);
    switch (frame.kind) {
    case DoubaoProtocol::ParsedFrame::Kind::Dropped: return;
    case DoubaoProtocol::ParsedFrame::Kind::Error: {
        qCWarning(lcSpeech).noquote() << "[Doubao] ❌ service error, code" << frame.errorCode;
        // Shown in the overlay and logged: no raw line breaks or escapes.
        const QString words = OutsideText::escaped(frame.errorMessage);
        setTranscript(errorPrefix() + words);
        // A last frame may still carry the text; the failure is told only if none comes.
        m_streamError = words;
        return;
    }
    case DoubaoProtocol::ParsedFrame::Kind::Response: break;
    }
    if (frame.text && !frame.text->isEmpty()) {
        m_recognised = *frame.text;
        qCDebug(lcText).noquote() << "[Doubao] partial:" << m_recognised;
        setTranscript(m_recognised);
        Q_EMIT partialResult(m_recognised);
    }
    if (frame.isLast) {
        const QString finalText = std::exchange(m_recognised, QString()).trimmed();
        setTranscript(QString());
        if (!finalText.isEmpty() && finalText != listeningMarker()) {
            m_streamOpen = false;
            qCInfo(lcSpeech).noquote() << "[Doubao] ✅ final result," << finalText.size() << "characters";
            Q_EMIT finalResult(finalText, m_streamUtterance);
        } else if (m_streamError) {
            reportFailure(SpeechFailure::Kind::serviceError, *m_streamError);
        } else {
            m_streamOpen = false;  // nothing was said: no final, and nothing failed
        }
    }
}

// Notifies even for an equal value: two equal partial texts are two notifications.
void DoubaoSpeechService::setTranscript(const QString& text)
{
    m_transcript = text;
    Q_EMIT transcriptChanged(m_transcript);
}

void DoubaoSpeechService::setRecording(bool on)
{
    m_isRecording = on;
    Q_EMIT isRecordingChanged(on);
}
