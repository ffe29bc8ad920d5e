#pragma once

#include <QList>
#include <QString>

// One tuning value as the developer test windows offer it: its key, the closed range of its
// slider and the slider's step (0 for a continuous slider). Every value a slider can produce
// loads back from the file unchanged.
struct OverlayTuningSlider {
    const char* key;
    double min;
    double max;
    double step;
};

// The overlay's animation and geometry numbers, kept in two small JSON files in the application
// data folder so that the look can be tuned without rebuilding. The developer test windows write
// them; the live overlay only reads them.
//
// The files are outside input: a value that is not finite, negative where a size is meant, zero
// or less where a duration is meant, or absurdly large is treated like a missing key (the
// lenient readers take the built-in value for that key; the strict reader rejects the file).

// The live glow's view of "OverlayConfig.json": the first ten keys, read key by key.
struct GlowConfig {
    double glowRadius = 4.0;
    double glowBaseOpacity = 0.25;
    double breathingScale = 1.05;
    double breathingOpacityMultiplier = 1.0;
    double breathingDuration = 1.3;
    double orbitDuration = 2.8;
    double orbitLineLength = 0.27;
    double orbitLineWidth = 2.0;
    double orbitEdgeOffset = 0.0;
    double orbitBlurRadius = 1.0;

    bool operator==(const GlowConfig&) const = default;

    // Lenient: each valid numeric key is taken, every other key keeps its built-in value.
    // Creates the data folder if needed; prints nothing.
    static GlowConfig load();
};

// "OverlayConfig.json": twelve numbers, the glow's ten and two that only drive the test
// window's preview.
struct OverlayConfig : GlowConfig {
    double commitDriftDistance = 20.0;
    double commitDriftDuration = 0.3;

    bool operator==(const OverlayConfig&) const = default;

    // The folder is created with its parents (a failure is ignored); empty when there is no data
    // location.
    static QString configFilePath();
    // Pretty-printed JSON of all twelve keys over the file; the outcome is only logged.
    void save() const;
    // Strict: all twelve keys present and valid, or all built-in values (and a failure line).
    static OverlayConfig load();
    // The animation test window's sliders, one per key, in field order.
    static const QList<OverlayTuningSlider>& sliders();
};

// "OverlaySizeConfig.json": the capsule geometry, in points (logical pixels).
struct OverlaySizeConfig {
    double minWidthExtraPadding = 12;
    int maxCharacters = 42;
    double capsuleHeight = 40;
    double iconSize = 22;
    double spacing = 10;
    double horizontalPadding = 14;
    double badgeSpace = 70;
    double fontSize = 14;

    bool operator==(const OverlaySizeConfig&) const = default;

    static QString configFilePath();
    // Lenient, key by key; creates nothing and prints nothing. `maxCharacters` must be a number
    // with an exact integer value.
    static OverlaySizeConfig load();
    // Pretty-printed JSON of all eight keys over the file; errors are ignored.
    void save() const;
    // The size test window's sliders, one per key, in field order (`maxCharacters` steps by 1).
    static const QList<OverlayTuningSlider>& sliders();
};
