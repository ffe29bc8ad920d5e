#include "core/SharedInstance.h"
#include "memosync/adapters/NotionRateLimiter.h"

#include "memosync/SyncModel.h"
#include "core/FileLogger.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

NotionRateLimiter& NotionRateLimiter::shared()
{
    return SharedInstance<NotionRateLimiter>::instance([] { return new NotionRateLimiter(kMaxWaitSeconds); });
}

NotionRateLimiter::NotionRateLimiter(double maxWaitSeconds, QObject* parent)
    : QObject(parent), m_maxWaitSeconds(maxWaitSeconds)
{}

double NotionRateLimiter::waitFor(double retryAfter) const
{
    const double wait = (std::isfinite(retryAfter) && retryAfter > 0) ? retryAfter : kDefaultWaitSeconds;
    return std::min(wait, m_maxWaitSeconds);
}

int NotionRateLimiter::waitMs(double waitSeconds)
{
    return int(std::ceil(waitSeconds * 1000.0));
}

void NotionRateLimiter::logRetry(double waitSeconds, int attempt) const
{
    FileLogger::shared().log(QStringLiteral("[MemoSync] 🔄 Notion: rate limited, retrying after %1s (attempt %2/%3)")
                                 .arg(secondsText(waitSeconds))
                                 .arg(attempt + 1)
                                 .arg(kMaxRetries + 1));
}
