#pragma once

#include "settings/SettingsTypes.h"

#include <QString>

// Display texts for the translation pairs of TranslateLanguage (raw values and the list of all
// cases are in settings/SettingsTypes.h), for a picker, in the current interface language:
// "中文 ⇄ 英文" / "Chinese ⇄ English", ..., "自动检测" / "Auto-detect".
QString translateLanguagePairName(TranslateLanguage language);
