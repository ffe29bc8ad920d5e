#pragma once

#include <QLayout>
#include <QList>

// A grid of as many equal columns as fit, each between a minimum and a maximum width, with a
// fixed spacing; items fill the rows left to right, and each row is as high as its tallest item.
// Columns narrower than the maximum share the width; wider space stays free at the trailing end.
class AdaptiveGridLayout : public QLayout {
public:
    AdaptiveGridLayout(int minColumnWidth, int maxColumnWidth, int spacing, QWidget* parent = nullptr);
    ~AdaptiveGridLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

    // Columns for a width (at least one).
    int columnsFor(int width) const;

private:
    int doLayout(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> m_items;
    int m_min;
    int m_max;
    int m_gap;
};
