#pragma once

#include "platform/SystemPermissions.h"

#include <QStringList>

#include <optional>

// Set by hand; records prompts, requests and opened panes.
class FakeSystemPermissions final : public SystemPermissions {
public:
    bool accessibility = false;
    bool inputMonitoring = false;
    CaptureAuthorization microphone = CaptureAuthorization::notDetermined;
    // Unset: the answer waits in pendingAnswer.
    std::optional<bool> microphoneAnswer;
    std::function<void(bool)> pendingAnswer;

    int accessibilityPrompts = 0;
    int accessibilityReads = 0;
    int readAheads = 0;
    int microphoneRequests = 0;
    QStringList openedPanes;

    bool isAccessibilityTrusted(bool prompt) override
    {
        ++accessibilityReads;
        if (prompt)
            ++accessibilityPrompts;
        return accessibility;
    }
    bool listenEventPreflight() override { return inputMonitoring; }
    bool waylandSession = false;
    bool keysOnlyInX11Windows() override { return waylandSession; }
    bool compositorBinding = false;
    bool hotkeyThroughCompositorBinding() override { return compositorBinding; }
    void readAhead() override { ++readAheads; }
    CaptureAuthorization microphoneAuthorization() override { return microphone; }
    void requestMicrophoneAccess(std::function<void(bool)> answer) override
    {
        ++microphoneRequests;
        if (microphoneAnswer)
            answer(*microphoneAnswer);
        else
            pendingAnswer = std::move(answer);
    }
    bool openSettingsPane(const QString& url) override
    {
        openedPanes << url;
        return false;
    }
};
