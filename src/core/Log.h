#pragma once

#include <QLoggingCategory>

// Log lines begin with their bracketed component tag, e.g. qInfo().noquote() << "[Hotkey] ✅ ...".
//
// Dictated, recognised and selected text goes only to this category, which is off unless
// QT_LOGGING_RULES="orlune.text.debug=true" turns it on. Tokens and secrets are never logged.
Q_DECLARE_LOGGING_CATEGORY(lcText)

// Key codes seen while a hotkey is held tell what the user typed: they go only to this category,
// off below the info level unless QT_LOGGING_RULES="orlune.keys.debug=true" turns it on.
Q_DECLARE_LOGGING_CATEGORY(lcKeys)
