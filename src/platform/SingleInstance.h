#pragma once

#include <QObject>
#include <QString>

#include <functional>

// One instance per user and X display: a user-only local socket, named for the display, in each
// private folder of this user that a launch may look in (the session's runtime folder, the same
// folder by its standard path, a fixed one of our own in the system's temporary folder whatever
// TMPDIR says, and one in the user's cache folder where that fixed one is not private), so every
// launch on that display finds it whatever its environment. Both ends
// check the peer is the same user; a launch that finds none of the folders private refuses to
// run. The instance also holds a lock file beside each socket for the life of its process: a
// socket that does not answer is taken over only when no live process holds that lock.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxMessageBytes = 4096;
    static constexpr int kHandOverTimeoutMs = 2000;
    // The longest a peer may hold a slot before its line is complete.
    static constexpr int kReadTimeoutMs = 2000;
    // Launches handing over at the same moment. Each peer holds a descriptor, so a flood of idle
    // connections could otherwise use up the process's (1,024 by default) and make accept fail;
    // past the cap the oldest peer makes room for the newest, which is the one still writing.
    static constexpr int kMaxPeers = 16;
    // Listening again after the server stopped: the first try at once, then doubling up to this.
    static constexpr int kRelistenFirstDelayMs = 50;
    static constexpr int kRelistenMaxDelayMs = 5000;

    enum class Role {
        primary,
        secondary,
        failed,  // the launch goes on alone
        refused,  // no folder only this user can write: the launch must stop
        busy,  // a live instance holds the lock but does not answer: the launch must stop
    };

    static SingleInstance* create(const QString& key, QObject* parent = nullptr);
    // In place of the system's temporary folder for the instances made after it; empty puts it back.
    static void setSystemTempFolderForTesting(const QString& folder);

    using QObject::QObject;
    // An empty `url` only raises the running instance.
    virtual Role claim(const QString& url) = 0;
    virtual QString socketPath() const = 0;
    // Live connections to the socket, for tests.
    virtual int peerCount() const = 0;

    // Hands `line` (a URL or a dictation command) to the instance running on this display
    // without ever becoming one; false when none answers.
    virtual bool send(const QString& line) = 0;

    // Non-empty, bounded, "orlune:" prefix, no control characters; or a dictation command.
    static bool isAcceptableMessage(const QByteArray& line);
    // What a compositor's key binding runs on a press and a release: `orlune --dictation VERB`
    // sends this line. No link can make it: a link arrives as one "orlune:" argument.
    static QByteArray dictationCommand(const QString& verb);
    // The verb of such a line ("start", "stop", "toggle"), else empty.
    static QString dictationVerb(const QByteArray& line);

Q_SIGNALS:
    void urlReceived(const QString& url);
    void activationRequested();
    void dictationCommandReceived(const QString& verb);
};
