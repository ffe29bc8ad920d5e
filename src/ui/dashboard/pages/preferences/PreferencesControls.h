#pragma once

#include <QDialog>
#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>

class PreferencesViewModel;
class RebuildingBlock;

// The application-wide key watch of the default-combination boxes: while installed it sees every
// key press of the application before any window does. Escape cancels, a key with a code is
// recorded, anything else passes on. Key releases and auto-repeats are never taken.
class ComboKeyMonitor : public QObject {
    Q_OBJECT
public:
    ComboKeyMonitor(std::function<void(quint16 keyCode)> onKey, std::function<void()> onCancel,
                    QObject* parent = nullptr);
    ~ComboKeyMonitor() override;

    static int installedCount();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void(quint16)> m_onKey;
    std::function<void()> m_onCancel;
};

// The sheet in which an external keyboard is identified and its key captured. However it is
// dismissed (its close button, Escape, the window manager), the capture and the device watch end.
class HIDDevicePickerSheet : public QDialog {
    Q_OBJECT
public:
    HIDDevicePickerSheet(PreferencesViewModel& viewModel, QWidget* parent = nullptr);

    void done(int result) override;
    // Closes the sheet because the view model ended the picker (nothing more to tell it).
    void closeFromModel();

private:
    void buildList(class QVBoxLayout* layout);

    PreferencesViewModel& m_vm;
    RebuildingBlock* m_list = nullptr;
    bool m_closingFromModel = false;
};

// A column of rows of one height of which only those near the enclosing scroll area's view exist
// as widgets (and at least a view's worth from the top), so a long list costs what the screen
// shows. The rows are made by `build` when they come near the view and deleted when they leave.
class LazyRowList : public QWidget {
    Q_OBJECT
public:
    using RowBuilder = std::function<QWidget*(int index, QWidget* parent)>;
    LazyRowList(int count, RowBuilder build, QWidget* parent = nullptr);

    int rowCount() const { return m_count; }
    int rowHeight() const { return m_rowHeight; }
    // The rows that exist as widgets now.
    int builtRowCount() const { return int(m_rows.size()); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void attachToScrollArea();
    void sync();

    int m_count = 0;
    int m_rowHeight = 0;
    RowBuilder m_build;
    QHash<int, QWidget*> m_rows;
    QPointer<class QAbstractScrollArea> m_scroll;
};
