#pragma once

#include "NavItem.h"

#include <QHash>
#include <QWidget>

#include <functional>

class DashboardState;

// What a page gets when the root view builds it.
struct DashboardPageContext {
    DashboardState& state;  // preferences inverts the debug flag
};

// The root view builds the selected item's page each time it is selected and each time the
// interface language changes, deleting the old one, so a page reads its texts afresh and keeps
// view-local state only while on screen. Factories are set once, from src/app/DashboardPageRegistry.cpp,
// and return a new parentless widget that draws its own background.
class DashboardPages {
public:
    using Factory = std::function<QWidget*(DashboardPageContext&)>;

    static DashboardPages& shared();

    void setFactory(NavItem item, Factory factory);
    void clearFactory(NavItem item);
    bool hasFactory(NavItem item) const;
    // NotBuiltYetPage when there is no factory or it returned nullptr.
    QWidget* build(NavItem item, DashboardPageContext& context) const;

private:
    QHash<int, Factory> m_factories;
};

class NotBuiltYetPage : public QWidget {
    Q_OBJECT
public:
    explicit NotBuiltYetPage(NavItem item, QWidget* parent = nullptr);
    NavItem item() const { return m_item; }

private:
    NavItem m_item;
};
