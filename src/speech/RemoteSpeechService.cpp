#include "speech/RemoteSpeechService.h"

#include "account/KeychainHelper.h"
#include "api/NetworkFailure.h"
#include "core/BoundedReply.h"
#include "core/HeaderValue.h"
#include "core/Log.h"
#include "core/OutsideText.h"
#include "platform/SecretStore.h"
#include "speech/AudioCapture.h"
#include "strings/L.h"

#include <QHostAddress>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace {

QString hostOf(const QUrl& url)
{
    return OutsideText::escaped(url.port() < 0 ? url.host() : QStringLiteral("%1:%2").arg(url.host()).arg(url.port()));
}

QString trimmedBase(const QString& baseUrl)
{
    QString base = baseUrl.trimmed();
    while (base.endsWith(u'/'))
        base.chop(1);
    return base;
}

template <typename T>
void appendLittleEndian(QByteArray& out, T value)
{
    char bytes[sizeof(T)];
    qToLittleEndian(value, bytes);
    out.append(bytes, sizeof(T));
}

}  // namespace

RemoteSpeechService::UrlCheck RemoteSpeechService::checkBaseUrl(const QString& baseUrl)
{
    const QUrl url(trimmedBase(baseUrl), QUrl::StrictMode);
    const bool http = url.scheme() == QLatin1String("http");
    if (!url.isValid() || !(http || url.scheme() == QLatin1String("https")) || url.host().isEmpty() ||
        !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return UrlCheck::notHttp;
    if (http && !isLoopbackHost(url.host()))
        return UrlCheck::plainHttpElsewhere;
    return UrlCheck::ok;
}

bool RemoteSpeechService::isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QByteArray RemoteSpeechService::wavFile(const QVector<float>& samples)
{
    const quint32 dataBytes = quint32(samples.size()) * 2;
    QByteArray out;
    out.reserve(44 + qsizetype(dataBytes));
    out.append("RIFF", 4);
    appendLittleEndian<quint32>(out, 36 + dataBytes);
    out.append("WAVEfmt ", 8);
    appendLittleEndian<quint32>(out, 16);  // the PCM format block's size
    appendLittleEndian<quint16>(out, 1);  // PCM
    appendLittleEndian<quint16>(out, 1);  // mono
    appendLittleEndian<quint32>(out, kSampleRate);
    appendLittleEndian<quint32>(out, kSampleRate * 2);  // bytes per second
    appendLittleEndian<quint16>(out, 2);  // bytes per frame
    appendLittleEndian<quint16>(out, 16);  // bits per sample
    out.append("data", 4);
    appendLittleEndian<quint32>(out, dataBytes);
    for (float s : samples) {
        const float clamped = std::isfinite(s) ? std::clamp(s, -1.0f, 1.0f) : 0.0f;
        appendLittleEndian<qint16>(out, qint16(std::lround(clamped * 32767.0f)));
    }
    return out;
}

RemoteSpeechService::RemoteSpeechService(const Endpoint& endpoint, SecretStore& secrets, QObject* parent)
    : SpeechServiceProtocol(parent),
      m_endpoint{trimmedBase(endpoint.baseUrl), endpoint.model.trimmed()},
      m_secrets(secrets),
      m_captureFactory([] { return std::make_unique<AudioCapture>(); })
{
    // The key goes with every request, so a redirect may not take it to another origin.
    m_network.setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

RemoteSpeechService::~RemoteSpeechService()
{
    stopService();
    stopCapture();
}

void RemoteSpeechService::stopService()
{
    m_stopped = true;
    const QList<QPointer<QNetworkReply>> replies = m_owed.values();
    m_owed.clear();
    for (const QPointer<QNetworkReply>& reply : replies)
        if (reply)
            reply->abort();
}

void RemoteSpeechService::startRecording()
{
    if (m_isRecording)
        return;
    const quint64 number = beginUtterance();
    m_isCancelled = false;
    m_audioBuffer.clear();
    m_capture = m_captureFactory ? m_captureFactory() : nullptr;
    if (!m_capture || !m_capture->start()) {
        qCWarning(lcSpeech).noquote() << "[RemoteASR] ❌ The audio input did not start";
        m_capture.reset();
        QPointer<RemoteSpeechService> self(this);
        QMetaObject::invokeMethod(
            this,
            [self, number] {
                if (self)
                    Q_EMIT self->recognitionFailed(SpeechFailure{SpeechFailure::Kind::microphone, {}}, number);
            },
            Qt::QueuedConnection);
        return;
    }
    connect(m_capture.get(), &AudioCapture::audioAvailable, this, &RemoteSpeechService::takeCapturedAudio);
    m_isRecording = true;
    Q_EMIT isRecordingChanged(true);
}

void RemoteSpeechService::takeCapturedAudio()
{
    if (m_capture)
        m_audioBuffer += m_capture->takeSamples();
}

void RemoteSpeechService::stopCapture()
{
    if (m_capture) {
        m_capture->stop();  // drains what the device and the converter still hold
        takeCapturedAudio();
        m_capture->disconnect(this);
        m_capture.reset();
    }
    if (m_isRecording) {
        m_isRecording = false;
        Q_EMIT isRecordingChanged(false);
    }
}

void RemoteSpeechService::stopRecording()
{
    if (!m_isRecording)
        return;
    stopCapture();
    if (m_isCancelled)
        return;
    send(utterance(), m_audioBuffer);
}

void RemoteSpeechService::cancelRecording()
{
    m_isCancelled = true;
    stopCapture();
    m_audioBuffer.clear();
    const quint64 latest = utterance();
    if (m_owed.contains(latest)) {
        const QPointer<QNetworkReply> reply = m_owed.take(latest);
        if (reply)
            reply->abort();
        qCInfo(lcSpeech).noquote() << "[RemoteASR] Request of a cancelled utterance ended";
        deliverFinal(QString(), latest);
    }
}

quint64 RemoteSpeechService::transcribeSamples(const QVector<float>& samples)
{
    const quint64 number = beginUtterance();
    m_isCancelled = false;
    send(number, samples);
    return number;
}

void RemoteSpeechService::send(quint64 utterance, const QVector<float>& samples)
{
    m_stopped = false;
    if (samples.size() < kMinimumSamples) {
        qCInfo(lcSpeech).noquote()
            << QStringLiteral("[RemoteASR] ⚠️ Buffer too short (%1 frames), not sent").arg(samples.size());
        return deliverFinal(QString(), utterance);
    }
    const QUrl base(m_endpoint.baseUrl, QUrl::StrictMode);
    switch (checkBaseUrl(m_endpoint.baseUrl)) {
    case UrlCheck::ok: break;
    case UrlCheck::notHttp: return fail(utterance, L::RemoteAsr::errorBadUrl());
    case UrlCheck::plainHttpElsewhere:
        qCWarning(lcSpeech).noquote() << "[RemoteASR] ❌ Refused to send audio over plain http to" << hostOf(base);
        return fail(utterance, L::format(L::RemoteAsr::errorPlainHttp(), hostOf(base)));
    }
    if (m_endpoint.model.isEmpty())
        return fail(utterance, L::RemoteAsr::errorNoModel());

    m_owed.insert(utterance, nullptr);
    const QByteArray wav = wavFile(samples);
    qCInfo(lcSpeech).noquote()
        << QStringLiteral("[RemoteASR] 🔄 Sending %1 frames to %2").arg(samples.size()).arg(hostOf(base));
    QPointer<RemoteSpeechService> self(this);
    m_secrets.readLater(QString::fromLatin1(KeychainHelper::kService), QString::fromLatin1(kKeyName), this,
                        [self, utterance, wav](const SecretStore::Result& read) {
                            if (read.answerLater || !self || !self->m_owed.contains(utterance))
                                return;
                            if (read.ok() && !read.value.isEmpty())
                                return self->post(utterance, wav, read.value);
                            // A keyring that cannot be read is no reason to keep a keyless local
                            // server from answering; a server that wants the key says 401.
                            if (read.status == SecretStore::Status::failed)
                                qCWarning(lcSpeech).noquote()
                                    << "[RemoteASR] ⚠️ The keyring could not be read; sending without a key";
                            self->post(utterance, wav, std::nullopt);
                        });
}

void RemoteSpeechService::post(quint64 utterance, const QByteArray& wav, const std::optional<QString>& key)
{
    const QUrl url(m_endpoint.baseUrl + QLatin1String(kTranscriptionsPath), QUrl::StrictMode);
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setRawHeader("Accept", "application/json");
    if (key) {
        const std::optional<QByteArray> bytes = HeaderValue::encoded(QStringLiteral("Bearer ") + *key);
        if (!bytes) {
            qCWarning(lcSpeech).noquote() << "[RemoteASR] ❌ The stored key cannot be sent in a header";
            m_owed.remove(utterance);
            return fail(utterance, L::format(L::RemoteAsr::errorUnauthorized(), hostOf(url), 0));
        }
        request.setRawHeader("Authorization", *bytes);
    }

    auto* multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart file;
    file.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QByteArrayLiteral("form-data; name=\"file\"; filename=\"audio.wav\""));
    file.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("audio/wav"));
    file.setBody(wav);
    multipart->append(file);
    QHttpPart model;
    model.setHeader(QNetworkRequest::ContentDispositionHeader, QByteArrayLiteral("form-data; name=\"model\""));
    model.setBody(m_endpoint.model.toUtf8());
    multipart->append(model);
    // The protocol's default, asked for by name: not every server defaults to it.
    QHttpPart format;
    format.setHeader(QNetworkRequest::ContentDispositionHeader,
                     QByteArrayLiteral("form-data; name=\"response_format\""));
    format.setBody(QByteArrayLiteral("json"));
    multipart->append(format);

    QNetworkReply* reply = m_network.post(request, multipart);
    multipart->setParent(reply);
    m_owed.insert(utterance, reply);
    BoundedReply* bounded = BoundedReply::attach(reply, kMaxReplyBytes);
    reply->setProperty("orluneBounded", QVariant::fromValue<QObject*>(bounded));

    // Idle, not overall: a long utterance on a slow link or a busy server keeps moving.
    auto* idle = new QTimer(reply);
    idle->setSingleShot(true);
    idle->setInterval(m_idleTimeoutMs);
    connect(idle, &QTimer::timeout, reply, [reply] {
        reply->setProperty("orluneIdle", true);
        reply->abort();
    });
    auto moved = [this, idle](qint64 done, qint64) {
        if (done <= 0)
            return;
        idle->start();
        Q_EMIT progressed();
    };
    connect(reply, &QNetworkReply::uploadProgress, this, moved);
    connect(reply, &QNetworkReply::downloadProgress, this, moved);
    idle->start();
    connect(reply, &QNetworkReply::finished, this, [this, utterance, reply] { finished(utterance, reply); });
}

void RemoteSpeechService::finished(quint64 utterance, QNetworkReply* reply)
{
    reply->deleteLater();
    const auto owed = m_owed.constFind(utterance);
    if (owed == m_owed.constEnd() || owed.value() != reply)
        return;  // cancelled or stopped: told already, or not at all
    m_owed.remove(utterance);

    auto* bounded = qobject_cast<BoundedReply*>(reply->property("orluneBounded").value<QObject*>());
    const QByteArray body = bounded ? bounded->takeBody() : QByteArray();
    const QString host = hostOf(reply->url());
    if (bounded && bounded->exceeded()) {
        qCWarning(lcSpeech).noquote() << "[RemoteASR] ❌ Reply larger than" << kMaxReplyBytes << "bytes, not read";
        return fail(utterance, L::format(L::RemoteAsr::errorTooLarge(), host, kMaxReplyBytes / 1024));
    }
    if (reply->property("orluneIdle").toBool() || reply->error() == QNetworkReply::TimeoutError ||
        reply->error() == QNetworkReply::OperationCanceledError) {
        qCWarning(lcSpeech).noquote() << "[RemoteASR] ❌ No progress in time from" << host;
        return fail(utterance, L::format(L::RemoteAsr::errorTimeout(), host));
    }
    if (reply->error() == QNetworkReply::InsecureRedirectError ||
        reply->error() == QNetworkReply::TooManyRedirectsError) {
        qCWarning(lcSpeech).noquote() << "[RemoteASR] ❌ Redirect away from" << host << "refused";
        return fail(utterance, L::format(L::RemoteAsr::errorRedirected(), host));
    }
    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttr.isValid()) {
        qCWarning(lcSpeech).noquote() << "[RemoteASR] ❌ Not reachable:" << host << reply->error();
        return fail(utterance, L::format(L::RemoteAsr::errorUnreachable(), host, NetworkFailure::text(*reply)));
    }
    const int status = statusAttr.toInt();
    if (status != 200) {
        qCWarning(lcSpeech).noquote() << "[RemoteASR] ❌" << host << "answered" << status;
        switch (status) {
        case 401:
        case 403: return fail(utterance, L::format(L::RemoteAsr::errorUnauthorized(), host, status));
        case 413: return fail(utterance, L::format(L::RemoteAsr::errorTooLong(), host));
        case 429: return fail(utterance, L::format(L::RemoteAsr::errorBusy(), host));
        default: return fail(utterance, L::format(L::RemoteAsr::errorStatus(), host, status));
        }
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        qCWarning(lcSpeech).noquote() << "[RemoteASR] ❌ Reply from" << host << "is not a JSON object";
        return fail(utterance, L::format(L::RemoteAsr::errorNotJson(), host));
    }
    const QJsonValue text = doc.object().value(QLatin1String("text"));
    if (!text.isString()) {
        qCWarning(lcSpeech).noquote() << "[RemoteASR] ❌ Reply from" << host << "carries no text";
        return fail(utterance, L::format(L::RemoteAsr::errorNoText(), host));
    }
    // Servers often open with a space or close with a line break that is no part of the words.
    const QString words = OutsideText::wellFormed(text.toString()).trimmed();
    qCInfo(lcSpeech).noquote() << QStringLiteral("[RemoteASR] ✅ Result: %1 characters").arg(words.size());
    deliverFinal(words, utterance);
}

void RemoteSpeechService::fail(quint64 utterance, const QString& detail)
{
    m_owed.remove(utterance);
    QPointer<RemoteSpeechService> self(this);
    const SpeechFailure failure{SpeechFailure::Kind::remoteFailed, detail};
    QMetaObject::invokeMethod(
        this,
        [self, failure, utterance] {
            if (self && !self->m_stopped)
                Q_EMIT self->recognitionFailed(failure, utterance);
        },
        Qt::QueuedConnection);
}

void RemoteSpeechService::deliverFinal(const QString& text, quint64 utterance)
{
    // Always after the operation that led here has returned.
    QPointer<RemoteSpeechService> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, text, utterance] {
            if (self && !self->m_stopped)
                Q_EMIT self->finalResult(text, utterance);
        },
        Qt::QueuedConnection);
}
