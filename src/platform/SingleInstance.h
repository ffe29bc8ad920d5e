#pragma once

#include <QObject>
#include <QString>

#include <functional>

// One running instance per user. The first launch listens on a user-only local socket in a
// folder private to the user; a later launch hands its "orlune:" URL (if any) to it and exits.
// Messages are one line of at most kMaxMessageBytes beginning with "orlune:"; anything else is
// dropped. Both ends check that the other is the same user before anything is sent or accepted.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxMessageBytes = 4096;
    // How long a launch waits for the running instance to accept its message.
    static constexpr int kHandOverTimeoutMs = 2000;
    // How long the running instance waits for a connected peer's line.
    static constexpr int kReadTimeoutMs = 2000;

    enum class Role { primary, secondary, failed };

    // The platform's implementation; `key` names the instance (tests give their own).
    static SingleInstance* create(const QString& key, QObject* parent = nullptr);

    using QObject::QObject;
    // Becomes the primary instance, or, when one is running, sends `url` (may be empty: the
    // running instance is only asked to come forward) and reports secondary. Reports failed when
    // there is no private folder for the socket or it cannot listen; the launch then goes on
    // alone. Once primary, later calls report primary again and send nothing.
    virtual Role claim(const QString& url) = 0;
    // Empty when no private folder was found.
    virtual QString socketPath() const = 0;

    // True for a line we accept: non-empty, bounded, starting with "orlune:", no control chars.
    static bool isAcceptableMessage(const QByteArray& line);

Q_SIGNALS:
    // On the primary: a later launch handed over this URL.
    void urlReceived(const QString& url);
    // On the primary: a later launch without URL asked the instance to come forward.
    void activationRequested();
};
