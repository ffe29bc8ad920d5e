#include "SharedViews.h"

#include "Motion.h"

#include "strings/L.h"

#include <QAccessibleWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

namespace {
constexpr qreal kSectionHeaderTracking = 1.5;
constexpr int kCornerRadius = 4;
constexpr qreal kBusySpinnerScale = 0.7;
}  // namespace

// ---- MinimalDivider

MinimalDivider::MinimalDivider(bool vertical, int leadingInset, QWidget* parent)
    : QWidget(parent), m_vertical(vertical), m_inset(leadingInset)
{
    if (vertical) {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    } else {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    DS::onAppearanceChange(this, [this]() { update(); });
}

void MinimalDivider::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QRect r = rect();
    if (m_vertical)
        r.setTop(r.top() + m_inset);
    else
        r.setLeft(r.left() + m_inset);
    p.fillRect(r, DS::Colors::border());
}

// ---- StatusDot

StatusDot::StatusDot(Status status, int size, QWidget* parent) : QWidget(parent), m_status(status)
{
    setFixedSize(size, size);
    setStatus(status);
    DS::onAppearanceChange(this, [this]() { update(); });
}

void StatusDot::setStatus(Status status)
{
    m_status = status;
    static const char* const names[] = {"success", "warning", "error", "neutral"};
    setAccessibleName(QString::fromLatin1(names[int(status)]));
    update();
}

QColor StatusDot::colorFor(Status status)
{
    switch (status) {
    case Status::success: return DS::Colors::statusSuccess();
    case Status::warning: return DS::Colors::statusWarning();
    case Status::error: return DS::Colors::statusError();
    case Status::neutral: return DS::Colors::text2();
    }
    return DS::Colors::text2();
}

void StatusDot::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colorFor(m_status));
    p.drawEllipse(QRectF(rect()));
}

// ---- SectionHeader

SectionHeader::SectionHeader(const QString& title, QWidget* parent)
    : DS::Label(displayText(title), DS::Font::sectionHeader, DS::Color::text2, parent)
{
    QFont f = font();
    f.setLetterSpacing(QFont::AbsoluteSpacing, kSectionHeaderTracking);
    setFont(f);
    setAccessibleName(title);
}

QString SectionHeader::displayText(const QString& title)
{
    // QString::toUpper is the Unicode default mapping, not the current locale's.
    return title.toUpper();
}

// ---- SVGImageView

SVGImageView::SVGImageView(const QString& svgName, DS::Color tint, QWidget* parent)
    : QWidget(parent), m_name(svgName), m_token(tint)
{
    DS::onAppearanceChange(this, [this]() { update(); });
}

SVGImageView::SVGImageView(const QString& svgName, const QColor& tint, QWidget* parent)
    : QWidget(parent), m_name(svgName), m_fixed(tint)
{}

void SVGImageView::setSvgName(const QString& name)
{
    m_name = name;
    update();
}

void SVGImageView::setTint(DS::Color tint)
{
    m_token = tint;
    update();
}

QString SVGImageView::resourcePath(const QString& svgName)
{
    return QStringLiteral(":/orlune/ui/") + svgName + QStringLiteral(".svg");
}

bool SVGImageView::hasImage() const
{
    return DS::sharedSvgRenderer(resourcePath(m_name)) != nullptr;
}

QImage SVGImageView::tintedImage(const QSize& deviceSize, const QColor& tint) const
{
    if (m_drawn.isNull() || m_drawn.size() != deviceSize || m_drawnTint != tint.rgba() || m_drawnName != m_name) {
        QSvgRenderer* renderer = DS::sharedSvgRenderer(resourcePath(m_name));
        if (!renderer)
            return {};
        QImage image(deviceSize, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter ip(&image);
            renderer->render(&ip, QRectF(QPointF(0, 0), QSizeF(image.size())));
            ip.setCompositionMode(QPainter::CompositionMode_SourceIn);
            ip.fillRect(image.rect(), tint);
        }
        m_drawn = image;
        m_drawnTint = tint.rgba();
        m_drawnName = m_name;
    }
    return m_drawn;
}

void SVGImageView::paintEvent(QPaintEvent*)
{
    // Only the application's own resources: a file of that name in the current folder is never read.
    QSvgRenderer* renderer = DS::sharedSvgRenderer(resourcePath(m_name));
    if (!renderer)
        return;
    QSizeF size = renderer->defaultSize();
    if (size.isEmpty())
        size = renderer->viewBoxF().size();
    if (size.isEmpty())
        return;
    size.scale(QSizeF(this->size()), Qt::KeepAspectRatio);
    const QRectF target((width() - size.width()) / 2.0, (height() - size.height()) / 2.0, size.width(), size.height());

    const qreal dpr = devicePixelRatioF();
    QImage image =
        tintedImage((target.size() * dpr).toSize().expandedTo(QSize(1, 1)), m_token ? DS::color(*m_token) : m_fixed);
    if (image.isNull())
        return;
    image.setDevicePixelRatio(dpr);
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, image);
}

// ---- ORLUNELogo

ORLUNELogo::ORLUNELogo(DS::Color tint, QWidget* parent) : SVGImageView(QString::fromLatin1(kLogoName), tint, parent)
{
    setAccessibleName(QStringLiteral("ORLUNE"));
}

QString ORLUNELogo::tagline()
{
    return QStringLiteral("Speak it. Done.");
}

// ---- DSButton

PillLabel::PillLabel(const QString& text, DS::Color textColor, QWidget* parent)
    : DS::Label(text, DS::Font::caption, textColor, parent)
{
    setAlignment(Qt::AlignCenter);
    setContentsMargins(12, 4, 12, 4);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    DS::onAppearanceChange(this, [this]() { update(); });
}

QSize PillLabel::sizeHint() const
{
    // The same box as a pill button's: the text's advance and line height plus the padding.
    const QFontMetrics fm(font());
    const QMargins m = contentsMargins();
    return QSize(fm.horizontalAdvance(text()) + m.left() + m.right(), fm.height() + m.top() + m.bottom());
}

void PillLabel::paintEvent(QPaintEvent* e)
{
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
        p.fillPath(path, DS::Colors::highlight());
    }
    DS::Label::paintEvent(e);
}

namespace {

// A screen reader's press or toggle does at once what a click does. Qt's own button interface
// answers a press with animateClick(), whose click comes a moment later and never comes when
// the button is rebuilt in between (a row redrawn for a download's progress), and a toggle with
// toggle(), which emits no clicked() for the handlers that act on a click.
class DSButtonAccessible : public QAccessibleWidget {
public:
    explicit DSButtonAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Button) {}
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        QString s = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && s.isEmpty())
            s = button()->text().isEmpty() ? button()->toolTip() : button()->text();
        return s;
    }
    QAccessible::State state() const override
    {
        QAccessible::State st = QAccessibleWidget::state();
        st.checkable = button()->isCheckable();
        st.checked = button()->isChecked();
        st.pressed = button()->isDown();
        return st;
    }
    QStringList actionNames() const override
    {
        QStringList names;
        if (widget()->isEnabled())
            names << (button()->isCheckable() ? toggleAction() : pressAction());
        return names + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override
    {
        if (!widget()->isEnabled())
            return;
        if (action == pressAction() || action == toggleAction())
            button()->click();
        else
            QAccessibleWidget::doAction(action);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

QAccessibleInterface* dsButtonAccessibleFactory(const QString& key, QObject* object)
{
    if (key == QLatin1String("DSButton") && object && object->isWidgetType())
        return new DSButtonAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

}  // namespace

DSButton::DSButton(const QString& text, Style style, QWidget* parent) : QAbstractButton(parent), m_style(style)
{
    static const bool accessibleInstalled = (QAccessible::installFactory(dsButtonAccessibleFactory), true);
    Q_UNUSED(accessibleInstalled);
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    switch (style) {
    case Style::primary:
    case Style::secondary:
        setFont(DS::Typography::body());
        m_height = 40;
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        break;
    case Style::pill:
        setFont(DS::Typography::caption());
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        break;
    case Style::text:
        setFont(DS::Typography::body());
        m_padH = 0;
        m_padV = 0;
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        break;
    case Style::symbol:
        m_padH = 2;
        m_padV = 2;
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        break;
    }
    DS::onAppearanceChange(this, [this]() { update(); });
}

void DSButton::setFontToken(DS::Font font)
{
    setFont(DS::font(font));
    updateGeometry();
}

void DSButton::setTextColorToken(DS::Color color)
{
    m_textToken = color;
    m_textFixed.reset();
    update();
}

void DSButton::setTextColor(const QColor& color)
{
    m_textFixed = color;
    m_textToken.reset();
    update();
}

void DSButton::setFillColor(const QColor& fill)
{
    m_fill = fill;
    m_fillToken.reset();
    update();
}

void DSButton::setFillToken(DS::Color token, std::optional<qreal> alpha)
{
    m_fillToken = std::pair{token, alpha};
    m_fill.reset();
    update();
}

void DSButton::setSymbol(const QString& symbol, int pixelSize, DS::Color tint)
{
    m_symbol = symbol;
    m_symbolSize = pixelSize;
    m_symbolTint = tint;
    updateGeometry();
    update();
}

void DSButton::setBusy(bool busy)
{
    if (busy == isBusy())
        return;
    if (busy) {
        m_spinner = new Spinner(Spinner::ControlSize::mini, kBusySpinnerScale, this);
        placeSpinner();
        m_spinner->show();
    } else {
        delete m_spinner;
        m_spinner = nullptr;
    }
    update();
}

int DSButton::symbolX() const
{
    const QFontMetrics fm(font());
    const int textWidth = text().isEmpty() ? 0 : fm.horizontalAdvance(text());
    const int gap = (!m_symbol.isEmpty() && !text().isEmpty()) ? 4 : 0;
    const int symbolWidth = m_symbol.isEmpty() ? 0 : m_symbolSize;
    return (width() - (symbolWidth + gap + textWidth)) / 2;
}

void DSButton::placeSpinner()
{
    if (!m_spinner)
        return;
    const int d = m_spinner->width();
    m_spinner->move(symbolX() + (m_symbolSize - d) / 2, (height() - d) / 2);
}

void DSButton::resizeEvent(QResizeEvent* e)
{
    QAbstractButton::resizeEvent(e);
    placeSpinner();
}

void DSButton::setPadding(int horizontal, int vertical)
{
    m_padH = horizontal;
    m_padV = vertical;
    updateGeometry();
}

bool DSButton::event(QEvent* e)
{
    // A symbol-only button is named by its tooltip.
    if (e->type() == QEvent::ToolTipChange && text().isEmpty())
        setAccessibleName(toolTip());
    return QAbstractButton::event(e);
}

QSize DSButton::sizeHint() const
{
    const QFontMetrics fm(font());
    int w = text().isEmpty() ? 0 : fm.horizontalAdvance(text());
    int h = text().isEmpty() ? 0 : fm.height();
    if (!m_symbol.isEmpty()) {
        w += m_symbolSize + (text().isEmpty() ? 0 : 4);
        h = qMax(h, m_symbolSize);
    }
    QSize s(w + 2 * m_padH, h + 2 * m_padV);
    if (m_height > 0)
        s.setHeight(m_height);
    return s;
}

void DSButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill;
    QColor textColor = DS::Colors::text1();
    bool outline = false;
    switch (m_style) {
    case Style::primary:
        fill = DS::Colors::text1();
        textColor = DS::Colors::bg1();
        break;
    case Style::secondary:
        fill = DS::Colors::bg2();
        outline = true;
        break;
    case Style::pill: fill = DS::Colors::highlight(); break;
    case Style::text:
    case Style::symbol: break;
    }
    if (m_fill) {
        fill = *m_fill;
    } else if (m_fillToken) {
        fill = DS::color(m_fillToken->first);
        if (m_fillToken->second)
            fill.setAlphaF(*m_fillToken->second);
    }
    if (m_textToken)
        textColor = DS::color(*m_textToken);
    else if (m_textFixed)
        textColor = *m_textFixed;
    if (!isEnabled() && m_dimmedWhenDisabled)
        p.setOpacity(0.5);
    if (fill.isValid()) {
        QPainterPath path;
        path.addRoundedRect(r, kCornerRadius, kCornerRadius);
        p.fillPath(path, fill);
        if (outline) {
            p.setPen(QPen(DS::Colors::border(), 1));
            p.drawPath(path);
        }
    }
    // A focus the keyboard moved here; a click or the window's first focus shows nothing.
    if (DS::showsFocusFrame(this) && (m_style == Style::text || m_style == Style::symbol)) {
        p.setPen(QPen(DS::Colors::border(), 1, Qt::DotLine));
        p.drawRoundedRect(r, kCornerRadius, kCornerRadius);
    }

    const QFontMetrics fm(font());
    const int textWidth = text().isEmpty() ? 0 : fm.horizontalAdvance(text());
    const int gap = (!m_symbol.isEmpty() && !text().isEmpty()) ? 4 : 0;
    const int symbolWidth = m_symbol.isEmpty() ? 0 : m_symbolSize;
    int x = symbolX();
    if (!m_symbol.isEmpty() && m_spinner) {
        x += symbolWidth + gap;
    } else if (!m_symbol.isEmpty()) {
        const QPixmap pm = DS::symbolPixmap(m_symbol, m_symbolSize, DS::color(m_symbolTint), devicePixelRatioF());
        p.drawPixmap(QPoint(x, (height() - m_symbolSize) / 2), pm);
        x += symbolWidth + gap;
    }
    if (!text().isEmpty()) {
        p.setPen(textColor);
        p.setFont(font());
        p.drawText(QRect(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
}

// ---- SearchField

SearchField::SearchField(const QString& placeholder, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("searchField"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);
    row->addWidget(DS::symbolLabel(QStringLiteral("magnifyingglass"), 13, DS::Color::icon, this));
    m_edit = DS::plainField(QStringLiteral("searchEdit"), placeholder, DS::Typography::body(), this);
    // The field lies on the frame's fill.
    m_edit->setAttribute(Qt::WA_NoSystemBackground);
    m_edit->setAutoFillBackground(false);
    row->addWidget(m_edit, 1);
    // The symbol's own 13 px, no chrome: showing it does not make the field taller.
    m_clear = new DSButton(QString(), DSButton::Style::symbol, this);
    m_clear->setObjectName(QStringLiteral("clearSearch"));
    m_clear->setSymbol(QStringLiteral("xmark.circle.fill"), 13, DS::Color::icon);
    m_clear->setPadding(0, 0);
    m_clear->setToolTip(L::Common::clearSearch());
    m_clear->setAccessibleName(L::Common::clearSearch());
    m_clear->setVisible(false);
    row->addWidget(m_clear);
    connect(m_edit, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_clear->setVisible(!text.isEmpty()); });
    connect(m_edit, &QLineEdit::textEdited, this, &SearchField::textEdited);
    connect(m_clear, &QAbstractButton::clicked, this, [this] {
        m_edit->clear();
        Q_EMIT cleared();
    });
    DS::onAppearanceChange(this, [this] {
        applyPalette();
        update();
    });
}

QString SearchField::text() const
{
    return m_edit->text();
}

void SearchField::setText(const QString& text)
{
    if (m_edit->text() != text)
        m_edit->setText(text);
}

void SearchField::applyPalette()
{
    QPalette p = m_edit->palette();
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Text, DS::Colors::text1());
    p.setColor(QPalette::PlaceholderText, DS::Colors::placeholder());
    m_edit->setPalette(p);
}

void SearchField::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(DS::Colors::border(), 1));
    p.setBrush(DS::Colors::bg2());
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
}
