#pragma once

#include "speech/GgmlModelFile.h"

#include <QString>

namespace GgmlModelFile {

// The check's verdict in the interface language, for the preferences page and the notices: the
// kind's sentence, without the detail where that is in English.
QString shownMessage(const Check& check);

}  // namespace GgmlModelFile
