#pragma once

#include <QObject>
#include <QString>

#include <functional>

// A user-only local socket in a private folder; both ends check the peer is the same user.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxMessageBytes = 4096;
    static constexpr int kHandOverTimeoutMs = 2000;
    static constexpr int kReadTimeoutMs = 2000;

    enum class Role { primary, secondary, failed };

    static SingleInstance* create(const QString& key, QObject* parent = nullptr);

    using QObject::QObject;
    // An empty `url` only raises the running instance. On failure the launch goes on alone.
    virtual Role claim(const QString& url) = 0;
    virtual QString socketPath() const = 0;

    // Non-empty, bounded, "orlune:" prefix, no control characters.
    static bool isAcceptableMessage(const QByteArray& line);

Q_SIGNALS:
    void urlReceived(const QString& url);
    void activationRequested();
};
