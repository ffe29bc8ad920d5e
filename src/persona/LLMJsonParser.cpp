#include "LLMJsonParser.h"

#include "core/OutsideText.h"
#include "persona/PersonaFile.h"
#include "persona/PersonaText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

namespace {
constexpr int encodingPreviewLength = 100;
constexpr int jsonPreviewLength = 200;

QString jsonString(const QString& s)
{
    // One string through the JSON writer gives its escaped form; drop the surrounding [ and ].
    const QByteArray a = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(a.mid(1, a.size() - 2));
}

QJsonValue convertValue(const QJsonValue& v)
{
    if (v.isObject())
        return LLMJsonParser::convertKeysFromSnakeCase(v.toObject());
    if (v.isArray()) {
        QJsonArray out;
        for (const QJsonValue& item : v.toArray())
            out.append(convertValue(item));
        return out;
    }
    return v;
}

LLMParseError jsonError(const QString& reply, const QString& underlying)
{
    return {LLMParseError::Kind::invalidJSON, PersonaText::prefix(reply, jsonPreviewLength), underlying};
}

template <typename T>
LLMParseResult<T> decode(const QString& reply)
{
    auto parsed = LLMJsonParser::parseObject(reply);
    if (auto* error = std::get_if<LLMParseError>(&parsed))
        return *error;
    QString why;
    if (auto value = T::fromJson(std::get<QJsonObject>(parsed), &why))
        return *value;
    return jsonError(reply, why);
}
}  // namespace

QString CalibrationAnalysisResponse::ProfileDiff::toCompactJson() const
{
    return QStringLiteral("{\"layer\":") + jsonString(layer) + QStringLiteral(",\"description\":") +
           jsonString(description) + QLatin1Char('}');
}

std::optional<CalibrationAnalysisResponse> CalibrationAnalysisResponse::fromJson(const QJsonObject& o, QString* error)
{
    PersonaFile::Fields f(o);
    CalibrationAnalysisResponse r;
    const QJsonValue diff = o.value(QStringLiteral("profileDiff"));
    if (diff.isUndefined()) {
        f.fail(QStringLiteral("missing key \"profile_diff\""));
    } else if (!diff.isObject()) {
        f.fail(QStringLiteral("\"profile_diff\" is not an object"));
    } else {
        PersonaFile::Fields d(diff.toObject());
        r.profileDiff.layer = d.string(QStringLiteral("layer"));
        r.profileDiff.description = d.string(QStringLiteral("description"));
        if (!d.ok())
            f.fail(QStringLiteral("profile_diff: ") + d.error());
    }
    r.kestrinResponse = f.string(QStringLiteral("kestrinResponse"));
    r.analysis = f.string(QStringLiteral("analysis"));
    if (!f.ok()) {
        if (error)
            *error = f.error();
        return std::nullopt;
    }
    return r;
}

QString LLMParseError::description() const
{
    if (kind == Kind::invalidEncoding)
        return QStringLiteral("无法编码为 UTF-8: ") + OutsideText::escaped(preview);
    // The preview is the server's reply: its control characters are escaped, the one line break
    // between the two lines is ours.
    return QStringLiteral("JSON 解析失败: ") + underlying + QStringLiteral("\n原始文本: ") +
           OutsideText::escaped(preview);
}

namespace LLMJsonParser {

QString stripMarkdownCodeBlock(const QString& reply)
{
    static const QRegularExpression opening(QStringLiteral("^```(?:json|JSON)?\\s*\\n?"));
    static const QRegularExpression closing(QStringLiteral("\\n?```\\s*$"));
    QString text = PersonaText::trimmed(reply);
    if (text.startsWith(QStringLiteral("```"))) {
        text.remove(opening);
        text.remove(closing);
    }
    return PersonaText::trimmed(text);
}

QString convertFromSnakeCase(const QString& key)
{
    qsizetype first = 0;
    while (first < key.size() && key.at(first) == QLatin1Char('_'))
        ++first;
    if (first == key.size())
        return key;
    qsizetype last = key.size() - 1;
    while (last > first && key.at(last) == QLatin1Char('_'))
        --last;
    const QString core = key.mid(first, last - first + 1);
    const QStringList parts = core.split(QLatin1Char('_'), Qt::SkipEmptyParts);
    if (parts.size() == 1)
        return key;
    QString joined = parts.first().toLower();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString lower = parts.at(i).toLower();
        joined += lower.left(1).toUpper() + lower.mid(1);
    }
    return key.left(first) + joined + key.mid(last + 1);
}

QJsonObject convertKeysFromSnakeCase(const QJsonObject& o)
{
    QJsonObject out;
    for (auto it = o.begin(); it != o.end(); ++it)
        out.insert(convertFromSnakeCase(it.key()), convertValue(it.value()));
    return out;
}

LLMParseResult<QJsonObject> parseObject(const QString& reply)
{
    const QString stripped = stripMarkdownCodeBlock(reply);
    const QByteArray bytes = stripped.toUtf8();
    if (QString::fromUtf8(bytes) != stripped)
        return LLMParseError{
            LLMParseError::Kind::invalidEncoding, PersonaText::prefix(reply, encodingPreviewLength), {}};
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &pe);
    if (pe.error != QJsonParseError::NoError)
        return jsonError(reply, QStringLiteral("%1 (offset %2)").arg(pe.errorString()).arg(pe.offset));
    if (!doc.isObject())
        return jsonError(reply, QStringLiteral("the reply is not a JSON object"));
    return convertKeysFromSnakeCase(doc.object());
}

LLMParseResult<LocalCalibrationChallenge> parseChallenge(const QString& reply)
{
    return decode<LocalCalibrationChallenge>(reply);
}

LLMParseResult<CalibrationAnalysisResponse> parseAnalysis(const QString& reply)
{
    return decode<CalibrationAnalysisResponse>(reply);
}

std::optional<QString> extractProfilingSummary(const QString& reply)
{
    const qsizetype start = reply.indexOf(QStringLiteral("{\"summary\""));
    if (start < 0)
        return std::nullopt;
    const qsizetype end = reply.lastIndexOf(QLatin1Char('}'));
    if (end < start)
        return std::nullopt;
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(reply.mid(start, end - start + 1).toUtf8(), &pe);
    if (pe.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonValue summary = convertKeysFromSnakeCase(doc.object()).value(QStringLiteral("summary"));
    if (!summary.isString())
        return std::nullopt;
    return summary.toString();
}

}  // namespace LLMJsonParser
