#pragma once

#include "StatsCalculator.h"

#include "ui/dashboard/components/DS.h"

#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QWidget>

#include <optional>

class QVBoxLayout;
class Transition;

// The applications dictated into as a donut with a legend below: the centre shows how many rows
// there are, or the name and share of the row picked in the legend (a second click on it clears
// the pick). The folded "other" row is drawn in text2, the rest in six greys of the look.
class PieChartView : public QWidget {
    Q_OBJECT
public:
    PieChartView(const QList<AppUsage>& data, bool showLegend, QWidget* parent = nullptr);

    const QList<AppUsage>& data() const { return m_data; }
    std::optional<QString> selectedBundleId() const { return m_selected; }
    // A click on the legend row of `bundleId`.
    void toggleSelection(const QString& bundleId);
    // The colour of the row at `index`.
    QColor colorAt(int index) const;
    // The opacity the sector of row `index` is drawn with now: 1, or 0.5 while another row is
    // picked, eased over 0.15 s when the pick changes.
    qreal sectorOpacity(int index) const;
    Transition* selectionTransition() const { return m_selectionMotion; }
    static constexpr qreal kSectorCornerRadius = 2;
    // A ring sector from `a0` sweeping `sweep` degrees (negative: clockwise) around `c`, its four
    // corners rounded by `radius` (0: sharp).
    static QPainterPath sectorPath(const QPointF& c, qreal outer, qreal inner, qreal a0, qreal sweep, qreal radius);
    static const QList<QColor>& palette(DS::Appearance appearance);

Q_SIGNALS:
    void selectionChanged();

private:
    friend class DonutArea;
    QList<AppUsage> m_data;
    std::optional<QString> m_selected;
    std::optional<QString> m_previous;  // the pick the running change comes from
    Transition* m_selectionMotion = nullptr;
    QWidget* m_donut = nullptr;
};
