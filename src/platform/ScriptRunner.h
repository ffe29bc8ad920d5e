#pragma once

#include <QString>

#include <optional>

// Runs an automation script (AppleScript on macOS) in-process and synchronously on the calling
// thread, in the role of the platform's script object. Safe to call from worker threads.
class ScriptRunner {
public:
    static ScriptRunner& shared();
    // Tests: another runner; nullptr restores the platform's.
    static void setSharedOverride(ScriptRunner* instance);

    struct Result {
        enum class Status {
            ok,  // ran; `value` is the result's text (empty when it has none)
            notCreated,  // the script object could not be made from the text; nothing ran
            failed,  // the run reported an error (refused automation, time-out, no runtime)
        };
        Status status = Status::failed;
        QString value;
        std::optional<QString> errorMessage;  // failed: the run's message when it gave one
    };

    virtual ~ScriptRunner() = default;
    // A run that has not finished after `timeoutMs` is ended and reported as failed.
    virtual Result run(const QString& script, int timeoutMs) = 0;
};
