#pragma once

#include "NavItem.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

class AuthManager;
class DashboardState;
class QLabel;
class QVBoxLayout;
class QuotaManager;
class Transition;
class UserTierBadge;

// One navigation row: symbol, title, the "LAB" tag on the incubator, selected / hovered
// backgrounds, 0.4 opacity and no clicks when disabled. Accessible name: the title.
class SidebarNavItem : public QAbstractButton {
    Q_OBJECT
public:
    SidebarNavItem(NavItem item, bool isSelected, bool isEnabled, QWidget* parent = nullptr);

    NavItem item() const { return m_item; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool isHovered() const { return m_hovered; }
    // The selection's ease in and out (value 1: fully selected).
    Transition* selectionTransition() const { return m_selection; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    NavItem m_item;
    bool m_selected;
    bool m_hovered = false;
    Transition* m_selection;
};

// The monthly quota at the sidebar's foot: "unlimited" for limit -1, else the whole percentage
// and a 3-px bar (warning colour above 90 %).
class SidebarQuotaBlock : public QWidget {
    Q_OBJECT
public:
    explicit SidebarQuotaBlock(QuotaManager& quota, QWidget* parent = nullptr);
    // What the block shows now: "unlimited", or the percentage text ("42%").
    QString valueText() const;
    bool showsBar() const;
    // The bar fill's width share (0..1) and colour in the current appearance.
    double fillFraction() const;
    QColor fillColor() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void refresh();
    QuotaManager& m_quota;
    QLabel* m_title = nullptr;
    QLabel* m_value = nullptr;
};

// The dashboard's left column (200 px): logo and tagline, the navigation groups, and at the
// bottom the short device id, the plan badge (signed in only) and the quota block.
// Writes DashboardState::selectedNavItem. While signed out only account and preferences are
// usable; with `isEnabled` false (onboarding phase) nothing is. Signing out while another page
// is selected goes back to account. Coming on screen refreshes the quota.
class SidebarView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 200;

    SidebarView(DashboardState& state, bool isEnabled, const QString& deviceId, AuthManager& auth, QuotaManager& quota,
                QWidget* parent = nullptr);

    QList<SidebarNavItem*> rows() const;
    SidebarNavItem* row(NavItem item) const;
    // Whether a row is usable under the current sign-in and phase.
    bool isRowEnabled(NavItem item) const;
    UserTierBadge* badge() const { return m_badge; }
    SidebarQuotaBlock* quotaBlock() const { return m_quotaBlock; }

protected:
    void showEvent(QShowEvent*) override;

private:
    void rebuildNavigation();
    void refreshRows();
    void onLoginChanged(bool loggedIn);

    DashboardState& m_state;
    bool m_enabled;
    AuthManager& m_auth;
    QuotaManager& m_quota;
    bool m_lastLoggedIn;
    QWidget* m_nav = nullptr;
    QVBoxLayout* m_navLayout = nullptr;
    UserTierBadge* m_badge = nullptr;
    SidebarQuotaBlock* m_quotaBlock = nullptr;
};
