#include "Log.h"

Q_LOGGING_CATEGORY(lcText, "orlune.text", QtWarningMsg)
Q_LOGGING_CATEGORY(lcKeys, "orlune.keys", QtInfoMsg)
