#pragma once

#include "MemoListModel.h"

#include <QWidget>

class QGridLayout;
class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedLayout;
class QAbstractButton;
class MemoCard;
class MemoSyncManager;
class SkillManager;

// The memo page: header with the count and a search field, then a three-column grid of memo
// cards, twenty at a time (the next twenty when the last card comes into view), and the editor
// sheet for a clicked card.
class MemoPage : public QWidget {
    Q_OBJECT
public:
    MemoPage(PersistenceController& persistenceController, DeviceIdManager& deviceIdManager, SkillManager& skills,
             MemoSyncManager* sync = nullptr, QWidget* parent = nullptr);

    MemoListModel& model() { return m_model; }
    QList<MemoCard*> cards() const { return m_cards; }
    // Opens the editor for a memo (a click on its card).
    void openEditor(const QUuid& memoId);
    // The empty page's hint: how to make a memo with the keys the memo skill is bound to now,
    // named as a PC keyboard prints them.
    QString emptyHint() const;

protected:
    void showEvent(QShowEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    void rebuild();
    void checkLastCardVisible();

    MemoListModel m_model;
    SkillManager& m_skills;
    MemoSyncManager* m_sync;
    QLabel* m_count = nullptr;
    QLineEdit* m_search = nullptr;
    QAbstractButton* m_clear = nullptr;
    QStackedLayout* m_stack = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_gridHost = nullptr;
    QGridLayout* m_grid = nullptr;
    QWidget* m_empty = nullptr;
    QLabel* m_emptyIcon = nullptr;
    QLabel* m_emptyText = nullptr;
    QLabel* m_emptyHint = nullptr;
    QList<MemoCard*> m_cards;
};
