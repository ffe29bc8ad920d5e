#include "FramedField.h"

#include "ui/dashboard/components/DS.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>

namespace {
constexpr qreal kFieldRadius = 6;
}  // namespace

FramedField::FramedField(const QString& objectName, const QString& hint, QWidget* parent) : QWidget(parent)
{
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(10, 6, 10, 6);
    m_edit = DS::plainField(objectName, hint, DS::Typography::body(), this);
    m_edit->setAttribute(Qt::WA_NoSystemBackground);
    m_edit->setAutoFillBackground(false);
    l->addWidget(m_edit);
    DS::onAppearanceChange(this, [this] {
        QPalette p = m_edit->palette();
        p.setColor(QPalette::Base, Qt::transparent);
        p.setColor(QPalette::Text, DS::Colors::text1());
        p.setColor(QPalette::PlaceholderText, DS::Colors::placeholder());
        m_edit->setPalette(p);
        update();
    });
}

void FramedField::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(DS::Colors::border(), 1));
    p.setBrush(DS::Colors::bg2());
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kFieldRadius, kFieldRadius);
}
