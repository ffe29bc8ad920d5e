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
#include <QVBoxLayout>

namespace MemoSync {

namespace {
constexpr int kDotSize = 8;
constexpr int kChipRadius = 4;
constexpr int kSpinnerGap = 4;
const int kSpinnerDiameter = Spinner::diameterFor(Spinner::ControlSize::small, BusySpinner::kScale);
constexpr int kSymbolGap = 4;
constexpr int kDotGap = 8;  // between the state's dot and its text
constexpr int kReasonGap = 4;  // between the state and the reason under it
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
                    std::function<void(const SyncResult&)> done)
{
    std::shared_ptr<MemoSyncService> adapter = MemoSyncManager::defaultAdapters().at(service);
    QPointer<QObject> guard(context);
    // The callback holds the adapter, so it lives until its answer arrives.
    adapter->validateConnection(config, [adapter, guard, done = std::move(done)](const SyncResult& r) {
        if (guard)
            done(r);
    });
}

QString failureReason(const SyncResult& result)
{
    if (result.isSuccess())
        return QString();
    switch (result.error().kind()) {
    case SyncError::Kind::linkOpenerMissing: return L::MemoSync::linkOpenerMissing().arg(result.error().message());
    default: return QString();
    }
}

ConnectionStatusLine::ConnectionStatusLine(QWidget* parent) : QWidget(parent)
{
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(kDotGap);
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

ChipButton::ChipButton(const QString& text, DS::Font font, QWidget* parent) : QAbstractButton(parent)
{
    setText(text);
    setFont(DS::font(font));
    setCursor(Qt::PointingHandCursor);
    // Reached by Tab; a click leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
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
    // Disabling a focused widget hands the focus to the next one, whose focus frame would then
    // stay on screen: the focus leaves while busy and comes back after.
    if (busy) {
        m_refocus = hasFocus();
        if (m_refocus)
            clearFocus();
    }
    setEnabled(!busy);
    if (!busy && m_refocus) {
        m_refocus = false;
        setFocus(Qt::OtherFocusReason);
    }
    if (busy) {
        m_spinner = new BusySpinner(this);
        m_spinner->move(m_padH, (height() - m_spinner->height()) / 2);
        m_spinner->show();
    } else {
        delete m_spinner;
        m_spinner = nullptr;
    }
    updateGeometry();
    update();
}

void ChipButton::resizeEvent(QResizeEvent* e)
{
    QAbstractButton::resizeEvent(e);
    if (m_spinner)
        m_spinner->move(m_padH, (height() - m_spinner->height()) / 2);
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
    if (DS::showsFocusFrame(this)) {
        p.setPen(QPen(DS::Colors::border(), 1, Qt::DotLine));
        p.drawPath(path);
    }
    if (!isEnabled() && !m_busy)
        p.setOpacity(0.5);
    const QFontMetrics fm(font());
    int x = m_padH;
    if (m_busy)
        x += kSpinnerDiameter + kSpinnerGap;  // the spinner child turns there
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
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(kReasonGap);
    auto* h = new QHBoxLayout;
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(12);
    m_status = new ConnectionStatusLine(this);
    m_button = new TestConnectionButton(this);
    h->addWidget(m_status);
    h->addStretch(1);
    h->addWidget(m_button);
    v->addLayout(h);
    m_reason = new DS::Label(QString(), DS::Font::caption, DS::Color::text2, this);
    m_reason->setWordWrap(true);
    // Under the state's text, not under its dot.
    m_reason->setContentsMargins(kDotSize + kDotGap, 0, 0, 0);
    m_reason->hide();
    v->addWidget(m_reason);
    connect(m_button, &QAbstractButton::clicked, this, &ConnectionRow::testRequested);
}

void ConnectionRow::setState(ConnectionState state, const QString& reason)
{
    m_status->setState(state);
    m_button->setTesting(state == ConnectionState::testing);
    const QString shown = state == ConnectionState::disconnected ? reason : QString();
    m_reason->setText(shown);
    m_reason->setVisible(!shown.isEmpty());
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
