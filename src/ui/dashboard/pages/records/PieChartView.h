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

// A second click on the picked legend row clears the pick.
class PieChartView : public QWidget {
    Q_OBJECT
public:
    PieChartView(const QList<AppUsage>& data, bool showLegend, QWidget* parent = nullptr);

    const QList<AppUsage>& data() const { return m_data; }
    std::optional<QString> selectedBundleId() const { return m_selected; }
    void toggleSelection(const QString& bundleId);
    QColor colorAt(int index) const;
    // 0.5 while another row is picked, eased when the pick changes.
    qreal sectorOpacity(int index) const;
    Transition* selectionTransition() const { return m_selectionMotion; }
    static constexpr qreal kSectorCornerRadius = 2;
    // `sweep` negative is clockwise; `radius` 0 leaves the corners sharp.
    static QPainterPath sectorPath(const QPointF& c, qreal outer, qreal inner, qreal a0, qreal sweep, qreal radius);
    static const QList<QColor>& palette(DS::Appearance appearance);

Q_SIGNALS:
    void selectionChanged();

private:
    friend class DonutArea;
    QList<AppUsage> m_data;
    std::optional<QString> m_selected;
    std::optional<QString> m_previous;
    Transition* m_selectionMotion = nullptr;
    QWidget* m_donut = nullptr;
};
