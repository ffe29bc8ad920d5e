#include "core/Log.h"
#include "overlay/FloatingResultCardController.h"

#include "overlay/FloatingResultCardView.h"
#include "overlay/OverlayBlur.h"
#include "overlay/OverlayWindowShape.h"
#include "platform/ColorSchemeSetting.h"
#include "platform/CompositorMonitor.h"
#include "platform/Pasteboard.h"

#include <QDebug>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>

namespace {

// Sees every key press the application receives; swallows only the ESC that closes its card.
class EscMonitor : public QObject {
public:
    EscMonitor(std::function<void()> onEsc, QObject* parent) : QObject(parent), m_onEsc(std::move(onEsc)) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            if (m_onEsc)
                m_onEsc();
            return true;
        }
        return false;
    }

private:
    std::function<void()> m_onEsc;
};

// The shadow is drawn once per size.
class CardWindow : public QWidget {
public:
    CardWindow()
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint)
    {}
    QRect cardRect() const { return rect().marginsRemoved(FloatingResultCardController::kShadowMargins); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const qreal dpr = devicePixelRatioF();
        if (m_shadow.isNull() || m_shadowSize != size() || m_shadow.devicePixelRatio() != dpr) {
            m_shadow = QImage((QSizeF(size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
            m_shadow.setDevicePixelRatio(dpr);
            m_shadow.fill(Qt::transparent);
            {
                QPainter p(&m_shadow);
                p.setRenderHint(QPainter::Antialiasing);
                QPainterPath path;
                const int r = FloatingResultCardView::kCornerRadius;
                path.addRoundedRect(QRectF(cardRect().translated(0, FloatingResultCardController::kShadowOffsetY)), r,
                                    r);
                p.fillPath(path, QColor(0, 0, 0, int(255 * FloatingResultCardController::kShadowOpacity)));
            }
            blurImage(m_shadow, FloatingResultCardController::kShadowRadius / 2);
            m_shadowSize = size();
        }
        QPainter p(this);
        p.drawImage(0, 0, m_shadow);
    }

private:
    QImage m_shadow;
    QSize m_shadowSize;
};
}  // namespace

struct FloatingResultCardController::CardEntry {
    QUuid id;
    QPointer<QWidget> panel;
    QPointer<QTimer> autoCloseTimer;
    // A child of the panel, so it goes with it.
    QPointer<EscMonitor> escMonitor;

    // Possibly called from inside the monitor's own filter, hence the deferred deletes.
    void dismiss()
    {
        if (autoCloseTimer) {
            autoCloseTimer->stop();
            autoCloseTimer->deleteLater();
        }
        if (escMonitor)
            qApp->removeEventFilter(escMonitor);
        if (panel) {
            panel->hide();
            panel->deleteLater();
        }
    }
};

FloatingResultCardController::FloatingResultCardController(ColorSchemeSetting& colorScheme,
                                                           CompositorMonitor& compositor, Pasteboard& clipboard,
                                                           QObject* parent)
    : QObject(parent), m_colorScheme(colorScheme), m_compositor(compositor), m_clipboard(clipboard)
{}

FloatingResultCardController::~FloatingResultCardController()
{
    // The windows go, their key watches with them.
    for (const auto& entry : std::as_const(m_cards))
        delete entry->panel.data();
}

QString FloatingResultCardController::copyText(const QString& result, const QString& debugInfo)
{
    return debugInfo.isEmpty() ? result : result + kDebugSeparator + debugInfo;
}

QUuid FloatingResultCardController::show(const SkillModel& skill, const QString& speechText, const QString& result,
                                         const QString& debugInfo)
{
    return open(skill.icon, skill.name, speechText, result, debugInfo);
}

QUuid FloatingResultCardController::showText(const QString& text, const QString& debugInfo)
{
    return open(QString(), QString(), QString(), text, debugInfo);
}

QUuid FloatingResultCardController::showKept(const QString& title, const QString& message, const QString& text)
{
    return open(QStringLiteral("⚠️"), title, message, text, QString(), false);
}

QUuid FloatingResultCardController::showNotice(const QString& title, const QString& message)
{
    return open(QStringLiteral("⚠️"), title, QString(), message, QString(), false, false);
}

QUuid FloatingResultCardController::open(const QString& icon, const QString& name, const QString& speechText,
                                         const QString& result, const QString& debugInfo, bool autoClose, bool copyable)
{
    const QUuid id = QUuid::createUuid();
    const QString copied = copyText(result, debugInfo);
    QPointer<FloatingResultCardController> weak(this);

    std::function<void()> onCopy;
    if (copyable)
        onCopy = [weak, id, copied] {
            if (!weak)
                return;
            weak->m_clipboard.setItems({});
            weak->m_clipboard.setItems({Pasteboard::Item{{{QStringLiteral("text/plain"), copied.toUtf8()}}}});
            weak->dismissCard(id);
        };
    auto onDismiss = [weak, id] {
        if (weak)
            weak->dismissCard(id);
    };

    auto* panel = new CardWindow;
    panel->setObjectName(QStringLiteral("OrluneResultCard"));
    panel->setAttribute(Qt::WA_ShowWithoutActivating);
    panel->setAttribute(Qt::WA_TranslucentBackground);
    panel->setFocusPolicy(Qt::NoFocus);
    auto* view =
        new FloatingResultCardView(m_colorScheme, icon, name, speechText, result, debugInfo, onCopy, onDismiss, panel);
    // Wrapped texts included.
    const int height = view->heightForWidth(FloatingResultCardView::kWidth);
    const QSize card(FloatingResultCardView::kWidth, height > 0 ? height : view->sizeHint().height());
    view->setGeometry(QRect(QPoint(kShadowMargins.left(), kShadowMargins.top()), card));
    panel->setFixedSize(card.grownBy(kShadowMargins));
    // Without a compositor the shadow and the corners would be black.
    new OverlayWindowShape(
        panel,
        [view] {
            return OverlayWindowShape::roundedRegion(QRectF(view->geometry()), FloatingResultCardView::kCornerRadius);
        },
        m_compositor);

    auto entry = std::make_shared<CardEntry>();
    entry->id = id;
    entry->panel = panel;
    entry->escMonitor = new EscMonitor(
        [weak, id] {
            if (weak)
                weak->dismissCard(id);
        },
        panel);
    qApp->installEventFilter(entry->escMonitor);

    m_cards.append(entry);
    repositionAllCards();
    panel->show();

    if (autoClose) {
        auto* timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [weak, id] {
            if (weak)
                weak->dismissCard(id);
        });
        timer->start(kAutoCloseMs);
        entry->autoCloseTimer = timer;
    }
    Q_EMIT cardsChanged();
    qCInfo(lcOverlay).noquote() << "[FloatingCard] ✅ Card shown";
    return id;
}

void FloatingResultCardController::dismissCard(const QUuid& id)
{
    for (int i = 0; i < m_cards.size(); ++i) {
        if (m_cards.at(i)->id == id) {
            const auto entry = m_cards.takeAt(i);
            entry->dismiss();
            repositionAllCards();
            Q_EMIT cardsChanged();
            return;
        }
    }
}

void FloatingResultCardController::dismissAll()
{
    const auto cards = m_cards;
    m_cards.clear();
    for (const auto& entry : cards)
        entry->dismiss();
    if (!cards.isEmpty())
        Q_EMIT cardsChanged();
}

QList<QUuid> FloatingResultCardController::cardIds() const
{
    QList<QUuid> ids;
    for (const auto& entry : m_cards)
        ids.append(entry->id);
    return ids;
}

QWidget* FloatingResultCardController::cardWindow(const QUuid& id) const
{
    for (const auto& entry : m_cards) {
        if (entry->id == id)
            return entry->panel.data();
    }
    return nullptr;
}

QRect FloatingResultCardController::cardFrame(const QUuid& id) const
{
    const QWidget* window = cardWindow(id);
    return window ? window->geometry().marginsRemoved(kShadowMargins) : QRect();
}

QList<QPoint> FloatingResultCardController::stackOrigins(const QRect& available, const QList<QSize>& cardSizes)
{
    QList<QPoint> origins;
    // Screen y grows downwards.
    int bottom = available.y() + available.height() - kScreenMargin;
    for (const QSize& size : cardSizes) {
        const int x = available.x() + available.width() - size.width() - kScreenMargin;
        origins.append(QPoint(x, bottom - size.height()));
        bottom -= size.height() + kCardSpacing;
    }
    return origins;
}

void FloatingResultCardController::repositionAllCards()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QList<QSize> sizes;
    for (const auto& entry : m_cards)
        sizes.append(entry->panel ? entry->panel->size().shrunkBy(kShadowMargins) : QSize());
    const QList<QPoint> origins = stackOrigins(screen->availableGeometry(), sizes);
    for (int i = 0; i < m_cards.size(); ++i) {
        if (m_cards.at(i)->panel)
            m_cards.at(i)->panel->move(origins.at(i) - QPoint(kShadowMargins.left(), kShadowMargins.top()));
    }
}
