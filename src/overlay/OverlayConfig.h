#pragma once

#include <QList>
#include <QString>

// Every value a slider can produce loads back from the file unchanged.
struct OverlayTuningSlider {
    const char* key;
    double min;
    double max;
    double step;
};

// Tuning files in the data folder, so the look can be tuned without rebuilding. They are outside
// input: a value that is not finite, negative for a size, not positive for a duration, or absurdly
// large counts as a missing key.

// The live glow's keys of "OverlayConfig.json".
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

    // Lenient: each valid key is taken, every other keeps its built-in value. Creates the folder.
    static GlowConfig load();
};

struct OverlayConfig : GlowConfig {
    double commitDriftDistance = 20.0;
    double commitDriftDuration = 0.3;

    bool operator==(const OverlayConfig&) const = default;

    // Empty when there is no data location.
    static QString configFilePath();
    void save() const;
    // Strict: all twelve keys valid, or every built-in value.
    static OverlayConfig load();
    static const QList<OverlayTuningSlider>& sliders();
};

// In points (logical pixels).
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
    // Lenient; `maxCharacters` must hold an exact integer.
    static OverlaySizeConfig load();
    void save() const;
    static const QList<OverlayTuningSlider>& sliders();
};
