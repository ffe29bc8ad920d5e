#pragma once

#include <QString>

#include <optional>

// AppleScript on macOS; synchronous and safe on worker threads.
class ScriptRunner {
public:
    static ScriptRunner& shared();

    struct Result {
        enum class Status {
            ok,  // `value`: the result's text, empty when none
            notCreated,  // nothing ran
            failed,  // refused, time-out, no runtime
        };
        Status status = Status::failed;
        QString value;
        std::optional<QString> errorMessage;  // failed: when the run gave one
    };

    virtual ~ScriptRunner() = default;
    // A run still going after `timeoutMs` is ended as failed.
    virtual Result run(const QString& script, int timeoutMs) = 0;
};
