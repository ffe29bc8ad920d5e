#pragma once

#include "records/UsageRecord.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>

class QPlainTextEdit;
class QMessageBox;
class QLabel;
class QAbstractButton;
class MemoSyncManager;

// One memo of the memo page's grid: the whole text, its date, the sync badge while a note
// service is on, and copy and delete buttons (brighter while hovered).
class MemoCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int copiedResetMs = 1500;

    MemoCard(const UsageRecord& memo, bool isSelected, MemoSyncManager* sync, QWidget* parent = nullptr);
    const UsageRecord& memo() const { return m_memo; }
    void setSelected(bool selected);
    bool isCopiedShown() const { return m_copied; }
    void copy();
    // The sync badge's text, empty when none is drawn.
    QString syncBadgeText() const;

Q_SIGNALS:
    void clicked();
    void deleteRequested();

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    void refreshSync();
    void refreshButtons();

    UsageRecord m_memo;
    bool m_selected;
    bool m_hovered = false;
    bool m_copied = false;
    MemoSyncManager* m_sync;
    QWidget* m_syncBadge = nullptr;
    QLabel* m_syncText = nullptr;
    class StatusDot* m_syncDot = nullptr;
    QAbstractButton* m_copy = nullptr;
    QAbstractButton* m_delete = nullptr;
    QWidget* m_buttons = nullptr;
};

// The memo editor: Cancel, title, Save (off while only blanks are typed), the text, the
// creation date, the character count and Delete (after a confirmation).
class MemoDetailSheet : public QDialog {
    Q_OBJECT
public:
    // onSave answers whether the store took the text; when it did not, the sheet stays open
    // with what was typed.
    MemoDetailSheet(const UsageRecord& memo, std::function<bool(const QString&)> onSave, std::function<void()> onCancel,
                    std::function<bool()> onDelete, QWidget* parent = nullptr);

    QString editedContent() const;
    void setEditedContent(const QString& text);
    bool isSaveEnabled() const;
    QString characterCountText() const;
    void save();
    // Opens the delete confirmation (once); its answer reaches confirmDelete().
    void askToDelete();
    QMessageBox* deleteConfirmation() const;
    void confirmDelete(bool confirmed);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void refresh();

    UsageRecord m_memo;
    std::function<bool(const QString&)> m_onSave;
    std::function<void()> m_onCancel;
    std::function<bool()> m_onDelete;
    QPlainTextEdit* m_editor = nullptr;
    QAbstractButton* m_save = nullptr;
    QLabel* m_count = nullptr;
    QPointer<QMessageBox> m_confirmation;
};
