#include "ui/dashboard/pages/aiskills/AdaptiveGridLayout.h"

#include <QWidget>

#include <algorithm>

AdaptiveGridLayout::AdaptiveGridLayout(int minColumnWidth, int maxColumnWidth, int spacing, QWidget* parent)
    : QLayout(parent), m_min(minColumnWidth), m_max(maxColumnWidth), m_gap(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

AdaptiveGridLayout::~AdaptiveGridLayout()
{
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void AdaptiveGridLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

QLayoutItem* AdaptiveGridLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

int AdaptiveGridLayout::columnsFor(int width) const
{
    return std::max(1, (width + m_gap) / (m_min + m_gap));
}

int AdaptiveGridLayout::heightForWidth(int width) const
{
    return doLayout(QRect(0, 0, width, 0), false);
}

QSize AdaptiveGridLayout::sizeHint() const
{
    return QSize(m_max * 2 + m_gap, heightForWidth(m_max * 2 + m_gap));
}

QSize AdaptiveGridLayout::minimumSize() const
{
    return QSize(m_min, 0);
}

void AdaptiveGridLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    doLayout(rect, true);
}

int AdaptiveGridLayout::doLayout(const QRect& rect, bool apply) const
{
    const int columns = columnsFor(rect.width());
    const int columnWidth = std::clamp((rect.width() - m_gap * (columns - 1)) / columns, 1, m_max);
    int y = rect.y();
    QList<QLayoutItem*> visible;
    for (QLayoutItem* item : m_items)
        if (!item->isEmpty())
            visible.append(item);
    for (qsizetype row = 0; row * columns < visible.size(); ++row) {
        int rowHeight = 0;
        for (int c = 0; c < columns && row * columns + c < visible.size(); ++c) {
            QLayoutItem* item = visible.at(row * columns + c);
            const int h = item->hasHeightForWidth() ? item->heightForWidth(columnWidth) : item->sizeHint().height();
            rowHeight = std::max({rowHeight, h, item->minimumSize().height()});
        }
        for (int c = 0; c < columns && row * columns + c < visible.size(); ++c) {
            if (apply)
                visible.at(row * columns + c)
                    ->setGeometry(QRect(rect.x() + c * (columnWidth + m_gap), y, columnWidth, rowHeight));
        }
        y += rowHeight + m_gap;
    }
    return visible.isEmpty() ? 0 : y - m_gap - rect.y();
}
