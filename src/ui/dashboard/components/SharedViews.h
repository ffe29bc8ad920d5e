#pragma once

#include "DS.h"

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

class QLineEdit;
class Spinner;

// The small views many screens share. All draw with the DS tokens at paint time, so they follow
// a light/dark switch by themselves.

// A 1-px line in DS border: `vertical` false is 1 px high and as wide as offered; true is 1 px
// wide and as high as offered. Put one between consecutive settings rows with a 44-px leading
// inset: `layout->addWidget(new MinimalDivider(false, 44))`.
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

// A circle of `size` px in a status colour (neutral: DS text2). Its accessible name is the
// status ("success", ...) unless the caller sets one.
class StatusDot : public QWidget {
    Q_OBJECT
public:
    enum class Status { success, warning, error, neutral };

    StatusDot(Status status, int size, QWidget* parent = nullptr);
    Status status() const { return m_status; }
    void setStatus(Status status);
    // The fill colour of a status in the current appearance.
    static QColor colorFor(Status status);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Status m_status;
};

// One line of small upper-cased text (DS sectionHeader font, text2, 1.5-px letter tracking):
// `new SectionHeader(L::Skill::builtin())`.
class SectionHeader : public DS::Label {
    Q_OBJECT
public:
    explicit SectionHeader(const QString& title, QWidget* parent = nullptr);
    // Locale-independent upper-casing: Latin letters change; digits and CJK stay as they are.
    static QString displayText(const QString& title);
};

// A vector resource shown as a single-colour (template) image, scaled to fit the widget with its
// aspect ratio kept. The resource is ":/orlune/ui/<svgName>.svg" in the application's own
// resources and nowhere else; a missing one leaves the view blank. The tint is a colour token
// (follows the appearance) or a fixed colour.
class SVGImageView : public QWidget {
    Q_OBJECT
public:
    SVGImageView(const QString& svgName, DS::Color tint, QWidget* parent = nullptr);
    SVGImageView(const QString& svgName, const QColor& tint, QWidget* parent = nullptr);

    QString svgName() const { return m_name; }
    void setSvgName(const QString& name);
    void setTint(DS::Color tint);
    // True when the resource was found and read.
    bool hasImage() const;
    static QString resourcePath(const QString& svgName);
    // The tinted image at a device size: drawn again only when the size, the colour or the
    // name changed since the last paint (the file itself is parsed once per process).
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

// The product logo ("logo 16px") tinted; callers give it its frame, kArtworkSize in the sidebar and
// onboarding headers. The image is cut to its artwork, so a centred frame centres the logo.
class ORLUNELogo : public SVGImageView {
    Q_OBJECT
public:
    explicit ORLUNELogo(DS::Color tint = DS::Color::text1, QWidget* parent = nullptr);
    static constexpr const char* kLogoName = "logo 16px";
    static constexpr QSize kArtworkSize{101, 21};
    // The one-line product tagline under the logo (fixed, not localised).
    static QString tagline();
};

// A text in the capsule the pill buttons have (caption font, 12 x 4 px padding, a highlight
// fill with 4-px corners), for a state that is not an action ("Activated"). It keeps its own
// size: put it in a row with a vertical-centre alignment.
class PillLabel : public DS::Label {
    Q_OBJECT
public:
    explicit PillLabel(const QString& text, DS::Color textColor = DS::Color::text3, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
};

// A plain-styled button drawn with the tokens (no platform chrome), with the looks the dashboard
// repeats. Its accessible name is its text, or its tooltip when it shows only a symbol.
//   primary:   text bg1 on a text1 fill (the inverted look), 4-px corners
//   secondary: text text1 on bg2 with a 1-px border outline
//   pill:      small text on highlight (grant buttons, sign-out, manage subscription)
//   text:      just the text (Done in sheets)
//   symbol:    only a symbol (close "xmark"); set a tooltip for its name
class DSButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Style { primary, secondary, pill, text, symbol };

    DSButton(const QString& text, Style style, QWidget* parent = nullptr);
    void setFontToken(DS::Font font);
    void setTextColorToken(DS::Color color);
    void setFillColor(const QColor& fill);  // a fixed fill (e.g. the purple upgrade button)
    void setTextColor(const QColor& color);
    // A leading (or, for Style::symbol, the only) symbol.
    void setSymbol(const QString& symbol, int pixelSize, DS::Color tint);
    // Busy: the shared spinner turns where the symbol was (mini size at 0.7).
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
    // Where the leading symbol (or the spinner in its place) starts.
    int symbolX() const;
    void placeSpinner();
    Style m_style;
    Spinner* m_spinner = nullptr;
    std::optional<DS::Color> m_textToken;
    std::optional<QColor> m_textFixed;
    std::optional<QColor> m_fill;
    QString m_symbol;
    int m_symbolSize = 0;
    DS::Color m_symbolTint = DS::Color::icon;
    int m_padH = 12;
    int m_padV = 4;
    int m_height = 0;
};

// The search field of the list pages: a magnifying glass, a frameless line edit whose placeholder
// is painted in DS placeholder, and a clear button ("Clear search") while the text is not empty,
// on bg2 in a 1-px border outline with 4-px corners. 12 x 8 px padding.
class SearchField : public QWidget {
    Q_OBJECT
public:
    explicit SearchField(const QString& placeholder, QWidget* parent = nullptr);
    QLineEdit* lineEdit() const { return m_edit; }
    DSButton* clearButton() const { return m_clear; }
    QString text() const;
    // Shows `text` (a model's value); emits nothing.
    void setText(const QString& text);

Q_SIGNALS:
    // The user typed (not emitted for setText).
    void textEdited(const QString& text);
    // The clear button was pressed; the field is already empty.
    void cleared();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void applyPalette();
    QLineEdit* m_edit = nullptr;
    DSButton* m_clear = nullptr;
};
