#pragma once

#include "core/ModifierFlags.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QUuid>

#include <array>
#include <optional>

// Bundle id to profile id, or to send method.
using StringDictionary = QHash<QString, QString>;

// Stored by raw value; `...FromRaw` gives nullopt for other text, and the rule's fallback applies.

// remote: the user's own transcription server.
enum class ASREngine { doubao, whisper, remote };
enum class SendMethod { enter, cmdEnter, shiftEnter };
enum class HotkeyMode { singleKey, comboKey };
enum class AppLanguage { chinese, english };
enum class TranslateLanguage {
    chineseEnglish,
    chineseJapanese,
    chineseKorean,
    chineseFrench,
    chineseGerman,
    chineseSpanish,
    chineseRussian,
    englishJapanese,
    englishKorean,
    autoDetect
};

QString rawValue(ASREngine v);
QString rawValue(SendMethod v);
QString rawValue(HotkeyMode v);
QString rawValue(AppLanguage v);
QString rawValue(TranslateLanguage v);  // autoDetect is "auto"

std::optional<ASREngine> asrEngineFromRaw(const QString& raw);
std::optional<SendMethod> sendMethodFromRaw(const QString& raw);
std::optional<HotkeyMode> hotkeyModeFromRaw(const QString& raw);
std::optional<AppLanguage> appLanguageFromRaw(const QString& raw);  // exactly "zh" or "en"
std::optional<TranslateLanguage> translateLanguageFromRaw(const QString& raw);

const QList<TranslateLanguage>& allTranslateLanguages();

// For a user who never chose: the first tag beginning with "zh" or "en" decides, else English.
AppLanguage appLanguageSystemDefault(const QStringList& preferredLanguages);
AppLanguage appLanguageSystemDefault();  // from the platform's preferred languages

// Two virtual key codes pressed together.
struct ComboHotkey {
    quint16 key1 = 0;
    quint16 key2 = 0;
    bool operator==(const ComboHotkey& o) const { return key1 == o.key1 && key2 == o.key2; }
    QJsonObject toJson() const;
    static std::optional<ComboHotkey> fromJson(const QJsonObject& o);
};
size_t qHash(const ComboHotkey& c, size_t seed = 0) noexcept;

// A user polish style.
struct CustomProfile {
    // What the store keeps and the AI polish page offers: more cards than the page can show as
    // one grid and a menu per application can list; a polish sends one style's prompt only.
    static constexpr qsizetype kMaxStored = 50;

    QString id;  // canonical UUID text: upper case, with hyphens
    QString name;
    QString prompt;
    bool operator==(const CustomProfile& o) const = default;
    QJsonObject toJson() const;
    // Braced, shortened or nil ids do not decode.
    static std::optional<CustomProfile> fromJson(const QJsonObject& o);
    // nullopt unless 8-4-4-4-12 hex digits.
    static std::optional<QString> canonicalId(const QString& text);
    static QString canonicalId(const QUuid& id);
};

Q_DECLARE_METATYPE(ComboHotkey)
Q_DECLARE_METATYPE(CustomProfile)
