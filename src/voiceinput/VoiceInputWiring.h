#pragma once

#include "voiceinput/VoiceInputServices.h"

#include <QDateTime>
#include <QString>

#include <functional>

class ASRCorpusStore;
class HotkeyManager;
class KestrinTwinProfileStore;
class SkillExecutor;
class ToolRegistry;

// The process's own services for the coordinator, bound in one place. The objects named here
// belong to the application delegate and must outlive the coordinator; the rest are the
// process-wide shared() instances (sign-in, server client, polish styles, record store, quota,
// device id, frontmost application).
struct VoiceInputWiring {
    HotkeyManager* hotkeyManager = nullptr;
    ToolRegistry* toolRegistry = nullptr;
    SkillExecutor* skillExecutor = nullptr;
    ASRCorpusStore* corpusStore = nullptr;
    KestrinTwinProfileStore* profileStore = nullptr;
    // Whether the recogniser in use is the cloud one, and its credential fetch.
    std::function<bool()> usesCloudRecognizer;
    std::function<void()> fetchRecognizerCredentials;
    // The floating result card and memo sync come from their own subsystems; unset = logged.
    std::function<void(const SkillModel& skill, const QString& speechText, const QString& result,
                       const QString& debugInfo)> showFloatingCard;
    std::function<void(const QString& content, const QDateTime& timestamp)> syncMemo;
};

VoiceInputServices standardVoiceInputServices(const VoiceInputWiring& wiring);
