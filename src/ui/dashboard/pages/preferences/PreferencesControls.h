#pragma once

#include <QDialog>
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
