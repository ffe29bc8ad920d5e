#pragma once

#include "core/OnDeviceEngine.h"

#include <QString>

// This build's on-device engine: whisper.cpp in the engine host beside the application, or,
// built without it (ORLUNE_WITH_WHISPER_CPP off) or with the host's file missing or not
// runnable, none, whose every load fails with the message the user is shown.
class OnDeviceEngines final : public OnDeviceEngineProvider {
public:
    static constexpr const char* kHostName = "orlune-engine";

    // `hostPath` empty: the host beside the running binary. `threads` 0: as many as the machine
    // has free at each transcription (HostedOnDeviceEngine::threadsForThisMachine).
    explicit OnDeviceEngines(const QString& hostPath = {}, int threads = 0);

    bool isAvailable() const override;
    std::unique_ptr<OnDeviceEngine> create() const override;

    QString hostPath() const { return m_hostPath; }
    int threads() const { return m_threads; }

    // Why there is none: the build, or the host's file.
    QString unavailableMessage() const;

private:
    QString m_hostPath;
    int m_threads;
};
