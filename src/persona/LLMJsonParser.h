#pragma once

#include "persona/CalibrationRecordStore.h"

#include <QJsonObject>
#include <QString>

#include <optional>
#include <variant>

// The analysis reply of the calibration skill.
struct CalibrationAnalysisResponse {
    struct ProfileDiff {
        QString layer;
        QString description;
        // Compact JSON with the keys in this order: {"layer":"…","description":"…"}.
        QString toCompactJson() const;
        bool operator==(const ProfileDiff&) const = default;
    };
    ProfileDiff profileDiff;
    QString kestrinResponse;
    QString analysis;

    // From an object whose keys were already converted to lowerCamelCase.
    static std::optional<CalibrationAnalysisResponse> fromJson(const QJsonObject& o, QString* error = nullptr);
    bool operator==(const CalibrationAnalysisResponse&) const = default;
};

// Why a model reply could not be read.
struct LLMParseError {
    enum class Kind { invalidEncoding, invalidJSON };
    Kind kind = Kind::invalidJSON;
    QString preview;  // first 100 (encoding) or 200 (JSON) characters of the reply as received
    QString underlying;  // the decoding error (invalidJSON)

    // "无法编码为 UTF-8: <preview>" or "JSON 解析失败: <underlying>\n原始文本: <preview>".
    QString description() const;
    bool operator==(const LLMParseError&) const = default;
};

template <typename T>
using LLMParseResult = std::variant<T, LLMParseError>;

// Reading of the persona skills' replies. Pure; callable from any thread.
namespace LLMJsonParser {
// The reply without a surrounding ``` / ```json / ```JSON fence, trimmed.
QString stripMarkdownCodeBlock(const QString& reply);
// snake_case keys to lowerCamelCase, recursively through nested objects and arrays
// ("target_field" -> "targetField"; keys without an underscore are left as they are).
QString convertFromSnakeCase(const QString& key);
QJsonObject convertKeysFromSnakeCase(const QJsonObject& o);

// Strips the fence, checks the text encodes to UTF-8 without loss, parses one JSON object and
// converts its keys. Prose around the object (other than a fence) fails.
LLMParseResult<QJsonObject> parseObject(const QString& reply);
LLMParseResult<LocalCalibrationChallenge> parseChallenge(const QString& reply);
LLMParseResult<CalibrationAnalysisResponse> parseAnalysis(const QString& reply);

// The summary at the end of a profiling reply: the text from the first `{"summary"` through the
// last `}` decoded as {"summary": string}. nullopt when not found or not decodable.
std::optional<QString> extractProfilingSummary(const QString& reply);
}  // namespace LLMJsonParser
