#include "OnboardingWindow.h"

#include "permissions/PermissionManager.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

OnboardingWindow::OnboardingWindow(PermissionManager* permissionManager, AppSettings& settings, int currentStep,
    std::function<void()> onComplete, QWidget* parent)
    : QWidget(parent), m_permissionManager(permissionManager), m_settings(settings), m_currentStep(currentStep),
      m_onComplete(std::move(onComplete))
{
    setObjectName(QStringLiteral("OnboardingWindow"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("ORLUNE"), this));
    m_start = new QPushButton(QStringLiteral("Start"), this);
    m_start->setObjectName(QStringLiteral("startButton"));
    layout->addWidget(m_start);
    connect(m_start, &QPushButton::clicked, this, [this]() {
        if (m_onComplete)
            m_onComplete();
    });
    if (m_permissionManager) {
        connect(m_permissionManager, &PermissionManager::isAccessibilityTrustedChanged, this, &OnboardingWindow::updateStartButton);
        connect(m_permissionManager, &PermissionManager::isMicrophoneGrantedChanged, this, &OnboardingWindow::updateStartButton);
    }
    updateStartButton();
}

void OnboardingWindow::updateStartButton()
{
    m_start->setEnabled(m_permissionManager && m_permissionManager->isAccessibilityTrusted()
        && m_permissionManager->isMicrophoneGranted());
}
