#pragma once

#include "skills/SkillModel.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

class DSButton;
class QLabel;
class QHBoxLayout;
class QVariantAnimation;
class SkillViewModel;
namespace DS {
class Label;
}

// One skill on the skills page: emoji, name, description, a 2-px border in the skill's colour,
// edit and delete buttons, and the control that starts binding its key (single-key mode) or its
// two-key combination. The card only forwards to the page's view model; the page's one
// SkillKeyCapture takes the keys.
class SkillCardView : public QWidget {
    Q_OBJECT
public:
    SkillCardView(const SkillModel& skill, SkillViewModel* viewModel, QWidget* parent = nullptr);

    const SkillModel& skill() const { return m_skill; }
    // Shows a new value of the skill and the view model's current binding state.
    void setSkill(const SkillModel& skill);
    void refresh();
    bool isHovered() const { return m_hovered; }

    // Texts shown by the binding control, for the page's tests and screen readers.
    QString keyChipText() const;
    QStringList comboBoxTexts() const;
    // Shown while the skill's prompt, its config filled in, is over the template engine's bound.
    QString noticeText() const;
    // The first combination box's label for a capture state.
    QString key1DisplayLabel(bool isBinding, int step) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void rebuildBindingRow();
    void elideTexts();
    void setHover(bool on);

    SkillModel m_skill;
    QPointer<SkillViewModel> m_viewModel;
    bool m_hovered = false;
    qreal m_hoverProgress = 0;  // 0 idle ... 1 hovered
    QVariantAnimation* m_hoverAnimation = nullptr;

    QLabel* m_icon = nullptr;
    DS::Label* m_name = nullptr;
    QLabel* m_badge = nullptr;
    DS::Label* m_description = nullptr;
    DS::Label* m_notice = nullptr;
    QWidget* m_bindingHost = nullptr;
    QHBoxLayout* m_bindingLayout = nullptr;
    QWidget* m_actions = nullptr;
    DSButton* m_edit = nullptr;
    DSButton* m_delete = nullptr;
    DSButton* m_keyChip = nullptr;
    QList<DSButton*> m_comboBoxes;
};

// The dashed tile that ends the custom skills grid.
class AddSkillCard : public QAbstractButton {
    Q_OBJECT
public:
    explicit AddSkillCard(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    qreal m_hoverProgress = 0;
    QVariantAnimation* m_hoverAnimation = nullptr;
};

namespace SkillCardStyle {
// The hover fade of cards and tiles.
inline constexpr int hoverAnimationMs = 150;
}  // namespace SkillCardStyle
