#pragma once

#include "core/ContextBehavior.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

// Keys are the field names. Absent optionals are left out, never null; decoding ignores unknown
// keys and gives nullopt for a missing or mistyped field.

// Body of POST /api/v1/llm/chat.
struct OrluneRequest {
    QString mode = QStringLiteral("polish");
    QString message;
    std::optional<QString> profile;
    std::optional<QString> custom_prompt;
    std::optional<bool> enable_in_sentence;
    std::optional<bool> enable_trigger;
    std::optional<QString> trigger_word;
    std::optional<QString> translate_language;

    QJsonObject toJson() const;
    static std::optional<OrluneRequest> fromJson(const QJsonObject& o);
};

// The client turns this into an OrluneRequest.
struct PolishRequest {
    QString text;
    QString profile;
    std::optional<QString> customPrompt;  // sent as profile "custom"
    bool enableInSentence = false;
    bool enableTrigger = false;
    QString triggerWord;  // sent only with enableTrigger

    bool operator==(const PolishRequest&) const = default;
};

// Body of POST /api/v1/skill/execute (or a skill's own endpoint).
struct SkillExecuteRequest {
    struct ContextInfo {
        QString type;  // "rewrite", "explain", "direct_output", "no_input"
        std::optional<QString> selected_text;

        static ContextInfo from(const ContextBehavior& behavior);
        QJsonObject toJson() const;
        static std::optional<ContextInfo> fromJson(const QJsonObject& o);
    };
    QString system_prompt;
    QString message;
    ContextInfo context;

    QJsonObject toJson() const;
    static std::optional<SkillExecuteRequest> fromJson(const QJsonObject& o);
};

// Reply (200) of the chat and skill endpoints.
struct OrluneResponse {
    struct Usage {
        qint64 input_tokens = 0;
        qint64 output_tokens = 0;
    };
    QString text;
    Usage usage;

    QJsonObject toJson() const;
    static std::optional<OrluneResponse> fromJson(const QJsonObject& o);
};

// Body of a failing status.
struct OrluneErrorResponse {
    struct ErrorDetail {
        QString code;
        QString message;
    };
    ErrorDetail error;

    QJsonObject toJson() const;
    static std::optional<OrluneErrorResponse> fromJson(const QJsonObject& o);
};

struct UsageReportRequest {
    qint64 characters = 0;
    QJsonObject toJson() const;
    static std::optional<UsageReportRequest> fromJson(const QJsonObject& o);
};

struct UsageReportResponse {
    qint64 used = 0;
    qint64 limit = 0;  // -1 = unlimited
    QJsonObject toJson() const;
    static std::optional<UsageReportResponse> fromJson(const QJsonObject& o);
};

// Reply of GET /api/v1/user/profile.
struct ProfileResponse {
    struct SubscriptionInfo {
        QString plan;
        std::optional<QString> status;
        bool is_lifetime_vip = false;
        std::optional<QString> current_period_end;  // ISO 8601
    };
    struct UsageInfo {
        qint64 used = 0;
        qint64 limit = 0;  // -1 = unlimited
        QString reset_at;  // ISO 8601
    };
    SubscriptionInfo subscription;
    UsageInfo usage;

    QJsonObject toJson() const;
    static std::optional<ProfileResponse> fromJson(const QJsonObject& o);
};

// Reply of GET /api/v1/asr/credentials. access_token is a credential: never log it.
struct ASRCredentialsResponse {
    QString app_id;
    QString access_token;
    QJsonObject toJson() const;
    static std::optional<ASRCredentialsResponse> fromJson(const QJsonObject& o);
};

namespace ServerModels {
std::optional<QJsonObject> parseObject(const QByteArray& body);
QByteArray compact(const QJsonObject& o);
}  // namespace ServerModels
