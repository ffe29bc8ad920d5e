#pragma once

#include "E2eSession.h"

#include "settings/SettingsTypes.h"

#include <QObject>

#include <memory>
#include <optional>

// The fixture an end-to-end test case shares with the others: the spoken sentence made once for
// the run (the case is skipped without a desktop), a fresh session for each test function, and
// the application quit after it with its exit status checked. A case derives from it and adds
// its test functions as private slots.
class E2eTestCase : public QObject {
    Q_OBJECT
protected:
    // The interface language each session starts in; none: the stores' default.
    explicit E2eTestCase(std::optional<AppLanguage> language = std::nullopt) : m_language(language) {}
    // Each fresh session, before the test function runs (only when it came up).
    virtual void prepare(E2eSession&) {}

    std::unique_ptr<E2eSession> session;

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

private:
    std::optional<AppLanguage> m_language;
};
