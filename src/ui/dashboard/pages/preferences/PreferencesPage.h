#pragma once

#include "PreferencesViewModel.h"
#include "ui/dashboard/components/RebuildingBlock.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class AIEndpointSettings;
class RemoteAsrSettings;
class DashboardState;
class HotkeyManager;
class QVBoxLayout;
class WhisperModelManager;
class ComboKeyMonitor;
class HIDDevicePickerSheet;

// Every card reads and writes through the one PreferencesViewModel given to the page.
class PreferencesPage : public QWidget {
    Q_OBJECT
public:
    struct Environment {
        DashboardState* dashboardState = nullptr;  // may be null
        // Reports a desktop-entry id.
        std::function<void(QWidget* parent, std::function<void(const QString&)> onSelect)> pickApplication;
        // The build's answer (OnDeviceEngineProvider::isAvailable); null: no engine.
        std::function<bool()> onDeviceEngineAvailable;
        // The cloud recogniser needs an account: false while signed out. Null: available.
        std::function<bool()> cloudRecognizerAvailable;
        // Lets the hotkey card say when another client holds the hotkey; null: nothing is said.
        HotkeyManager* hotkeyManager = nullptr;
        // The AI endpoint's card edits this; null: no card.
        std::shared_ptr<AIEndpointSettings> aiEndpoint;
        // The speech server's card edits this; null: no card.
        std::shared_ptr<RemoteAsrSettings> remoteAsr;
    };

    // The confirmation's time on screen; the gap that starts a new tap count.
    static constexpr int kDebugToastMs = 1500;
    static constexpr qint64 kTapResetMs = 3000;
    static constexpr int kDebugTapCount = 10;

    PreferencesPage(std::unique_ptr<PreferencesViewModel> viewModel, WhisperModelManager& models,
                    Environment environment, QWidget* parent = nullptr);
    ~PreferencesPage() override;

    PreferencesViewModel& viewModel() const { return *m_viewModel; }
    bool isComboKeyMonitorInstalled() const;
    bool isShowingDebugToast() const { return m_showDebugToast; }
    QString updateAnswer() const { return m_updateAnswer; }
    HIDDevicePickerSheet* devicePicker() const;

    // None when another model was selected, else the first other downloaded one, else the default.
    static std::optional<QString> selectionAfterDeleting(const QString& deletedId, const QString& selectedId,
                                                         const std::function<bool(const QString&)>& isDownloaded);

    // Ten quick taps switch debug mode.
    void handleVersionTap(const QDateTime& now = QDateTime::currentDateTimeUtc());
    void recordComboKey(int k);
    void startDefaultComboMonitor();
    void stopDefaultComboMonitor();

private:
    QWidget* buildGeneralCard();
    QWidget* buildLanguageCard();
    QWidget* buildPermissionsCard();
    QWidget* buildHotkeyCard();
    QWidget* buildCompositorBindingRow();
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
    // Asks before a download replaces a file the user put there.
    void downloadModel(const QString& modelId);
    void deleteModel(const QString& modelId);
    void syncDevicePicker();

    std::unique_ptr<PreferencesViewModel> m_viewModel;
    Environment m_env;
    WhisperModelManager* m_models;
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
    QString m_updateAnswer;  // once a check of this page answered
};
