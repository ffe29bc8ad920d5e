#include "MemoCard.h"

#include "RecordFormat.h"
#include "RecordText.h"
#include "RecordsPaint.h"

#include "memosync/MemoSyncManager.h"
#include "settings/LocalizationManager.h"
#include "strings/L.h"
#include "ui/dashboard/components/ClampedLabel.h"
#include "ui/dashboard/components/DS.h"
#include "ui/dashboard/components/SharedViews.h"

#include <QApplication>
#include <QClipboard>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The trash symbol's strokes are a pixel thin at 11 px: in text2 they were drawn at 2.0:1 on the
// light card at rest, so the footer's symbols take the strongest text colour.
constexpr DS::Color kFooterSymbolTint = DS::Color::text1;

DSButton* smallButton(const QString& symbol, const QString& name, QWidget* parent)
{
    auto* b = new DSButton(QString(), DSButton::Style::symbol, parent);
    b->setSymbol(symbol, 11, kFooterSymbolTint);
    b->setToolTip(name);
    b->setAccessibleName(name);
    b->setFixedSize(24, 24);
    return b;
}

}  // namespace

MemoCard::MemoCard(const UsageRecord& memo, bool isSelected, MemoSyncManager* sync, QWidget* parent)
    : QWidget(parent), m_memo(memo), m_selected(isSelected), m_sync(sync)
{
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(memo.content.left(80));
    // As wide as its grid column, whatever its text would like: the three columns stay equal.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setMinimumWidth(10);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(16, 16, 16, 16);
    v->setSpacing(0);
    // Every line, measured with the fonts it is drawn in: a long memo makes a tall card.
    auto* text = new ClampedLabel(memo.content, 0, DS::Font::body, DS::Color::text1, this);
    text->setObjectName(QStringLiteral("memoText"));
    v->addWidget(text);
    v->addSpacing(8);
    v->addStretch();
    auto* footer = new QHBoxLayout;
    // The stack's default gap; a nested layout would take the card's 0 and the dot would touch
    // the date.
    footer->setSpacing(8);
    footer->addWidget(
        new DS::Label(RecordFormat::memoCardDate(memo.timestamp), DS::Font::caption, DS::Color::text2, this));
    m_syncBadge = new QWidget(this);
    auto* badge = new QHBoxLayout(m_syncBadge);
    badge->setContentsMargins(0, 0, 0, 0);
    badge->setSpacing(3);
    m_syncDot = new StatusDot(StatusDot::Status::success, 6, m_syncBadge);
    m_syncText = new DS::Label(QString(), DS::Font::caption, DS::Color::statusSuccess, m_syncBadge);
    badge->addWidget(m_syncDot);
    badge->addWidget(m_syncText);
    footer->addWidget(m_syncBadge);
    footer->addStretch();
    m_buttons = new QWidget(this);
    auto* buttons = new QHBoxLayout(m_buttons);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(4);
    m_copy = smallButton(QStringLiteral("doc.on.doc"), L::Library::copyBtn(), m_buttons);
    m_delete = smallButton(QStringLiteral("trash"), L::Common::delete_(), m_buttons);
    buttons->addWidget(m_copy);
    buttons->addWidget(m_delete);
    footer->addWidget(m_buttons);
    v->addLayout(footer);
    connect(m_copy, &QAbstractButton::clicked, this, &MemoCard::copy);
    connect(m_delete, &QAbstractButton::clicked, this, &MemoCard::deleteRequested);
    if (m_sync)
        connect(m_sync, &MemoSyncManager::syncStatusCacheChanged, this, &MemoCard::refreshSync);
    refreshSync();
    refreshButtons();
    DS::onAppearanceChange(this, [this] { update(); });
}

void MemoCard::setSelected(bool selected)
{
    m_selected = selected;
    update();
}

QString MemoCard::syncBadgeText() const
{
    return m_syncBadge->isVisibleTo(this) ? m_syncText->text() : QString();
}

void MemoCard::refreshSync()
{
    std::optional<SyncStatus> status;
    if (m_sync && m_sync->hasAnySyncServiceEnabled())
        status = m_sync->status(m_memo.timestamp);
    m_syncBadge->setVisible(bool(status));
    if (!status)
        return;
    switch (*status) {
    case SyncStatus::synced:
        m_syncDot->setStatus(StatusDot::Status::success);
        m_syncText->setText(L::MemoSync::synced());
        static_cast<DS::Label*>(m_syncText)->setColorToken(DS::Color::statusSuccess);
        break;
    case SyncStatus::partialFail:
        m_syncDot->setStatus(StatusDot::Status::warning);
        m_syncText->setText(L::MemoSync::syncFailed());
        static_cast<DS::Label*>(m_syncText)->setColorToken(DS::Color::statusWarning);
        break;
    case SyncStatus::failed:
        m_syncDot->setStatus(StatusDot::Status::error);
        m_syncText->setText(L::MemoSync::syncFailed());
        static_cast<DS::Label*>(m_syncText)->setColorToken(DS::Color::statusError);
        break;
    }
}

void MemoCard::refreshButtons()
{
    static_cast<DSButton*>(m_copy)->setSymbol(m_copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"), 11,
                                              kFooterSymbolTint);
    // Part strength until hovered; the buttons stay clickable either way.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(m_buttons->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(m_buttons);
        m_buttons->setGraphicsEffect(effect);
    }
    effect->setOpacity(m_hovered ? 1.0 : DS::kRestingControlOpacity);
}

void MemoCard::copy()
{
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->clear();
    clipboard->setText(m_memo.content);
    m_copied = true;
    refreshButtons();
    // Every click schedules its own reset; none is cancelled.
    QTimer::singleShot(copiedResetMs, this, [this] {
        m_copied = false;
        refreshButtons();
    });
}

void MemoCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    RecordsPaint::roundedFrame(p, rect(), DS::Colors::bg2(), m_selected ? DS::Colors::text1() : DS::Colors::border());
}

void MemoCard::enterEvent(QEnterEvent*)
{
    m_hovered = true;
    refreshButtons();
}

void MemoCard::leaveEvent(QEvent*)
{
    m_hovered = false;
    refreshButtons();
}

void MemoCard::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        Q_EMIT clicked();
}

MemoDetailSheet::MemoDetailSheet(const UsageRecord& memo, std::function<bool(const QString&)> onSave,
                                 std::function<void()> onCancel, std::function<bool()> onDelete, QWidget* parent)
    : QDialog(parent),
      m_memo(memo),
      m_onSave(std::move(onSave)),
      m_onCancel(std::move(onCancel)),
      m_onDelete(std::move(onDelete))
{
    setModal(true);
    setFixedSize(450, 350);
    setWindowTitle(L::Memo::editNote());
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(24, 16, 24, 16);
    auto* cancel = new DSButton(L::Common::cancel(), DSButton::Style::text, this);
    cancel->setFontToken(DS::Font::body);
    cancel->setTextColorToken(DS::Color::text2);
    header->addWidget(cancel);
    header->addStretch();
    header->addWidget(new DS::Label(L::Memo::editNote(), DS::Font::title, DS::Color::text1, this));
    header->addStretch();
    auto* save = new DSButton(L::Common::save(), DSButton::Style::text, this);
    save->setFontToken(DS::Font::body);
    m_save = save;
    header->addWidget(save);
    v->addLayout(header);
    v->addWidget(new MinimalDivider(false, 0, this));
    m_editor = new QPlainTextEdit(this);
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setFont(DS::Typography::body());
    m_editor->setPlainText(memo.content);
    m_editor->setAccessibleName(L::Memo::editNote());
    // A widget with a style sheet keeps the palette it was polished with, so the text colour is in
    // the sheet too, written again at each switch of the look.
    DS::onAppearanceChange(m_editor, [editor = m_editor] {
        editor->setStyleSheet(
            QStringLiteral("QPlainTextEdit { background: transparent; color: %1; }").arg(DS::Colors::text1().name()));
    });
    auto* editorRow = new QVBoxLayout;
    editorRow->setContentsMargins(16, 16, 16, 16);
    editorRow->addWidget(m_editor);
    v->addLayout(editorRow, 1);
    v->addWidget(new MinimalDivider(false, 0, this));
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(24, 12, 24, 12);
    auto* created = new QVBoxLayout;
    created->setSpacing(2);
    created->addWidget(new DS::Label(L::Memo::createdAt(), DS::Font::caption, DS::Color::text3, this));
    created->addWidget(
        new DS::Label(RecordFormat::memoSheetDate(memo.timestamp, LocalizationManager::shared().currentLanguage()),
                      DS::Font::caption, DS::Color::text2, this));
    footer->addLayout(created);
    footer->addStretch();
    m_count = new DS::Label(QString(), DS::Font::caption, DS::Color::text2, this);
    m_count->setContentsMargins(0, 0, 16, 0);
    footer->addWidget(m_count);
    auto* del = new DSButton(L::Common::delete_(), DSButton::Style::text, this);
    del->setSymbol(QStringLiteral("trash"), 11, DS::Color::statusError);
    del->setFontToken(DS::Font::caption);
    del->setTextColorToken(DS::Color::statusError);
    footer->addWidget(del);
    v->addLayout(footer);

    connect(cancel, &QAbstractButton::clicked, this, [this] {
        if (m_onCancel)
            m_onCancel();
        reject();
    });
    connect(save, &QAbstractButton::clicked, this, &MemoDetailSheet::save);
    connect(del, &QAbstractButton::clicked, this, &MemoDetailSheet::askToDelete);
    connect(m_editor, &QPlainTextEdit::textChanged, this, &MemoDetailSheet::refresh);
    refresh();
    DS::onAppearanceChange(this, [this] { update(); });
}

QString MemoDetailSheet::editedContent() const
{
    return m_editor->toPlainText();
}
void MemoDetailSheet::setEditedContent(const QString& text)
{
    m_editor->setPlainText(text);
}
bool MemoDetailSheet::isSaveEnabled() const
{
    return m_save->isEnabled();
}
QString MemoDetailSheet::characterCountText() const
{
    return m_count->text();
}

void MemoDetailSheet::refresh()
{
    const QString text = editedContent();
    const bool empty = text.trimmed().isEmpty();
    m_save->setEnabled(!empty);
    static_cast<DSButton*>(m_save)->setTextColorToken(empty ? DS::Color::text3 : DS::Color::text1);
    m_count->setText(QString::number(RecordText::characterCount(text)) + u' ' + L::Memo::charCount());
}

void MemoDetailSheet::save()
{
    if (!isSaveEnabled())
        return;
    // The text exactly as typed; a refused write keeps the sheet and the text.
    if (m_onSave && m_onSave(editedContent()))
        accept();
}

QMessageBox* MemoDetailSheet::deleteConfirmation() const
{
    return m_confirmation;
}

void MemoDetailSheet::askToDelete()
{
    if (m_confirmation)
        return;
    // Owned by the sheet and answered through a signal: the page may rebuild (and take the sheet
    // with it) while the question is open, which a box waiting in its own event loop would not survive.
    auto* box = new QMessageBox(QMessageBox::Warning, L::Memo::confirmDelete(), L::Memo::confirmDeleteMsg(),
                                QMessageBox::NoButton, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->addButton(L::Common::cancel(), QMessageBox::RejectRole);
    QPushButton* confirm = box->addButton(L::Common::delete_(), QMessageBox::DestructiveRole);
    m_confirmation = box;
    connect(box, &QMessageBox::finished, this, [this, box, confirm] {
        const bool confirmed = box->clickedButton() == confirm;
        // After the box has gone: a confirmed delete closes this sheet too.
        QMetaObject::invokeMethod(
            this, [this, confirmed] { confirmDelete(confirmed); }, Qt::QueuedConnection);
    });
    box->open();
}

void MemoDetailSheet::confirmDelete(bool confirmed)
{
    if (confirmed && m_onDelete && m_onDelete())
        accept();
}

void MemoDetailSheet::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), DS::Colors::bg1());
}
