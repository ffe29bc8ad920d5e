#pragma once

#include "NavItem.h"

#include <QHash>
#include <QWidget>

#include <functional>

class DashboardState;

// What a page gets when the root view builds it.
struct DashboardPageContext {
    DashboardState& state;  // selection, phase, debug flag (preferences inverts the flag)
};

// The page slot contract. The root view asks this registry for the widget of the selected
// NavItem each time that item is selected and each time the interface language changes; the
// old page widget is deleted, so a page keeps its view-local state only while it stays on
// screen, and reads its texts afresh when rebuilt.
//
// A page registers its factory once, from the composition root (src/app/DashboardPages.cpp,
// one line per page, before the dashboard is first shown):
//
//   DashboardPages::shared().setFactory(NavItem::library, [](DashboardPageContext&) {
//       return new LibraryPageWithData(new LibraryViewModel(...));
//   });
//
// The factory returns a new, parentless widget (the slot takes ownership). The page fills the
// slot (it gets all width and height right of the sidebar) and draws its own DS bg1 background.
// An item without a factory shows NotBuiltYetPage.
class DashboardPages {
public:
    using Factory = std::function<QWidget*(DashboardPageContext&)>;

    static DashboardPages& shared();

    void setFactory(NavItem item, Factory factory);
    void clearFactory(NavItem item);
    bool hasFactory(NavItem item) const;
    // The page for `item`: its factory's widget, or a NotBuiltYetPage when there is none (or
    // the factory returned nullptr).
    QWidget* build(NavItem item, DashboardPageContext& context) const;

private:
    QHash<int, Factory> m_factories;
};

// The plain page an item shows until its page is built: its symbol and title.
class NotBuiltYetPage : public QWidget {
    Q_OBJECT
public:
    explicit NotBuiltYetPage(NavItem item, QWidget* parent = nullptr);
    NavItem item() const { return m_item; }

private:
    NavItem m_item;
};
