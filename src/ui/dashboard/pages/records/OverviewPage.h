#pragma once

#include "StatsCalculator.h"

#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QuotaManager;
class QVBoxLayout;
class EnergyRingView;

// The quota figures of the ring card.
struct QuotaInfo {
    double usedPercentage = 0;
    std::optional<int> wholePercent;  // from the counts, when a limit is known
    QString formattedUsedTime;
    QString formattedRemainingTime;
    // Signed out there is no quota: the card says that it is an account's.
    bool signedIn = true;
};

// The frame of each overview card: a 12-px symbol and the title over the content, padded 24,
// on bg2 with a 1-px border and 4-px corners.
class MinimalBentoCard : public QWidget {
    Q_OBJECT
public:
    MinimalBentoCard(const QString& title, const QString& icon, QWidget* content, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

// The overview as a pure view of the values it is given: the header and the two-by-two grid.
class OverviewPage : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int cardSpacing = 24;
    static constexpr int contentPadding = 24;
    static constexpr int smallCardHeight = 200;
    static constexpr int largeCardHeight = 320;
    static constexpr int ringDiameter = 70;
    static constexpr int ringLineWidth = 10;

    OverviewPage(const OverviewFigures& figures, const QuotaInfo& quota, QWidget* parent = nullptr);
    void setQuotaInfo(const QuotaInfo& quota);

private:
    QWidget* todayStatsCard(const TodayStats& stats);
    QWidget* energyRingCard();
    QWidget* recentNotesCard(const QList<UsageRecord>& notes);

    EnergyRingView* m_ring = nullptr;
    QWidget* m_quotaFigures = nullptr;
    class QLabel* m_noQuota = nullptr;
    class QLabel* m_used = nullptr;
    class QLabel* m_remaining = nullptr;
};

// The overview page the dashboard shows: loads the figures each time it comes on screen,
// starts one quota refresh, and follows the quota manager live.
class OverviewPageWithData : public QWidget {
    Q_OBJECT
public:
    OverviewPageWithData(std::unique_ptr<StatsCalculator> statsCalculator, QuotaManager& quota,
                         QWidget* parent = nullptr);
    ~OverviewPageWithData() override;

    const OverviewFigures& figures() const { return m_figures; }
    static QuotaInfo quotaInfo(const QuotaManager& quota);

protected:
    void showEvent(QShowEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    void loadData();

    std::unique_ptr<StatsCalculator> m_stats;
    QuotaManager& m_quota;
    OverviewFigures m_figures;
    OverviewPage* m_page = nullptr;
    QVBoxLayout* m_layout = nullptr;
};
