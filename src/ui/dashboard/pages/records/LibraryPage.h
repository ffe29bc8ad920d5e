#pragma once

#include "LibraryViewModel.h"
#include "RecordListItem.h"

#include <QAbstractButton>
#include <QUuid>
#include <QWidget>

#include <optional>

#include <memory>

class QLineEdit;
class QScrollArea;
class QListView;
class QStackedLayout;
class QHBoxLayout;
class QLabel;
class Transition;
class QAbstractButton;

// One library tab: icon (symbol for the all tab, emoji otherwise), name, and a warning mark for
// a deleted skill; a capsule on highlight while selected.
class SkillTabButton : public QAbstractButton {
    Q_OBJECT
public:
    // `wasSelected`: how it looked before the selection changed; the capsule eases from there.
    SkillTabButton(const SkillTab& tab, bool isSelected, QWidget* parent = nullptr, bool wasSelected = false,
                   bool animated = false);
    const SkillTab& tab() const { return m_tab; }
    bool isTabSelected() const { return m_selected; }
    Transition* selectionTransition() const { return m_selection; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    SkillTab m_tab;
    bool m_selected;
    Transition* m_selection;
};

// The library: header with count badge and search, the tab row, the record list and the detail
// panel of the selected record. All state lives in the view model.
class LibraryPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int contentPadding = 24;
    static constexpr int panelSpacing = 16;

    explicit LibraryPage(LibraryViewModel* viewModel, QWidget* parent = nullptr);

    LibraryViewModel* viewModel() const { return m_vm; }
    QListView* recordList() const { return m_list; }
    QLineEdit* searchField() const { return m_search; }
    QWidget* detailPart() const { return m_detail; }
    // The empty state's title when the list is empty, else empty.
    QString emptyStateTitle() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void rebuildTabs();
    // sourceChanged: the view model's records changed, not only the filter.
    void refreshList(bool sourceChanged = false);
    void showCount();
    void refreshDetail();

    LibraryViewModel* m_vm;
    AppIconCache m_icons;
    RecordListModel* m_model = nullptr;
    QListView* m_list = nullptr;
    QLabel* m_count = nullptr;
    QLineEdit* m_search = nullptr;
    QAbstractButton* m_clear = nullptr;
    QHBoxLayout* m_tabs = nullptr;
    QScrollArea* m_tabScroll = nullptr;
    QStackedLayout* m_listStack = nullptr;
    QWidget* m_empty = nullptr;
    QLabel* m_emptyIcon = nullptr;
    QLabel* m_emptyTitle = nullptr;
    QLabel* m_emptyMsg = nullptr;
    QWidget* m_detailHolder = nullptr;
    QWidget* m_detail = nullptr;
    // The tab and the record selected before the last change, and that change's ease.
    QString m_shownTabId;
    std::optional<QUuid> m_shownRecordId;
    std::optional<QUuid> m_previousRecordId;
    Transition* m_rowSelection = nullptr;

public:
    Transition* rowSelectionTransition() const { return m_rowSelection; }
};

// The library page the dashboard shows; owns its view model and reloads the records each time
// it comes on screen.
class LibraryPageWithData : public QWidget {
    Q_OBJECT
public:
    explicit LibraryPageWithData(LibraryViewModel* viewModel, QWidget* parent = nullptr);
    LibraryPage* page() const { return m_page; }

protected:
    void showEvent(QShowEvent*) override;

private:
    LibraryViewModel* m_vm;
    LibraryPage* m_page;
    bool m_firstShow = true;
};
