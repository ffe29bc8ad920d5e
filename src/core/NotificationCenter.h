#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

// The named notifications a few subsystems exchange without knowing each other
// ("checkForUpdates", "permissionsDidChange", "userDidLogin", ...). Delivery is synchronous,
// on the poster's thread; observers that want the main queue connect with Qt::QueuedConnection.
class NotificationCenter : public QObject {
    Q_OBJECT
public:
    static NotificationCenter& defaultCenter();

    using QObject::QObject;
    void post(const QString& name, const QVariantMap& userInfo = {});

Q_SIGNALS:
    void posted(const QString& name, const QVariantMap& userInfo);
};

namespace NotificationName {
inline const QString permissionsDidChange = QStringLiteral("permissionsDidChange");
inline const QString checkForUpdates = QStringLiteral("checkForUpdates");
// The answer to a check asked for through checkForUpdates (user info "answer": the updater's
// Answer as an integer), for the place that asked to show.
inline const QString updateCheckAnswered = QStringLiteral("updateCheckAnswered");
inline const QString answerKey = QStringLiteral("answer");
// The persona page's notices: new persona data, a level-up (user info "newLevel", an integer),
// and a request to build the persona report again at the current level.
inline const QString kestrinTwinStatusShouldRefresh = QStringLiteral("kestrinTwinStatusShouldRefresh");
inline const QString kestrinTwinDidLevelUp = QStringLiteral("kestrinTwinDidLevelUp");
inline const QString kestrinTwinManualProfiling = QStringLiteral("kestrinTwinManualProfiling");
inline const QString newLevelKey = QStringLiteral("newLevel");
}  // namespace NotificationName
