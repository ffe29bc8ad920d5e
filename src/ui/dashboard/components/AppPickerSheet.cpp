#include "AppPickerSheet.h"

#include "DS.h"
#include "Motion.h"
#include "SharedViews.h"
#include "platform/DesktopEntries.h"
#include "strings/L.h"

#include <QCollator>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace {
enum { kLoadingPage, kEmptyPage, kListPage };
constexpr int kRowIcon = 28;
constexpr int kIdRole = Qt::UserRole + 1;

// One row: icon, name over id; the whole row is the click target.
class AppRow : public QWidget {
public:
    AppRow(const InstalledAppInfo& app, QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* h = new QHBoxLayout(this);
        h->setContentsMargins(16, 4, 16, 4);
        h->setSpacing(12);
        auto* icon = new QLabel(this);
        icon->setFixedSize(kRowIcon, kRowIcon);
        icon->setPixmap(app.icon.pixmap(QSize(kRowIcon, kRowIcon)));
        h->addWidget(icon);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(new DS::Label(app.name, DS::Font::body, DS::Color::text1, this));
        texts->addWidget(new DS::Label(app.bundleId, DS::Font::caption, DS::Color::text2, this));
        h->addLayout(texts, 1);
    }
};
}  // namespace

QStringList AppPickerSheet::defaultDirs()
{
    return DesktopEntries::applicationDirs();
}

AppPickerSheet::AppPickerSheet(std::function<void(const QString&)> onSelect, QWidget* parent, QStringList dirs)
    : QDialog(parent), m_onSelect(std::move(onSelect)), m_dirs(std::move(dirs))
{
    setObjectName(QStringLiteral("AppPickerSheet"));
    setWindowTitle(L::AppPicker::title());
    setModal(true);
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(kWidth, kHeight);
    DS::useSheetPalette(this);

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 16, 16, 16);
    header->addWidget(new DS::Label(L::AppPicker::title(), DS::Font::title, DS::Color::text1, this));
    header->addStretch();
    auto* done = new DSButton(L::Common::done(), DSButton::Style::text, this);
    connect(done, &QAbstractButton::clicked, this, &QDialog::reject);
    header->addWidget(done);
    v->addLayout(header);
    v->addWidget(new MinimalDivider(false, 0, this));

    auto* searchOuter = new QHBoxLayout;
    searchOuter->setContentsMargins(16, 8, 16, 8);
    auto* searchBox = new QWidget(this);
    searchBox->setAutoFillBackground(true);
    DS::onAppearanceChange(searchBox, [searchBox]() {
        QPalette p = searchBox->palette();
        p.setColor(QPalette::Window, DS::Colors::highlight());
        p.setColor(QPalette::Base, DS::Colors::highlight());
        searchBox->setPalette(p);
    });
    auto* search = new QHBoxLayout(searchBox);
    search->setContentsMargins(12, 8, 12, 8);
    search->setSpacing(8);
    search->addWidget(DS::symbolLabel(QStringLiteral("magnifyingglass"), 12, DS::Color::text3, searchBox));
    m_search = DS::plainField(QStringLiteral("appSearch"), L::Library::search(), DS::Typography::body(), searchBox);
    search->addWidget(m_search, 1);
    searchOuter->addWidget(searchBox);
    v->addLayout(searchOuter);
    v->addWidget(new MinimalDivider(false, 0, this));

    m_states = new QStackedWidget(this);
    auto* loading = new QWidget(m_states);
    auto* lv = new QVBoxLayout(loading);
    lv->addStretch();
    auto* spinner = new Spinner(Spinner::ControlSize::small, 1.0, loading);
    spinner->setAccessibleName(L::Common::loading());
    lv->addWidget(spinner, 0, Qt::AlignHCenter);
    lv->addWidget(new DS::Label(L::Common::loading(), DS::Font::caption, DS::Color::text3, loading), 0,
                  Qt::AlignHCenter);
    lv->addStretch();
    m_states->addWidget(loading);

    auto* empty = new QWidget(m_states);
    auto* ev = new QVBoxLayout(empty);
    ev->setSpacing(12);
    ev->addStretch();
    ev->addWidget(DS::symbolLabel(QStringLiteral("app.badge.checkmark"), 36, DS::Color::text3, empty), 0,
                  Qt::AlignHCenter);
    auto* noApps = new DS::Label(L::AppPicker::noApps(), DS::Font::body, DS::Color::text2, empty);
    noApps->setObjectName(QStringLiteral("noApps"));
    ev->addWidget(noApps, 0, Qt::AlignHCenter);
    ev->addStretch();
    m_states->addWidget(empty);

    m_list = new QListWidget(m_states);
    m_list->setObjectName(QStringLiteral("appList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setAccessibleName(L::AppPicker::title());
    connect(m_list, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { chooseApp(item->data(kIdRole).toString()); });
    connect(m_list, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { chooseApp(item->data(kIdRole).toString()); });
    m_states->addWidget(m_list);
    v->addWidget(m_states, 1);

    connect(m_search, &QLineEdit::textChanged, this, &AppPickerSheet::refreshList);
    refreshList();
}

QList<InstalledAppInfo> AppPickerSheet::scanInstalledApps(const QStringList& dirs)
{
    QList<InstalledAppInfo> apps;
    for (const DesktopEntry& e : DesktopEntries::installed(dirs, false))
        if (e.isListedApplication())
            apps.append({e.id, e.localizedName, QIcon(), e.id, e.icon});
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(apps.begin(), apps.end(), [&collator](const InstalledAppInfo& a, const InstalledAppInfo& b) {
        return collator.compare(a.name, b.name) < 0;
    });
    return apps;
}

QIcon AppPickerSheet::iconFor(const QString& iconName)
{
    QIcon icon;
    if (QFileInfo(iconName).isAbsolute())
        icon = QIcon(iconName);
    else if (!iconName.isEmpty())
        icon = QIcon::fromTheme(iconName);
    if (icon.isNull())
        icon = QIcon::fromTheme(QStringLiteral("application-x-executable"));
    return icon;
}

void AppPickerSheet::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (!e->spontaneous() && !m_scanned)
        startScan();
    // Typing narrows the list from the first key; Done is a click away.
    if (!e->spontaneous())
        m_search->setFocus(Qt::OtherFocusReason);
}

void AppPickerSheet::startScan()
{
    m_scanned = true;
    m_loading = true;
    refreshList();
    QPointer<AppPickerSheet> self(this);
    const QStringList dirs = m_dirs;
    auto* watcher = new QFutureWatcher<QList<InstalledAppInfo>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [self, watcher]() {
        watcher->deleteLater();
        if (!self)
            return;
        QList<InstalledAppInfo> apps = watcher->result();
        // Icons are made on the main thread, once, before the list is drawn.
        for (InstalledAppInfo& app : apps)
            app.icon = iconFor(app.iconName);
        self->m_apps = apps;
        self->m_loading = false;
        self->refreshList();
        Q_EMIT self->loaded();
    });
    watcher->setFuture(QtConcurrent::run([dirs]() { return scanInstalledApps(dirs); }));
}

QString AppPickerSheet::searchText() const
{
    return m_search->text();
}

void AppPickerSheet::setSearchText(const QString& text)
{
    m_search->setText(text);
}

QList<InstalledAppInfo> AppPickerSheet::filteredApps() const
{
    const QString text = m_search->text();
    if (text.isEmpty())
        return m_apps;
    QList<InstalledAppInfo> out;
    for (const InstalledAppInfo& app : m_apps)
        if (app.name.contains(text, Qt::CaseInsensitive))
            out.append(app);
    return out;
}

void AppPickerSheet::refreshList()
{
    if (m_loading) {
        m_states->setCurrentIndex(kLoadingPage);
        return;
    }
    const QList<InstalledAppInfo> apps = filteredApps();
    m_list->clear();
    if (apps.isEmpty()) {
        m_states->setCurrentIndex(kEmptyPage);
        return;
    }
    for (const InstalledAppInfo& app : apps) {
        auto* item = new QListWidgetItem(m_list);
        item->setData(kIdRole, app.bundleId);
        item->setData(Qt::AccessibleTextRole, app.name);
        item->setData(Qt::AccessibleDescriptionRole, app.bundleId);
        auto* row = new AppRow(app, m_list);
        item->setSizeHint(row->sizeHint());
        m_list->setItemWidget(item, row);
    }
    m_states->setCurrentIndex(kListPage);
}

bool AppPickerSheet::chooseApp(const QString& appId)
{
    // A style that activates items on a single click reports one click as a click and an
    // activation: the first of them chooses, the sheet is closing after it.
    if (m_chosen)
        return false;
    for (const InstalledAppInfo& app : filteredApps()) {
        if (app.bundleId != appId)
            continue;
        m_chosen = true;
        if (m_onSelect)
            m_onSelect(appId);
        accept();
        return true;
    }
    return false;
}
