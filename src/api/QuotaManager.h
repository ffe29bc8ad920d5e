#pragma once

#include "api/ServerModels.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class OrluneAPIClient;

// The application's mirror of the user's character quota and plan as the product server reports
// them. Display only: nothing on the device is refused because of it. Values live in memory
// (creation values until the first successful refresh or report). Properties notify only when
// their value really changes, and changed() follows once per reply (or update()) that changed any
// of them, for views that rebuild as a whole. Every write happens on the main thread.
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
    static void setSharedOverride(QuotaManager* instance);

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
    double usedPercentage() const;  // a fraction in [0, 1]
    QString formattedUsed() const;
    QString formattedResetTime() const;
    QString formattedResetTime(const QDateTime& now) const;

    // Fetches the profile and copies it in, asynchronously (the request leaves from the event
    // loop, never from inside the call). Never fails (failures are logged); `done` runs after.
    // A refresh asked for while one is on its way joins it: one request, every `done` runs.
    void refresh(std::function<void()> done = {});
    bool isRefreshing() const { return !m_refreshWaiters.empty(); }
    // Reports the characters of one inserted or saved text; below 1 nothing is sent. On failure
    // it logs and refreshes instead. `done` runs at the end.
    void reportAndRefresh(qint64 characters, std::function<void()> done = {});
    void update(const ProfileResponse& reply);

    // ISO 8601 internet date-time, with or without fractional seconds; nullopt otherwise.
    static std::optional<QDateTime> parseTimestamp(const QString& text);

Q_SIGNALS:
    void usedCharactersChanged();
    void limitCharactersChanged();
    void resetAtChanged();
    void planChanged();
    void isLifetimeVipChanged();
    void currentPeriodEndChanged();
    // After the property signals of one reply or update(), when at least one value changed.
    void changed();

private:
    void fetchProfile();
    // Holds changed() back until the end of a batch of writes.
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
