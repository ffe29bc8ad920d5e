#pragma once

#include "overlay/OverlayConfig.h"
#include "overlay/OverlayPhase.h"
#include "speech/TranscriptSource.h"

#include <QColor>
#include <QPointer>
#include <QRegion>
#include <QWidget>

#include <optional>

class CursorView;
class EmojiIconView;
class GlowRingView;
class KestrinIconView;
class OverlayStateManager;
class QGraphicsOpacityEffect;
class QVariantAnimation;
class ResultBadgeView;
enum class ResultBadge;

// The capsule and its glow. The geometry is read from "OverlaySizeConfig.json" once, at creation.
// When a result is committed it fades out and clears the phase itself.
class OverlayView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double commitOpacity READ commitOpacity NOTIFY commitOpacityChanged)
public:
    // A memo's caption and badge stay this long before the fade.
    static constexpr int kMemoCommitDelayMs = 1000;
    static constexpr int kCommitFadeMs = 250;
    static constexpr double kTextFadeWidth = 20;
    static constexpr double kCursorSpacing = 3;
    static constexpr double kBackgroundOpacity = 0.7;

    // nullptr: no running text; state nullptr = OverlayStateManager::shared().
    OverlayView(TranscriptSource* speechService, OverlayStateManager& state, QWidget* parent = nullptr);
    ~OverlayView() override;

    QString displayText() const;
    QColor modeColor() const;
    std::optional<ResultBadge> currentBadge() const;
    double capsuleWidth() const;
    // In this widget's coordinates.
    QRectF capsuleRect() const;
    // Nothing while off screen, without a phase or once faded out.
    QRegion capsuleOutline() const;
    double commitOpacity() const { return m_commitOpacity; }
    bool showGlow() const { return m_showGlow; }
    bool isRecognizerRecording() const { return m_recognizerRecording; }
    const OverlaySizeConfig& sizeConfig() const { return m_sizeConfig; }
    GlowRingView* glow() const { return m_glow; }

    static QString displayTextFor(const std::optional<OverlayPhase>& phase, const QString& transcript);
    static QColor modeColorFor(const std::optional<OverlayPhase>& phase);
    static std::optional<ResultBadge> badgeFor(const std::optional<OverlayPhase>& phase);
    // `badgeWidth`: the badge drawn beside the text, which may need more than the reserved space.
    static double capsuleWidthFor(const OverlaySizeConfig& config, const QString& displayText, bool withBadgeSpace,
                                  double badgeWidth = 0);
    // The line as drawn: the display text, cut at the front when it does not fit.
    QString shownText() const;

Q_SIGNALS:
    void commitOpacityChanged(double opacity);
    void capsuleOutlineChanged();

protected:
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;

private Q_SLOTS:
    void onTranscriptChanged();
    void onRecordingChanged();

private:
    void onPhaseChanged(const std::optional<OverlayPhase>& phase);
    void startCommitAnimation(const OverlayPhase& commit);
    void setCommitOpacity(double opacity);
    void refresh();
    void relayout();
    void notifyOutline();

    QPointer<TranscriptSource> m_speech;
    OverlayStateManager& m_state;
    std::optional<OverlayPhase> m_phase;
    QString m_transcript;
    bool m_recognizerRecording = false;
    OverlaySizeConfig m_sizeConfig;
    double m_commitOpacity = 1.0;
    bool m_showGlow = true;
    QRegion m_outline;
    QRectF m_outlineRect;
    bool m_refreshPending = false;

    GlowRingView* m_glow;
    class CapsuleWidget* m_capsule;
    KestrinIconView* m_kestrinIcon;
    EmojiIconView* m_emojiIcon;
    class CapsuleTextView* m_text;
    CursorView* m_cursor;
    ResultBadgeView* m_badge;
    QGraphicsOpacityEffect* m_fadeEffect = nullptr;
    QVariantAnimation* m_fade = nullptr;
};
