#pragma once

#include "platform/ColorSchemeSetting.h"

#include <QDBusConnection>
#include <QDBusVariant>
#include <QString>

// Reads the setting once without blocking the start (an asynchronous call) and then follows
// the portal's SettingChanged signal.
class PortalColorSchemeSetting : public ColorSchemeSetting {
    Q_OBJECT
public:
    static constexpr const char* kService = "org.freedesktop.portal.Desktop";
    static constexpr const char* kPath = "/org/freedesktop/portal/desktop";
    static constexpr const char* kInterface = "org.freedesktop.portal.Settings";
    static constexpr const char* kNamespace = "org.freedesktop.appearance";
    static constexpr const char* kKey = "color-scheme";
    // A portal that never answers leaves the palette's look in force, not a frozen window.
    static constexpr int kReadTimeoutMs = 2000;

    explicit PortalColorSchemeSetting(const QDBusConnection& bus, QObject* parent = nullptr);
    Preference preference() const override { return m_preference; }
    // True once the first read has answered (or failed).
    bool hasRead() const { return m_read; }

private Q_SLOTS:
    void onSettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

private:
    void set(Preference preference);

    QDBusConnection m_bus;
    Preference m_preference = Preference::noPreference;
    bool m_read = false;
};
