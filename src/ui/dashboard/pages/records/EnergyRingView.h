#pragma once

#include "ui/dashboard/components/DS.h"

#include <QVariantAnimation>
#include <QWidget>

#include <cmath>
#include <optional>

// The used share of the quota as a ring: a full track, a progress arc from twelve o'clock
// clockwise, and the whole percent with the fixed label "已用" in the middle. The arc turns to
// the warning and then the error colour above the two thresholds (strictly above). The stroke
// straddles the circle, so the circle is inset by half the line width on every side: a ring of
// a given diameter needs the widget of frameSide(diameter, lineWidth).
class EnergyRingView : public QWidget {
    Q_OBJECT
public:
    static constexpr int animationMs = 600;

    explicit EnergyRingView(QWidget* parent = nullptr);

    // fraction: clamped to 0...1 for drawing, colour and text. wholePercent, when the caller
    // has the exact counts, is the text's number (570 of 1000 gives 57, not 56).
    void setUsedPercentage(double fraction, std::optional<int> wholePercent = std::nullopt);
    void setThresholds(double warning, double critical);
    void setLineWidth(qreal width);
    void setShowPercentageText(bool show);

    double usedPercentage() const { return m_fraction; }
    QString percentageText() const;
    DS::Color progressColor() const;

    static int frameSide(int diameter, qreal lineWidth) { return diameter + int(std::ceil(lineWidth)); }
    static double clamped(double fraction);
    static int truncatedPercent(double fraction);
    static DS::Color progressColorFor(double fraction, double warning, double critical);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double m_fraction = 0;
    std::optional<int> m_wholePercent;
    double m_warning = 0.8;
    double m_critical = 0.95;
    qreal m_lineWidth = 10;
    bool m_showText = true;
    double m_drawn = 0;  // the arc as animated
    QVariantAnimation m_animation;
};
