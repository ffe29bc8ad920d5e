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

// Disabled rows take no clicks. Accessible name: the title.
class SidebarNavItem : public QAbstractButton {
    Q_OBJECT
public:
    SidebarNavItem(NavItem item, bool isSelected, bool isEnabled, QWidget* parent = nullptr);

    NavItem item() const { return m_item; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool isHovered() const { return m_hovered; }
    // Value 1: fully selected.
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

// "unlimited" for limit -1; the bar turns the warning colour above 90 %.
class SidebarQuotaBlock : public QWidget {
    Q_OBJECT
public:
    explicit SidebarQuotaBlock(QuotaManager& quota, QWidget* parent = nullptr);
    QString valueText() const;
    bool showsBar() const;
    // In the current appearance.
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

// Writes DashboardState::selectedNavItem. Every row is usable signed in or out; with `isEnabled`
// false (onboarding) none is. The quota is shown, and refreshed as the view comes on screen,
// only while signed in.
class SidebarView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 200;

    SidebarView(DashboardState& state, bool isEnabled, const QString& deviceId, AuthManager& auth, QuotaManager& quota,
                QWidget* parent = nullptr);

    QList<SidebarNavItem*> rows() const;
    SidebarNavItem* row(NavItem item) const;
    // Under the current phase.
    bool isRowEnabled(NavItem item) const;
    UserTierBadge* badge() const { return m_badge; }
    SidebarQuotaBlock* quotaBlock() const { return m_quotaBlock; }

protected:
    void showEvent(QShowEvent*) override;

private:
    void rebuildNavigation();
    void refreshRows();
    void onLoginChanged();

    DashboardState& m_state;
    bool m_enabled;
    AuthManager& m_auth;
    QuotaManager& m_quota;
    QWidget* m_nav = nullptr;
    QVBoxLayout* m_navLayout = nullptr;
    UserTierBadge* m_badge = nullptr;
    SidebarQuotaBlock* m_quotaBlock = nullptr;
};
