#pragma once

#include <QLoggingCategory>

// Log lines begin with their bracketed component tag, e.g. qInfo().noquote() << "[Hotkey] ✅ ...".
//
// Dictated, recognised and selected text goes only to this category, which is off unless
// QT_LOGGING_RULES="orlune.text.debug=true" turns it on. Tokens and secrets are never logged.
Q_DECLARE_LOGGING_CATEGORY(lcText)
