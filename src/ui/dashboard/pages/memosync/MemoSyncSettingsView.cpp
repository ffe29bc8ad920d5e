#include "MemoSyncSettingsView.h"

#include "ServiceConfigSheets.h"
#include "memosync/SyncConfigStore.h"
#include "strings/L.h"
#include "ui/dashboard/components/SettingsRows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

constexpr int kDividerInset = 44;

struct ServiceRow {
    SyncServiceType service;
    const char* icon;
};
// Page order is the order of the services.
constexpr ServiceRow kServices[] = {
    {SyncServiceType::obsidian, "doc.text"},
    {SyncServiceType::appleNotes, "note.text"},
    {SyncServiceType::notion, "square.stack.3d.up"},
    {SyncServiceType::bear, "pawprint"},
};

void fillBg1(QWidget* w)
{
    w->setAutoFillBackground(true);
    DS::onAppearanceChange(w, [w] {
        QPalette pal = w->palette();
        pal.setColor(QPalette::Window, DS::Colors::bg1());
        w->setPalette(pal);
    });
}

}  // namespace

QString MemoSyncSettingsView::cardTitle(SyncServiceType service)
{
    switch (service) {
    case SyncServiceType::obsidian: return L::MemoSync::obsidian();
    case SyncServiceType::appleNotes: return L::MemoSync::appleNotes();
    case SyncServiceType::notion: return L::MemoSync::notion();
    case SyncServiceType::bear: return L::MemoSync::bear();
    }
    return QString();
}

QString MemoSyncSettingsView::groupingSubtitle(SyncServiceType service)
{
    const std::optional<SyncAdapterConfig> config = SyncConfigStore::shared().config(service);
    if (!config)
        return L::MemoSync::disconnected();
    switch (config->groupingMode) {
    case GroupingMode::perNote: return L::MemoSync::perNote();
    case GroupingMode::perDay: return L::MemoSync::perDay();
    case GroupingMode::perWeek: return L::MemoSync::perWeek();
    }
    return QString();
}

MemoSyncSettingsView::MemoSyncSettingsView(QWidget* parent) : QWidget(parent)
{
    fillBg1(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    fillBg1(content);
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(24, 21, 24, 24);
    m_column->setSpacing(24);

    auto* titleBlock = new QWidget(content);
    auto* tv = new QVBoxLayout(titleBlock);
    tv->setContentsMargins(0, 0, 0, 8);
    tv->setSpacing(4);
    tv->addWidget(new DS::Label(L::MemoSync::title(), DS::Font::largeTitle, DS::Color::text1, titleBlock));
    tv->addWidget(new DS::Label(L::MemoSync::subtitle(), DS::Font::caption, DS::Color::text2, titleBlock));
    m_column->addWidget(titleBlock);

    for (const ServiceRow& row : kServices)
        adapterCard(row.service, QString::fromLatin1(row.icon), cardTitle(row.service));
    m_column->addStretch(1);
    m_column->addSpacing(24);
    scroll->setWidget(content);
    outer->addWidget(scroll);
}

void MemoSyncSettingsView::adapterCard(SyncServiceType service, const QString& icon, const QString& name)
{
    Card& card = m_cards[service];
    card.section = new MinimalSettingsSection(name, icon);
    card.toggle = new MinimalToggleRow(L::MemoSync::enableSync(), name, icon, false);
    card.toggle->toggle()->setAccessibleName(L::MemoSync::enableSync() + QStringLiteral(" ") + name);
    connect(card.toggle, &MinimalToggleRow::toggled, this,
            [this, service](bool on) { setServiceEnabled(service, on); });
    card.section->addRow(card.toggle);
    m_column->addWidget(card.section);
}

void MemoSyncSettingsView::rebuildDetails(SyncServiceType service)
{
    Card& card = m_cards[service];
    card.toggle->setOn(isServiceEnabled(service));
    if (card.details) {
        card.details->deleteLater();
        card.details->hide();
        card.details = nullptr;
        card.status = nullptr;
        card.configure = nullptr;
        card.subtitle.clear();
    }
    if (!isServiceEnabled(service))
        return;

    card.details = new QWidget;
    auto* v = new QVBoxLayout(card.details);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addWidget(new MinimalDivider(false, kDividerInset, card.details));
    auto* statusWrap = new QWidget(card.details);
    auto* sh = new QHBoxLayout(statusWrap);
    sh->setContentsMargins(16, 12, 16, 12);
    card.status = new MemoSync::ConnectionRow(statusWrap);
    card.status->setState(connectionState(service), m_reason[service]);
    card.status->button()->setAccessibleName(L::MemoSync::testConnection() + QStringLiteral(" ") + cardTitle(service));
    connect(card.status, &MemoSync::ConnectionRow::testRequested, this, [this, service] { testConnection(service); });
    sh->addWidget(card.status);
    v->addWidget(statusWrap);
    v->addWidget(new MinimalDivider(false, kDividerInset, card.details));
    card.subtitle = groupingSubtitle(service);
    card.configure = new MinimalNavigationRow(
        cardTitle(service), card.subtitle, QStringLiteral("gearshape"), [this, service] { openConfigSheet(service); },
        card.details);
    v->addWidget(card.configure);
    card.section->addRow(card.details);
}

void MemoSyncSettingsView::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (!e->spontaneous())
        loadStates();
}

void MemoSyncSettingsView::loadStates()
{
    SyncConfigStore& store = SyncConfigStore::shared();
    for (const ServiceRow& row : kServices)
        m_enabled[row.service] = store.isEnabled(row.service);
    for (const ServiceRow& row : kServices) {
        rebuildDetails(row.service);
        if (!m_enabled[row.service])
            continue;
        const std::optional<SyncAdapterConfig> config = store.config(row.service);
        if (!config)
            continue;
        runCheck(row.service, *config);
    }
}

void MemoSyncSettingsView::runCheck(SyncServiceType service, const SyncAdapterConfig& config)
{
    setConnectionState(service, ConnectionState::testing);
    const int generation = ++m_checkGeneration[service];
    MemoSync::testConnection(service, config, this, [this, service, generation](const SyncResult& result) {
        // A later check of the same service decides.
        if (generation == m_checkGeneration[service])
            setConnectionState(service, result.isSuccess() ? ConnectionState::connected : ConnectionState::disconnected,
                               MemoSync::failureReason(result));
    });
}

bool MemoSyncSettingsView::isServiceEnabled(SyncServiceType service) const
{
    const auto it = m_enabled.find(service);
    return it != m_enabled.end() && it->second;
}

MemoSyncSettingsView::ConnectionState MemoSyncSettingsView::connectionState(SyncServiceType service) const
{
    const auto it = m_connection.find(service);
    return it == m_connection.end() ? ConnectionState::idle : it->second;
}

void MemoSyncSettingsView::setConnectionState(SyncServiceType service, ConnectionState state, const QString& reason)
{
    m_connection[service] = state;
    m_reason[service] = reason;
    if (MemoSync::ConnectionRow* row = m_cards[service].status)
        row->setState(state, reason);
}

MinimalSettingsSection* MemoSyncSettingsView::card(SyncServiceType service) const
{
    return m_cards.at(service).section;
}
MinimalToggleRow* MemoSyncSettingsView::toggleRow(SyncServiceType service) const
{
    return m_cards.at(service).toggle;
}
MemoSync::ConnectionRow* MemoSyncSettingsView::statusRow(SyncServiceType service) const
{
    return m_cards.at(service).status;
}
QWidget* MemoSyncSettingsView::configureRow(SyncServiceType service) const
{
    return m_cards.at(service).configure;
}
QString MemoSyncSettingsView::configureSubtitle(SyncServiceType service) const
{
    return m_cards.at(service).subtitle;
}

void MemoSyncSettingsView::setServiceEnabled(SyncServiceType service, bool enabled)
{
    m_enabled[service] = enabled;
    SyncConfigStore& store = SyncConfigStore::shared();
    store.setEnabled(enabled, service);
    if (enabled && !store.config(service))
        store.save(SyncAdapterConfig::makeDefault(), service);
    rebuildDetails(service);
}

void MemoSyncSettingsView::testConnection(SyncServiceType service)
{
    const std::optional<SyncAdapterConfig> config = SyncConfigStore::shared().config(service);
    if (!config) {
        ++m_checkGeneration[service];
        setConnectionState(service, ConnectionState::disconnected);
        return;
    }
    runCheck(service, *config);
}

void MemoSyncSettingsView::openConfigSheet(SyncServiceType service)
{
    if (m_sheet)
        return;
    m_activeSheet = service;
    m_sheet = makeConfigSheet(service, this);
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_sheet, &QDialog::finished, this, [this] {
        const std::optional<SyncServiceType> closed = m_activeSheet;
        m_activeSheet.reset();
        m_sheet = nullptr;
        // Only the cards are drawn again (the grouping may have changed); no new check.
        if (closed)
            rebuildDetails(*closed);
    });
    m_sheet->open();
}
