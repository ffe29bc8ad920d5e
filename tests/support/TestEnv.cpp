#include "TestEnv.h"

#include <QDir>

TestEnv::TestEnv()
{
    m_oldData = qgetenv("XDG_DATA_HOME");
    m_oldConfig = qgetenv("XDG_CONFIG_HOME");
    m_oldCache = qgetenv("XDG_CACHE_HOME");
    QDir().mkpath(dataHome());
    QDir().mkpath(configHome());
    QDir().mkpath(m_dir.path() + "/cache");
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome()));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_dir.path() + "/cache"));
    m_defaults = std::make_unique<UserDefaults>(configHome() + "/ORLUNE/defaults.json");
    m_defaultsShared.emplace(*m_defaults);
}

TestEnv::~TestEnv()
{
    m_settingsShared.reset();
    m_localizationShared.reset();
    m_defaultsShared.reset();
    m_settings.reset();
    m_localization.reset();
    m_defaults.reset();
    auto restore = [](const char* name, const QByteArray& v) {
        if (v.isNull())
            qunsetenv(name);
        else
            qputenv(name, v);
    };
    restore("XDG_DATA_HOME", m_oldData);
    restore("XDG_CONFIG_HOME", m_oldConfig);
    restore("XDG_CACHE_HOME", m_oldCache);
}

QString TestEnv::dataHome() const
{
    return m_dir.path() + "/data";
}
QString TestEnv::configHome() const
{
    return m_dir.path() + "/config";
}

LocalizationManager& TestEnv::localization()
{
    if (!m_localization) {
        m_localization = std::make_unique<LocalizationManager>(*m_defaults);
        m_localizationShared.emplace(*m_localization);
    }
    return *m_localization;
}

AppSettings& TestEnv::settings()
{
    localization();
    if (!m_settings) {
        m_settings = std::make_unique<AppSettings>(*m_defaults);
        m_settingsShared.emplace(*m_settings);
    }
    return *m_settings;
}

void TestEnv::flushSettings()
{
    if (m_settings)
        m_settings->flushPendingSave();
}

void TestEnv::restart()
{
    m_settingsShared.reset();
    m_localizationShared.reset();
    m_settings.reset();
    m_localization.reset();
    const QString path = m_defaults->filePath();
    m_defaultsShared.reset();
    m_defaults = std::make_unique<UserDefaults>(path);
    m_defaultsShared.emplace(*m_defaults);
}

bool TestEnv::hasDesktop()
{
    return !qgetenv("ORLUNE_DESKTOP").isEmpty();
}
