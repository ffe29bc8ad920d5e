#include "RecordDetailPanel.h"

#include "ui/dashboard/components/Motion.h"

#include "RecordFormat.h"
#include "RecordLooks.h"
#include "RecordListItem.h"
#include "RecordsPaint.h"
#include "core/OutsideText.h"

#include "settings/LocalizationManager.h"
#include "skills/SkillManager.h"
#include "strings/L.h"
#include "ui/dashboard/components/ClampedLabel.h"
#include "ui/dashboard/components/DS.h"
#include "ui/dashboard/components/SharedViews.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtMath>

#include <memory>

namespace {

constexpr int bodyLineSpacing = 4;

// A record can be one long word (a link, a key, a run of characters without spaces): a QLabel
// wraps only between words and widens the panel past its width, so the text is a read-only
// document that breaks inside a word where one is longer than the line. As tall as its text at
// its width; the panel's scroll view scrolls it.
class BodyText : public QTextEdit {
public:
    BodyText(const QString& text, DS::Color color, QWidget* parent) : QTextEdit(parent)
    {
        setReadOnly(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setLineWrapMode(QTextEdit::WidgetWidth);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        setContextMenuPolicy(Qt::NoContextMenu);
        viewport()->setAutoFillBackground(false);
        viewport()->setCursor(Qt::IBeamCursor);
        document()->setDocumentMargin(0);
        setFont(DS::Typography::body());
        setPlainText(text);
        QTextCursor all(document());
        all.select(QTextCursor::Document);
        QTextBlockFormat spacing;
        spacing.setLineHeight(bodyLineSpacing, QTextBlockFormat::LineDistanceHeight);
        all.mergeBlockFormat(spacing);
        QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        setAccessibleName(text.left(kAccessibleNameLength));
        DS::onAppearanceChange(this, [this, color] {
            QPalette p = palette();
            p.setColor(QPalette::Text, DS::color(color));
            p.setColor(QPalette::Base, Qt::transparent);
            setPalette(p);
        });
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        if (width != m_measuredWidth) {
            std::unique_ptr<QTextDocument> measured(document()->clone());
            measured->setTextWidth(width);
            m_measuredWidth = width;
            m_measuredHeight = qCeil(measured->size().height());
        }
        return m_measuredHeight;
    }
    QSize sizeHint() const override { return {width(), heightForWidth(width())}; }
    QSize minimumSizeHint() const override { return {0, heightForWidth(width())}; }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QTextEdit::resizeEvent(e);
        if (e->oldSize().width() != e->size().width())
            updateGeometry();
    }
    // The panel's scroll view scrolls; this one never has anything to scroll.
    void wheelEvent(QWheelEvent* e) override { e->ignore(); }

private:
    static constexpr int kAccessibleNameLength = 200;
    mutable int m_measuredWidth = -1;
    mutable int m_measuredHeight = 0;
};

QWidget* bodyText(const QString& text, DS::Color color, QWidget* parent)
{
    return new BodyText(text, color, parent);
}

// QAbstractScrollArea shows or hides its bars a turn of the event loop after their range
// changes, so a bar decided at a new panel's provisional 100 x 30 would be painted until then.
class TextScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QScrollArea::resizeEvent(e);
        // Lays the bars out now, from the range just set.
        setVerticalScrollBarPolicy(verticalScrollBarPolicy());
    }
};

class Pill : public QWidget {
public:
    Pill(std::function<QColor()> fill, QWidget* parent, bool capsule = false)
        : QWidget(parent), m_fill(std::move(fill)), m_capsule(capsule)
    {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        RecordsPaint::roundedFrame(p, rect(), m_fill(), m_capsule ? DS::Colors::border() : QColor(),
                                   m_capsule ? height() / 2.0 : RecordsPaint::cornerRadius);
    }

private:
    std::function<QColor()> m_fill;
    bool m_capsule;
};

}  // namespace

QString RecordDetailPanel::skillDisplayName(const UsageRecord& record)
{
    if (record.skillName && !record.skillName->isEmpty())
        return *record.skillName;
    return RecordLooks::legacyDisplayName(record.category);
}

bool RecordDetailPanel::isSkillDeleted(const UsageRecord& record)
{
    return RecordLooks::hasSkillId(record) && !SkillManager::shared().skill(*record.skillId);
}

RecordDetailPanel::RecordDetailPanel(const UsageRecord& record, std::function<bool()> onDelete, QWidget* parent)
    : QWidget(parent), m_record(record), m_onDelete(std::move(onDelete))
{
    const AppLanguage language = LocalizationManager::shared().currentLanguage();
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(1, 1, 1, 1);
    v->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 16, 16, 16);
    header->setSpacing(12);
    auto* icon = new QLabel(this);
    icon->setFixedSize(iconSize, iconSize);
    AppIconCache icons;
    const QIcon appIcon = icons.icon(record.sourceAppBundleId);
    if (!appIcon.isNull()) {
        icon->setPixmap(appIcon.pixmap(iconSize, iconSize));
    } else {
        icon->setAlignment(Qt::AlignCenter);
        // Drawn again at each switch of the look: a panel open meanwhile kept the old tile.
        DS::onAppearanceChange(icon, [icon, dpr = devicePixelRatioF()] {
            icon->setPixmap(DS::symbolPixmap(QStringLiteral("app"), int(iconSize * 0.4), DS::Colors::icon(), dpr));
            icon->setStyleSheet(
                QStringLiteral("background: %1; border-radius: 4px;").arg(DS::Colors::bg1().name(QColor::HexArgb)));
        });
    }
    header->addWidget(icon, 0, Qt::AlignTop);
    auto* info = new QVBoxLayout;
    info->setSpacing(4);
    const QString appName = record.sourceApp.isEmpty() ? L::Library::unknownApp() : record.sourceApp;
    auto* name = new ClampedLabel(appName, 1, DS::Font::body, DS::Color::text1, this);
    name->setObjectName(QStringLiteral("appName"));
    name->setToolTip(appName);
    info->addWidget(name);
    auto* badge = new Pill([] { return DS::Colors::highlight(); }, this);
    auto* badgeRow = new QHBoxLayout(badge);
    badgeRow->setContentsMargins(8, 2, 8, 2);
    badgeRow->setSpacing(4);
    badgeRow->addWidget(new DS::Label(skillDisplayName(record), DS::Font::caption, DS::Color::text2, badge));
    if (isSkillDeleted(record))
        badgeRow->addWidget(new DS::Label(u'(' + L::Library::skillDeleted() + u')', DS::Font::caption,
                                          DS::Color::statusWarning, badge));
    auto* badgeLine = new QHBoxLayout;
    badgeLine->addWidget(badge);
    badgeLine->addStretch();
    info->addLayout(badgeLine);
    auto* timeRow = new QHBoxLayout;
    timeRow->setSpacing(8);
    timeRow->addWidget(DS::symbolLabel(QStringLiteral("clock"), 11, DS::Color::text2, this));
    timeRow->addWidget(new DS::Label(RecordFormat::detailTimestamp(record.timestamp, language), DS::Font::caption,
                                     DS::Color::text2, this));
    if (record.duration >= 1) {
        timeRow->addWidget(DS::symbolLabel(QStringLiteral("waveform"), 11, DS::Color::text2, this));
        timeRow->addWidget(
            new DS::Label(RecordFormat::durationText(record.duration), DS::Font::caption, DS::Color::text2, this));
    }
    timeRow->addStretch();
    info->addLayout(timeRow);
    header->addLayout(info, 1);
    v->addLayout(header);
    auto* divider = new QHBoxLayout;
    divider->setContentsMargins(16, 0, 16, 0);
    divider->addWidget(new MinimalDivider(false, 0, this));
    v->addLayout(divider);

    auto* scroll = new TextScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto* texts = new QWidget;
    auto* tv = new QVBoxLayout(texts);
    tv->setContentsMargins(16, 16, 16, 16);
    tv->setSpacing(12);
    if (record.originalContent && !record.originalContent->isEmpty()) {
        tv->addWidget(new DS::Label(L::Library::originalText(), DS::Font::caption, DS::Color::text2, texts));
        tv->addWidget(bodyText(*record.originalContent, DS::Color::text2, texts));
        tv->addWidget(new MinimalDivider(false, 0, texts));
        tv->addWidget(new DS::Label(L::Library::processedText(), DS::Font::caption, DS::Color::text2, texts));
    }
    tv->addWidget(bodyText(record.content, DS::Color::text1, texts));
    tv->addStretch();
    scroll->setWidget(texts);
    // setWidget() turns the background on.
    texts->setAutoFillBackground(false);
    v->addWidget(scroll, 1);

    auto* toolbar = new Pill(
        [] {
            QColor c = DS::Colors::bg1();
            c.setAlphaF(c.alphaF() * 0.5);
            return c;
        },
        this);
    auto* tb = new QHBoxLayout(toolbar);
    tb->setContentsMargins(16, 12, 16, 12);
    if (m_onDelete) {
        auto* del = new DSButton(L::Common::delete_(), DSButton::Style::text, toolbar);
        del->setSymbol(QStringLiteral("trash"), 11, DS::Color::statusError);
        del->setFontToken(DS::Font::caption);
        del->setTextColorToken(DS::Color::statusError);
        del->setFillToken(DS::Color::statusError, 0.1);
        del->setPadding(12, 8);
        connect(del, &QAbstractButton::clicked, this, [this] {
            // The deletion replaces this panel and the box with it, so the box lives on the heap
            // and the answer is acted on after it has closed.
            auto* box = new QMessageBox(QMessageBox::Warning, L::Library::confirmDeleteTitle(),
                                        L::Library::confirmDeleteMsg(), QMessageBox::NoButton, this);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->setObjectName(QStringLiteral("confirmDelete"));
            box->addButton(L::Common::cancel(), QMessageBox::RejectRole);
            QPushButton* confirm = box->addButton(L::Common::delete_(), QMessageBox::DestructiveRole);
            connect(box, &QMessageBox::buttonClicked, this, [this, confirm](QAbstractButton* clicked) {
                const bool confirmed = clicked == confirm;
                QMetaObject::invokeMethod(
                    this, [this, confirmed] { confirmDelete(confirmed); }, Qt::QueuedConnection);
            });
            box->open();
        });
        tb->addWidget(del);
    }
    tb->addStretch();
    auto* copy = new DSButton(L::Library::copyBtn(), DSButton::Style::text, toolbar);
    copy->setSymbol(QStringLiteral("doc.on.doc"), 11, DS::Color::text2);
    copy->setFontToken(DS::Font::caption);
    copy->setTextColorToken(DS::Color::text2);
    copy->setFillToken(DS::Color::highlight);
    copy->setPadding(12, 8);
    connect(copy, &QAbstractButton::clicked, this, &RecordDetailPanel::copyToClipboard);
    tb->addWidget(copy);
    v->addWidget(toolbar);

    m_toast = new Pill([] { return DS::Colors::bg2(); }, this, true);
    auto* toastRow = new QHBoxLayout(m_toast);
    toastRow->setContentsMargins(12, 8, 12, 8);
    toastRow->setSpacing(8);
    toastRow->addWidget(new StatusDot(StatusDot::Status::success, 6, m_toast));
    toastRow->addWidget(new DS::Label(L::Library::copiedToast(), DS::Font::caption, DS::Color::text1, m_toast));
    m_toastFade = new FadeController(m_toast, Motion::kToastMs, false);
    connect(m_toastFade->transition(), &Transition::valueChanged, this, [this] { placeToast(); });
    DS::onAppearanceChange(this, [this] { update(); });
}

bool RecordDetailPanel::isCopiedToastShown() const
{
    return m_toastFade->isShown();
}

void RecordDetailPanel::copyToClipboard()
{
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->clear();
    // A record kept before its text was cleaned may hold control characters the window never got.
    clipboard->setText(OutsideText::typeable(m_record.content));
    m_toast->adjustSize();
    m_toastFade->setShown(true);
    placeToast();
    m_toast->raise();
    // Each copy schedules its own reset; none is cancelled.
    QTimer::singleShot(copiedToastMs, m_toast, [this] { m_toastFade->setShown(false); });
}

void RecordDetailPanel::placeToast()
{
    const int resting = height() - kToastBottomGap - m_toast->height();
    const qreal shown = m_toastFade->transition()->value();
    m_toast->move((width() - m_toast->width()) / 2, resting + qRound((1.0 - shown) * (height() - resting)));
}

void RecordDetailPanel::confirmDelete(bool confirmed)
{
    if (confirmed && m_onDelete)
        m_onDelete();
}

void RecordDetailPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    RecordsPaint::roundedFrame(p, rect(), DS::Colors::bg2(), DS::Colors::border());
}

RecordDetailEmptyView::RecordDetailEmptyView(QWidget* parent) : QWidget(parent)
{
    auto* v = new QVBoxLayout(this);
    v->addStretch();
    auto* icon = DS::symbolLabel(QStringLiteral("doc.text.magnifyingglass"), 36, DS::Color::text3, this);
    icon->setObjectName(QStringLiteral("emptyIcon"));
    v->addWidget(icon, 0, Qt::AlignHCenter);
    v->addSpacing(12);
    auto* text = new DS::Label(L::Library::selectRecord(), DS::Font::body, DS::Color::text2, this);
    text->setAlignment(Qt::AlignCenter);
    v->addWidget(text);
    v->addStretch();
    DS::onAppearanceChange(this, [this] { update(); });
}

void RecordDetailEmptyView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QColor c = DS::Colors::bg2();
    c.setAlphaF(c.alphaF() * 0.5);
    RecordsPaint::roundedFrame(p, rect(), c, QColor());
}
