#pragma once

#include <QLoggingCategory>

// Log lines begin with their bracketed component tag, e.g. qCInfo(lcHotkey).noquote() << "[Hotkey] ✅ ...".
//
// Each subsystem logs to its own category, named after its folder ("orlune.hotkey",
// "orlune.speech", ...; everything under src/platform is "orlune.platform"), so that
// QT_LOGGING_RULES can pick one out, e.g. "orlune.*.debug=false;orlune.hotkey.debug=true".
// Every level of these categories is on unless the rules turn it off.
Q_DECLARE_LOGGING_CATEGORY(lcAccount)
Q_DECLARE_LOGGING_CATEGORY(lcApi)
Q_DECLARE_LOGGING_CATEGORY(lcApp)
Q_DECLARE_LOGGING_CATEGORY(lcContacts)
Q_DECLARE_LOGGING_CATEGORY(lcHid)
Q_DECLARE_LOGGING_CATEGORY(lcHotkey)
Q_DECLARE_LOGGING_CATEGORY(lcMenuBar)
Q_DECLARE_LOGGING_CATEGORY(lcOverlay)
Q_DECLARE_LOGGING_CATEGORY(lcPersona)
Q_DECLARE_LOGGING_CATEGORY(lcPlatform)
Q_DECLARE_LOGGING_CATEGORY(lcRecords)
Q_DECLARE_LOGGING_CATEGORY(lcSettings)
Q_DECLARE_LOGGING_CATEGORY(lcSkills)
Q_DECLARE_LOGGING_CATEGORY(lcSpeech)
Q_DECLARE_LOGGING_CATEGORY(lcUi)
Q_DECLARE_LOGGING_CATEGORY(lcVoiceInput)

// Dictated, recognised and selected text goes only to this category, which is off unless
// QT_LOGGING_RULES="orlune.text.debug=true" turns it on. Tokens and secrets are never logged.
Q_DECLARE_LOGGING_CATEGORY(lcText)

// Key codes seen while a hotkey is held tell what the user typed: they go only to this category,
// off below the info level unless QT_LOGGING_RULES="orlune.keys.debug=true" turns it on.
Q_DECLARE_LOGGING_CATEGORY(lcKeys)
