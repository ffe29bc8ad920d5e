#include "SettingsRows.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {
constexpr int kCorner = 4;
constexpr int kRowPadH = 16;
constexpr int kRowPadV = 12;
constexpr int kRowSpacing = 12;
constexpr int kChevronSize = 10;

void fillRounded(QWidget* w, QPainter& p, const QColor& color)
{
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(w->rect()), kCorner, kCorner);
    p.fillPath(path, color);
}

// The card's fill behind the rows.
class CardBody : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        fillRounded(this, p, DS::Colors::bg2());
    }
};

// The outline, above the rows; the corners outside it are painted in the page colour.
class CardOutline : public QWidget {
public:
    explicit CardOutline(QWidget* card) : QWidget(card)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        card->installEventFilter(this);
        setGeometry(card->rect());
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o == parent() && e->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
            raise();
        }
        return false;
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Even-odd fills between two outlines: cheaper than path subtraction or a stroked pen.
        const QRectF r(rect());
        QPainterPath corners;
        corners.setFillRule(Qt::OddEvenFill);
        corners.addRect(r);
        corners.addRoundedRect(r, kCorner, kCorner);
        p.fillPath(corners, DS::Colors::bg1());
        QPainterPath line;
        line.setFillRule(Qt::OddEvenFill);
        line.addRoundedRect(r, kCorner + 0.5, kCorner + 0.5);
        line.addRoundedRect(r.adjusted(1, 1, -1, -1), kCorner - 0.5, kCorner - 0.5);
        p.fillPath(line, DS::Colors::border());
    }
};

QHBoxLayout* rowLayout(QWidget* row)
{
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(kRowPadH, kRowPadV, kRowPadH, kRowPadV);
    h->setSpacing(kRowSpacing);
    return h;
}
}  // namespace

namespace SettingsRowParts {

QWidget* iconTile(const QString& symbol, QWidget* parent, int tileSize, int symbolSize)
{
    class Tile : public QWidget {
    public:
        Tile(const QString& s, int tile, int size, QWidget* p) : QWidget(p), m_symbol(s), m_size(size)
        {
            setFixedSize(tile, tile);
            DS::onAppearanceChange(this, [this]() { update(); });
        }

    protected:
        void paintEvent(QPaintEvent*) override
        {
            QPainter p(this);
            fillRounded(this, p, DS::Colors::highlight());
            const QPixmap pm = DS::symbolPixmap(m_symbol, m_size, DS::Colors::icon(), devicePixelRatioF());
            p.drawPixmap(QPoint((width() - m_size) / 2, (height() - m_size) / 2), pm);
        }

    private:
        QString m_symbol;
        int m_size;
    };
    return new Tile(symbol, tileSize, symbolSize, parent);
}

QWidget* textColumn(const QString& title, const QString& subtitle, QWidget* parent)
{
    auto* column = new QWidget(parent);
    auto* v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    auto* t = new DS::Label(title, DS::Font::body, DS::Color::text1, column);
    t->setObjectName(QStringLiteral("rowTitle"));
    auto* s = new DS::Label(subtitle, DS::Font::caption, DS::Color::text2, column);
    s->setObjectName(QStringLiteral("rowSubtitle"));
    // An empty subtitle still takes its line.
    s->setMinimumHeight(QFontMetrics(s->font()).height());
    v->addWidget(t);
    v->addWidget(s);
    return column;
}

}  // namespace SettingsRowParts

// ---- MinimalSettingsSection

MinimalSettingsSection::MinimalSettingsSection(const QString& title, const QString& icon, QWidget* parent)
    : QWidget(parent), m_title(title)
{
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);

    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(8);
    titleLine->addWidget(DS::symbolLabel(icon, 12, DS::Color::icon, this));
    auto* titleLabel = new DS::Label(title, DS::Font::caption, DS::Color::text2, this);
    titleLabel->setObjectName(QStringLiteral("sectionTitle"));
    titleLine->addWidget(titleLabel);
    titleLine->addStretch();
    v->addLayout(titleLine);

    m_card = new CardBody(this);
    m_card->setObjectName(QStringLiteral("settingsCard"));
    m_content = new QVBoxLayout(m_card);
    m_content->setContentsMargins(0, 0, 0, 0);
    m_content->setSpacing(0);
    new CardOutline(m_card);
    v->addWidget(m_card);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    DS::onAppearanceChange(this, [this]() { m_card->update(); });
}

void MinimalSettingsSection::addRow(QWidget* row)
{
    m_content->addWidget(row);
    for (QObject* child : m_card->children())
        if (auto* outline = dynamic_cast<CardOutline*>(child))
            outline->raise();
}

// ---- MinimalSwitch

MinimalSwitch::MinimalSwitch(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    DS::onAppearanceChange(this, [this]() { update(); });
}

QSize MinimalSwitch::sizeHint() const
{
    return QSize(32, 18);
}

void MinimalSwitch::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(0.5);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal r = track.height() / 2;
    // Off in text2: the border colour is below 3:1 on the card and reads as disabled.
    p.setPen(QPen(isChecked() ? DS::Colors::border() : DS::Colors::text2(), 1));
    p.setBrush(isChecked() ? DS::Colors::text1() : DS::Colors::highlight());
    p.drawRoundedRect(track, r, r);
    const qreal knob = track.height() - 4;
    const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? DS::Colors::bg1() : DS::Colors::text2());
    p.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    if (DS::showsFocusFrame(this)) {
        p.setPen(QPen(DS::Colors::text2(), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()), r, r);
    }
}

// ---- MinimalToggleRow

MinimalToggleRow::MinimalToggleRow(const QString& title, const QString& subtitle, const QString& icon, bool isOn,
                                   QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* h = rowLayout(this);
    h->addWidget(SettingsRowParts::iconTile(icon, this));
    h->addWidget(SettingsRowParts::textColumn(title, subtitle, this), 1);
    m_switch = new MinimalSwitch(this);
    m_switch->setChecked(isOn);
    m_switch->setAccessibleName(title);
    m_switch->setAccessibleDescription(subtitle);
    h->addWidget(m_switch);
    // toggled, not clicked: a screen reader flips it without a click.
    connect(m_switch, &QAbstractButton::toggled, this, &MinimalToggleRow::toggled);
}

bool MinimalToggleRow::isOn() const
{
    return m_switch->isChecked();
}

void MinimalToggleRow::setOn(bool on)
{
    // Only the user's changes are reported.
    const QSignalBlocker quiet(m_switch);
    m_switch->setChecked(on);
}

// ---- MinimalNavigationRow

MinimalNavigationRow::MinimalNavigationRow(const QString& title, const QString& subtitle, const QString& icon,
                                           std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent)
{
    setText(title);
    setAccessibleDescription(subtitle);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* h = rowLayout(this);
    QWidget* tile = SettingsRowParts::iconTile(icon, this);
    QWidget* text = SettingsRowParts::textColumn(title, subtitle, this);
    QLabel* chevron = DS::symbolLabel(QStringLiteral("chevron.right"), kChevronSize, DS::Color::text3, this);
    for (QWidget* w : {tile, text, static_cast<QWidget*>(chevron)})
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    h->addWidget(tile);
    h->addWidget(text, 1);
    h->addWidget(chevron);
    if (action)
        connect(this, &QAbstractButton::clicked, this, [action]() { action(); });
    setMinimumHeight(layout()->sizeHint().height());
}

void MinimalNavigationRow::paintEvent(QPaintEvent*)
{
    DS::paintFocusFrame(this);
}
