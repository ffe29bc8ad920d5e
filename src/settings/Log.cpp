#include "Log.h"

Q_LOGGING_CATEGORY(lcText, "orlune.text", QtWarningMsg)
