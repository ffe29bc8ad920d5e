#pragma once

#include "persona/CalibrationRecordStore.h"

#include <QJsonObject>
#include <QString>

#include <optional>
#include <variant>

struct CalibrationAnalysisResponse {
    struct ProfileDiff {
        QString layer;
        QString description;
        // Keys in this order: layer, description.
        QString toCompactJson() const;
        bool operator==(const ProfileDiff&) const = default;
    };
    ProfileDiff profileDiff;
    QString kestrinResponse;
    QString analysis;

    // Keys already in lowerCamelCase.
    static std::optional<CalibrationAnalysisResponse> fromJson(const QJsonObject& o, QString* error = nullptr);
    bool operator==(const CalibrationAnalysisResponse&) const = default;
};

struct LLMParseError {
    enum class Kind { invalidEncoding, invalidJSON };
    Kind kind = Kind::invalidJSON;
    QString preview;  // first 100 (encoding) or 200 (JSON) characters
    QString underlying;  // invalidJSON only

    QString description() const;
    bool operator==(const LLMParseError&) const = default;
};

template <typename T>
using LLMParseResult = std::variant<T, LLMParseError>;

// Pure; callable from any thread.
namespace LLMJsonParser {
QString stripMarkdownCodeBlock(const QString& reply);
// The object form recurses into nested objects and arrays.
QString convertFromSnakeCase(const QString& key);
QJsonObject convertKeysFromSnakeCase(const QJsonObject& o);

// Prose around the object, other than a code fence, fails.
LLMParseResult<QJsonObject> parseObject(const QString& reply);
LLMParseResult<LocalCalibrationChallenge> parseChallenge(const QString& reply);
LLMParseResult<CalibrationAnalysisResponse> parseAnalysis(const QString& reply);

// From the first `{"summary"` through the last `}` of a profiling reply.
std::optional<QString> extractProfilingSummary(const QString& reply);
}  // namespace LLMJsonParser
