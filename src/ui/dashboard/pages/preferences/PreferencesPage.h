#pragma once

#include "PreferencesViewModel.h"
#include "ui/dashboard/components/RebuildingBlock.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class DashboardState;
class HotkeyManager;
class QVBoxLayout;
class WhisperModelManager;
class ComboKeyMonitor;
class HIDDevicePickerSheet;

// The preferences page: a scrolling column of nine setting cards and the reset row, all reading
// and writing through one PreferencesViewModel made with the page.
class PreferencesPage : public QWidget {
    Q_OBJECT
public:
    struct Environment {
        DashboardState* dashboardState = nullptr;  // debug-mode switch; may be null
        WhisperModelManager* modelManager = nullptr;  // null: WhisperModelManager::shared()
        // The application picker of the auto-send card; reports a desktop-entry id.
        std::function<void(QWidget* parent, std::function<void(const QString&)> onSelect)> pickApplication;
        // Whether this build can run the on-device models (null: ask the platform).
        std::function<bool()> onDeviceEngineAvailable;
        // The key capture in force: the hotkey card says when another client holds the hotkey.
        // Null: nothing is said.
        HotkeyManager* hotkeyManager = nullptr;
    };

    // How long the debug-mode confirmation stays; the gap that starts a new tap count.
    static constexpr int kDebugToastMs = 1500;
    static constexpr qint64 kTapResetMs = 3000;
    static constexpr int kDebugTapCount = 10;

    PreferencesPage(PreferencesLinks links, Environment environment, QWidget* parent = nullptr);
    ~PreferencesPage() override;

    PreferencesViewModel& viewModel() const { return *m_viewModel; }
    bool isComboKeyMonitorInstalled() const;
    bool isShowingDebugToast() const { return m_showDebugToast; }
    QString updateAnswer() const { return m_updateAnswer; }
    HIDDevicePickerSheet* devicePicker() const;

    // The model to select after deleting `deletedId`: none when another model was selected,
    // else the first other downloaded model in catalogue order, else the default one.
    static std::optional<QString> selectionAfterDeleting(const QString& deletedId, const QString& selectedId,
                                                         const std::function<bool(const QString&)>& isDownloaded);

    // The version text's tap handler (ten quick taps switch debug mode).
    void handleVersionTap(const QDateTime& now = QDateTime::currentDateTimeUtc());
    // Box k of the default combination was clicked.
    void recordComboKey(int k);
    void startDefaultComboMonitor();
    void stopDefaultComboMonitor();

private:
    QWidget* buildGeneralCard();
    QWidget* buildLanguageCard();
    QWidget* buildPermissionsCard();
    QWidget* buildHotkeyCard();
    QWidget* buildSpeechCard();
    QWidget* buildDeviceCard();
    QWidget* buildContactsCard();
    QWidget* buildAutoSendCard();
    QWidget* buildUpdateCard();
    QWidget* buildResetRow();
    void buildSpeechContent(QVBoxLayout* layout);
    void buildHotkeyContent(QVBoxLayout* layout);
    void buildDeviceContent(QVBoxLayout* layout);
    void buildContactsContent(QVBoxLayout* layout);
    void buildAutoSendContent(QVBoxLayout* layout);
    QWidget* makeHotkeyRecorder(QWidget* parent, class QLabel* hint);
    void deleteModel(const QString& modelId);
    void syncDevicePicker();

    std::unique_ptr<PreferencesViewModel> m_viewModel;
    Environment m_env;
    WhisperModelManager* m_models = nullptr;
    ComboKeyMonitor* m_comboMonitor = nullptr;
    QPointer<HIDDevicePickerSheet> m_devicePicker;
    bool m_isRecordingHotkey = false;
    int m_versionTapCount = 0;
    QDateTime m_lastTapTime;
    bool m_showDebugToast = false;
    bool m_debugToastFadeInPending = false;
    QPointer<QWidget> m_debugToast;
    RebuildingBlock* m_updateBlock = nullptr;
    bool m_awaitingUpdateAnswer = false;
    QString m_updateAnswer;  // shown under the check button once a check of this page answered
};
