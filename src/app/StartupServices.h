#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

// Every call the start-up makes into the subsystems that other parts of the code base build:
// skills, speech, keyboard capture, focus, the dictation pipeline, the overlay, contacts and
// sign-in. Each hook is a plain function; defaults() fills all of them with stand-ins that log
// "[Bootstrap] <what>: not built yet" and do nothing, so the whole start-up runs. The real
// subsystems are wired in one place, AppServices.cpp (appStartupServices()).
//
// Recognisers travel as opaque handles (the speech layer's objects); the hooks that take one
// cast it back.
struct StartupServices {
    using Recognizer = std::shared_ptr<void>;
    enum class ModelLoadState { idle, loading, ready, failed };

    // --- created by the application delegate (kept for the life of the process) ---
    std::function<void()> createServices;  // focus observer, cloud recogniser, hotkey manager, ...

    // --- launch ---
    // Fetches the cloud recogniser's credentials; `done` gets an error text or nullopt.
    std::function<void(std::function<void(std::optional<QString> error)> done)> fetchCredentials;
    // "orlune://auth?..." from the browser: the sign-in manager's handleAuthURL.
    std::function<void(const QUrl& url)> handleAuthURL;

    // --- step 1: skills ---
    std::function<void()> migrateSkillsIfNeeded;
    std::function<void()> ensureBuiltinSkills;
    std::function<void()> loadAllSkills;
    std::function<int()> loadedSkillCount;

    // --- step 2: interface ---
    // Builds the overlay panel for the cloud recogniser and hides it; false when none was made.
    std::function<bool()> setupOverlay;

    // --- step 3: input services ---
    std::function<void()> startFocusObserving;
    std::function<Recognizer()> cloudRecognizer;
    std::function<Recognizer(const QString& modelId, const QString& language, double temperature)> makeWhisperRecognizer;
    std::function<void(ModelLoadState state, const QString& detail)> setModelLoadState;
    // Loads the model off the main thread; `done` gets an error text or nullopt (any thread).
    std::function<void(Recognizer recognizer, std::function<void(std::optional<QString> error)> done)> preloadRecognizer;
    // The coordinator takes the recogniser only while idle (creates the coordinator on first use).
    std::function<void(Recognizer recognizer)> updateSpeechService;
    std::function<void()> setupVoiceCoordinator;
    // Hands the HID mapping manager the hotkey manager, then restores remaps and monitors.
    std::function<void()> restoreHidMappings;

    // --- step 4: observers and hotkey ---
    std::function<void(quint16 keyCode)> syncHidTargetKeyCode;
    std::function<void()> applyHidMappingsForCurrentMode;
    std::function<void()> setupHotkeyModeSwitchObserver;
    std::function<void()> setupHotkeyEventTap;
    std::function<void()> startHotkeyPermissionRetry;
    std::function<bool()> contactsAuthorized;
    std::function<void()> refreshContactsCache;

    // --- quit ---
    // Stops external-keyboard monitoring and clears every key remap.
    std::function<void()> shutdownHidMappings;

    // Every hook set to its logging stand-in.
    static StartupServices defaults();
    // Fills each empty hook of `s` with its stand-in.
    static void fillMissing(StartupServices& s);
};

// The start-up hooks of this build: the stand-ins plus whatever subsystems are wired in.
StartupServices appStartupServices();
