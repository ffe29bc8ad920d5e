#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

// Synchronous on the poster's thread; connect queued to reach the main thread.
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
// "answer": the updater's Answer as an integer.
inline const QString updateCheckAnswered = QStringLiteral("updateCheckAnswered");
inline const QString answerKey = QStringLiteral("answer");
// A level-up carries user info "newLevel", an integer.
inline const QString kestrinTwinStatusShouldRefresh = QStringLiteral("kestrinTwinStatusShouldRefresh");
inline const QString kestrinTwinDidLevelUp = QStringLiteral("kestrinTwinDidLevelUp");
inline const QString kestrinTwinManualProfiling = QStringLiteral("kestrinTwinManualProfiling");
inline const QString newLevelKey = QStringLiteral("newLevel");
}  // namespace NotificationName
