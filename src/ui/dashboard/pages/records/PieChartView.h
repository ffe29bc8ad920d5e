#pragma once

#include "StatsCalculator.h"

#include <QColor>
#include <QList>
#include <QWidget>

#include <optional>

class QVBoxLayout;

// The applications dictated into as a donut with a legend below: the centre shows how many rows
// there are, or the name and share of the row picked in the legend (a second click on it clears
// the pick). The folded "other" row is drawn in the border colour, the rest in six greys.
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
    static const QList<QColor>& palette();

Q_SIGNALS:
    void selectionChanged();

private:
    friend class DonutArea;
    QList<AppUsage> m_data;
    std::optional<QString> m_selected;
    QWidget* m_donut = nullptr;
};
