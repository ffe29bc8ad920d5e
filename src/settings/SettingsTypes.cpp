#include "SettingsTypes.h"

#include <QHashFunctions>
#include <QLocale>
#include <QUuid>

namespace {
template <typename E, size_t N>
std::optional<E> lookup(const std::array<std::pair<E, const char*>, N>& table, const QString& raw)
{
    for (const auto& [value, text] : table)
        if (raw == QLatin1String(text))
            return value;
    return std::nullopt;
}
template <typename E, size_t N>
QString name(const std::array<std::pair<E, const char*>, N>& table, E v)
{
    for (const auto& [value, text] : table)
        if (value == v)
            return QString::fromLatin1(text);
    return {};
}

constexpr std::array<std::pair<ASREngine, const char*>, 3> kEngines{
    {{ASREngine::doubao, "doubao"}, {ASREngine::whisper, "whisper"}, {ASREngine::remote, "remote"}}};
constexpr std::array<std::pair<SendMethod, const char*>, 3> kSendMethods{
    {{SendMethod::enter, "enter"}, {SendMethod::cmdEnter, "cmdEnter"}, {SendMethod::shiftEnter, "shiftEnter"}}};
constexpr std::array<std::pair<HotkeyMode, const char*>, 2> kHotkeyModes{
    {{HotkeyMode::singleKey, "singleKey"}, {HotkeyMode::comboKey, "comboKey"}}};
constexpr std::array<std::pair<AppLanguage, const char*>, 2> kLanguages{
    {{AppLanguage::chinese, "zh"}, {AppLanguage::english, "en"}}};
constexpr std::array<std::pair<TranslateLanguage, const char*>, 10> kTranslate{
    {{TranslateLanguage::chineseEnglish, "chineseEnglish"},
     {TranslateLanguage::chineseJapanese, "chineseJapanese"},
     {TranslateLanguage::chineseKorean, "chineseKorean"},
     {TranslateLanguage::chineseFrench, "chineseFrench"},
     {TranslateLanguage::chineseGerman, "chineseGerman"},
     {TranslateLanguage::chineseSpanish, "chineseSpanish"},
     {TranslateLanguage::chineseRussian, "chineseRussian"},
     {TranslateLanguage::englishJapanese, "englishJapanese"},
     {TranslateLanguage::englishKorean, "englishKorean"},
     {TranslateLanguage::autoDetect, "auto"}}};
}  // namespace

QString rawValue(ASREngine v)
{
    return name(kEngines, v);
}
QString rawValue(SendMethod v)
{
    return name(kSendMethods, v);
}
QString rawValue(HotkeyMode v)
{
    return name(kHotkeyModes, v);
}
QString rawValue(AppLanguage v)
{
    return name(kLanguages, v);
}
QString rawValue(TranslateLanguage v)
{
    return name(kTranslate, v);
}

std::optional<ASREngine> asrEngineFromRaw(const QString& raw)
{
    return lookup(kEngines, raw);
}
std::optional<SendMethod> sendMethodFromRaw(const QString& raw)
{
    return lookup(kSendMethods, raw);
}
std::optional<HotkeyMode> hotkeyModeFromRaw(const QString& raw)
{
    return lookup(kHotkeyModes, raw);
}
std::optional<AppLanguage> appLanguageFromRaw(const QString& raw)
{
    return lookup(kLanguages, raw);
}
std::optional<TranslateLanguage> translateLanguageFromRaw(const QString& raw)
{
    return lookup(kTranslate, raw);
}

const QList<TranslateLanguage>& allTranslateLanguages()
{
    static const QList<TranslateLanguage> all = [] {
        QList<TranslateLanguage> l;
        for (const auto& [value, text] : kTranslate)
            l.append(value);
        return l;
    }();
    return all;
}

AppLanguage appLanguageSystemDefault(const QStringList& preferredLanguages)
{
    for (const QString& tag : preferredLanguages) {
        if (tag.startsWith(QLatin1String("zh")))
            return AppLanguage::chinese;
        if (tag.startsWith(QLatin1String("en")))
            return AppLanguage::english;
    }
    return AppLanguage::english;
}

AppLanguage appLanguageSystemDefault()
{
    // QLocale gives BCP 47 tags with '-' as the platform does (zh-Hans-CN, en-GB).
    return appLanguageSystemDefault(QLocale::system().uiLanguages());
}

QJsonObject ComboHotkey::toJson() const
{
    return QJsonObject{{QStringLiteral("key1"), int(key1)}, {QStringLiteral("key2"), int(key2)}};
}

std::optional<ComboHotkey> ComboHotkey::fromJson(const QJsonObject& o)
{
    const QJsonValue a = o.value(QStringLiteral("key1"));
    const QJsonValue b = o.value(QStringLiteral("key2"));
    if (!a.isDouble() || !b.isDouble())
        return std::nullopt;
    const qint64 k1 = a.toInteger(-1), k2 = b.toInteger(-1);
    if (k1 < 0 || k1 > 0xFFFF || k2 < 0 || k2 > 0xFFFF)
        return std::nullopt;
    return ComboHotkey{quint16(k1), quint16(k2)};
}

size_t qHash(const ComboHotkey& c, size_t seed) noexcept
{
    return ::qHash((quint32(c.key1) << 16) | c.key2, seed);
}

QJsonObject CustomProfile::toJson() const
{
    return QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}, {QStringLiteral("prompt"), prompt}};
}

std::optional<CustomProfile> CustomProfile::fromJson(const QJsonObject& o)
{
    const QJsonValue id = o.value(QStringLiteral("id"));
    const QJsonValue name = o.value(QStringLiteral("name"));
    const QJsonValue prompt = o.value(QStringLiteral("prompt"));
    if (!id.isString() || !name.isString() || !prompt.isString())
        return std::nullopt;
    const std::optional<QString> canonical = canonicalId(id.toString());
    if (!canonical)
        return std::nullopt;
    return CustomProfile{*canonical, name.toString(), prompt.toString()};
}

std::optional<QString> CustomProfile::canonicalId(const QString& text)
{
    // 8-4-4-4-12 hexadecimal digits in either case; braces, URNs and the nil UUID are no id.
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const bool hyphenPlace = i == 8 || i == 13 || i == 18 || i == 23;
        const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (hyphenPlace ? c != u'-' : !hex)
            return std::nullopt;
    }
    const QUuid uuid = QUuid::fromString(text);
    if (uuid.isNull())
        return std::nullopt;
    return canonicalId(uuid);
}

QString CustomProfile::canonicalId(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}
