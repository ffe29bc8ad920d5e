#include "RemoteAsrSettings.h"

#include "account/KeychainHelper.h"
#include "core/OutsideText.h"
#include "platform/SecretStore.h"
#include "settings/AppSettings.h"
#include "speech/RemoteSpeechService.h"
#include "strings/L.h"

#include <QUrl>
#include <QVector>

namespace {
// What the test sends: a second of silence.
constexpr int kTestSamples = RemoteSpeechService::kSampleRate;
}  // namespace

RemoteAsrSettings::RemoteAsrSettings(AppSettings& settings, SecretStore& secrets, QObject* parent)
    : QObject(parent), m_settings(settings), m_secrets(secrets)
{
    readKeyState();
    connect(&m_settings, &AppSettings::asrEngineChanged, this, &RemoteAsrSettings::changed);
}

RemoteAsrSettings::~RemoteAsrSettings() = default;

QString RemoteAsrSettings::baseUrl() const
{
    return m_settings.remoteAsrUrl();
}

QString RemoteAsrSettings::model() const
{
    return m_settings.remoteAsrModel();
}

bool RemoteAsrSettings::isInUse() const
{
    return m_settings.asrEngine() == ASREngine::remote;
}

void RemoteAsrSettings::setInUse(bool on)
{
    if (on != isInUse())
        m_settings.setAsrEngine(on ? ASREngine::remote : ASREngine::doubao);
}

bool RemoteAsrSettings::isConfigured() const
{
    return !baseUrl().trimmed().isEmpty() && !model().trimmed().isEmpty();
}

void RemoteAsrSettings::readKeyState()
{
    const QPointer<RemoteAsrSettings> self(this);
    m_secrets.readLater(QString::fromLatin1(KeychainHelper::kService),
                        QString::fromLatin1(RemoteSpeechService::kKeyName), this, [self](const SecretStore::Result& r) {
                            if (!self || r.answerLater)
                                return;
                            const bool has = r.ok() && !r.value.isEmpty();
                            if (has != self->m_hasKey) {
                                self->m_hasKey = has;
                                Q_EMIT self->changed();
                            }
                        });
}

RemoteAsrSettings::Outcome RemoteAsrSettings::save(const QString& baseUrlIn, const QString& modelIn,
                                                   const QString& keyIn)
{
    const QString baseUrl = baseUrlIn.trimmed();
    const QString model = modelIn.trimmed();
    const QString key = keyIn.trimmed();
    if (!baseUrl.isEmpty()) {
        switch (RemoteSpeechService::checkBaseUrl(baseUrl)) {
        case RemoteSpeechService::UrlCheck::ok: break;
        case RemoteSpeechService::UrlCheck::notHttp: return Outcome::badUrl;
        case RemoteSpeechService::UrlCheck::plainHttpElsewhere: return Outcome::plainHttp;
        }
        if (model.isEmpty())
            return Outcome::modelMissing;
    }
    if (!key.isEmpty()) {
        if (!KeychainHelper::save(m_secrets, QString::fromLatin1(RemoteSpeechService::kKeyName), key))
            return Outcome::keySaveFailed;
        m_hasKey = true;
    }
    m_settings.setRemoteAsrUrl(baseUrl);
    m_settings.setRemoteAsrModel(model);
    Q_EMIT changed();
    return Outcome::saved;
}

bool RemoteAsrSettings::removeKey()
{
    if (!KeychainHelper::remove(m_secrets, QString::fromLatin1(RemoteSpeechService::kKeyName)))
        return false;
    m_hasKey = false;
    Q_EMIT changed();
    return true;
}

void RemoteAsrSettings::test()
{
    if (m_tester)
        return;
    m_tester = new RemoteSpeechService(RemoteSpeechService::Endpoint{baseUrl(), model()}, m_secrets, this);
    connect(m_tester, &SpeechServiceProtocol::finalResult, this, [this](const QString& text) {
        endTest(true, text.isEmpty() ? L::RemoteAsr::testNoWords()
                                     : L::format(L::RemoteAsr::testAnswered(), OutsideText::escaped(text)));
    });
    connect(m_tester, &SpeechServiceProtocol::recognitionFailed, this,
            [this](const SpeechFailure& failure) { endTest(false, failure.detail); });
    m_tester->transcribeSamples(QVector<float>(kTestSamples, 0.0f));
    Q_EMIT changed();
}

void RemoteAsrSettings::endTest(bool ok, const QString& message)
{
    if (m_tester) {
        m_tester->disconnect(this);
        m_tester->deleteLater();
        m_tester = nullptr;
    }
    Q_EMIT tested(ok, message);
    Q_EMIT changed();
}

QString RemoteAsrSettings::hostOf(const QString& baseUrl)
{
    const QUrl url(baseUrl.trimmed());
    return OutsideText::escaped(url.port() < 0 ? url.host() : QStringLiteral("%1:%2").arg(url.host()).arg(url.port()));
}

QString RemoteAsrSettings::describe(Outcome outcome, const QString& baseUrl)
{
    switch (outcome) {
    case Outcome::saved: return L::Endpoint::saved();
    case Outcome::badUrl: return L::RemoteAsr::errorBadUrl();
    case Outcome::plainHttp: return L::format(L::RemoteAsr::errorPlainHttp(), hostOf(baseUrl));
    case Outcome::modelMissing: return L::RemoteAsr::errorNoModel();
    case Outcome::keySaveFailed: return L::Endpoint::keySaveFailed();
    }
    return {};
}
