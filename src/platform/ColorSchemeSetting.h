#pragma once

#include <QObject>

// The desktop's light or dark choice as the desktop itself publishes it. Qt 6.4 takes the look
// only from the platform theme's palette (KDE's colour scheme), so a dark choice made in
// another desktop's appearance settings would otherwise be missed.
class ColorSchemeSetting : public QObject {
    Q_OBJECT
public:
    // The freedesktop values: 0 no preference, 1 prefer dark, 2 prefer light.
    enum class Preference { noPreference = 0, preferDark = 1, preferLight = 2 };

    // Linux: the desktop portal's "org.freedesktop.appearance" "color-scheme", followed live;
    // no preference where no portal answers.
    static ColorSchemeSetting& shared();

    using QObject::QObject;
    virtual Preference preference() const = 0;

    // Unknown values count as no preference, as the portal's documentation asks.
    static Preference fromPortalValue(quint32 value);

Q_SIGNALS:
    void preferenceChanged(ColorSchemeSetting::Preference preference);
};
