#pragma once

#include "settings/SettingsTypes.h"

#include <QString>

// In the current interface language, read at call time.
QString translateLanguagePairName(TranslateLanguage language);
