#include "speech/GgmlModelFileText.h"

#include "settings/LocalizationManager.h"
#include "strings/L.h"
#include "strings/StringsTable.h"

namespace GgmlModelFile {

namespace {

QString textFor(const strings::WhisperStrings& s, Error e)
{
    switch (e) {
    case Error::None: return {};
    case Error::Unreadable: return s.whisperModelFileUnreadable();
    case Error::Truncated: return s.whisperModelFileTruncated();
    case Error::WrongKind: return s.whisperModelFileWrongKind();
    case Error::NoTensors: return s.whisperModelFileNoTensors();
    case Error::F32Weights: return s.whisperModelFileF32Weights();
    case Error::MissingToken: return s.whisperModelFileMissingToken();
    case Error::UnsupportedType: return s.whisperModelFileUnsupportedType();
    case Error::Damaged: return s.whisperModelFileDamaged();
    }
    return {};
}

}  // namespace

QString shownMessage(const Check& check)
{
    if (check.ok)
        return {};
    // The sentence names only what reads the same in every language (a token, a type).
    const auto& table = strings::stringsFor(LocalizationManager::shared().currentLanguage()).whisper();
    return L::format(textFor(table, check.error), {check.detail});
}

}  // namespace GgmlModelFile
