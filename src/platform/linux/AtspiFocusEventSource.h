#pragma once

#include "platform/FocusEventSource.h"

#include <QDBusConnection>

class QDBusMessage;

// Applications send "focused" changes only while a listener is registered, so start() registers first.
class AtspiFocusEventSource : public FocusEventSource {
    Q_OBJECT
public:
    // Per session- or accessibility-bus call while starting.
    static constexpr int kCallTimeoutMs = 2000;

    explicit AtspiFocusEventSource(QObject* parent = nullptr);
    ~AtspiFocusEventSource() override;

    void start() override;
    bool isListening() const override { return m_listening; }

private Q_SLOTS:
    void onStateChanged(const QDBusMessage& message);

private:
    void connectTo(const QString& address);

    bool m_started = false;
    bool m_listening = false;
    QString m_connectionName;
};
