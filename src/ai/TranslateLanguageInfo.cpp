#include "TranslateLanguageInfo.h"

#include "settings/LocalizationManager.h"

namespace {

struct PairNames {
    const char* chinese;
    const char* english;
};

PairNames namesOf(TranslateLanguage language)
{
    switch (language) {
    case TranslateLanguage::chineseEnglish: return {"中文 ⇄ 英文", "Chinese ⇄ English"};
    case TranslateLanguage::chineseJapanese: return {"中文 ⇄ 日文", "Chinese ⇄ Japanese"};
    case TranslateLanguage::chineseKorean: return {"中文 ⇄ 韩文", "Chinese ⇄ Korean"};
    case TranslateLanguage::chineseFrench: return {"中文 ⇄ 法文", "Chinese ⇄ French"};
    case TranslateLanguage::chineseGerman: return {"中文 ⇄ 德文", "Chinese ⇄ German"};
    case TranslateLanguage::chineseSpanish: return {"中文 ⇄ 西班牙文", "Chinese ⇄ Spanish"};
    case TranslateLanguage::chineseRussian: return {"中文 ⇄ 俄文", "Chinese ⇄ Russian"};
    case TranslateLanguage::englishJapanese: return {"英文 ⇄ 日文", "English ⇄ Japanese"};
    case TranslateLanguage::englishKorean: return {"英文 ⇄ 韩文", "English ⇄ Korean"};
    case TranslateLanguage::autoDetect: return {"自动检测", "Auto-detect"};
    }
    return {"", ""};
}

}  // namespace

QString translateLanguagePairName(TranslateLanguage language)
{
    const PairNames n = namesOf(language);
    const bool chinese = LocalizationManager::shared().currentLanguage() == AppLanguage::chinese;
    return QString::fromUtf8(chinese ? n.chinese : n.english);
}
