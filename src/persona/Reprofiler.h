#pragma once

#include "persona/KestrinTwinProfile.h"

#include <QObject>
#include <QString>

class PromptAnswerer;
class SkillManager;

// The debug page's on-demand profiling run: no flow file, no retries. Owned by PersonaFlows, not
// the page, so leaving the page never drops the reply. Main thread only.
class Reprofiler : public QObject {
    Q_OBJECT
public:
    struct Status {
        enum class Kind { idle, running, success, error } kind = Kind::idle;
        QString error;
        bool operator==(const Status&) const = default;
    };
    // Empty paths mean the defaults.
    struct Inputs {
        KestrinTwinProfile profile;  // as the page shows it
        QString profilePath;
        QString recordsPath;
        QString corpusPath;
    };

    static constexpr const char* initialSkillId = "internal-kestrin-initial-profiling";
    static constexpr const char* skillId = "internal-kestrin-profiling";
    // How long the outcome shows before another run can start.
    static constexpr int successHoldMs = 3000;
    static constexpr int failureHoldMs = 5000;

    explicit Reprofiler(QObject* parent = nullptr);

    static QString skillIdFor(int level, const QString& profileText);

    // Until the outcome's hold ends.
    bool isRunning() const { return m_running; }
    Status status() const { return m_status; }
    // Ignored while running.
    void run(const Inputs& inputs, SkillManager& skills, PromptAnswerer& answerer);
    // Tests
    void setHoldTimes(int successMs, int failureMs);

Q_SIGNALS:
    void statusChanged();
    // The stores may hold a new profile and consumed inputs.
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
