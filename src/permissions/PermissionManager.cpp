#include "PermissionManager.h"

#include "platform/SystemPermissions.h"

#include <QDebug>
#include <QCoreApplication>
#include <QPointer>

#include <utility>

PermissionManager::PermissionManager(SystemPermissions& system, QObject* parent, FirstReading first)
    : QObject(parent), m_system(system)
{
    if (first == FirstReading::atFirstCheck) {
        m_inputMonitoringUnread = true;
        m_system.readAhead();
        return;
    }
    checkAccessibilityStatus();
    setInputMonitoring(m_system.listenEventPreflight());
    checkMicrophoneStatus();
}

PermissionManager::~PermissionManager() = default;

void PermissionManager::setAccessibility(bool v)
{
    if (m_accessibility == v)
        return;
    m_accessibility = v;
    Q_EMIT isAccessibilityTrustedChanged(v);
}

void PermissionManager::setInputMonitoring(bool v)
{
    if (m_inputMonitoring == v)
        return;
    m_inputMonitoring = v;
    Q_EMIT isInputMonitoringGrantedChanged(v);
}

void PermissionManager::setMicrophone(bool v)
{
    if (m_microphone == v)
        return;
    m_microphone = v;
    Q_EMIT isMicrophoneGrantedChanged(v);
}

void PermissionManager::checkAccessibilityStatus()
{
    setAccessibility(m_system.isAccessibilityTrusted(false));
    if (std::exchange(m_inputMonitoringUnread, false))
        setInputMonitoring(m_system.listenEventPreflight());
}

void PermissionManager::promptForAccessibility()
{
    m_system.isAccessibilityTrusted(true);
}

void PermissionManager::checkMicrophoneStatus()
{
    setMicrophone(m_system.microphoneAuthorization() == SystemPermissions::CaptureAuthorization::authorized);
}

void PermissionManager::requestMicrophoneAccess()
{
    QPointer<PermissionManager> self(this);
    m_system.requestMicrophoneAccess([self](bool granted) {
        // The answer may come on any thread; the flag is written on ours.
        QMetaObject::invokeMethod(
            qApp ? static_cast<QObject*>(qApp) : nullptr,
            [self, granted]() {
                if (self)
                    self->setMicrophone(granted);
            },
            Qt::QueuedConnection);
    });
}

bool PermissionManager::refreshAll()
{
    checkAccessibilityStatus();
    checkMicrophoneStatus();
    setInputMonitoring(m_system.listenEventPreflight());
    return m_accessibility && m_microphone;
}

void PermissionManager::startPolling(std::function<void()> onAllGranted)
{
    stopPolling();
    m_pollTicks = 0;
    m_onAllGranted = std::move(onAllGranted);
    m_pollTimer = new QTimer(this);
    m_pollTimer->setInterval(kPollIntervalMs);
    connect(m_pollTimer, &QTimer::timeout, this, [this]() {
        ++m_pollTicks;
        const bool granted = refreshAll();
        if (granted || m_pollTicks >= kMaxPollTicks) {
            auto callback = std::move(m_onAllGranted);
            stopPolling();
            if (granted && callback)
                callback();
        }
    });
    m_pollTimer->start();
}

void PermissionManager::stopPolling()
{
    if (m_pollTimer) {
        m_pollTimer->stop();
        m_pollTimer->deleteLater();
        m_pollTimer = nullptr;
    }
    m_onAllGranted = nullptr;
}

void PermissionManager::openSettings(const QString& url)
{
    m_system.openSettingsPane(url);
}

bool PermissionManager::keysOnlyInX11Windows() const
{
    return m_system.keysOnlyInX11Windows();
}

bool PermissionManager::hotkeyThroughCompositorBinding() const
{
    return m_system.hotkeyThroughCompositorBinding();
}
