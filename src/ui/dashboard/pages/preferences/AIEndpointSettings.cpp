#include "AIEndpointSettings.h"

#include "account/KeychainHelper.h"
#include "ai/ChatCompletionsClient.h"
#include "platform/SecretStore.h"
#include "settings/AppSettings.h"
#include "strings/L.h"

#include <QPointer>
#include <QUrl>

AIEndpointSettings::AIEndpointSettings(AppSettings& settings, SecretStore& secrets, std::function<bool()> signedIn,
                                       QObject* parent)
    : QObject(parent), m_settings(settings), m_secrets(secrets), m_signedIn(std::move(signedIn))
{
    readKeyState();
}

QString AIEndpointSettings::baseUrl() const
{
    return m_settings.aiEndpointUrl();
}

QString AIEndpointSettings::model() const
{
    return m_settings.aiEndpointModel();
}

void AIEndpointSettings::readKeyState()
{
    const QPointer<AIEndpointSettings> self(this);
    m_secrets.readLater(QString::fromLatin1(KeychainHelper::kService),
                        QString::fromLatin1(ChatCompletionsClient::kKeyName), this,
                        [self](const SecretStore::Result& r) {
                            if (!self || r.answerLater)
                                return;
                            const bool has = r.ok() && !r.value.isEmpty();
                            if (has != self->m_hasKey) {
                                self->m_hasKey = has;
                                Q_EMIT self->changed();
                            }
                        });
}

AIEndpointSettings::Outcome AIEndpointSettings::save(const QString& baseUrlIn, const QString& modelIn,
                                                     const QString& keyIn)
{
    const QString baseUrl = baseUrlIn.trimmed();
    const QString model = modelIn.trimmed();
    const QString key = keyIn.trimmed();
    if (!baseUrl.isEmpty() && !ChatCompletionsClient::isUsableBaseUrl(baseUrl))
        return Outcome::badUrl;
    if (!baseUrl.isEmpty() && model.isEmpty())
        return Outcome::modelMissing;
    const QUrl url(baseUrl);
    const bool plainRemote =
        url.scheme() == QLatin1String("http") && !ChatCompletionsClient::isLoopbackHost(url.host());
    if (plainRemote && (!key.isEmpty() || m_hasKey))
        return Outcome::keyOverHttp;
    if (!key.isEmpty()) {
        if (!KeychainHelper::save(m_secrets, QString::fromLatin1(ChatCompletionsClient::kKeyName), key))
            return Outcome::keySaveFailed;
        m_hasKey = true;
    }
    m_settings.setAiEndpointUrl(baseUrl);
    m_settings.setAiEndpointModel(model);
    Q_EMIT changed();
    return Outcome::saved;
}

bool AIEndpointSettings::removeKey()
{
    if (!KeychainHelper::remove(m_secrets, QString::fromLatin1(ChatCompletionsClient::kKeyName)))
        return false;
    m_hasKey = false;
    Q_EMIT changed();
    return true;
}

QString AIEndpointSettings::describe(Outcome outcome, const QString& baseUrl)
{
    switch (outcome) {
    case Outcome::saved: return L::Endpoint::saved();
    case Outcome::badUrl: return L::Endpoint::badUrl();
    case Outcome::modelMissing: return L::Endpoint::modelMissing();
    case Outcome::keyOverHttp: {
        const QUrl url(baseUrl.trimmed());
        const QString host = url.port() < 0 ? url.host() : QStringLiteral("%1:%2").arg(url.host()).arg(url.port());
        return L::format(L::Endpoint::errorKeyOverHttp(), host);
    }
    case Outcome::keySaveFailed: return L::Endpoint::keySaveFailed();
    }
    return {};
}
