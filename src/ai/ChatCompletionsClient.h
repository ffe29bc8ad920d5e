#pragma once

#include "ai/PromptAnswerer.h"
#include "api/OrluneAPIClient.h"

#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

class AppSettings;
class BoundedReply;
class QNetworkReply;
class SecretStore;

// An AI endpoint that speaks the OpenAI chat-completions protocol (llama.cpp's server, Ollama,
// vLLM, hosted providers): POST {base}/chat/completions with the model and a system and a user
// message; the answer is choices[0].message.content. The base URL and the model are read from the
// settings and the key from the keyring at each request. The product server's bounds hold: an
// idle time-out and an overall deadline, a bounded reply, one re-send after a 500 or 502. The key
// goes only to the endpoint's own origin (redirects elsewhere are refused) and never over plain
// http to another computer. Failures are OrluneError::aiEndpoint, naming the host.
class ChatCompletionsClient final : public QObject, public PromptAnswerer {
    Q_OBJECT
public:
    // The product server's bounds for its chat calls.
    static constexpr int kIdleTimeoutMs = OrluneAPIClient::kLlmTimeoutMs;
    static constexpr int kDeadlineFactor = OrluneAPIClient::kDeadlineFactor;
    static constexpr qint64 kMaxReplyBytes = OrluneAPIClient::kMaxReplyBytes;

    static constexpr const char* kCompletionsPath = "/chat/completions";
    // The key's item in the keyring, beside the sign-in token.
    static constexpr const char* kKeyName = "aiEndpointKey";

    ChatCompletionsClient(AppSettings& settings, SecretStore& secrets, QObject* parent = nullptr);
    ~ChatCompletionsClient() override;

    // A base URL and a model are set: the endpoint can be asked.
    bool isConfigured() const;
    // The base URL's scheme is http or https, with a host and no user name or password.
    static bool isUsableBaseUrl(const QString& baseUrl);
    static bool isLoopbackHost(const QString& host);
    void setIdleTimeout(int ms) { m_idleTimeoutMs = ms; }

    void polish(const PolishRequest& request, QObject* receiver, Done done) override;
    void answer(const QString& systemPrompt, const QString& message, const ContextBehavior& context,
                const std::optional<QString>& endpoint, QObject* receiver, Done done) override;

private:
    struct Exchange;

    void ask(const QString& systemPrompt, const QString& message, QObject* receiver, Done done);
    void sendWithKey(const Exchange& exchange, const std::optional<QString>& key);
    void perform(const Exchange& exchange, const QNetworkRequest& request, const QByteArray& body,
                 QDeadlineTimer deadline, bool retryOn500);
    ApiResult<QString> outcome(const Exchange& exchange, QNetworkReply* reply, BoundedReply& bounded) const;
    static void deliver(const Exchange& exchange, const ApiResult<QString>& result);
    void failLater(const Exchange& exchange, const OrluneError& error);

    AppSettings& m_settings;
    SecretStore& m_secrets;
    int m_idleTimeoutMs = kIdleTimeoutMs;
    QNetworkAccessManager m_network;
};
