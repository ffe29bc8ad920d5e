#include "ScrollBarStyle.h"

#include "DS.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOptionSlider>

namespace DS {

namespace {
constexpr int kThumbInset = 3;
}

QColor ScrollBarStyle::thumbColor()
{
    return isDark() ? Colors::text3() : Colors::text2();
}

void ScrollBarStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                        const QWidget* widget) const
{
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    if (bar->minimum == bar->maximum)
        return;
    QRectF thumb = QRectF(subControlRect(control, bar, SC_ScrollBarSlider, widget))
                       .adjusted(kThumbInset, kThumbInset, -kThumbInset, -kThumbInset);
    if (thumb.isEmpty())
        return;
    // Pressed or pointed at, the thumb darkens (lightens in dark) to the primary text colour.
    const bool active =
        (bar->activeSubControls & SC_ScrollBarSlider) && (bar->state & (State_Sunken | State_MouseOver));
    const qreal radius = std::min(thumb.width(), thumb.height()) / 2;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(active ? Colors::text1() : thumbColor());
    painter->drawRoundedRect(thumb, radius, radius);
    painter->restore();
}

void installScrollBarStyle()
{
    QApplication::setStyle(new ScrollBarStyle(QApplication::style()->name()));
}

}  // namespace DS
