#include "MemoPage.h"

#include "MemoCard.h"
#include "RecordsPaint.h"

#include "skills/SkillManager.h"
#include "strings/KeyNames.h"
#include "strings/L.h"
#include "ui/dashboard/components/DS.h"
#include "ui/dashboard/components/SharedViews.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int kColumns = 3;
}  // namespace

MemoPage::MemoPage(PersistenceController& persistenceController, DeviceIdManager& deviceIdManager, SkillManager& skills,
                   MemoSyncManager* sync, QWidget* parent)
    : QWidget(parent), m_model(persistenceController, deviceIdManager), m_skills(skills), m_sync(sync)
{
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(24, 21, 24, 24);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(new DS::Label(L::Memo::title(), DS::Font::largeTitle, DS::Color::text1, this));
    auto* countRow = new QHBoxLayout;
    countRow->setSpacing(4);
    countRow->addWidget(DS::symbolLabel(QStringLiteral("note.text"), 12, DS::Color::text2, this));
    m_count = new DS::Label(QString(), DS::Font::caption, DS::Color::text2, this);
    countRow->addWidget(m_count);
    countRow->addStretch();
    titles->addLayout(countRow);
    header->addLayout(titles);
    header->addStretch();
    auto* search = new SearchField(L::Memo::search(), this);
    search->setFixedWidth(200);
    m_search = search->lineEdit();
    m_clear = search->clearButton();
    header->addWidget(search, 0, Qt::AlignVCenter);
    v->addLayout(header);
    auto* dividerRow = new QHBoxLayout;
    dividerRow->setContentsMargins(24, 0, 24, 0);
    dividerRow->addWidget(new MinimalDivider(false, 0, this));
    v->addLayout(dividerRow);

    m_stack = new QStackedLayout;
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_gridHost = new QWidget;
    // Rows as tall as their cards' text at the column width, at the top: a stretch below them,
    // since a vertically aligned grid would be held to its size hint (each card's text measured
    // at its own preferred width) and cut the cards that wrap to more lines in their column.
    auto* gridColumn = new QVBoxLayout(m_gridHost);
    gridColumn->setContentsMargins(0, 0, 0, 0);
    m_grid = new QGridLayout;
    m_grid->setContentsMargins(24, 24, 24, 24);
    m_grid->setHorizontalSpacing(16);
    m_grid->setVerticalSpacing(16);
    for (int c = 0; c < kColumns; ++c)
        m_grid->setColumnStretch(c, 1);
    gridColumn->addLayout(m_grid);
    gridColumn->addStretch(1);
    m_scroll->setWidget(m_gridHost);
    // setWidget() turns the background on; the grid lies on the page's own.
    m_gridHost->setAutoFillBackground(false);
    m_stack->addWidget(m_scroll);
    m_empty = new QWidget(this);
    auto* ev = new QVBoxLayout(m_empty);
    ev->setSpacing(16);
    ev->addStretch();
    m_emptyIcon = new QLabel(m_empty);
    m_emptyIcon->setAlignment(Qt::AlignCenter);
    ev->addWidget(m_emptyIcon);
    m_emptyText = new DS::Label(QString(), DS::Font::body, DS::Color::text2, m_empty);
    m_emptyText->setAlignment(Qt::AlignCenter);
    ev->addWidget(m_emptyText);
    m_emptyHint = new DS::Label(QString(), DS::Font::caption, DS::Color::text3, m_empty);
    m_emptyHint->setAlignment(Qt::AlignCenter);
    m_emptyHint->setWordWrap(true);
    ev->addWidget(m_emptyHint);
    ev->addStretch();
    m_stack->addWidget(m_empty);
    v->addLayout(m_stack, 1);

    connect(m_search, &QLineEdit::textEdited, &m_model, &MemoListModel::setSearchText);
    connect(search, &SearchField::cleared, this, [this] { m_model.setSearchText(QString()); });
    connect(&m_model, &MemoListModel::searchTextChanged, this, &MemoPage::rebuild);
    connect(&m_model, &MemoListModel::memosChanged, this, &MemoPage::rebuild);
    connect(&m_model, &MemoListModel::selectionChanged, this, [this] {
        for (MemoCard* card : std::as_const(m_cards))
            card->setSelected(m_model.selectedMemoId() == card->memo().id);
    });
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &MemoPage::checkLastCardVisible);
    // The hint names the memo skill's keys, which the skills page can change while this page is up.
    const auto updateHint = [this] {
        if (m_model.searchText().isEmpty())
            m_emptyHint->setText(emptyHint());
    };
    connect(&m_skills, &SkillManager::keyBindingsChanged, this, updateHint);
    connect(&m_skills, &SkillManager::comboBindingsChanged, this, updateHint);
    rebuild();
    DS::onAppearanceChange(this, [this] { update(); });
}

void MemoPage::rebuild()
{
    const qsizetype memos = m_model.memos().size();
    m_count->setText(QString::number(memos) + u' ' + L::plural(memos, L::Memo::noteCountOne(), L::Memo::noteCount()));
    qDeleteAll(m_cards);
    m_cards.clear();
    const QList<UsageRecord> shown = m_model.filteredMemos();
    if (shown.isEmpty()) {
        const bool searching = !m_model.searchText().isEmpty();
        m_emptyIcon->setPixmap(
            DS::symbolPixmap(searching ? QStringLiteral("magnifyingglass") : QStringLiteral("note.text"), 48,
                             DS::Colors::text3(), devicePixelRatioF()));
        m_emptyText->setText(searching ? L::Memo::noMatch() : L::Memo::empty());
        m_emptyHint->setText(searching ? L::Memo::searchHint() : emptyHint());
        m_stack->setCurrentWidget(m_empty);
        return;
    }
    for (int i = 0; i < shown.size(); ++i) {
        const UsageRecord& memo = shown.at(i);
        auto* card = new MemoCard(memo, m_model.selectedMemoId() == memo.id, m_sync, m_gridHost);
        const QUuid id = memo.id;
        connect(card, &MemoCard::clicked, this, [this, id] { openEditor(id); });
        connect(card, &MemoCard::deleteRequested, this, [this, id] { m_model.deleteMemo(id); });
        m_grid->addWidget(card, i / kColumns, i % kColumns, Qt::AlignTop);
        m_cards.append(card);
    }
    m_stack->setCurrentWidget(m_scroll);
    // After layout: the last card may already be in view.
    QTimer::singleShot(0, this, &MemoPage::checkLastCardVisible);
}

QString MemoPage::emptyHint() const
{
    const std::optional<SkillModel> memo = m_skills.skill(QString::fromLatin1(BuiltinSkillId::memo));
    if (memo && memo->modifierKey)
        return L::Memo::emptyHint().arg(KeyNames::key(memo->modifierKey->keyCode));
    if (memo && memo->comboHotkey)
        return L::Memo::emptyHintCombo().arg(KeyNames::combination(memo->comboHotkey->key1, memo->comboHotkey->key2));
    return L::Memo::emptyHintNoKey();
}

void MemoPage::checkLastCardVisible()
{
    if (m_cards.isEmpty() || !isVisible())
        return;
    MemoCard* last = m_cards.last();
    const QRect inViewport(last->mapTo(m_scroll->viewport(), QPoint(0, 0)), last->size());
    if (m_scroll->viewport()->rect().intersects(inViewport))
        m_model.cardAppeared(last->memo().id);
}

void MemoPage::openEditor(const QUuid& memoId)
{
    m_model.select(memoId);
    const auto memo = m_model.selectedMemo();
    if (!memo)
        return;
    auto* sheet = new MemoDetailSheet(
        *memo, [this, memoId](const QString& text) { return m_model.saveEdit(memoId, text); }, {},
        [this, memoId] { return m_model.deleteMemo(memoId); }, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

void MemoPage::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (!e->spontaneous())
        m_model.loadMemos(true);
}

void MemoPage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), DS::Colors::bg1());
}
