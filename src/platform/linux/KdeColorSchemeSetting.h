#pragma once

#include "platform/ColorSchemeSetting.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>

#include <memory>

// KDE's colour scheme as kdeglobals holds it: dark when the window background of the scheme is
// dark. Qt's own KDE theme reads the file once at start; this follows KDE's change notices
// (KConfig's ConfigChanged for kdeglobals, and the older KGlobalSettings notifyChange) and reads
// the file again.
class KdeColorSchemeSetting : public ColorSchemeSetting {
    Q_OBJECT
public:
    static constexpr const char* kNotifyPath = "/kdeglobals";
    static constexpr const char* kNotifyInterface = "org.kde.kconfig.notify";
    static constexpr const char* kNotifySignal = "ConfigChanged";
    static constexpr const char* kGlobalSettingsPath = "/KGlobalSettings";
    static constexpr const char* kGlobalSettingsInterface = "org.kde.KGlobalSettings";
    static constexpr const char* kGlobalSettingsSignal = "notifyChange";

    // `kdeglobals`: the file to read; empty looks it up in the XDG configuration folders.
    explicit KdeColorSchemeSetting(const QDBusConnection& bus, const QString& kdeglobals = QString(),
                                   QObject* parent = nullptr);
    Preference preference() const override { return m_preference; }
    // True while both change notices are subscribed.
    bool isFollowing() const { return m_following; }

    // The scheme's "[Colors:Window]" "BackgroundNormal" ("r,g,b"): prefer dark or light; no
    // preference without a readable value.
    static Preference readPreference(const QString& kdeglobals);
    // Where KDE keeps it: the first "kdeglobals" of the XDG configuration folders.
    static QString kdeglobalsPath();
    // XDG_CURRENT_DESKTOP names KDE.
    static bool isKdeDesktop();

    // Reads the file again; notifies when the preference changed.
    void reread();

private Q_SLOTS:
    void onNotice(const QDBusMessage& message);

private:
    QDBusConnection m_bus;
    QString m_path;
    Preference m_preference = Preference::noPreference;
    bool m_following = false;
};

// The first of its sources that has a preference decides; the others stand in where it has none
// (a desktop whose portal gives no color-scheme while KDE's own files do).
class LayeredColorSchemeSetting : public ColorSchemeSetting {
    Q_OBJECT
public:
    LayeredColorSchemeSetting(std::unique_ptr<ColorSchemeSetting> first, std::unique_ptr<ColorSchemeSetting> second,
                              QObject* parent = nullptr);
    ~LayeredColorSchemeSetting() override;
    Preference preference() const override { return m_preference; }

private:
    void update();

    std::unique_ptr<ColorSchemeSetting> m_first;
    std::unique_ptr<ColorSchemeSetting> m_second;
    Preference m_preference = Preference::noPreference;
};
