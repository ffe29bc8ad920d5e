#pragma once

#include "core/SharedInstance.h"
#include "settings/AppSettings.h"
#include "settings/LocalizationManager.h"
#include "core/UserDefaults.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>

// Private folders and stores for one test: XDG_DATA_HOME, XDG_CONFIG_HOME and XDG_CACHE_HOME
// point into a temporary folder, and the shared UserDefaults, AppSettings and
// LocalizationManager are replaced by instances on it. Make one per test function (or in
// init()) so that nothing leaks between cases; the previous state comes back on destruction.
class TestEnv {
public:
    TestEnv();
    ~TestEnv();

    QString root() const { return m_dir.path(); }
    QString dataHome() const;  // $XDG_DATA_HOME
    QString configHome() const;  // $XDG_CONFIG_HOME

    UserDefaults& defaults() { return *m_defaults; }
    // Created on first use, so a test can seed the defaults before the store reads them.
    AppSettings& settings();
    LocalizationManager& localization();

    // Drops the store instances so the next settings() reads the file again ("restart").
    void restart();
    // Writes a change still waiting in the settings' save delay, so another process reads it.
    void flushSettings();

    // True inside scripts/with-desktop (X11, tray, keyring, audio are there).
    static bool hasDesktop();

private:
    QTemporaryDir m_dir;
    QByteArray m_oldData, m_oldConfig, m_oldCache;
    std::unique_ptr<UserDefaults> m_defaults;
    std::optional<ScopedShared<UserDefaults>> m_defaultsShared;
    std::unique_ptr<AppSettings> m_settings;
    std::unique_ptr<LocalizationManager> m_localization;
    std::optional<ScopedShared<AppSettings>> m_settingsShared;
    std::optional<ScopedShared<LocalizationManager>> m_localizationShared;
};

// Skips the current test function when no desktop session is there.
#define ORLUNE_REQUIRE_DESKTOP()                                        \
    do {                                                                \
        if (!TestEnv::hasDesktop())                                     \
            QSKIP("needs the desktop session of scripts/with-desktop"); \
    } while (false)
