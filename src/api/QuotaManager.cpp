#include "QuotaManager.h"

#include "api/OrluneAPIClient.h"
#include "core/Log.h"
#include "core/SharedInstance.h"
#include "settings/LocalizationManager.h"
#include "strings/L.h"

#include <QDebug>
#include <QRegularExpression>

#include <algorithm>
#include <utility>

namespace {}

QuotaManager& QuotaManager::shared()
{
    return SharedInstance<QuotaManager>::instance([] { return new QuotaManager(OrluneAPIClient::shared()); });
}

QuotaManager::QuotaManager(OrluneAPIClient& client, QObject* parent) : QObject(parent), m_client(client) {}

class QuotaManager::Batch {
public:
    explicit Batch(QuotaManager& quota) : m_quota(quota) { ++m_quota.m_batchDepth; }
    ~Batch()
    {
        if (--m_quota.m_batchDepth == 0 && std::exchange(m_quota.m_batchChanged, false))
            Q_EMIT m_quota.changed();
    }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

private:
    QuotaManager& m_quota;
};

void QuotaManager::noteChange()
{
    if (m_batchDepth > 0)
        m_batchChanged = true;
    else
        Q_EMIT changed();
}

QuotaManager::UserTier QuotaManager::userTier() const
{
    if (m_isLifetimeVip)
        return UserTier::lifetimeVip;
    if (m_plan == QLatin1String("pro"))
        return UserTier::pro;
    return UserTier::free;
}

double QuotaManager::usedPercentage() const
{
    if (m_limit <= 0)  // -1 (unlimited) included
        return 0.0;
    const double fraction = double(m_used) / double(m_limit);
    return std::clamp(fraction, 0.0, 1.0);
}

QString QuotaManager::formattedUsed() const
{
    if (isUnlimited()) {
        // The Chinese texts read as one phrase; the English words need a separator.
        const QString separator =
            LocalizationManager::shared().currentLanguage() == AppLanguage::english ? QStringLiteral(" · ") : QString();
        return QString::number(m_used) + u' ' + L::plural(m_used, L::Quota::characterOne(), L::Quota::characters()) +
               separator + L::Quota::unlimited();
    }
    return QString::number(m_used) + QStringLiteral(" / ") + QString::number(m_limit) + u' ' +
           L::plural(m_limit, L::Quota::characterOne(), L::Quota::characters());
}

QString QuotaManager::formattedResetTime() const
{
    return formattedResetTime(QDateTime::currentDateTimeUtc());
}

QString QuotaManager::formattedResetTime(const QDateTime& now) const
{
    if (!m_resetAt)
        return {};
    const qint64 ms = now.msecsTo(*m_resetAt);
    if (ms <= 0)
        return L::Quota::expired();
    const qint64 hours = ms / (3600LL * 1000LL);  // truncated toward zero
    QString amount;
    if (hours < 24)
        amount = (hours == 0 ? QStringLiteral("< 1") : QString::number(hours)) +
                 L::plural(std::max<qint64>(hours, 1), L::Quota::hourUnit(), L::Quota::hoursUnit());
    else
        amount = QString::number(hours / 24) + L::plural(hours / 24, L::Quota::dayUnit(), L::Quota::daysUnit());
    return L::Quota::resetPrefix() + amount + L::Quota::resetSuffix();
}

std::optional<QDateTime> QuotaManager::parseTimestamp(const QString& text)
{
    static const QRegularExpression re(
        QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(\.\d+)?(Z|[+-]\d{2}:\d{2})$)"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    int msec = 0;
    if (m.hasCaptured(7)) {
        const QString frac = (m.captured(7).mid(1) + QStringLiteral("00")).left(3);
        msec = frac.toInt();
    }
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), msec);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offsetSeconds = 0;
    const QString zone = m.captured(8);
    if (zone != QLatin1String("Z")) {
        const int h = zone.mid(1, 2).toInt();
        const int mi = zone.mid(4, 2).toInt();
        if (h > 23 || mi > 59)
            return std::nullopt;
        offsetSeconds = (h * 3600 + mi * 60) * (zone.startsWith(u'-') ? -1 : 1);
    }
    return QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
}

void QuotaManager::update(const ProfileResponse& reply)
{
    const Batch batch(*this);
    setUsed(reply.usage.used);
    setLimit(reply.usage.limit);
    setPlan(reply.subscription.plan);
    setLifetimeVip(reply.subscription.is_lifetime_vip);
    setResetAt(parseTimestamp(reply.usage.reset_at));
    setCurrentPeriodEnd(reply.subscription.current_period_end ? parseTimestamp(*reply.subscription.current_period_end)
                                                              : std::nullopt);
}

bool QuotaManager::isSignedIn() const
{
    return m_client.isSignedIn();
}

void QuotaManager::refresh(std::function<void()> done)
{
    // The quota and plan are an account's: signed out there is nothing to ask for.
    if (!isSignedIn()) {
        if (done)
            done();
        return;
    }
    const bool inFlight = isRefreshing();
    m_refreshWaiters.push_back(std::move(done));
    if (inFlight)
        return;
    // Built on the next turn of the event loop: its setup waits on the keychain, and the views
    // that ask as they appear must not be held up.
    QMetaObject::invokeMethod(this, &QuotaManager::fetchProfile, Qt::QueuedConnection);
}

void QuotaManager::fetchProfile()
{
    m_client.fetchProfile(
        [this](const ApiResult<ProfileResponse>& r) {
            // A refresh asked for while this reply is copied in starts a request of its own.
            const std::vector<std::function<void()>> waiters = std::exchange(m_refreshWaiters, {});
            if (r.ok()) {
                const ProfileResponse& p = r.value();
                qCInfo(lcApi).noquote() << "[QuotaManager] 📊 Server response - used: " + QString::number(p.usage.used) +
                                               ", limit: " + QString::number(p.usage.limit) +
                                               ", reset_at: " + p.usage.reset_at + ", plan: " + p.subscription.plan;
                update(p);
                qCInfo(lcApi).noquote() << "[QuotaManager] ✅ Updated - usedCharacters: " + QString::number(m_used) +
                                               ", limitCharacters: " + QString::number(m_limit) +
                                               ", usedPercentage: " + QString::number(usedPercentage());
            } else {
                qCWarning(lcApi).noquote()
                    << "[QuotaManager] ❌ Failed to refresh quota: " + r.error().localizedDescription();
            }
            for (const std::function<void()>& waiting : waiters)
                if (waiting)
                    waiting();
        },
        this);
}

void QuotaManager::reportAndRefresh(qint64 characters, std::function<void()> done)
{
    if (characters < 1 || !m_client.isSignedIn()) {
        if (done)
            done();
        return;
    }
    m_client.reportUsage(
        characters,
        [this, characters, done](const ApiResult<UsageReportResponse>& r) {
            if (!r.ok()) {
                qCWarning(lcApi).noquote()
                    << "[QuotaManager] ❌ Failed to report usage: " + r.error().localizedDescription();
                refresh(done);
                return;
            }
            const UsageReportResponse& u = r.value();
            qCInfo(lcApi).noquote() << "[QuotaManager] 📤 Reported " + QString::number(characters) +
                                           " chars → used: " + QString::number(u.used) +
                                           ", limit: " + QString::number(u.limit);
            {
                const Batch batch(*this);
                setUsed(u.used);
                setLimit(u.limit);
            }
            qCInfo(lcApi).noquote() << "[QuotaManager] ✅ Updated from report - usedPercentage: " +
                                           QString::number(usedPercentage());
            if (done)
                done();
        },
        this);
}

void QuotaManager::setUsed(qint64 v)
{
    if (m_used == v)
        return;
    m_used = v;
    Q_EMIT usedCharactersChanged();
    noteChange();
}

void QuotaManager::setLimit(qint64 v)
{
    if (m_limit == v)
        return;
    m_limit = v;
    Q_EMIT limitCharactersChanged();
    noteChange();
}

void QuotaManager::setResetAt(const std::optional<QDateTime>& v)
{
    if (m_resetAt == v)
        return;
    m_resetAt = v;
    Q_EMIT resetAtChanged();
    noteChange();
}

void QuotaManager::setPlan(const QString& v)
{
    if (m_plan == v)
        return;
    m_plan = v;
    Q_EMIT planChanged();
    noteChange();
}

void QuotaManager::setLifetimeVip(bool v)
{
    if (m_isLifetimeVip == v)
        return;
    m_isLifetimeVip = v;
    Q_EMIT isLifetimeVipChanged();
    noteChange();
}

void QuotaManager::setCurrentPeriodEnd(const std::optional<QDateTime>& v)
{
    if (m_currentPeriodEnd == v)
        return;
    m_currentPeriodEnd = v;
    Q_EMIT currentPeriodEndChanged();
    noteChange();
}
