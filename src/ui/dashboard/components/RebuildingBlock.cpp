#include "RebuildingBlock.h"

#include <QVBoxLayout>

RebuildingBlock::RebuildingBlock(Builder builder, QWidget* parent) : QWidget(parent), m_builder(std::move(builder))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    rebuildNow();
}

void RebuildingBlock::scheduleRebuild()
{
    if (m_pending)
        return;
    m_pending = true;
    QMetaObject::invokeMethod(
        this, [this] { rebuildNow(); }, Qt::QueuedConnection);
}

void RebuildingBlock::rebuildNow()
{
    m_pending = false;
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = new QWidget(this);
    auto* layout = new QVBoxLayout(m_content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_builder(layout);
    static_cast<QVBoxLayout*>(this->layout())->addWidget(m_content);
}
