#pragma once

// The user's settings, in declaration and write order. `fallback` applies when the key is absent or
// fails its Rule (SettingRules.h) and may name a setting above. Type must not contain a comma, hence
// StringDictionary.

// clang-format off
#define ORLUNE_SETTINGS(X) \
    X(hotkeyModifiers,          HotkeyModifiers,          quint64,                   "hotkeyModifiers",          ModifierFlag::option,                 Unsigned) \
    X(hotkeyKeyCode,            HotkeyKeyCode,            quint16,                   "hotkeyKeyCode",            58,                                   NonZeroKeyCode) \
    X(hotkeyDisplay,            HotkeyDisplay,            QString,                   "hotkeyDisplay",            QStringLiteral("Option"),             Text) \
    X(translateModifier,        TranslateModifier,        quint64,                   "translateModifier",        ModifierFlag::shift,                  Unsigned) \
    X(memoModifier,             MemoModifier,             quint64,                   "memoModifier",             ModifierFlag::command,                Unsigned) \
    X(enableAIPolish,           EnableAIPolish,           bool,                      "enableAIPolish",           false,                                Flag) \
    X(polishThreshold,          PolishThreshold,          int,                       "polishThreshold",          20,                                   PositiveInt) \
    X(defaultProfile,           DefaultProfile,           QString,                   "defaultProfile",           QStringLiteral("standard"),           Text) \
    X(selectedProfileId,        SelectedProfileId,        QString,                   "selectedProfileId",        m_defaultProfile,                     Text) \
    X(appProfileMapping,        AppProfileMapping,        StringDictionary,          "appProfileMapping",        StringDictionary{},                   Dictionary) \
    X(customProfiles,           CustomProfiles,           QList<CustomProfile>,      "customProfiles",           QList<CustomProfile>{},               ProfilesJson) \
    X(enableInSentencePatterns, EnableInSentencePatterns, bool,                      "enableInSentencePatterns", true,                                 Flag) \
    X(enableTriggerCommands,    EnableTriggerCommands,    bool,                      "enableTriggerCommands",    true,                                 Flag) \
    X(triggerWord,              TriggerWord,              QString,                   "triggerWord",              QStringLiteral("Kestrin"),            Text) \
    X(translateLanguage,        TranslateLanguage,        TranslateLanguage,         "translateLanguage",        TranslateLanguage::chineseEnglish,    Raw) \
    X(autoStartOnFocus,         AutoStartOnFocus,         bool,                      "autoStartOnFocus",         false,                                Flag) \
    X(launchAtLogin,            LaunchAtLogin,            bool,                      "launchAtLogin",            false,                                Flag) \
    X(playStartSound,           PlayStartSound,           bool,                      "playStartSound",           false,                                Flag) \
    X(hapticFeedback,           HapticFeedback,           bool,                      "hapticFeedback",           false,                                Flag) \
    X(enableContactsHotwords,   EnableContactsHotwords,   bool,                      "enableContactsHotwords",   false,                                Flag) \
    X(punctuationMode,          PunctuationMode,          QString,                   "punctuationMode",          QStringLiteral("full"),               Text) \
    X(enableAutoEnter,          EnableAutoEnter,          bool,                      "enableAutoEnter",          false,                                Flag) \
    X(autoEnterApps,            AutoEnterApps,            StringDictionary,          "autoEnterApps",            StringDictionary{},                   AutoEnterDictionary) \
    X(hidMappingsData,          HidMappingsData,          std::optional<QByteArray>, "hidMappings",              std::nullopt,                         OptionalData) \
    X(hotkeyMode,               HotkeyMode,               HotkeyMode,                "hotkeyMode",               HotkeyMode::singleKey,                Raw) \
    X(defaultComboKey1,         DefaultComboKey1,         std::optional<quint16>,    "defaultComboKey1",         std::nullopt,                         OptionalKeyCode) \
    X(defaultComboKey2,         DefaultComboKey2,         std::optional<quint16>,    "defaultComboKey2",         std::nullopt,                         OptionalKeyCode) \
    X(asrEngine,                AsrEngine,                ASREngine,                 "asrEngine",                ASREngine::doubao,                    Raw) \
    X(whisperModelId,           WhisperModelId,           QString,                   "whisperModelId",           QStringLiteral("openai_whisper-small"), Text) \
    X(whisperLanguage,          WhisperLanguage,          QString,                   "whisperLanguage",          QStringLiteral("auto"),               Text) \
    X(whisperTemperature,       WhisperTemperature,       double,                    "whisperTemperature",       0.0,                                  Number) \
    X(whisperMirrorEndpoint,    WhisperMirrorEndpoint,    QString,                   "whisperMirrorEndpoint",    QStringLiteral("huggingface"),        Text) \
    X(aiEndpointUrl,            AiEndpointUrl,            QString,                   "aiEndpointUrl",            QString(),                            Text) \
    X(aiEndpointModel,          AiEndpointModel,          QString,                   "aiEndpointModel",          QString(),                            Text) \
    X(remoteAsrUrl,             RemoteAsrUrl,             QString,                   "remoteAsrUrl",             QString(),                            Text) \
    X(remoteAsrModel,           RemoteAsrModel,           QString,                   "remoteAsrModel",           QString(),                            Text) \
    X(appLanguage,              AppLanguage,              AppLanguage,               "appLanguage",              appLanguageSystemDefault(),           Raw)
// clang-format on
