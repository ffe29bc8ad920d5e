#include "ui/dashboard/pages/aiskills/ColorPickerRow.h"

#include "overlay/OverlayColors.h"
#include "strings/L.h"
#include "ui/dashboard/components/DS.h"
#include "ui/dashboard/pages/aiskills/PageFrame.h"
#include "ui/dashboard/pages/aiskills/SkillColor.h"

#include <QAbstractButton>
#include <QColorDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// A filled circle; `selected` adds the white ring of the chosen swatch.
class ColorDot : public QAbstractButton {
public:
    ColorDot(int side, std::function<QColor()> fill, std::function<bool()> selected, QWidget* parent)
        : QAbstractButton(parent), m_fill(std::move(fill)), m_selected(std::move(selected))
    {
        setFixedSize(side, side);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(Qt::NoPen);
        p.setBrush(m_fill());
        p.drawEllipse(r);
        if (m_selected && m_selected()) {
            p.setPen(QPen(Qt::white, 2));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(r.adjusted(1, 1, -1, -1));
        }
        p.setPen(QPen(DS::Colors::border(), 1));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(r);
    }

private:
    std::function<QColor()> m_fill;
    std::function<bool()> m_selected;
};

// The colour well: a rounded square of the colour; a click opens the colour dialog, without
// opacity.
class ColorWell : public QAbstractButton {
public:
    ColorWell(ColorPickerRow* row) : QAbstractButton(row), m_row(row)
    {
        setFixedSize(28, 28);
        setCursor(Qt::PointingHandCursor);
        connect(this, &QAbstractButton::clicked, this, [this] {
            auto* dialog = new QColorDialog(m_row->pickerColor(), this);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            dialog->setOption(QColorDialog::ShowAlphaChannel, false);
            QPointer<ColorPickerRow> row(m_row);
            connect(dialog, &QColorDialog::colorSelected, this, [row](const QColor& c) {
                if (row)
                    row->pickColor(c);
            });
            dialog->open();
        });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(DS::Colors::border(), 1));
        p.setBrush(DS::Colors::bg2());
        p.drawRoundedRect(r, 4, 4);
        p.setPen(Qt::NoPen);
        p.setBrush(m_row->pickerColor());
        p.drawRoundedRect(r.adjusted(4, 4, -4, -4), 2, 2);
    }

private:
    ColorPickerRow* m_row;
};

}  // namespace

ColorPickerRow::ColorPickerRow(std::function<QString()> colorHex, std::function<void(const QString&)> setColorHex,
                               QWidget* parent)
    : QWidget(parent), m_colorHex(std::move(colorHex)), m_setColorHex(std::move(setColorHex))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* swatchRow = new QHBoxLayout;
    swatchRow->setSpacing(8);
    for (const SkillColor::Preset& preset : SkillColor::presets()) {
        const QString hex = QString::fromLatin1(preset.hex);
        auto* dot = new ColorDot(
            24, [hex] { return colorFromHex(hex); },
            [this, hex] { return SkillColor::isSelected(m_colorHex(), hex.toLatin1().constData()); }, this);
        dot->setAccessibleName(hex);
        dot->setToolTip(hex);
        connect(dot, &QAbstractButton::clicked, this, [this, hex] {
            write(hex);
            m_hexField->setText(hex);
            setPickerColor(colorFromHex(hex));
        });
        m_swatches.append(dot);
        swatchRow->addWidget(dot);
    }
    swatchRow->addStretch(1);
    column->addLayout(swatchRow);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(8);
    m_hexField = new QLineEdit(this);
    m_hexField->setPlaceholderText(L::Skill::hexPlaceholder());
    m_hexField->setAccessibleName(L::Skill::skillColor());
    m_hexField->setFixedWidth(120);
    styleTextField(m_hexField);
    connect(m_hexField, &QLineEdit::returnPressed, this, &ColorPickerRow::applyHexInput);
    connect(m_hexField, &QLineEdit::textChanged, this, &ColorPickerRow::onHexEdited);
    controls->addWidget(m_hexField);
    m_well = new ColorWell(this);
    m_well->setAccessibleName(L::Skill::skillColor());
    controls->addWidget(m_well);
    m_preview = new ColorDot(
        20, [this] { return colorFromHex(m_colorHex()); }, {}, this);
    m_preview->setFocusPolicy(Qt::NoFocus);
    m_preview->setAttribute(Qt::WA_TransparentForMouseEvents);
    controls->addWidget(m_preview);
    controls->addStretch(1);
    column->addLayout(controls);
}

QString ColorPickerRow::hexInput() const
{
    return m_hexField->text();
}

void ColorPickerRow::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (m_initialised)
        return;
    m_initialised = true;
    // The first showing brings the owner's text into the form the chooser writes.
    const QString stored = m_colorHex();
    m_hexField->setText(stored);
    setPickerColor(colorFromHex(stored));
}

void ColorPickerRow::write(const QString& hex)
{
    if (hex != m_colorHex())
        m_setColorHex(hex);
    refresh();
}

void ColorPickerRow::refresh()
{
    for (QAbstractButton* s : m_swatches)
        s->update();
    m_preview->update();
    m_well->update();
}

void ColorPickerRow::applyHexInput()
{
    if (const auto hex = SkillColor::fromTypedText(m_hexField->text())) {
        write(*hex);
        setPickerColor(colorFromHex(*hex));
    }
}

void ColorPickerRow::onHexEdited(const QString& text)
{
    if (const auto hex = SkillColor::fromLiveText(text)) {
        write(*hex);
        setPickerColor(colorFromHex(*hex));
    }
}

void ColorPickerRow::pickColor(const QColor& color)
{
    setPickerColor(color);
}

void ColorPickerRow::setPickerColor(const QColor& color)
{
    m_pickerColor = color;
    m_well->update();
    // The well's handler: its colour, as text, into both the owner and the field.
    if (const auto hex = SkillColor::toHex(color)) {
        write(*hex);
        if (m_hexField->text() != *hex)
            m_hexField->setText(*hex);
    }
}
