#include "ui/dashboard/pages/aiskills/PageFrame.h"

#include "ui/dashboard/components/DS.h"

#include <QPalette>
#include <QScrollArea>
#include <QVBoxLayout>

QVBoxLayout* makePageFrame(QWidget* page)
{
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(page);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 21, 24, 24);
    column->setSpacing(24);
    scroll->setWidget(content);
    outer->addWidget(scroll);
    QWidget* viewport = scroll->viewport();
    DS::onAppearanceChange(viewport, [viewport, content] {
        for (QWidget* w : {viewport, content}) {
            QPalette p = w->palette();
            p.setColor(QPalette::Window, DS::Colors::bg1());
            w->setPalette(p);
            w->setAutoFillBackground(true);
        }
    });
    return column;
}
