#include "ui/dashboard/pages/aiskills/PageFrame.h"

#include "ui/dashboard/components/DS.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPalette>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>

namespace {

QString argb(const QColor& c)
{
    return c.name(QColor::HexArgb);
}

// The roles a field or picker draws with, from the tokens of the current appearance.
QPalette tokenPalette(QPalette p)
{
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Base, DS::Colors::bg2());
        p.setColor(group, QPalette::Button, DS::Colors::bg2());
        p.setColor(group, QPalette::Window, DS::Colors::bg2());
        p.setColor(group, QPalette::Text, DS::Colors::text1());
        p.setColor(group, QPalette::ButtonText, DS::Colors::text1());
        p.setColor(group, QPalette::WindowText, DS::Colors::text1());
        p.setColor(group, QPalette::PlaceholderText, DS::Colors::text3());
        p.setColor(group, QPalette::Highlight, DS::Colors::highlight());
        p.setColor(group, QPalette::HighlightedText, DS::Colors::text1());
    }
    p.setColor(QPalette::Disabled, QPalette::Base, DS::Colors::bg2());
    p.setColor(QPalette::Disabled, QPalette::Button, DS::Colors::bg2());
    p.setColor(QPalette::Disabled, QPalette::Text, DS::Colors::text3());
    p.setColor(QPalette::Disabled, QPalette::ButtonText, DS::Colors::text3());
    return p;
}

}  // namespace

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

void styleTextField(QLineEdit* field)
{
    DS::onAppearanceChange(field, [field] {
        field->setPalette(tokenPalette(field->palette()));
        field->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3; "
                                            "border-radius: 4px; padding: 3px 6px; } "
                                            "QLineEdit:disabled { color: %4; }")
                                 .arg(argb(DS::Colors::bg2()), argb(DS::Colors::text1()), argb(DS::Colors::border()),
                                      argb(DS::Colors::text3())));
    });
}

void styleMenuPicker(QComboBox* picker)
{
    DS::onAppearanceChange(picker, [picker] {
        picker->setPalette(tokenPalette(picker->palette()));
        if (QAbstractItemView* list = picker->view())
            list->setPalette(tokenPalette(list->palette()));
    });
}

QString elideLines(const QString& text, const QFont& font, int width, int lines)
{
    if (width <= 0)
        return text;
    const QFontMetrics fm(font);
    QTextLayout layout(text, font);
    layout.beginLayout();
    QString out;
    for (int i = 0; i < lines; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (i == lines - 1 && line.textStart() + line.textLength() < text.size()) {
            out += fm.elidedText(text.mid(line.textStart()), Qt::ElideRight, width);
            break;
        }
        out += text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return out;
}
