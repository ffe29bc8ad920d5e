#pragma once

#include "ui/dashboard/components/Motion.h"

#include "records/UsageRecord.h"

#include <QWidget>

#include <functional>

class QLabel;
class QTimer;

// One library record in full: application, producer badge, time and duration, the text (with
// the original above it when the record keeps one), and a toolbar that copies the text or
// deletes the record after a confirmation.
class RecordDetailPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int iconSize = 36;
    static constexpr int copiedToastMs = 2000;
    static constexpr int kToastBottomGap = 50;

    // onDelete null: no delete button. It answers whether the record is gone.
    RecordDetailPanel(const UsageRecord& record, std::function<bool()> onDelete, QWidget* parent = nullptr);

    const UsageRecord& record() const { return m_record; }
    bool isCopiedToastShown() const;
    // The toast's fade and rise (tests drive its animation).
    FadeController* copiedToastFade() const { return m_toastFade; }
    static QString skillDisplayName(const UsageRecord& record);
    static bool isSkillDeleted(const UsageRecord& record);
    void copyToClipboard();
    // The confirmation's answer (the alert calls it; tests too).
    void confirmDelete(bool confirmed);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void placeToast();
    UsageRecord m_record;
    std::function<bool()> m_onDelete;
    QWidget* m_toast = nullptr;
    FadeController* m_toastFade = nullptr;
};

// What the detail part shows while no record is selected.
class RecordDetailEmptyView : public QWidget {
    Q_OBJECT
public:
    explicit RecordDetailEmptyView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};
