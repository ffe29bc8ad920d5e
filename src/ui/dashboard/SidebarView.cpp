#include "SidebarView.h"

#include "DashboardState.h"
#include "UserTierBadge.h"
#include "account/AuthManager.h"
#include "api/QuotaManager.h"
#include "components/DS.h"
#include "components/Motion.h"
#include "components/SharedViews.h"
#include "strings/L.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {
constexpr int kRowHeight = 32;
constexpr int kBarHeight = 3;
constexpr double kWarningShare = 0.9;
constexpr qreal kDisabledOpacity = 0.4;
constexpr qreal kHoverOpacity = 0.5;

// `from` at 0, `to` at 1 (the colour half-way through a selection change).
QColor blend(const QColor& from, const QColor& to, qreal t)
{
    if (t <= 0.0)
        return from;
    if (t >= 1.0)
        return to;
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t),
                            float(from.greenF() + (to.greenF() - from.greenF()) * t),
                            float(from.blueF() + (to.blueF() - from.blueF()) * t),
                            float(from.alphaF() + (to.alphaF() - from.alphaF()) * t));
}

}  // namespace

// ---- SidebarNavItem

SidebarNavItem::SidebarNavItem(NavItem item, bool isSelected, bool isEnabled, QWidget* parent)
    : QAbstractButton(parent),
      m_item(item),
      m_selected(isSelected),
      m_selection(new Transition(Motion::kSelectionMs, isSelected, this))
{
    connect(m_selection, &Transition::valueChanged, this, [this]() { update(); });
    setText(NavItems::title(item));
    setObjectName(QStringLiteral("nav_") + NavItems::rawValue(item));
    setEnabled(isEnabled);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFont(DS::Typography::body());
    setAttribute(Qt::WA_Hover);
    DS::onAppearanceChange(this, [this]() { update(); });
}

void SidebarNavItem::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    m_selection->setTarget(selected, isVisible());
    update();
}

QSize SidebarNavItem::sizeHint() const
{
    return QSize(SidebarView::kWidth - 16, kRowHeight);
}

void SidebarNavItem::enterEvent(QEnterEvent* e)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(e);
}

void SidebarNavItem::leaveEvent(QEvent* e)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(e);
}

void SidebarNavItem::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(isEnabled() ? 1.0 : kDisabledOpacity);
    // The selection eases in and out; hover shows at once.
    const qreal selected = m_selection->value();
    const qreal hover = m_hovered && isEnabled() ? kHoverOpacity : 0.0;
    const qreal fill = selected + (1.0 - selected) * hover;
    if (fill > 0.0) {
        QColor background = DS::Colors::highlight();
        background.setAlphaF(float(fill));
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 4, 4);
        p.fillPath(path, background);
    }
    // Only for a focus the keyboard moved here: the window gives its first row the focus when it
    // opens, and a click selects the row it focuses anyway.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        p.setPen(QPen(DS::Colors::border(), 1, Qt::DotLine));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }
    int x = 12;
    const QPixmap symbol = DS::symbolPixmap(
        NavItems::icon(m_item), 13, blend(DS::Colors::icon(), DS::Colors::text1(), selected), devicePixelRatioF());
    p.drawPixmap(QPoint(x + (18 - 13) / 2, (height() - 13) / 2), symbol);
    x += 18 + 8;
    p.setFont(font());
    p.setPen(blend(DS::Colors::text2(), DS::Colors::text1(), selected));
    p.drawText(QRect(x, 0, width() - x - 12, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    if (m_item == NavItem::incubator) {
        const QFont tagFont = DS::monospacedFont(8, QFont::Medium);
        const QFontMetrics fm(tagFont);
        const QString tag = QStringLiteral("LAB");
        const QSize size(fm.horizontalAdvance(tag) + 8, fm.height() + 2);
        const QRectF tagRect(width() - 12 - size.width(), (height() - size.height()) / 2.0, size.width(),
                             size.height());
        QPainterPath path;
        path.addRoundedRect(tagRect, 2, 2);
        p.fillPath(path, DS::Colors::highlight());
        p.setFont(tagFont);
        p.setPen(DS::Colors::text2());
        p.drawText(tagRect, Qt::AlignCenter, tag);
    }
}

// ---- SidebarQuotaBlock

SidebarQuotaBlock::SidebarQuotaBlock(QuotaManager& quota, QWidget* parent) : QWidget(parent), m_quota(quota)
{
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);
    auto* line = new QHBoxLayout;
    m_title = new DS::Label(QString(), DS::Font::caption, DS::Color::text2, this);
    m_value = new DS::Label(QString(), DS::Font::caption, DS::Color::text2, this);
    m_value->setObjectName(QStringLiteral("quotaValue"));
    line->addWidget(m_title);
    line->addStretch();
    line->addWidget(m_value);
    v->addLayout(line);
    v->addSpacing(kBarHeight);
    connect(&m_quota, &QuotaManager::changed, this, &SidebarQuotaBlock::refresh);
    DS::onAppearanceChange(this, [this]() { update(); });
    refresh();
}

QString SidebarQuotaBlock::valueText() const
{
    if (m_quota.limitCharacters() == -1)
        return L::Quota::unlimited();
    return QString::number(int(m_quota.usedPercentage() * 100)) + QLatin1Char('%');
}

bool SidebarQuotaBlock::showsBar() const
{
    return m_quota.limitCharacters() != -1;
}

double SidebarQuotaBlock::fillFraction() const
{
    return qMin(m_quota.usedPercentage(), 1.0);
}

QColor SidebarQuotaBlock::fillColor() const
{
    return m_quota.usedPercentage() > kWarningShare ? DS::Colors::statusWarning() : DS::Colors::text1();
}

void SidebarQuotaBlock::refresh()
{
    m_title->setText(L::Quota::monthlyQuota());
    m_value->setText(valueText());
    setAccessibleName(L::Quota::monthlyQuota() + QStringLiteral(": ") + valueText());
    update();
}

void SidebarQuotaBlock::paintEvent(QPaintEvent*)
{
    if (!showsBar())
        return;
    QPainter p(this);
    const QRect bar(0, height() - kBarHeight, width(), kBarHeight);
    p.fillRect(bar, DS::Colors::border());
    p.fillRect(QRect(bar.topLeft(), QSize(int(bar.width() * fillFraction()), kBarHeight)), fillColor());
}

// ---- SidebarView

SidebarView::SidebarView(DashboardState& state, bool isEnabled, const QString& deviceId, AuthManager& auth,
                         QuotaManager& quota, QWidget* parent)
    : QWidget(parent), m_state(state), m_enabled(isEnabled), m_auth(auth), m_quota(quota)
{
    setObjectName(QStringLiteral("SidebarView"));
    setFixedWidth(kWidth);
    setAutoFillBackground(true);
    DS::onAppearanceChange(this, [this]() {
        QPalette p = palette();
        p.setColor(QPalette::Window, DS::Colors::bg2());
        setPalette(p);
    });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QVBoxLayout;
    header->setContentsMargins(24, 24, 24, 24);
    header->setSpacing(8);
    auto* logo = new ORLUNELogo(DS::Color::text1, this);
    logo->setFixedSize(ORLUNELogo::kArtworkSize);
    header->addWidget(logo);
    auto* tagline = new DS::Label(ORLUNELogo::tagline(), DS::Font::caption, DS::Color::text2, this);
    QFont italic = tagline->font();
    italic.setItalic(true);
    tagline->setFont(italic);
    header->addWidget(tagline);
    column->addLayout(header);

    m_nav = new QWidget(this);
    m_navLayout = new QVBoxLayout(m_nav);
    m_navLayout->setContentsMargins(8, 0, 8, 0);
    m_navLayout->setSpacing(16);
    column->addWidget(m_nav);
    column->addStretch(1);

    auto* bottom = new QVBoxLayout;
    bottom->setContentsMargins(0, 0, 0, 24);
    bottom->setSpacing(12);
    auto* dividerRow = new QHBoxLayout;
    dividerRow->setContentsMargins(16, 0, 16, 0);
    dividerRow->addWidget(new MinimalDivider(false, 0, this));
    bottom->addLayout(dividerRow);

    auto* device = new QHBoxLayout;
    device->setContentsMargins(16, 0, 16, 0);
    device->setSpacing(8);
    device->addWidget(DS::symbolLabel(QStringLiteral("desktopcomputer"), 11, DS::Color::icon, this));
    auto* id = new DS::Label(deviceId, DS::Font::caption, DS::Color::text2, this);
    id->setObjectName(QStringLiteral("deviceId"));
    id->setFont(DS::monospacedFont(10));
    device->addWidget(id);
    device->addStretch();
    m_badge = new UserTierBadge(m_quota.userTier(), this);
    device->addWidget(m_badge);
    bottom->addLayout(device);

    auto* quotaRow = new QHBoxLayout;
    quotaRow->setContentsMargins(16, 0, 16, 0);
    m_quotaBlock = new SidebarQuotaBlock(m_quota, this);
    quotaRow->addWidget(m_quotaBlock);
    bottom->addLayout(quotaRow);
    column->addLayout(bottom);

    connect(&m_state, &DashboardState::selectedNavItemChanged, this, &SidebarView::refreshRows);
    connect(&m_state, &DashboardState::isDebugModeEnabledChanged, this, &SidebarView::rebuildNavigation);
    connect(&m_auth, &AuthManager::isLoggedInChanged, this, &SidebarView::onLoginChanged);
    connect(&m_quota, &QuotaManager::changed, this, &SidebarView::refreshRows);
    rebuildNavigation();
}

QList<SidebarNavItem*> SidebarView::rows() const
{
    return m_nav->findChildren<SidebarNavItem*>();
}

SidebarNavItem* SidebarView::row(NavItem item) const
{
    for (SidebarNavItem* r : rows())
        if (r->item() == item)
            return r;
    return nullptr;
}

bool SidebarView::isRowEnabled(NavItem) const
{
    // Every page works on this computer too; only the quota and plan belong to an account.
    return m_enabled;
}

void SidebarView::rebuildNavigation()
{
    while (QLayoutItem* item = m_navLayout->takeAt(0)) {
        if (QLayout* l = item->layout()) {
            while (QLayoutItem* inner = l->takeAt(0)) {
                delete inner->widget();
                delete inner;
            }
        }
        delete item;
    }
    for (const QList<NavItem>& group : NavItems::visibleGroups(m_state.isDebugModeEnabled())) {
        auto* g = new QVBoxLayout;
        g->setSpacing(4);
        for (NavItem item : group) {
            auto* r = new SidebarNavItem(item, item == m_state.selectedNavItem(), isRowEnabled(item), m_nav);
            connect(r, &QAbstractButton::clicked, this, [this, item]() {
                if (isRowEnabled(item))
                    m_state.setSelectedNavItem(item);
            });
            g->addWidget(r);
        }
        m_navLayout->addLayout(g);
    }
    refreshRows();
}

void SidebarView::refreshRows()
{
    for (SidebarNavItem* r : rows()) {
        r->setSelected(r->item() == m_state.selectedNavItem());
        r->setEnabled(isRowEnabled(r->item()));
    }
    m_badge->setTier(m_quota.userTier());
    m_badge->setVisible(m_auth.isLoggedIn() && m_quota.userTier() != QuotaManager::UserTier::free);
    m_quotaBlock->setVisible(m_auth.isLoggedIn());
}

void SidebarView::onLoginChanged()
{
    refreshRows();
}

void SidebarView::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (!e->spontaneous() && m_auth.isLoggedIn())  // coming on screen, not a window manager's restore
        m_quota.refresh();
}
