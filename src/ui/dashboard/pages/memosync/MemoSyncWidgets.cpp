#include "MemoSyncWidgets.h"

#include "memosync/MemoSyncManager.h"
#include "strings/L.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>

namespace MemoSync {

namespace {
constexpr int kDotSize = 8;
constexpr int kChipPadH = 12;
constexpr int kChipPadV = 4;
constexpr int kChipRadius = 4;
constexpr int kSpinnerGap = 4;
constexpr int kSpinnerDiameter = BusySpinner::kDiameter;
constexpr int kSymbolGap = 4;
constexpr int kSpinnerStepDegrees = 30;
}  // namespace

StatusDot::Status dotStatus(ConnectionState state)
{
    switch (state) {
    case ConnectionState::idle: return StatusDot::Status::neutral;
    case ConnectionState::testing: return StatusDot::Status::warning;
    case ConnectionState::connected: return StatusDot::Status::success;
    case ConnectionState::disconnected: return StatusDot::Status::error;
    }
    return StatusDot::Status::neutral;
}

QString stateText(ConnectionState state)
{
    switch (state) {
    case ConnectionState::testing: return L::MemoSync::testing();
    case ConnectionState::connected: return L::MemoSync::connected();
    case ConnectionState::idle:
    case ConnectionState::disconnected: break;
    }
    return L::MemoSync::disconnected();
}

void testConnection(SyncServiceType service, const SyncAdapterConfig& config, QObject* context,
                    std::function<void(bool)> done)
{
    std::shared_ptr<MemoSyncService> adapter = MemoSyncManager::defaultAdapters().at(service);
    QPointer<QObject> guard(context);
    // The callback holds the adapter, so it lives until its answer arrives.
    adapter->validateConnection(config, [adapter, guard, done = std::move(done)](const SyncResult& r) {
        if (guard)
            done(r.isSuccess());
    });
}

ConnectionStatusLine::ConnectionStatusLine(QWidget* parent) : QWidget(parent)
{
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    m_dot = new StatusDot(StatusDot::Status::neutral, kDotSize, this);
    m_text = new DS::Label(QString(), DS::Font::caption, DS::Color::text2, this);
    h->addWidget(m_dot, 0, Qt::AlignVCenter);
    h->addWidget(m_text, 0, Qt::AlignVCenter);
    setState(ConnectionState::idle);
}

void ConnectionStatusLine::setState(ConnectionState state)
{
    m_state = state;
    m_dot->setStatus(dotStatus(state));
    m_text->setText(stateText(state));
    m_dot->setAccessibleName(stateText(state));
}

QString ConnectionStatusLine::text() const
{
    return m_text->text();
}

BusySpinner::BusySpinner(QWidget* parent) : QWidget(parent), m_timer(new QTimer(this))
{
    setFixedSize(kDiameter, kDiameter);
    m_timer->setInterval(kFrameMs);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + kSpinnerStepDegrees) % 360;
        update();
    });
}

void BusySpinner::paintArc(QPainter& p, const QRectF& box, int angle)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(DS::Colors::text2(), 1.5, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(box.adjusted(1, 1, -1, -1), -angle * 16, 270 * 16);
    p.restore();
}

void BusySpinner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintArc(p, QRectF(rect()), m_angle);
}

void BusySpinner::showEvent(QShowEvent*)
{
    m_timer->start();
}
void BusySpinner::hideEvent(QHideEvent*)
{
    m_timer->stop();
}

ChipButton::ChipButton(const QString& text, DS::Font font, QWidget* parent)
    : QAbstractButton(parent), m_timer(new QTimer(this))
{
    setText(text);
    setFont(DS::font(font));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_timer->setInterval(BusySpinner::kFrameMs);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + kSpinnerStepDegrees) % 360;
        update();
    });
    DS::onAppearanceChange(this, [this] { update(); });
}

void ChipButton::setPadding(int horizontal, int vertical)
{
    m_padH = horizontal;
    m_padV = vertical;
    updateGeometry();
}

void ChipButton::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    setEnabled(!busy);
    if (busy)
        m_timer->start();
    else
        m_timer->stop();
    updateGeometry();
    update();
}

QSize ChipButton::sizeHint() const
{
    const QFontMetrics fm(font());
    int w = fm.horizontalAdvance(text()) + 2 * m_padH;
    if (m_busy)
        w += kSpinnerDiameter + kSpinnerGap;
    if (!m_trailing.isEmpty())
        w += kSymbolGap + fm.height();
    return {w, qMax(fm.height(), kSpinnerDiameter) + 2 * m_padV};
}

void ChipButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kChipRadius, kChipRadius);
    p.save();
    if (!isEnabled())
        p.setOpacity(0.5);
    p.fillPath(path, DS::Colors::highlight());
    p.restore();
    if (hasFocus()) {
        p.setPen(QPen(DS::Colors::border(), 1, Qt::DotLine));
        p.drawPath(path);
    }
    if (!isEnabled() && !m_busy)
        p.setOpacity(0.5);
    const QFontMetrics fm(font());
    int x = m_padH;
    if (m_busy) {
        BusySpinner::paintArc(p, QRectF(x, (height() - kSpinnerDiameter) / 2.0, kSpinnerDiameter, kSpinnerDiameter),
                              m_angle);
        x += kSpinnerDiameter + kSpinnerGap;
    }
    const int textWidth = fm.horizontalAdvance(text());
    p.setPen(DS::Colors::text1());
    p.setFont(font());
    p.drawText(QRect(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    if (!m_trailing.isEmpty()) {
        const int size = fm.height();
        const QPixmap pm = DS::symbolPixmap(m_trailing, size, DS::Colors::text1(), devicePixelRatioF());
        p.drawPixmap(QPoint(x + textWidth + kSymbolGap, (height() - size) / 2), pm);
    }
}

TestConnectionButton::TestConnectionButton(QWidget* parent)
    : ChipButton(L::MemoSync::testConnection(), DS::Font::caption, parent)
{}

ConnectionRow::ConnectionRow(QWidget* parent) : QWidget(parent)
{
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(12);
    m_status = new ConnectionStatusLine(this);
    m_button = new TestConnectionButton(this);
    h->addWidget(m_status);
    h->addStretch(1);
    h->addWidget(m_button);
    connect(m_button, &QAbstractButton::clicked, this, &ConnectionRow::testRequested);
}

void ConnectionRow::setState(ConnectionState state)
{
    m_status->setState(state);
    m_button->setTesting(state == ConnectionState::testing);
}

QLineEdit* plainField(const QString& placeholder, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setFrame(false);
    field->setPlaceholderText(placeholder);
    field->setAccessibleName(placeholder);
    field->setFont(DS::Typography::body());
    DS::onAppearanceChange(field, [field] {
        QPalette pal = field->palette();
        pal.setColor(QPalette::Text, DS::Colors::text1());
        pal.setColor(QPalette::PlaceholderText, DS::Colors::text3());
        pal.setColor(QPalette::Base, Qt::transparent);
        field->setPalette(pal);
    });
    return field;
}

}  // namespace MemoSync
