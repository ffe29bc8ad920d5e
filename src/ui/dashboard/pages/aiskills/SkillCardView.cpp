#include "ui/dashboard/pages/aiskills/SkillCardView.h"

#include "overlay/OverlayColors.h"
#include "settings/AppSettings.h"
#include "skills/SkillRequestClient.h"
#include "skills/TemplateEngine.h"
#include "strings/KeyNames.h"
#include "strings/L.h"
#include "ui/dashboard/components/DS.h"
#include "ui/dashboard/components/SharedViews.h"
#include "ui/dashboard/pages/aiskills/PageFrame.h"
#include "ui/dashboard/pages/aiskills/SkillViewModel.h"

#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace {

constexpr int kCornerRadius = 4;

QVariantAnimation* hoverAnimation(QWidget* owner, qreal* progress)
{
    auto* a = new QVariantAnimation(owner);
    a->setDuration(SkillCardStyle::hoverAnimationMs);
    a->setEasingCurve(QEasingCurve::InOutQuad);
    QObject::connect(a, &QVariantAnimation::valueChanged, owner, [owner, progress](const QVariant& v) {
        *progress = v.toReal();
        owner->update();
    });
    return a;
}

void animateTo(QVariantAnimation* a, qreal from, qreal to)
{
    a->stop();
    a->setStartValue(from);
    a->setEndValue(to);
    a->start();
}

QColor withAlpha(QColor c, qreal alpha)
{
    c.setAlphaF(float(c.alphaF() * alpha));
    return c;
}

// The small framed symbol buttons (edit, delete) and the borderless clear cross.
DSButton* symbolButton(const QString& symbol, int pixelSize, DS::Color tint, int side, const QString& name, bool framed,
                       QWidget* parent)
{
    auto* b = new DSButton(QString(), framed ? DSButton::Style::secondary : DSButton::Style::symbol, parent);
    b->setSymbol(symbol, pixelSize, tint);
    b->setPadding(0, 0);
    b->setFixedSize(side, side);
    b->setToolTip(name);
    b->setAccessibleName(name);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

}  // namespace

SkillCardView::SkillCardView(const SkillModel& skill, SkillViewModel* viewModel, QWidget* parent)
    : QWidget(parent), m_skill(skill), m_viewModel(viewModel)
{
    setAttribute(Qt::WA_Hover);
    m_hoverAnimation = hoverAnimation(this, &m_hoverProgress);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    m_icon = new QLabel(this);
    m_icon->setFixedSize(28, 28);
    m_icon->setAlignment(Qt::AlignCenter);
    m_icon->setFont(DS::systemFont(20));
    header->addWidget(m_icon);
    m_name = new DS::Label(QString(), DS::Font::title, DS::Color::text1, this);
    m_name->setMinimumWidth(1);
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    header->addWidget(m_name, 1);
    m_badge = new QLabel(L::Skill::builtin(), this);
    m_badge->setFont(DS::monospacedFont(8, QFont::Medium));
    m_badge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    DS::onAppearanceChange(m_badge, [b = m_badge] {
        b->setStyleSheet(
            QStringLiteral("QLabel { color: %1; background: %2; border-radius: 2px; padding: 1px 4px; }")
                .arg(DS::Colors::text2().name(QColor::HexArgb), DS::Colors::highlight().name(QColor::HexArgb)));
    });
    header->addWidget(m_badge);
    column->addLayout(header);

    m_description = new DS::Label(QString(), DS::Font::caption, DS::Color::text2, this);
    m_description->setWordWrap(true);
    m_description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(m_description);

    m_notice = new DS::Label(QString(), DS::Font::caption, DS::Color::statusError, this);
    m_notice->setWordWrap(true);
    m_notice->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_notice->hide();
    column->addWidget(m_notice);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    m_bindingHost = new QWidget(this);
    m_bindingLayout = new QHBoxLayout(m_bindingHost);
    m_bindingLayout->setContentsMargins(0, 0, 0, 0);
    m_bindingLayout->setSpacing(2);
    row->addWidget(m_bindingHost);
    row->addStretch(1);
    m_actions = new QWidget(this);
    auto* actions = new QHBoxLayout(m_actions);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(4);
    m_edit = symbolButton(QStringLiteral("pencil"), 11, DS::Color::text2, 24, L::Skill::editSkill(), true, m_actions);
    m_delete = symbolButton(QStringLiteral("trash"), 12, DS::Color::text2, 24, L::Common::delete_(), true, m_actions);
    actions->addWidget(m_edit);
    actions->addWidget(m_delete);
    auto* fade = new QGraphicsOpacityEffect(m_actions);
    fade->setOpacity(DS::kRestingControlOpacity);
    m_actions->setGraphicsEffect(fade);
    row->addWidget(m_actions);
    column->addLayout(row);

    connect(m_edit, &QAbstractButton::clicked, this, [this] {
        if (m_viewModel)
            m_viewModel->startEdit(m_skill);
    });
    connect(m_delete, &QAbstractButton::clicked, this, [this] {
        if (m_viewModel)
            m_viewModel->confirmDelete(m_skill.id);
    });
    setSkill(skill);
}

void SkillCardView::setSkill(const SkillModel& skill)
{
    m_skill = skill;
    m_icon->setText(skill.icon);
    m_name->setToolTip(skill.localizedName());
    m_badge->setVisible(skill.isBuiltin);
    // Said before the skill is run: it would only fail then.
    const bool tooLarge = !TemplateEngine::configPassFits(skill.systemPrompt, skill.config);
    m_notice->setText(tooLarge ? promptTooLargeError().description : QString());
    m_notice->setAccessibleName(m_notice->text());
    m_notice->setVisible(tooLarge);
    elideTexts();
    m_delete->setVisible(!skill.isBuiltin);
    setAccessibleName(skill.localizedName());
    refresh();
}

QString SkillCardView::noticeText() const
{
    return m_notice->isVisibleTo(this) ? m_notice->text() : QString();
}

QString SkillCardView::key1DisplayLabel(bool isBinding, int step) const
{
    if (isBinding && step == 1)
        return L::Skill::comboKeyRecord();
    if (isBinding && step == 2 && m_viewModel && m_viewModel->pendingKey1())
        return KeyNames::key(*m_viewModel->pendingKey1());
    if (!m_skill.comboHotkey)
        return L::Skill::comboKeyEmpty();
    return KeyNames::key(m_skill.comboHotkey->key1);
}

void SkillCardView::elideTexts()
{
    m_name->setText(QFontMetrics(m_name->font())
                        .elidedText(m_skill.localizedName(), Qt::ElideRight, std::max(40, m_name->width())));
    m_description->setText(
        elideLines(m_skill.localizedDescription(), m_description->font(), std::max(40, width() - 32), 2));
}

void SkillCardView::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    elideTexts();
}

void SkillCardView::refresh()
{
    rebuildBindingRow();
    update();
}

void SkillCardView::rebuildBindingRow()
{
    while (QLayoutItem* item = m_bindingLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();  // a click on it may still be on the stack
        }
        delete item;
    }
    m_keyChip = nullptr;
    m_comboBoxes.clear();
    if (!m_viewModel)
        return;
    const SkillViewModel& vm = *m_viewModel;
    const QString id = m_skill.id;

    // Named after what it clears ("Delete Ctrl"), not to be taken for deleting the skill.
    auto clearButton = [this](std::function<void()> action, const QString& what) {
        auto* b = symbolButton(QStringLiteral("xmark"), 10, DS::Color::text3, 16, L::Common::delete_() + u' ' + what,
                               false, m_bindingHost);
        connect(b, &QAbstractButton::clicked, this, action);
        m_bindingLayout->addWidget(b);
    };

    if (AppSettings::shared().hotkeyMode() == HotkeyMode::singleKey) {
        const bool binding = vm.isBindingKey() && vm.bindingSkillId() == id;
        QString text = L::Skill::unboundKey();
        QFont font = DS::Typography::caption();
        if (binding) {
            text = L::Skill::pressKey();
        } else if (m_skill.modifierKey) {
            // The binding keeps its stored label; the chip names the key as a PC keyboard does.
            text = KeyNames::key(m_skill.modifierKey->keyCode);
            font = DS::monospacedFont(11, QFont::Medium);
        }
        m_keyChip = new DSButton(text, DSButton::Style::pill, m_bindingHost);
        m_keyChip->setFont(font);
        // While capturing, the orange tint marks the chip; its text and symbol take text1, since
        // orange on the orange tint is near 2:1 in either look.
        m_keyChip->setSymbol(QStringLiteral("keyboard"), 10, binding ? DS::Color::text1 : DS::Color::text2);
        m_keyChip->setPadding(8, 4);
        if (binding) {
            m_keyChip->setTextColorToken(DS::Color::text1);
            m_keyChip->setFillColor(withAlpha(DS::Colors::statusWarning(), 0.1));
        } else {
            m_keyChip->setTextColorToken(DS::Color::text2);
        }
        m_keyChip->setCursor(Qt::PointingHandCursor);
        // Every card has a chip: a screen reader names the skill with it.
        m_keyChip->setAccessibleName(m_skill.localizedName() + QStringLiteral(": ") + text);
        connect(m_keyChip, &QAbstractButton::clicked, this, [this, binding] {
            if (!m_viewModel)
                return;
            if (binding)
                m_viewModel->cancelKeyBinding();
            else
                m_viewModel->startKeyBinding(m_skill.id);
        });
        m_bindingLayout->addWidget(m_keyChip);
        if (m_skill.modifierKey && !binding)
            clearButton(
                [this] {
                    if (m_viewModel)
                        m_viewModel->unbindKey(m_skill.id);
                },
                KeyNames::key(m_skill.modifierKey->keyCode));
        return;
    }
    if (m_skill.isInternal)
        return;

    const bool binding = vm.isBindingComboKey() && vm.comboBindingSkillId() == id;
    const int step = vm.comboBindingStep();
    QString second = L::Skill::comboKeyEmpty();
    if (binding && step == 2)
        second = L::Skill::comboKeyRecord();
    else if (m_skill.comboHotkey)
        second = KeyNames::key(m_skill.comboHotkey->key2);

    auto* pair = new QWidget(m_bindingHost);
    auto* pairLayout = new QHBoxLayout(pair);
    pairLayout->setContentsMargins(0, 0, 0, 0);
    pairLayout->setSpacing(4);
    auto box = [&](const QString& label, bool active) {
        auto* b = new DSButton(label, DSButton::Style::pill, pair);
        b->setFont(DS::monospacedFont(10, QFont::Medium));
        b->setPadding(4, 4);
        b->setMinimumWidth(40);
        if (active) {
            b->setTextColorToken(DS::Color::text1);
            b->setFillColor(withAlpha(DS::Colors::statusWarning(), 0.1));
        } else {
            b->setTextColorToken(DS::Color::text2);
        }
        b->setCursor(Qt::PointingHandCursor);
        connect(b, &QAbstractButton::clicked, this, [this, binding] {
            if (m_viewModel && !binding)
                m_viewModel->startComboKeyBinding(m_skill.id);
        });
        m_comboBoxes.append(b);
        return b;
    };
    pairLayout->addWidget(box(key1DisplayLabel(binding, step), binding && step == 1));
    auto* plus = new DS::Label(L::Skill::comboKeyPlus(), DS::Font::caption, DS::Color::text2, pair);
    plus->setFont(DS::monospacedFont(11, QFont::Medium));
    pairLayout->addWidget(plus);
    pairLayout->addWidget(box(second, binding && step == 2));
    m_bindingLayout->addWidget(pair);
    if (m_skill.comboHotkey && !binding)
        clearButton(
            [this] {
                if (m_viewModel)
                    m_viewModel->unbindComboKey(m_skill.id);
            },
            KeyNames::combination(m_skill.comboHotkey->key1, m_skill.comboHotkey->key2));
}

QString SkillCardView::keyChipText() const
{
    return m_keyChip ? m_keyChip->text() : QString();
}

QStringList SkillCardView::comboBoxTexts() const
{
    QStringList out;
    for (const DSButton* b : m_comboBoxes)
        out << b->text();
    return out;
}

int SkillCardView::heightForWidth(int width) const
{
    return layout()->totalHeightForWidth(width);
}

QSize SkillCardView::sizeHint() const
{
    return QSize(240, heightForWidth(240));
}

void SkillCardView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    p.fillPath(shape, DS::Colors::bg2());
    p.setClipPath(shape);
    // A 4-px stroke on the edge, half of it clipped away: 2 px of border inside the card.
    p.setPen(QPen(withAlpha(colorFromHex(m_skill.colorHex), 0.4 + 0.4 * m_hoverProgress), 4));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
}

void SkillCardView::setHover(bool on)
{
    if (m_hovered == on)
        return;
    m_hovered = on;
    animateTo(m_hoverAnimation, m_hoverProgress, on ? 1.0 : 0.0);
    if (auto* fade = qobject_cast<QGraphicsOpacityEffect*>(m_actions->graphicsEffect()))
        fade->setOpacity(on ? 1.0 : DS::kRestingControlOpacity);
}

void SkillCardView::enterEvent(QEnterEvent*)
{
    setHover(true);
}
void SkillCardView::leaveEvent(QEvent*)
{
    setHover(false);
}

AddSkillCard::AddSkillCard(QWidget* parent) : QAbstractButton(parent)
{
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setText(L::Skill::addSkill());
    setAccessibleName(L::Skill::addSkill());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    m_hoverAnimation = hoverAnimation(this, &m_hoverProgress);
}

QSize AddSkillCard::sizeHint() const
{
    return QSize(240, 120);
}
QSize AddSkillCard::minimumSizeHint() const
{
    return QSize(100, 120);
}

void AddSkillCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(r, kCornerRadius, kCornerRadius);
    p.fillPath(shape, withAlpha(DS::Colors::bg2(), 0.5 + 0.5 * m_hoverProgress));
    QPen dash(DS::Colors::border(), 1);
    dash.setDashPattern({4, 4});
    p.setPen(dash);
    p.drawPath(shape);

    const QPixmap plus = DS::symbolPixmap(QStringLiteral("plus.circle"), 24, DS::Colors::text2(), devicePixelRatioF());
    const QFont font = DS::Typography::body();
    const QFontMetrics fm(font);
    const int total = 24 + 12 + fm.height();
    const int top = (height() - total) / 2;
    if (!plus.isNull())
        p.drawPixmap(QRect((width() - 24) / 2, top, 24, 24), plus);
    p.setFont(font);
    p.setPen(DS::Colors::text2());
    p.drawText(QRect(0, top + 36, width(), fm.height()), Qt::AlignCenter, text());
}

void AddSkillCard::enterEvent(QEnterEvent*)
{
    animateTo(m_hoverAnimation, m_hoverProgress, 1.0);
}
void AddSkillCard::leaveEvent(QEvent*)
{
    animateTo(m_hoverAnimation, m_hoverProgress, 0.0);
}
