#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QLineEdit;

// The colour field of the skill sheets: nine swatches, a colour well, a hex field and a preview
// circle, all linked. The owner holds the colour as text ("#" and six hexadecimal digits): it
// is read through `colorHex` and every choice is written through `setColorHex`. Shown for the
// first time, the chooser writes the owner's colour back in its seven-character upper-case form.
class ColorPickerRow : public QWidget {
    Q_OBJECT
public:
    ColorPickerRow(std::function<QString()> colorHex, std::function<void(const QString&)> setColorHex,
                   QWidget* parent = nullptr);

    QString hexInput() const;
    QColor pickerColor() const { return m_pickerColor; }
    QLineEdit* hexField() const { return m_hexField; }
    QList<QAbstractButton*> swatches() const { return m_swatches; }
    QAbstractButton* colorWell() const { return m_well; }

    // What the well reports when the user picks a colour in its dialog.
    void pickColor(const QColor& color);
    // Re-reads the owner's colour for the swatch rings and the preview.
    void refresh();

protected:
    void showEvent(QShowEvent*) override;

private:
    void applyHexInput();
    void onHexEdited(const QString& text);
    void setPickerColor(const QColor& color);
    void write(const QString& hex);

    std::function<QString()> m_colorHex;
    std::function<void(const QString&)> m_setColorHex;
    QLineEdit* m_hexField = nullptr;
    QAbstractButton* m_well = nullptr;
    QWidget* m_preview = nullptr;
    QList<QAbstractButton*> m_swatches;
    QColor m_pickerColor = QColor(0x00, 0x7A, 0xFF);
    bool m_initialised = false;
};
