#include "DashboardPages.h"

#include "components/DS.h"
#include "core/SharedInstance.h"

#include <QVBoxLayout>

DashboardPages& DashboardPages::shared()
{
    return SharedInstance<DashboardPages>::instance([] { return new DashboardPages; });
}

void DashboardPages::setFactory(NavItem item, Factory factory)
{
    m_factories.insert(int(item), std::move(factory));
}

void DashboardPages::clearFactory(NavItem item)
{
    m_factories.remove(int(item));
}

bool DashboardPages::hasFactory(NavItem item) const
{
    return m_factories.contains(int(item));
}

QWidget* DashboardPages::build(NavItem item, DashboardPageContext& context) const
{
    const auto it = m_factories.constFind(int(item));
    if (it != m_factories.constEnd() && *it)
        if (QWidget* page = (*it)(context))
            return page;
    return new NotBuiltYetPage(item);
}

NotBuiltYetPage::NotBuiltYetPage(NavItem item, QWidget* parent) : QWidget(parent), m_item(item)
{
    setObjectName(QStringLiteral("NotBuiltYetPage_") + NavItems::rawValue(item));
    DS::fillWithPageColor(this);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(24, 21, 24, 24);
    v->setSpacing(16);
    v->addStretch();
    auto* symbol = DS::symbolLabel(NavItems::icon(item), 48, DS::Color::text3, this);
    v->addWidget(symbol, 0, Qt::AlignHCenter);
    auto* title = new DS::Label(NavItems::title(item), DS::Font::title, DS::Color::text2, this);
    v->addWidget(title, 0, Qt::AlignHCenter);
    v->addStretch();
}
