#pragma once

#include "ui/dashboard/components/DS.h"

#include <QVariantAnimation>
#include <QWidget>

#include <cmath>
#include <optional>

// The arc turns to the warning and then the error colour strictly above the two thresholds. The
// stroke straddles the circle, so a ring of a given diameter needs frameSide(diameter, lineWidth).
class EnergyRingView : public QWidget {
    Q_OBJECT
public:
    static constexpr int animationMs = 600;

    explicit EnergyRingView(QWidget* parent = nullptr);

    // `wholePercent`, when the caller has the exact counts, is the text's number (570 of 1000
    // gives 57, not 56).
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
    double m_drawn = 0;
    QVariantAnimation m_animation;
};
