#pragma once

#include "DS.h"

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

class QLineEdit;
class Spinner;

// The small views many screens share. They read the DS tokens at paint time, so they follow a
// light/dark switch by themselves.

// A 1-px line in DS border.
class MinimalDivider : public QWidget {
    Q_OBJECT
public:
    explicit MinimalDivider(bool vertical = false, int leadingInset = 0, QWidget* parent = nullptr);
    bool isVertical() const { return m_vertical; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool m_vertical;
    int m_inset;
};

// Its accessible name is the status ("success", ...) unless the caller sets one.
class StatusDot : public QWidget {
    Q_OBJECT
public:
    enum class Status { success, warning, error, neutral };

    StatusDot(Status status, int size, QWidget* parent = nullptr);
    Status status() const { return m_status; }
    void setStatus(Status status);
    static QColor colorFor(Status status);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Status m_status;
};

class SectionHeader : public DS::Label {
    Q_OBJECT
public:
    explicit SectionHeader(const QString& title, QWidget* parent = nullptr);
    // Locale-independent: digits and CJK stay as they are.
    static QString displayText(const QString& title);
};

// A single-colour (template) SVG from ":/orlune/ui/<svgName>.svg", scaled with its aspect ratio
// kept; a missing resource leaves the view blank.
class SVGImageView : public QWidget {
    Q_OBJECT
public:
    SVGImageView(const QString& svgName, DS::Color tint, QWidget* parent = nullptr);
    SVGImageView(const QString& svgName, const QColor& tint, QWidget* parent = nullptr);

    QString svgName() const { return m_name; }
    void setSvgName(const QString& name);
    void setTint(DS::Color tint);
    bool hasImage() const;
    static QString resourcePath(const QString& svgName);
    // Drawn again only when the size, colour or name changed; the file is parsed once per process.
    QImage tintedImage(const QSize& deviceSize, const QColor& tint) const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_name;
    mutable QImage m_drawn;
    mutable QRgb m_drawnTint = 0;
    mutable QString m_drawnName;
    std::optional<DS::Color> m_token;
    QColor m_fixed;
};

// The image is cut to its artwork, so a centred frame centres the logo.
class ORLUNELogo : public SVGImageView {
    Q_OBJECT
public:
    explicit ORLUNELogo(DS::Color tint = DS::Color::text1, QWidget* parent = nullptr);
    static constexpr const char* kLogoName = "logo 16px";
    static constexpr QSize kArtworkSize{101, 21};
    // Not localised.
    static QString tagline();
};

// A state that is not an action ("Activated") in the pill buttons' capsule. It keeps its own size.
class PillLabel : public DS::Label {
    Q_OBJECT
public:
    explicit PillLabel(const QString& text, DS::Color textColor = DS::Color::text3, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
};

// A button drawn with the tokens, without platform chrome. Its accessible name is its text, or
// its tooltip when it shows only a symbol.
class DSButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Style { primary, secondary, pill, text, symbol };

    DSButton(const QString& text, Style style, QWidget* parent = nullptr);
    void setFontToken(DS::Font font);
    void setTextColorToken(DS::Color color);
    void setFillColor(const QColor& fill);
    // Resolved at each paint, so the face follows a switch of the look; an alpha of 0 to 1
    // replaces the token's own.
    void setFillToken(DS::Color token, std::optional<qreal> alpha = std::nullopt);
    // A button held while it shows a result keeps its full colours when disabled, so the
    // result stays readable; by default a disabled button is drawn at half opacity.
    void setDimmedWhenDisabled(bool dimmed)
    {
        m_dimmedWhenDisabled = dimmed;
        update();
    }
    void setTextColor(const QColor& color);
    void setSymbol(const QString& symbol, int pixelSize, DS::Color tint);
    // The spinner turns where the symbol was.
    void setBusy(bool busy);
    bool isBusy() const { return m_spinner != nullptr; }
    Spinner* spinner() const { return m_spinner; }
    void setPadding(int horizontal, int vertical);
    void setFixedHeightHint(int height)
    {
        m_height = height;
        updateGeometry();
    }
    Style style() const { return m_style; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    bool event(QEvent* e) override;

private:
    int symbolX() const;
    void placeSpinner();
    Style m_style;
    Spinner* m_spinner = nullptr;
    std::optional<DS::Color> m_textToken;
    std::optional<QColor> m_textFixed;
    std::optional<QColor> m_fill;
    std::optional<std::pair<DS::Color, std::optional<qreal>>> m_fillToken;
    bool m_dimmedWhenDisabled = true;
    QString m_symbol;
    int m_symbolSize = 0;
    DS::Color m_symbolTint = DS::Color::icon;
    int m_padH = 12;
    int m_padV = 4;
    int m_height = 0;
};

// The list pages' search field.
class SearchField : public QWidget {
    Q_OBJECT
public:
    explicit SearchField(const QString& placeholder, QWidget* parent = nullptr);
    QLineEdit* lineEdit() const { return m_edit; }
    DSButton* clearButton() const { return m_clear; }
    QString text() const;
    // Emits nothing.
    void setText(const QString& text);

Q_SIGNALS:
    void textEdited(const QString& text);
    // Emitted with the field already empty.
    void cleared();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void applyPalette();
    QLineEdit* m_edit = nullptr;
    DSButton* m_clear = nullptr;
};
