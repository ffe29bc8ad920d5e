#pragma once

#include "api/QuotaManager.h"

#include <QVariantAnimation>
#include <QWidget>

// The plan capsule: nothing for free (hidden, so the host row adds no gap), a purple "PRO" for
// pro, and the localised lifetime text in white on a slowly sliding pink-violet-blue band for
// lifetime VIP. Hosts make it while signed in and call setTier() when the quota manager changes.
class UserTierBadge : public QWidget {
    Q_OBJECT
public:
    // One run of the lifetime band: the phase goes 0 to 2 in this time, then starts over.
    static constexpr int kBandPeriodMs = 4000;

    explicit UserTierBadge(QuotaManager::UserTier tier, QWidget* parent = nullptr);

    QuotaManager::UserTier tier() const { return m_tier; }
    void setTier(QuotaManager::UserTier tier);
    // The text drawn ("" for free).
    QString text() const;
    // The gradient offset in badge widths, 0..2 (tests drive it directly).
    qreal animationPhase() const { return m_phase; }
    void setAnimationPhase(qreal phase);
    bool isAnimating() const { return m_animation.state() == QAbstractAnimation::Running; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void apply();
    QuotaManager::UserTier m_tier;
    qreal m_phase = 0;
    QVariantAnimation m_animation;
};
