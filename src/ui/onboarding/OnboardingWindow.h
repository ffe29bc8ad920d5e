#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

class AppSettings;
class FadeController;
class AuthManager;
class DSButton;
class HotkeyRecorderView;
class PermissionManager;
class QFileDialog;
class QLabel;
class QProgressBar;
class QVBoxLayout;
class WhisperModelManager;

// The full-width footer button of the steps: primary (inverted) or secondary (outlined); a
// disabled one is drawn at half opacity and ignores clicks.
class MinimalButton : public QWidget {
    Q_OBJECT
public:
    enum class ButtonStyle { primary, secondary };
    MinimalButton(const QString& title, ButtonStyle style, bool isDisabled, std::function<void()> action,
                  QWidget* parent = nullptr);
    DSButton* button() const { return m_button; }

private:
    DSButton* m_button;
};

// One permission row: icon tile, title and subtitle, and either the success dot (granted, not
// clickable) or the "authorize" pill. Accessible name: the title.
class MinimalPermissionCard : public QAbstractButton {
    Q_OBJECT
public:
    MinimalPermissionCard(const QString& icon, const QString& title, const QString& subtitle, bool isGranted,
                          std::function<void()> action, QWidget* parent = nullptr);
    void setGranted(bool granted);
    bool isGranted() const { return m_granted; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_icon;
    QString m_subtitle;
    bool m_granted;
};

// Step 0: sign in through the browser, or go on with no account. Signed out: welcome, the
// sign-in / sign-up buttons and the choice to use the application on this computer with what
// that means; after a sign-in press, the waiting state with a reopen button; signed in: the
// check mark and Next.
class Step0AuthView : public QWidget {
    Q_OBJECT
public:
    enum class State { signedOut, waiting, signedIn };
    Step0AuthView(AuthManager& authManager, std::function<void()> onNext, std::function<void()> onUseWithoutAccount,
                  QWidget* parent = nullptr);
    State state() const;

private:
    void rebuild();
    AuthManager& m_auth;
    std::function<void()> m_onNext;
    std::function<void()> m_onUseWithoutAccount;
    bool m_waiting = false;
    State m_shownState = State::signedOut;
    QPointer<QWidget> m_content;
};

// Step 1: the hotkey recorder over the stored hotkey; a recording is saved at once.
class Step1HotkeyView : public QWidget {
    Q_OBJECT
public:
    Step1HotkeyView(AppSettings& settings, std::function<void()> onNext, std::function<void()> onBack,
                    QWidget* parent = nullptr);
    HotkeyRecorderView* recorder() const { return m_recorder; }
    QString hintText() const;

private:
    AppSettings& m_settings;
    HotkeyRecorderView* m_recorder = nullptr;
    QLabel* m_hint = nullptr;
};

// Step 2: the Accessibility and microphone cards, re-read every second while shown; Start is
// enabled only while both are granted.
class Step2PermissionsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRecheckIntervalMs = 1000;

    Step2PermissionsView(PermissionManager* permissionManager, std::function<void()> onComplete,
                         std::function<void()> onBack, QWidget* parent = nullptr);
    DSButton* startButton() const;
    MinimalPermissionCard* accessibilityCard() const { return m_axCard; }
    MinimalPermissionCard* microphoneCard() const { return m_micCard; }
    QString symbolName() const;
    QTimer& timer() { return m_timer; }

private:
    void refresh();
    QPointer<PermissionManager> m_permissions;
    QTimer m_timer;
    QLabel* m_symbol = nullptr;
    MinimalPermissionCard* m_axCard = nullptr;
    MinimalPermissionCard* m_micCard = nullptr;
    MinimalButton* m_start = nullptr;
};

// One model of the catalogue to choose: name and size, what it is good for, a radio mark.
// Accessible name: the model's name.
class ModelChoiceRow : public QAbstractButton {
    Q_OBJECT
public:
    ModelChoiceRow(const QString& name, const QString& size, const QString& note, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_size;
    QString m_note;
};

// The model step, for use with no account: the catalogue's models, Tiny chosen to start with;
// the chosen one downloaded (progress, the size left, Cancel) or copied from a file the user has,
// both checked against the published size and SHA-1. A model ready is stored as the one to use.
// Next goes on with or without one (the key press then says that a model is missing).
class StepModelView : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kFirstChoice = "openai_whisper-tiny";

    StepModelView(WhisperModelManager& models, AppSettings& settings, std::function<void()> onNext,
                  std::function<void()> onBack, QWidget* parent = nullptr);
    QString chosenModel() const { return m_chosen; }
    void choose(const QString& modelId);
    // Shown while the user picks a file (nullptr otherwise); it stays open until accepted or closed.
    QFileDialog* fileDialog() const;
    QProgressBar* progressBar() const { return m_progress; }
    QLabel* statusLine() const { return m_status; }
    // Localised "what it is good for" of a catalogue id; empty for another id.
    static QString noteFor(const QString& modelId);

private:
    void refresh();
    void chooseFile();
    WhisperModelManager& m_models;
    AppSettings& m_settings;
    QString m_chosen;
    QList<ModelChoiceRow*> m_rows;
    QWidget* m_actions = nullptr;
    DSButton* m_download = nullptr;
    DSButton* m_useFile = nullptr;
    DSButton* m_cancel = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_status = nullptr;
    QPointer<QFileDialog> m_dialog;
};

// The onboarding content, 480 x 520 on DS bg1: sign-in (or the choice of no account, then the
// model), hotkey, permissions. Start on the last step calls onComplete. The steps keep nothing
// between onboardings.
class OnboardingWindow : public QWidget {
    Q_OBJECT
public:
    OnboardingWindow(PermissionManager* permissionManager, AppSettings& settings, AuthManager& auth, int currentStep,
                     std::function<void()> onComplete, QWidget* parent = nullptr);

    static constexpr int kAuthStep = 0;
    static constexpr int kHotkeyStep = 1;
    static constexpr int kPermissionsStep = 2;
    static constexpr int kModelStep = 3;

    int currentStep() const { return m_currentStep; }
    // 0 sign-in, 1 hotkey, 3 model, anything else permissions; the step view is built anew.
    void setCurrentStep(int step);
    QWidget* stepView() const { return m_step; }
    // The start button of the permission step (nullptr on the other steps).
    DSButton* startButton() const;
    // A line above every step, kept while the window is open; empty hides it.
    void setNotice(const QString& text);
    QLabel* notice() const { return m_notice; }

Q_SIGNALS:
    void currentStepChanged(int step);

private:
    void showStep();
    QPointer<PermissionManager> m_permissionManager;
    AppSettings& m_settings;
    AuthManager& m_auth;
    int m_currentStep;
    bool m_withoutAccount = false;  // the model step came between sign-in and hotkey
    std::function<void()> m_onComplete;
    QVBoxLayout* m_layout = nullptr;
    QLabel* m_notice = nullptr;
    QPointer<QWidget> m_step;
    FadeController* m_stepFade = nullptr;  // a child of the step on show

public:
    // The new step's fade in after a step change (tests drive it).
    FadeController* stepFade() const { return m_stepFade; }
};
