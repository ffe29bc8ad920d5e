#include "LibraryPage.h"

#include "RecordDetailPanel.h"
#include "RecordsPaint.h"

#include "strings/L.h"
#include "ui/dashboard/components/DS.h"
#include "ui/dashboard/components/Motion.h"
#include "ui/dashboard/components/SharedViews.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QResizeEvent>
#include <QShowEvent>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace {

class Frame : public QWidget {
public:
    Frame(std::function<QColor()> fill, std::function<QColor()> outline, bool capsule, QWidget* parent)
        : QWidget(parent), m_fill(std::move(fill)), m_outline(std::move(outline)), m_capsule(capsule)
    {
        DS::onAppearanceChange(this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        RecordsPaint::roundedFrame(p, rect(), m_fill(), m_outline ? m_outline() : QColor(),
                                   m_capsule ? height() / 2.0 : RecordsPaint::cornerRadius);
    }

private:
    std::function<QColor()> m_fill, m_outline;
    bool m_capsule;
};

// A row wider than the page scrolls sideways without a scroll bar: an ordinary wheel turns it.
class TabRowScroll : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

protected:
    void wheelEvent(QWheelEvent* e) override
    {
        QScrollBar* bar = horizontalScrollBar();
        const QPoint pixels = e->pixelDelta();
        const QPoint angle = e->angleDelta();
        int step = 0;
        if (!pixels.isNull())
            step = qAbs(pixels.x()) > qAbs(pixels.y()) ? pixels.x() : pixels.y();
        else
            step = (qAbs(angle.x()) > qAbs(angle.y()) ? angle.x() : angle.y()) * bar->singleStep() / 40;
        if (bar->maximum() == 0 || step == 0) {
            e->ignore();
            return;
        }
        bar->setValue(bar->value() - step);
        e->accept();
    }
};

}  // namespace

SkillTabButton::SkillTabButton(const SkillTab& tab, bool isSelected, QWidget* parent, bool wasSelected, bool animated)
    : QAbstractButton(parent),
      m_tab(tab),
      m_selected(isSelected),
      m_selection(new Transition(Motion::kSelectionMs, animated ? wasSelected : isSelected, this))
{
    connect(m_selection, &Transition::valueChanged, this, [this] { update(); });
    m_selection->setTarget(isSelected, animated);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(tab.displayName);
    setCheckable(false);
    // Never narrower than its name: the row scrolls instead of cutting the last tab.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    DS::onAppearanceChange(this, [this] { update(); });
}

QSize SkillTabButton::sizeHint() const
{
    const QFontMetrics body(DS::Typography::body());
    int w = 12 + 14 + 8 + body.horizontalAdvance(m_tab.displayName) + 12;
    if (m_tab.isDeleted)
        w += 8 + 10;
    return {w, body.height() + 16};
}

void SkillTabButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal level = m_selection->value();
    if (level > 0.0) {
        QColor fill = DS::Colors::highlight(), outline = DS::Colors::border();
        fill.setAlphaF(float(fill.alphaF() * level));
        outline.setAlphaF(float(outline.alphaF() * level));
        RecordsPaint::roundedFrame(p, rect(), fill, outline, height() / 2.0);
    }
    const QColor from = DS::Colors::text2(), to = DS::Colors::text1();
    const QColor color = QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * level),
                                          float(from.greenF() + (to.greenF() - from.greenF()) * level),
                                          float(from.blueF() + (to.blueF() - from.blueF()) * level));
    int x = 12;
    const int cy = height() / 2;
    if (m_tab.id == QLatin1String(SkillTab::allTabId)) {
        const QPixmap icon = DS::symbolPixmap(m_tab.icon, 11, color, devicePixelRatioF());
        if (!icon.isNull())
            p.drawPixmap(x, cy - 6, icon);
    } else {
        p.setFont(DS::systemFont(11));
        p.setPen(color);
        p.drawText(QRect(x - 2, 0, 18, height()), Qt::AlignCenter, m_tab.icon);
    }
    x += 14 + 8;
    p.setFont(DS::Typography::body());
    p.setPen(color);
    const int textWidth = QFontMetrics(DS::Typography::body()).horizontalAdvance(m_tab.displayName);
    p.drawText(QRect(x, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, m_tab.displayName);
    x += textWidth + 8;
    if (m_tab.isDeleted) {
        const QPixmap warn = DS::symbolPixmap(QStringLiteral("exclamationmark.triangle.fill"), 9,
                                              DS::Colors::statusWarning(), devicePixelRatioF());
        if (!warn.isNull())
            p.drawPixmap(x, cy - 5, warn);
    }
}

LibraryPage::LibraryPage(LibraryViewModel* viewModel, QWidget* parent) : QWidget(parent), m_vm(viewModel)
{
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    // Header.
    auto* header = new QVBoxLayout;
    header->setContentsMargins(contentPadding, 21, contentPadding, 16);
    header->setSpacing(16);
    auto* titleRow = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(new DS::Label(L::Library::title(), DS::Font::largeTitle, DS::Color::text1, this));
    titles->addWidget(new DS::Label(L::Library::subtitle(), DS::Font::body, DS::Color::text2, this));
    titleRow->addLayout(titles);
    titleRow->addStretch();
    auto* badge = new Frame([] { return DS::Colors::bg2(); }, [] { return DS::Colors::border(); }, true, this);
    auto* badgeRow = new QHBoxLayout(badge);
    badgeRow->setContentsMargins(12, 8, 12, 8);
    badgeRow->setSpacing(4);
    badgeRow->addWidget(DS::symbolLabel(QStringLiteral("doc.text"), 11, DS::Color::text2, badge));
    m_count = new DS::Label(QString(), DS::Font::caption, DS::Color::text2, badge);
    badgeRow->addWidget(m_count);
    titleRow->addWidget(badge, 0, Qt::AlignVCenter);
    header->addLayout(titleRow);

    auto* search = new SearchField(L::Library::searchPlaceholder(), this);
    search->setText(m_vm->searchText());
    m_search = search->lineEdit();
    m_clear = search->clearButton();
    header->addWidget(search);
    v->addLayout(header);

    // Tabs.
    auto* tabScroll = new TabRowScroll(this);
    tabScroll->setObjectName(QStringLiteral("libraryTabRow"));
    tabScroll->setFrameShape(QFrame::NoFrame);
    tabScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tabScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tabScroll->setWidgetResizable(true);
    tabScroll->viewport()->setAutoFillBackground(false);
    auto* tabHost = new QWidget;
    tabHost->setAutoFillBackground(false);
    m_tabs = new QHBoxLayout(tabHost);
    m_tabs->setContentsMargins(0, 0, 0, 0);
    m_tabs->setSpacing(8);
    tabScroll->setWidget(tabHost);
    m_tabScroll = tabScroll;
    // setWidget() turns the background on; the row lies on the page's own.
    tabHost->setAutoFillBackground(false);
    tabScroll->setFixedHeight(QFontMetrics(DS::Typography::body()).height() + 18);
    auto* tabRow = new QHBoxLayout;
    tabRow->setContentsMargins(contentPadding, 0, contentPadding, 16);
    tabRow->addWidget(tabScroll);
    v->addLayout(tabRow);
    auto* dividerRow = new QHBoxLayout;
    dividerRow->setContentsMargins(contentPadding, 0, contentPadding, 0);
    dividerRow->addWidget(new MinimalDivider(false, 0, this));
    v->addLayout(dividerRow);

    // List and detail.
    auto* main = new QHBoxLayout;
    main->setContentsMargins(contentPadding, contentPadding, contentPadding, contentPadding);
    main->setSpacing(panelSpacing);
    auto* listPart = new Frame(
        [] {
            QColor c = DS::Colors::bg2();
            c.setAlphaF(c.alphaF() * 0.3);
            return c;
        },
        {}, false, this);
    listPart->setMinimumWidth(300);
    m_listStack = new QStackedLayout(listPart);
    m_model = new RecordListModel(this);
    m_list = new QListView(listPart);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new RecordListItem(
        m_icons,
        [this]() -> std::optional<QUuid> {
            if (const auto& r = m_vm->selectedRecord())
                return r->id;
            return std::nullopt;
        },
        m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    // Rows of one or two preview lines; the layout follows the list's width.
    m_list->setUniformItemSizes(false);
    m_list->setResizeMode(QListView::Adjust);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setMouseTracking(true);
    m_list->setDragEnabled(true);
    m_list->setDragDropMode(QAbstractItemView::DragOnly);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setAccessibleName(L::Library::title());
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setStyleSheet(
        QStringLiteral("QListView { background: transparent; padding-top: 4px; padding-bottom: 4px; }"));
    m_listStack->addWidget(m_list);
    m_empty = new QWidget(listPart);
    auto* ev = new QVBoxLayout(m_empty);
    ev->addStretch();
    m_emptyIcon = new QLabel(m_empty);
    m_emptyIcon->setObjectName(QStringLiteral("listEmptyIcon"));
    m_emptyIcon->setAlignment(Qt::AlignCenter);
    ev->addWidget(m_emptyIcon);
    ev->addSpacing(12);
    m_emptyTitle = new DS::Label(QString(), DS::Font::body, DS::Color::text2, m_empty);
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    ev->addWidget(m_emptyTitle);
    m_emptyMsg = new DS::Label(QString(), DS::Font::caption, DS::Color::text3, m_empty);
    m_emptyMsg->setAlignment(Qt::AlignCenter);
    m_emptyMsg->setWordWrap(true);
    ev->addWidget(m_emptyMsg);
    ev->addStretch();
    m_listStack->addWidget(m_empty);
    main->addWidget(listPart, 3);
    m_detailHolder = new QWidget(this);
    m_detailHolder->setMinimumWidth(280);
    auto* dl = new QVBoxLayout(m_detailHolder);
    dl->setContentsMargins(0, 0, 0, 0);
    main->addWidget(m_detailHolder, 2);
    v->addLayout(main, 1);

    connect(m_search, &QLineEdit::textEdited, m_vm, &LibraryViewModel::setSearchText);
    connect(m_clear, &QAbstractButton::clicked, m_vm, &LibraryViewModel::clearSearch);
    // A row is selected by a click, and also by the arrow keys and a screen reader's select
    // action, which move the list's own selection; a list reset clears that and selects nothing.
    auto selectRow = [this](const QModelIndex& index) {
        if (index.isValid() && index.row() < m_model->rowCount())
            m_vm->selectRecord(m_model->recordAt(index.row()));
    };
    connect(m_list, &QListView::clicked, this, selectRow);
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [selectRow](const QItemSelection& selected) {
                if (!selected.indexes().isEmpty())
                    selectRow(selected.indexes().constFirst());
            });
    connect(m_vm, &LibraryViewModel::searchTextChanged, this, [this] {
        if (m_search->text() != m_vm->searchText())
            m_search->setText(m_vm->searchText());
        refreshList();
    });
    connect(m_vm, &LibraryViewModel::selectedTabIdChanged, this, [this] {
        rebuildTabs();
        refreshList();
    });
    connect(m_vm, &LibraryViewModel::recordsChanged, this, [this] {
        rebuildTabs();
        refreshList(true);
    });
    connect(m_vm, &LibraryViewModel::recordsAppended, this, [this](int first) {
        // Only the unfiltered list grows while the records are read; any filter reads them all.
        if (m_vm->isUnfiltered() && m_model->rows().size() <= first) {
            QList<int> rows;
            rows.reserve(m_vm->loadedCount() - m_model->rows().size());
            for (int row = int(m_model->rows().size()); row < m_vm->loadedCount(); ++row)
                rows.append(row);
            m_model->appendRows(rows);
            showCount();
        } else {
            refreshList();
        }
        if (m_tabs->count() - 1 != m_vm->availableTabs().size())
            rebuildTabs();
    });
    connect(m_vm, &LibraryViewModel::filterCompleted, this, [this] {
        const QList<int>& rows = m_vm->filteredRows();
        const QList<int>& shown = m_model->rows();
        // None found: the empty state says so, where it said the search was under way.
        if (!rows.isEmpty() && rows.size() >= shown.size() && std::equal(shown.cbegin(), shown.cend(), rows.cbegin())) {
            m_model->appendRows(rows.mid(shown.size()));
            showCount();
        } else {
            refreshList();
        }
    });
    m_rowSelection = new Transition(Motion::kSelectionMs, true, this);
    connect(m_rowSelection, &Transition::valueChanged, m_list->viewport(), qOverload<>(&QWidget::update));
    if (const auto& r = m_vm->selectedRecord())
        m_shownRecordId = r->id;
    static_cast<RecordListItem*>(m_list->itemDelegate())->setSelectionLevel([this](const QUuid& id) -> qreal {
        if (m_shownRecordId && *m_shownRecordId == id)
            return m_rowSelection->value();
        if (m_previousRecordId && *m_previousRecordId == id)
            return 1.0 - m_rowSelection->value();
        return 0.0;
    });
    connect(m_vm, &LibraryViewModel::selectedRecordChanged, this, [this] {
        // The new row's highlight eases in while the old one's eases out.
        std::optional<QUuid> now;
        if (const auto& r = m_vm->selectedRecord())
            now = r->id;
        if (now != m_shownRecordId) {
            m_previousRecordId = m_shownRecordId;
            m_shownRecordId = now;
            m_rowSelection->setTarget(false, false);
            m_rowSelection->setTarget(true, isVisible());
        }
        m_list->viewport()->update();
        refreshDetail();
    });
    rebuildTabs();
    refreshList();
    refreshDetail();
    DS::onAppearanceChange(this, [this] {
        // The empty state's symbol is a pixmap in the look it was drawn in.
        const QString symbol = m_emptyIcon->property("symbol").toString();
        if (!symbol.isEmpty())
            m_emptyIcon->setPixmap(DS::symbolPixmap(symbol, 36, DS::Colors::text3(), devicePixelRatioF()));
        update();
    });
}

void LibraryPage::rebuildTabs()
{
    while (QLayoutItem* item = m_tabs->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // A change of tab eases the capsule from the old tab to the new one; other rebuilds do not.
    const QString before = m_shownTabId;
    const bool animated = isVisible() && before != m_vm->selectedTabId();
    m_shownTabId = m_vm->selectedTabId();
    QWidget* selected = nullptr;
    for (const SkillTab& tab : m_vm->availableTabs()) {
        auto* button = new SkillTabButton(tab, tab.id == m_vm->selectedTabId(), m_tabs->parentWidget(),
                                          tab.id == before, animated);
        const QString id = tab.id;
        connect(button, &QAbstractButton::clicked, m_vm, [this, id] { m_vm->selectTab(id); });
        m_tabs->addWidget(button);
        if (tab.id == m_shownTabId)
            selected = button;
    }
    m_tabs->addStretch();
    // A tab chosen at the row's edge comes whole into view.
    if (selected && m_tabScroll) {
        QPointer<QWidget> target(selected);
        QMetaObject::invokeMethod(
            m_tabScroll,
            [scroll = m_tabScroll, target] {
                if (target)
                    scroll->ensureWidgetVisible(target, 0, 0);
            },
            Qt::QueuedConnection);
    }
}

QString LibraryPage::emptyStateTitle() const
{
    return m_listStack->currentWidget() == m_empty ? m_emptyTitle->text() : QString();
}

void LibraryPage::showCount()
{
    m_count->setText(
        L::format(L::plural(m_vm->filteredCount(), L::Library::recordCountOne(), L::Library::recordCount()),
                  m_vm->filteredCount()));
}

void LibraryPage::refreshList(bool sourceChanged)
{
    const QList<int>& rows = m_vm->leadingFilteredRows();
    // The same rows (a query that grew and still finds the same records) keep the list as it is
    // laid out; other rows are laid out afresh, in one go when every width is known.
    if (sourceChanged || rows != m_model->rows()) {
        m_model->setRows(m_vm, rows, sourceChanged);
    }
    // The count once the search is complete.
    if (m_vm->isFilterComplete())
        showCount();
    m_clear->setVisible(!m_vm->searchText().isEmpty());
    if (m_model->rowCount() > 0) {
        m_listStack->setCurrentWidget(m_list);
        return;
    }
    QString icon, title, msg;
    if (m_vm->isStoreNewer()) {
        icon = QStringLiteral("exclamationmark.triangle");
        title = L::Library::storeNewerTitle();
        msg = L::format(L::Library::storeNewerMsg(), m_vm->storePath());
    } else if (!m_vm->searchText().isEmpty() && !m_vm->isFilterComplete()) {
        // Only a store still being indexed is searched this long.
        icon = QStringLiteral("magnifyingglass");
        title = L::Library::searchingTitle();
        msg = L::Library::searchingMsg();
    } else if (!m_vm->searchText().isEmpty()) {
        icon = QStringLiteral("magnifyingglass");
        title = L::Library::emptySearchTitle();
        msg = L::Library::emptySearchMsg();
    } else if (m_vm->selectedTabId() != QLatin1String(SkillTab::allTabId)) {
        icon = QStringLiteral("folder");
        title = L::Library::emptyCategoryTitle();
        msg = L::Library::emptyCategoryMsg();
    } else {
        icon = QStringLiteral("doc.text");
        title = L::Library::emptyTitle();
        msg = L::Library::emptyMsg();
    }
    m_emptyIcon->setProperty("symbol", icon);
    m_emptyIcon->setPixmap(DS::symbolPixmap(icon, 36, DS::Colors::text3(), devicePixelRatioF()));
    m_emptyTitle->setText(title);
    m_emptyMsg->setText(msg);
    m_listStack->setCurrentWidget(m_empty);
}

void LibraryPage::refreshDetail()
{
    // The old panel may be the one whose action got here (its delete), so it goes once that
    // action has returned.
    if (m_detail) {
        m_detail->hide();
        m_detailHolder->layout()->removeWidget(m_detail);
        m_detail->deleteLater();
    }
    if (const auto& record = m_vm->selectedRecord()) {
        const UsageRecord r = *record;
        m_detail = new RecordDetailPanel(
            r, [this, r] { return m_vm->deleteRecord(r); }, m_detailHolder);
    } else {
        m_detail = new RecordDetailEmptyView(m_detailHolder);
    }
    m_detailHolder->layout()->addWidget(m_detail);
}

void LibraryPage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), DS::Colors::bg1());
}

LibraryPageWithData::LibraryPageWithData(LibraryViewModel* viewModel, QWidget* parent)
    : QWidget(parent), m_vm(viewModel), m_page(new LibraryPage(viewModel, this))
{
    m_vm->setParent(this);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(m_page);
}

void LibraryPageWithData::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (e->spontaneous())
        return;
    // The view model read the records when it was made; later appearances read them again.
    if (!m_firstShow)
        m_vm->loadRecords();
    m_firstShow = false;
}
