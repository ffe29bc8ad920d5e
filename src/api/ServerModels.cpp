#include "ServerModels.h"

#include "core/OutsideText.h"

#include <QJsonDocument>
#include <QJsonValue>

#include <cmath>
#include <limits>

namespace {

// Strict readers: a required key must be there with its type; an optional one may be absent or
// null, but not of another type.
struct Reader {
    const QJsonObject& o;
    bool ok = true;

    QString string(const char* key)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isString()) {
            ok = false;
            return {};
        }
        return OutsideText::wellFormed(v.toString());
    }
    std::optional<QString> optString(const char* key)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        if (!v.isString()) {
            ok = false;
            return std::nullopt;
        }
        return OutsideText::wellFormed(v.toString());
    }
    static std::optional<qint64> integerOf(const QJsonValue& v)
    {
        if (!v.isDouble())
            return std::nullopt;
        constexpr qint64 sentinel = std::numeric_limits<qint64>::min();
        const qint64 i = v.toInteger(sentinel);
        if (i == sentinel)
            return std::nullopt;  // fractional or out of range
        return i;
    }
    qint64 integer(const char* key)
    {
        const auto i = integerOf(o.value(QLatin1String(key)));
        if (!i) {
            ok = false;
            return 0;
        }
        return *i;
    }
    bool boolean(const char* key)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isBool()) {
            ok = false;
            return false;
        }
        return v.toBool();
    }
    std::optional<bool> optBoolean(const char* key)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        if (!v.isBool()) {
            ok = false;
            return std::nullopt;
        }
        return v.toBool();
    }
    QJsonObject object(const char* key)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isObject()) {
            ok = false;
            return {};
        }
        return v.toObject();
    }
};

template <typename T>
void putOptional(QJsonObject& o, const char* key, const std::optional<T>& v)
{
    if (v)
        o.insert(QLatin1String(key), *v);
}

}  // namespace

QJsonObject OrluneRequest::toJson() const
{
    QJsonObject o{{"mode", mode}, {"message", message}};
    putOptional(o, "profile", profile);
    putOptional(o, "custom_prompt", custom_prompt);
    putOptional(o, "enable_in_sentence", enable_in_sentence);
    putOptional(o, "enable_trigger", enable_trigger);
    putOptional(o, "trigger_word", trigger_word);
    putOptional(o, "translate_language", translate_language);
    return o;
}

std::optional<OrluneRequest> OrluneRequest::fromJson(const QJsonObject& o)
{
    Reader r{o};
    OrluneRequest v;
    v.mode = r.string("mode");
    v.message = r.string("message");
    v.profile = r.optString("profile");
    v.custom_prompt = r.optString("custom_prompt");
    v.enable_in_sentence = r.optBoolean("enable_in_sentence");
    v.enable_trigger = r.optBoolean("enable_trigger");
    v.trigger_word = r.optString("trigger_word");
    v.translate_language = r.optString("translate_language");
    if (!r.ok)
        return std::nullopt;
    return v;
}

SkillExecuteRequest::ContextInfo SkillExecuteRequest::ContextInfo::from(const ContextBehavior& behavior)
{
    switch (behavior.kind) {
    case ContextBehavior::Kind::rewrite: return {QStringLiteral("rewrite"), behavior.selectedText};
    case ContextBehavior::Kind::explain: return {QStringLiteral("explain"), behavior.selectedText};
    case ContextBehavior::Kind::directOutput: return {QStringLiteral("direct_output"), std::nullopt};
    case ContextBehavior::Kind::noInput: break;
    }
    return {QStringLiteral("no_input"), std::nullopt};
}

QJsonObject SkillExecuteRequest::ContextInfo::toJson() const
{
    QJsonObject o{{"type", type}};
    putOptional(o, "selected_text", selected_text);
    return o;
}

std::optional<SkillExecuteRequest::ContextInfo> SkillExecuteRequest::ContextInfo::fromJson(const QJsonObject& o)
{
    Reader r{o};
    ContextInfo v;
    v.type = r.string("type");
    v.selected_text = r.optString("selected_text");
    if (!r.ok)
        return std::nullopt;
    return v;
}

QJsonObject SkillExecuteRequest::toJson() const
{
    return {{"system_prompt", system_prompt}, {"message", message}, {"context", context.toJson()}};
}

std::optional<SkillExecuteRequest> SkillExecuteRequest::fromJson(const QJsonObject& o)
{
    Reader r{o};
    SkillExecuteRequest v;
    v.system_prompt = r.string("system_prompt");
    v.message = r.string("message");
    const QJsonObject context = r.object("context");
    if (!r.ok)
        return std::nullopt;
    const auto info = ContextInfo::fromJson(context);
    if (!info)
        return std::nullopt;
    v.context = *info;
    return v;
}

QJsonObject OrluneResponse::toJson() const
{
    return {{"text", text},
            {"usage", QJsonObject{{"input_tokens", usage.input_tokens}, {"output_tokens", usage.output_tokens}}}};
}

std::optional<OrluneResponse> OrluneResponse::fromJson(const QJsonObject& o)
{
    Reader r{o};
    OrluneResponse v;
    v.text = r.string("text");
    const QJsonObject usage = r.object("usage");
    Reader u{usage};
    v.usage.input_tokens = u.integer("input_tokens");
    v.usage.output_tokens = u.integer("output_tokens");
    if (!r.ok || !u.ok)
        return std::nullopt;
    return v;
}

QJsonObject OrluneErrorResponse::toJson() const
{
    return {{"error", QJsonObject{{"code", error.code}, {"message", error.message}}}};
}

std::optional<OrluneErrorResponse> OrluneErrorResponse::fromJson(const QJsonObject& o)
{
    Reader r{o};
    const QJsonObject detail = r.object("error");
    Reader d{detail};
    OrluneErrorResponse v;
    v.error.code = d.string("code");
    v.error.message = d.string("message");
    if (!r.ok || !d.ok)
        return std::nullopt;
    return v;
}

QJsonObject UsageReportRequest::toJson() const
{
    return {{"characters", characters}};
}

std::optional<UsageReportRequest> UsageReportRequest::fromJson(const QJsonObject& o)
{
    Reader r{o};
    UsageReportRequest v;
    v.characters = r.integer("characters");
    if (!r.ok)
        return std::nullopt;
    return v;
}

QJsonObject UsageReportResponse::toJson() const
{
    return {{"used", used}, {"limit", limit}};
}

std::optional<UsageReportResponse> UsageReportResponse::fromJson(const QJsonObject& o)
{
    Reader r{o};
    UsageReportResponse v;
    v.used = r.integer("used");
    v.limit = r.integer("limit");
    if (!r.ok)
        return std::nullopt;
    return v;
}

QJsonObject ProfileResponse::toJson() const
{
    QJsonObject sub{{"plan", subscription.plan}, {"is_lifetime_vip", subscription.is_lifetime_vip}};
    putOptional(sub, "status", subscription.status);
    putOptional(sub, "current_period_end", subscription.current_period_end);
    const QJsonObject use{{"used", usage.used}, {"limit", usage.limit}, {"reset_at", usage.reset_at}};
    return {{"subscription", sub}, {"usage", use}};
}

std::optional<ProfileResponse> ProfileResponse::fromJson(const QJsonObject& o)
{
    Reader r{o};
    const QJsonObject sub = r.object("subscription");
    const QJsonObject use = r.object("usage");
    Reader s{sub};
    Reader u{use};
    ProfileResponse v;
    v.subscription.plan = s.string("plan");
    v.subscription.status = s.optString("status");
    v.subscription.is_lifetime_vip = s.boolean("is_lifetime_vip");
    v.subscription.current_period_end = s.optString("current_period_end");
    v.usage.used = u.integer("used");
    v.usage.limit = u.integer("limit");
    v.usage.reset_at = u.string("reset_at");
    if (!r.ok || !s.ok || !u.ok)
        return std::nullopt;
    return v;
}

QJsonObject ASRCredentialsResponse::toJson() const
{
    return {{"app_id", app_id}, {"access_token", access_token}};
}

std::optional<ASRCredentialsResponse> ASRCredentialsResponse::fromJson(const QJsonObject& o)
{
    Reader r{o};
    ASRCredentialsResponse v;
    v.app_id = r.string("app_id");
    v.access_token = r.string("access_token");
    if (!r.ok)
        return std::nullopt;
    return v;
}

namespace ServerModels {

std::optional<QJsonObject> parseObject(const QByteArray& body)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

QByteArray compact(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

}  // namespace ServerModels
