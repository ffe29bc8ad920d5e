#include "ui/dashboard/pages/aiskills/SkillPage.h"

#include "skills/SkillModel.h"
#include "strings/L.h"
#include "ui/dashboard/components/DS.h"
#include "ui/dashboard/components/SharedViews.h"
#include "ui/dashboard/pages/aiskills/AdaptiveGridLayout.h"
#include "ui/dashboard/pages/aiskills/PageFrame.h"
#include "ui/dashboard/pages/aiskills/SkillCardView.h"
#include "ui/dashboard/pages/aiskills/SkillKeyCapture.h"
#include "ui/dashboard/pages/aiskills/SkillSheets.h"
#include "ui/dashboard/pages/aiskills/SkillViewModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kMinColumn = 200;
constexpr int kMaxColumn = 280;
constexpr int kGap = 12;

// A rounded panel on bg2 (the note at half opacity, the banner at full).
class Panel : public QWidget {
public:
    Panel(qreal opacity, QWidget* parent) : QWidget(parent), m_opacity(opacity) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = DS::Colors::bg2();
        fill.setAlphaF(float(fill.alphaF() * m_opacity));
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), 4, 4);
    }

private:
    qreal m_opacity;
};

}  // namespace

SkillPage::SkillPage(SkillManager& skills, SkillRequestClient& client, QWidget* parent) : QWidget(parent)
{
    m_viewModel = new SkillViewModel(skills, client, this);
    m_capture = new SkillKeyCapture(m_viewModel, this);
    setAccessibleName(L::Skill::title());

    auto* column = makePageFrame(this);
    m_content = column->parentWidget();

    auto* header = new QVBoxLayout;
    header->setSpacing(4);
    header->setContentsMargins(0, 0, 0, 8);
    header->addWidget(new DS::Label(L::Skill::title(), DS::Font::largeTitle, DS::Color::text1, m_content));
    auto* subtitle = new DS::Label(L::Skill::subtitle(), DS::Font::body, DS::Color::text2, m_content);
    subtitle->setWordWrap(true);
    header->addWidget(subtitle);
    column->addLayout(header);

    auto section = [this, column](const QString& title, AdaptiveGridLayout*& grid) {
        auto* s = new QWidget(m_content);
        auto* c = new QVBoxLayout(s);
        c->setContentsMargins(0, 0, 0, 0);
        c->setSpacing(12);
        c->addWidget(new SectionHeader(title, s));
        auto* host = new QWidget(s);
        grid = new AdaptiveGridLayout(kMinColumn, kMaxColumn, kGap, host);
        c->addWidget(host);
        column->addWidget(s);
        return s;
    };
    m_builtinSection = section(L::Skill::builtin(), m_builtinGrid);
    section(L::Skill::custom(), m_customGrid);
    m_addCard = new AddSkillCard(m_customGrid->parentWidget());
    connect(m_addCard, &QAbstractButton::clicked, m_viewModel, &SkillViewModel::startCreate);

    auto* note = new Panel(0.5, m_content);
    auto* noteRow = new QHBoxLayout(note);
    noteRow->setContentsMargins(12, 12, 12, 12);
    noteRow->setSpacing(8);
    auto* info = DS::symbolLabel(QStringLiteral("info.circle"), 11, DS::Color::text3, note);
    info->setContentsMargins(0, 1, 0, 0);
    noteRow->addWidget(info, 0, Qt::AlignTop);
    auto* noteText = new DS::Label(L::Skill::hotkeyConflictNote(), DS::Font::caption, DS::Color::text3, note);
    noteText->setWordWrap(true);
    noteRow->addWidget(noteText, 1);
    column->addWidget(note);

    m_banner = new Panel(1.0, m_content);
    auto* bannerRow = new QHBoxLayout(m_banner);
    bannerRow->setContentsMargins(12, 12, 12, 12);
    bannerRow->setSpacing(8);
    bannerRow->addWidget(
        DS::symbolLabel(QStringLiteral("exclamationmark.triangle"), 12, DS::Color::statusWarning, m_banner));
    m_bannerText = new DS::Label(QString(), DS::Font::caption, DS::Color::statusWarning, m_banner);
    m_bannerText->setWordWrap(true);
    bannerRow->addWidget(m_bannerText, 1);
    auto* close = new DSButton(QString(), DSButton::Style::symbol, m_banner);
    close->setSymbol(QStringLiteral("xmark"), 10, DS::Color::text2);
    close->setToolTip(L::Common::cancel());
    close->setAccessibleName(L::Common::cancel());
    connect(close, &QAbstractButton::clicked, m_viewModel, &SkillViewModel::clearError);
    bannerRow->addWidget(close);
    column->addWidget(m_banner);
    column->addStretch(1);

    connect(m_viewModel, &SkillViewModel::changed, this, &SkillPage::scheduleRefresh);
    refresh();
}

SkillPage::~SkillPage()
{
    // The sheets and the confirmation are separate windows: they go with the page.
    delete m_createSheet;
    delete m_editSheet;
    delete m_confirm;
}

QList<SkillCardView*> SkillPage::cards() const
{
    return m_builtinCards + m_customCards;
}

void SkillPage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), DS::Colors::bg1());
}

void SkillPage::scheduleRefresh()
{
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    // After the current event: a card's own click may be what changed the state. The page is
    // the context, so nothing runs once it is gone.
    QTimer::singleShot(0, this, [this] {
        m_refreshPending = false;
        refresh();
    });
}

void SkillPage::syncGrid(AdaptiveGridLayout* grid, QList<SkillCardView*>& cards, const QList<SkillModel>& skills,
                         bool withAdd)
{
    QHash<QString, SkillCardView*> byId;
    for (SkillCardView* c : cards)
        byId.insert(c->skill().id, c);
    while (QLayoutItem* item = grid->takeAt(0))
        delete item;
    QList<SkillCardView*> next;
    for (const SkillModel& s : skills) {
        SkillCardView* card = byId.take(s.id);
        if (card)
            card->setSkill(s);
        else
            card = new SkillCardView(s, m_viewModel, grid->parentWidget());
        card->show();
        grid->addWidget(card);
        next.append(card);
    }
    for (SkillCardView* gone : byId) {
        gone->hide();
        gone->deleteLater();
    }
    if (withAdd)
        grid->addWidget(m_addCard);
    cards = next;
    grid->invalidate();
}

void SkillPage::refresh()
{
    const QList<SkillModel> builtin = m_viewModel->builtinSkills();
    m_builtinSection->setVisible(!builtin.isEmpty());
    syncGrid(m_builtinGrid, m_builtinCards, builtin, false);
    syncGrid(m_customGrid, m_customCards, m_viewModel->customSkills(), true);
    const auto& error = m_viewModel->errorMessage();
    m_banner->setVisible(bool(error));
    m_bannerText->setText(error.value_or(QString()));
    syncSheets();
}

void SkillPage::syncSheets()
{
    SkillViewModel& vm = *m_viewModel;
    if (vm.isCreating() && !m_createSheet) {
        m_createSheet = new SkillCreateSheet(m_viewModel, this);
        m_createSheet->setAttribute(Qt::WA_DeleteOnClose);
        m_createSheet->open();
    } else if (!vm.isCreating() && m_createSheet) {
        m_createSheet->closeSheet();
    }
    const bool editing = vm.isEditing() && vm.editingSkill();
    if (editing && !m_editSheet) {
        m_editSheet = new SkillEditSheet(m_viewModel, this);
        m_editSheet->setAttribute(Qt::WA_DeleteOnClose);
        m_editSheet->open();
    } else if (!editing && m_editSheet) {
        m_editSheet->closeSheet();
    }
    if (vm.showDeleteConfirm() && !m_confirm) {
        m_confirm = new QMessageBox(QMessageBox::Warning, L::Skill::confirmDelete(), L::Skill::confirmDeleteMsg(),
                                    QMessageBox::NoButton, this);
        m_confirm->setAttribute(Qt::WA_DeleteOnClose);
        m_confirm->setWindowModality(Qt::WindowModal);
        QPushButton* cancel = m_confirm->addButton(L::Common::cancel(), QMessageBox::RejectRole);
        QPushButton* del = m_confirm->addButton(L::Common::delete_(), QMessageBox::DestructiveRole);
        m_confirm->setDefaultButton(cancel);
        m_confirm->setEscapeButton(cancel);
        // The delete button acts before the dismissal clears the mark.
        QPointer<QMessageBox> box = m_confirm;
        connect(m_confirm, &QMessageBox::finished, m_viewModel, [vm = m_viewModel, box, del] {
            if (box && box->clickedButton() == del)
                vm->executeDelete();
            vm->cancelDelete();
        });
        m_confirm->open();
    } else if (!vm.showDeleteConfirm() && m_confirm) {
        m_confirm->close();
    }
}
