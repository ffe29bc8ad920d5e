#pragma once

#include "platform/ColorSchemeSetting.h"

#include <QDBusConnection>
#include <QDBusMessage>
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
    // The read is asynchronous: until it answers the palette's look holds. The portal starts on
    // demand, and a first start with its backends takes seconds.
    static constexpr int kReadTimeoutMs = 10000;

    // `service`: the portal's bus name (a test's own portal takes a name of its own).
    explicit PortalColorSchemeSetting(const QDBusConnection& bus,
                                      const QString& service = QString::fromLatin1(kService),
                                      QObject* parent = nullptr);
    Preference preference() const override { return m_preference; }
    // True once the first read has answered (or failed).
    bool hasRead() const { return m_read; }
    // True while SettingChanged is subscribed.
    bool isFollowing() const { return m_following; }

private Q_SLOTS:
    void onSettingChanged(const QDBusMessage& message);

private:
    void set(Preference preference);

    QDBusConnection m_bus;
    QString m_service;
    Preference m_preference = Preference::noPreference;
    bool m_read = false;
    bool m_following = false;
};
