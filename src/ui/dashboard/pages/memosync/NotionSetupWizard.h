#pragma once

#include <QDialog>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QWidget;
class StatusDot;
namespace MemoSync {
class ChipButton;
}

// Five steps that lead through creating a Notion internal integration: open the portal, create
// the integration, copy its token, paste it (leaving this step tests it), enter the database id.
// A test stores the token in the keychain item first, because the connection check reads it
// from there. Done stores it again and hands token and id (nullopt when empty) to the caller;
// any other close puts the keychain item back as it was when the wizard opened, so an untested
// token never replaces a working one. Values are passed on exactly as typed.
class NotionSetupWizard : public QDialog {
    Q_OBJECT
public:
    enum class ConnectionState { idle, testing, connected, failed };
    using OnComplete = std::function<void(const QString& token, const std::optional<QString>& databaseId)>;

    static constexpr int kTotalSteps = 5;
    static const QUrl& notionPortalURL();

    explicit NotionSetupWizard(OnComplete onComplete, QWidget* parent = nullptr);
    ~NotionSetupWizard() override;

    int currentStep() const { return m_currentStep; }
    ConnectionState connectionState() const { return m_state; }
    QString statusText() const;

    QLineEdit* tokenField() const { return m_token; }
    QLineEdit* databaseField() const { return m_databaseId; }
    QAbstractButton* backButton() const;
    QAbstractButton* nextButton() const;
    QAbstractButton* doneButton() const;
    QAbstractButton* closeButton() const;
    QAbstractButton* portalButton() const;

    void handleNext();
    void handleBack();
    void handleFinish();

    void done(int result) override;

private:
    QWidget* header();
    QWidget* stepView(const QString& description, QWidget* action);
    QWidget* tokenStep();
    void showStep();
    void testToken();
    void setState(ConnectionState state);
    void restorePreviousToken();

    OnComplete m_onComplete;
    int m_currentStep = 1;
    ConnectionState m_state = ConnectionState::idle;
    int m_testGeneration = 0;
    bool m_completed = false;
    bool m_tokenWritten = false;
    std::optional<QString> m_previousToken;

    QWidget* m_indicator = nullptr;
    QStackedWidget* m_steps = nullptr;
    QLineEdit* m_token = nullptr;
    QLineEdit* m_databaseId = nullptr;
    QWidget* m_statusRow = nullptr;
    QWidget* m_spinnerBox = nullptr;
    StatusDot* m_dot = nullptr;
    QLabel* m_statusLabel = nullptr;
    QAbstractButton* m_back = nullptr;
    MemoSync::ChipButton* m_next = nullptr;
    MemoSync::ChipButton* m_done = nullptr;
    QAbstractButton* m_close = nullptr;
    QAbstractButton* m_portal = nullptr;
};
