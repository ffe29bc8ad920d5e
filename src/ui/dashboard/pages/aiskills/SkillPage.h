#pragma once

#include "skills/SkillModel.h"
#include "ui/dashboard/pages/aiskills/SkillSheets.h"

#include <QHash>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class AddSkillCard;

class QLabel;

class SkillCardView;
class SkillKeyCapture;
class SkillManager;
class SkillRequestClient;
class SkillViewModel;
class QVBoxLayout;
class AdaptiveGridLayout;

// The skills page: built-in and custom skills as grids of cards, the note about keys that
// collide with system shortcuts, the error banner, the create and edit sheets and the delete
// confirmation. All state is the page's SkillViewModel; the page owns the one key capture.
class SkillPage : public QWidget {
    Q_OBJECT
public:
    SkillPage(SkillManager& skills, SkillRequestClient& client, QWidget* parent = nullptr);
    ~SkillPage() override;

    SkillViewModel* viewModel() const { return m_viewModel; }
    SkillKeyCapture* keyCapture() const { return m_capture; }
    // The cards in their order (built-in grid first), for tests and screenshots.
    QList<SkillCardView*> cards() const;
    AddSkillCard* addCard() const { return m_addCard; }
    QWidget* builtinSection() const { return m_builtinSection; }
    QWidget* errorBanner() const { return m_banner; }
    SkillCreateSheet* createSheet() const { return m_createSheet; }
    SkillEditSheet* editSheet() const { return m_editSheet; }
    QMessageBox* deleteConfirmation() const { return m_confirm; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void scheduleRefresh();
    void refresh();
    void syncGrid(AdaptiveGridLayout* grid, QList<SkillCardView*>& cards, const QList<SkillModel>& skills,
                  bool withAdd);
    void syncSheets();

    SkillViewModel* m_viewModel = nullptr;
    SkillKeyCapture* m_capture = nullptr;
    QWidget* m_content = nullptr;
    QWidget* m_builtinSection = nullptr;
    AdaptiveGridLayout* m_builtinGrid = nullptr;
    AdaptiveGridLayout* m_customGrid = nullptr;
    QList<SkillCardView*> m_builtinCards;
    QList<SkillCardView*> m_customCards;
    AddSkillCard* m_addCard = nullptr;
    QWidget* m_banner = nullptr;
    QLabel* m_bannerText = nullptr;
    QPointer<SkillCreateSheet> m_createSheet;
    QPointer<SkillEditSheet> m_editSheet;
    QPointer<QMessageBox> m_confirm;
    bool m_refreshPending = false;
};
