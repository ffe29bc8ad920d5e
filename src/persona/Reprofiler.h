#pragma once

#include "persona/KestrinTwinProfile.h"

#include <QObject>
#include <QString>

class OrluneAPIClient;
class SkillManager;

// The debug data page's Re-Profile: one profiling run on demand over every corpus entry and
// calibration record not yet consumed. It saves the summary and the report in the profile and marks
// the inputs consumed at the level the page showed; no flow file, no retries. The run belongs to
// the application (PersonaFlows), not to the page that started it: leaving the page never drops
// the reply, and a page built while it runs shows its state. Main thread only.
class Reprofiler : public QObject {
    Q_OBJECT
public:
    struct Status {
        enum class Kind { idle, running, success, error } kind = Kind::idle;
        QString error;
        bool operator==(const Status&) const = default;
    };
    // What one run reads and calls; empty paths and null services mean the defaults.
    struct Inputs {
        KestrinTwinProfile profile;  // the profile as the page shows it: level and previous report
        QString profilePath;
        QString recordsPath;
        QString corpusPath;
        SkillManager* skills = nullptr;
        OrluneAPIClient* client = nullptr;
    };

    static constexpr const char* initialSkillId = "internal-kestrin-initial-profiling";
    static constexpr const char* skillId = "internal-kestrin-profiling";
    // How long "Done" and "Failed" stay before another run can start.
    static constexpr int successHoldMs = 3000;
    static constexpr int failureHoldMs = 5000;

    explicit Reprofiler(QObject* parent = nullptr);

    static QString skillIdFor(int level, const QString& profileText);

    // From the start of a run to the end of its closing hold.
    bool isRunning() const { return m_running; }
    Status status() const { return m_status; }
    // Starts a run; ignored while one runs or holds its outcome.
    void run(const Inputs& inputs);
    // Tests: shorter closing holds.
    void setHoldTimes(int successMs, int failureMs);

Q_SIGNALS:
    void statusChanged();
    // The run has ended well: the stores may hold a new profile and consumed inputs.
    void succeeded();

private:
    void setStatus(Status::Kind kind, const QString& error = {});
    void finishSuccess();
    void finishFailure(const QString& description);

    bool m_running = false;
    Status m_status;
    int m_successHoldMs = successHoldMs;
    int m_failureHoldMs = failureHoldMs;
};
