#pragma once

#include <QWidget>

#include <functional>

class DSButton;
class QLabel;

// The strip above the dashboard that names the missing permissions, with a grant button per
// missing one and a close button. Pure view: the root view feeds it the permission values.
class PermissionReminderBanner : public QWidget {
    Q_OBJECT
public:
    PermissionReminderBanner(bool isAccessibilityGranted, bool isMicrophoneGranted, std::function<void()> onDismiss,
                             std::function<void()> onRequestAccessibility, std::function<void()> onRequestMicrophone,
                             QWidget* parent = nullptr);

    void setGranted(bool accessibility, bool microphone);
    // "<missing>: <names joined by 、>"
    static QString permissionMessage(bool accessibility, bool microphone);
    QString message() const;
    DSButton* accessibilityButton() const { return m_accessibility; }
    DSButton* microphoneButton() const { return m_microphone; }
    DSButton* dismissButton() const { return m_dismiss; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool m_ax;
    bool m_mic;
    QLabel* m_message = nullptr;
    DSButton* m_accessibility = nullptr;
    DSButton* m_microphone = nullptr;
    DSButton* m_dismiss = nullptr;
};
