#pragma once

#include "platform/FrontmostApplication.h"

#include <QByteArray>

class QJsonObject;
class QLocalSocket;

// The focused window as sway tells it over its IPC socket ($SWAYSOCK), where a Wayland client
// learns nothing of other windows: a native window's app id, an XWayland window's class, and its
// process. current() asks each time (one short exchange on the machine, bounded) and is
// thread-safe; focus changes arrive through a subscription read on the GUI thread.
class SwayFrontmostApplication : public FrontmostApplication {
    Q_OBJECT
public:
    static constexpr int kAnswerTimeoutMs = 500;

    // Null outside sway (no IPC socket that answers).
    static std::unique_ptr<SwayFrontmostApplication> create();
    ~SwayFrontmostApplication() override;

    std::optional<RunningApplication> current() const override;

    // A window of the layout tree as the IPC describes it; nullopt for one without an
    // application (an empty workspace).
    static std::optional<RunningApplication> describe(const QJsonObject& node);
    // The focused window in a GET_TREE answer.
    static std::optional<RunningApplication> focusedIn(const QByteArray& tree);

private:
    explicit SwayFrontmostApplication(QString socketPath);
    void readEvents();

    QString m_socketPath;
    QLocalSocket* m_events = nullptr;
    QByteArray m_buffer;
};
