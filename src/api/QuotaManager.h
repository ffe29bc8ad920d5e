#pragma once

#include "api/ServerModels.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class OrluneAPIClient;

// The server's quota, for display only: nothing on the device is refused because of it. Main
// thread only; properties notify only on real changes.
class QuotaManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 usedCharacters READ usedCharacters NOTIFY usedCharactersChanged)
    Q_PROPERTY(qint64 limitCharacters READ limitCharacters NOTIFY limitCharactersChanged)
    Q_PROPERTY(QDateTime resetAt READ resetAtOrNull NOTIFY resetAtChanged)
    Q_PROPERTY(QString plan READ plan NOTIFY planChanged)
    Q_PROPERTY(bool isLifetimeVip READ isLifetimeVip NOTIFY isLifetimeVipChanged)
    Q_PROPERTY(QDateTime currentPeriodEnd READ currentPeriodEndOrNull NOTIFY currentPeriodEndChanged)

public:
    enum class UserTier { free, pro, lifetimeVip };

    static QuotaManager& shared();

    explicit QuotaManager(OrluneAPIClient& client, QObject* parent = nullptr);

    qint64 usedCharacters() const { return m_used; }
    qint64 limitCharacters() const { return m_limit; }  // -1 = unlimited
    std::optional<QDateTime> resetAt() const { return m_resetAt; }
    QString plan() const { return m_plan; }
    bool isLifetimeVip() const { return m_isLifetimeVip; }
    std::optional<QDateTime> currentPeriodEnd() const { return m_currentPeriodEnd; }
    QDateTime resetAtOrNull() const { return m_resetAt.value_or(QDateTime()); }
    QDateTime currentPeriodEndOrNull() const { return m_currentPeriodEnd.value_or(QDateTime()); }

    UserTier userTier() const;
    bool isUnlimited() const { return m_limit == -1; }
    double usedPercentage() const;  // [0, 1]
    QString formattedUsed() const;
    QString formattedResetTime() const;
    QString formattedResetTime(const QDateTime& now) const;

    // The request leaves from the event loop, never from inside the call. Failures are only logged.
    // A refresh asked for while one is on its way joins it.
    void refresh(std::function<void()> done = {});
    bool isRefreshing() const { return !m_refreshWaiters.empty(); }
    // The quota is an account's: signed out there is none to show or ask for.
    bool isSignedIn() const;
    // On failure it refreshes instead.
    void reportAndRefresh(qint64 characters, std::function<void()> done = {});
    void update(const ProfileResponse& reply);

    // RFC 3339, with or without fractional seconds.
    static std::optional<QDateTime> parseTimestamp(const QString& text);

Q_SIGNALS:
    void usedCharactersChanged();
    void limitCharactersChanged();
    void resetAtChanged();
    void planChanged();
    void isLifetimeVipChanged();
    void currentPeriodEndChanged();
    // Once per reply that changed anything, after the property signals, for views that rebuild whole.
    void changed();

private:
    void fetchProfile();
    class Batch;
    void noteChange();

    void setUsed(qint64 v);
    void setLimit(qint64 v);
    void setResetAt(const std::optional<QDateTime>& v);
    void setPlan(const QString& v);
    void setLifetimeVip(bool v);
    void setCurrentPeriodEnd(const std::optional<QDateTime>& v);

    OrluneAPIClient& m_client;
    qint64 m_used = 0;
    qint64 m_limit = 0;
    std::optional<QDateTime> m_resetAt;
    QString m_plan = QStringLiteral("free");
    bool m_isLifetimeVip = false;
    std::optional<QDateTime> m_currentPeriodEnd;
    std::vector<std::function<void()>> m_refreshWaiters;
    int m_batchDepth = 0;
    bool m_batchChanged = false;
};
