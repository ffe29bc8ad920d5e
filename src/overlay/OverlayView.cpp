#include "overlay/OverlayView.h"

#include "overlay/GlowRingView.h"
#include "overlay/OverlayColors.h"
#include "overlay/OverlayFrameClock.h"
#include "overlay/OverlayIconViews.h"
#include "overlay/OverlayBlur.h"
#include "overlay/OverlayStateManager.h"
#include "overlay/OverlayWindowShape.h"
#include "overlay/OverlaySymbols.h"
#include "strings/L.h"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {
// Room around the capsule for its shadow.
constexpr double kShadowMargin = 8;
constexpr double kShadowRadius = 4;
constexpr double kShadowOffsetY = 2;
constexpr double kShadowOpacity = 0.25;
constexpr double kOutlineOpacity = 0.15;
constexpr double kOutlineWidth = 0.5;
constexpr double kTextOpacity = 0.95;

QFont liveTextFont(const OverlaySizeConfig& config)
{
    return overlaySystemFont(config.fontSize, QFont::Medium);
}

QPainterPath capsuleShape(const QRectF& r)
{
    QPainterPath path;
    path.addRoundedRect(r, r.height() / 2, r.height() / 2);
    return path;
}
}  // namespace

class CapsuleWidget : public QWidget {
public:
    explicit CapsuleWidget(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }
    // The rest is room for the shadow.
    QRectF capsule() const
    {
        return QRectF(rect()).adjusted(kShadowMargin, kShadowMargin, -kShadowMargin, -kShadowMargin);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const qreal dpr = devicePixelRatioF();
        if (m_backdrop.isNull() || m_backdropSize != size() || m_backdrop.devicePixelRatio() != dpr) {
            // Drawn once per size and stretched: a wider capsule differs only in the length of
            // its straight part, so nothing is blurred again at every word.
            const int shortest = int(std::ceil(2 * kShadowMargin + (height() - 2 * kShadowMargin) +
                                               2 * double(blurReach(kShadowRadius / 2, dpr)) / dpr + 2));
            if (width() < shortest) {
                m_backdrop = drawBackdrop(size(), dpr);
            } else {
                const QSize reference(shortest, height());
                if (m_reference.isNull() || m_referenceSize != reference || m_reference.devicePixelRatio() != dpr) {
                    m_reference = drawBackdrop(reference, dpr);
                    m_referenceSize = reference;
                }
                m_backdrop = stretchHorizontally(m_reference, (QSizeF(size()) * dpr).toSize().width());
            }
            m_backdropSize = size();
        }
        p.drawImage(QPointF(0, 0), m_backdrop);
    }

private:
    static QImage drawBackdrop(const QSize& size, qreal dpr)
    {
        const QRectF r =
            QRectF(QPointF(0, 0), QSizeF(size)).adjusted(kShadowMargin, kShadowMargin, -kShadowMargin, -kShadowMargin);
        QImage backdrop((QSizeF(size) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        backdrop.setDevicePixelRatio(dpr);
        backdrop.fill(Qt::transparent);
        const QPainterPath shape = capsuleShape(r);
        QImage shadow(backdrop.size(), QImage::Format_ARGB32_Premultiplied);
        shadow.setDevicePixelRatio(dpr);
        shadow.fill(Qt::transparent);
        {
            QPainter sp(&shadow);
            sp.setRenderHint(QPainter::Antialiasing);
            sp.fillPath(capsuleShape(r.translated(0, kShadowOffsetY)), QColor(0, 0, 0, int(255 * kShadowOpacity)));
        }
        blurImage(shadow, kShadowRadius / 2);
        QPainter bp(&backdrop);
        bp.setRenderHint(QPainter::Antialiasing);
        // Inside, the translucent fill must not darken twice.
        QPainterPath outside;
        outside.addRect(QRectF(QPointF(0, 0), QSizeF(size)));
        bp.setClipPath(outside.subtracted(shape));
        bp.drawImage(QPointF(0, 0), shadow);
        bp.setClipping(false);
        VisualEffectBlur::paintMaterial(bp, shape, VisualEffectBlur::Material::hudWindow);
        QColor black(0, 0, 0);
        black.setAlphaF(float(OverlayView::kBackgroundOpacity));
        bp.fillPath(shape, black);
        bp.setPen(QPen(QColor(255, 255, 255, int(255 * kOutlineOpacity)), kOutlineWidth));
        bp.setBrush(Qt::NoBrush);
        bp.drawPath(shape);
        return backdrop;
    }

    QImage m_backdrop;
    QSize m_backdropSize;
    QImage m_reference;
    QSize m_referenceSize;
};

// Cut at the head so the newest words stay visible.
class CapsuleTextView : public QWidget {
public:
    CapsuleTextView(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }
    void setContent(const QString& text, const QFont& font, double trailingReserve)
    {
        if (text == m_text && font == m_font && trailingReserve == m_reserve)
            return;
        m_text = text;
        m_font = font;
        m_reserve = trailingReserve;
        m_layer = QImage();
        update();
    }
    QString shownText() const
    {
        return QFontMetricsF(m_font).elidedText(m_text, Qt::ElideLeft, std::max(0.0, width() - m_reserve));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (width() <= 0 || height() <= 0)
            return;
        const qreal dpr = devicePixelRatioF();
        if (!m_layer.isNull() && m_layer.size() == (QSizeF(size()) * dpr).toSize() &&
            m_layer.devicePixelRatio() == dpr) {
            QPainter p(this);
            p.drawImage(QPointF(0, 0), m_layer);
            return;
        }
        QImage layer((QSizeF(size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        layer.setDevicePixelRatio(dpr);
        layer.fill(Qt::transparent);
        {
            QPainter p(&layer);
            p.setRenderHint(QPainter::TextAntialiasing);
            p.setFont(m_font);
            QColor white(255, 255, 255);
            white.setAlphaF(float(kTextOpacity));
            p.setPen(white);
            const QString shown = shownText();
            p.drawText(QRectF(0, 0, std::max(0.0, width() - m_reserve), height()),
                       Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, shown);
            // The fade softens a head that was cut off; a text that fits starts at the area's
            // edge, and fading it would wipe its first letter ("ync Success").
            if (shown != m_text) {
                QLinearGradient fade(0, 0, OverlayView::kTextFadeWidth, 0);
                fade.setColorAt(0, QColor(0, 0, 0, 0));
                fade.setColorAt(1, QColor(0, 0, 0, 255));
                p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
                p.fillRect(QRectF(0, 0, OverlayView::kTextFadeWidth, height()), fade);
            }
        }
        m_layer = layer;
        QPainter p(this);
        p.drawImage(QPointF(0, 0), layer);
    }

private:
    QImage m_layer;
    QString m_text;
    QFont m_font;
    double m_reserve = 0;
};

// ---------------------------------------------------------------------------------------------

OverlayView::OverlayView(TranscriptSource* speechService, OverlayStateManager& state, QWidget* parent)
    : QWidget(parent),
      m_speech(speechService),
      m_state(state),
      m_phase(m_state.phase()),
      m_sizeConfig(OverlaySizeConfig::load())
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);

    m_glow = new GlowRingView(this);
    m_capsule = new CapsuleWidget(this);
    m_kestrinIcon = new KestrinIconView(m_capsule);
    m_emojiIcon = new EmojiIconView(m_capsule);
    m_text = new CapsuleTextView(m_capsule);
    m_text->setObjectName(QStringLiteral("capsuleText"));
    m_cursor = new CursorView(m_text);
    m_badge = new ResultBadgeView(ResultBadge::saved, true, m_capsule);

    connect(&m_state, &OverlayStateManager::phaseChanged, this, &OverlayView::onPhaseChanged);
    if (m_speech) {
        connect(m_speech, &TranscriptSource::transcriptChanged, this, &OverlayView::onTranscriptChanged);
        connect(m_speech, &TranscriptSource::isRecordingChanged, this, &OverlayView::onRecordingChanged);
        m_transcript = m_speech->transcript();
        m_recognizerRecording = m_speech->isRecording();
    }
    refresh();
}

OverlayView::~OverlayView() = default;

QString OverlayView::displayTextFor(const std::optional<OverlayPhase>& phase, const QString& transcript)
{
    if (phase) {
        switch (phase->kind) {
        case OverlayPhase::Kind::processing: return L::Overlay::thinking();
        case OverlayPhase::Kind::committing:
            switch (phase->commitType) {
            case OverlayPhase::CommitType::textInput: return L::Overlay::thinking();
            case OverlayPhase::CommitType::memoSaved: return L::Overlay::badgeSaved();
            case OverlayPhase::CommitType::memoSavedAndSynced: return L::MemoSync::syncSuccess();
            }
            break;
        case OverlayPhase::Kind::loginRequired: return L::Auth::loginRequired();
        case OverlayPhase::Kind::recording: break;
        }
    }
    if (!transcript.isEmpty() && transcript != L::Overlay::listeningPlaceholder())
        return transcript;
    return L::Overlay::listening();
}

QColor OverlayView::modeColorFor(const std::optional<OverlayPhase>& phase)
{
    if (!phase)
        return ModeColors::defaultBlue();
    switch (phase->kind) {
    case OverlayPhase::Kind::recording:
    case OverlayPhase::Kind::processing: return phase->skill.color;
    case OverlayPhase::Kind::committing:
        if (phase->commitType == OverlayPhase::CommitType::memoSaved)
            return ModeColors::memoOrange();
        if (phase->commitType == OverlayPhase::CommitType::memoSavedAndSynced)
            return ModeColors::polishGreen();
        return ModeColors::defaultBlue();
    case OverlayPhase::Kind::loginRequired: return ModeColors::defaultBlue();
    }
    return ModeColors::defaultBlue();
}

std::optional<ResultBadge> OverlayView::badgeFor(const std::optional<OverlayPhase>& phase)
{
    if (phase && phase->kind == OverlayPhase::Kind::committing) {
        if (phase->commitType == OverlayPhase::CommitType::memoSaved)
            return ResultBadge::saved;
        if (phase->commitType == OverlayPhase::CommitType::memoSavedAndSynced)
            return ResultBadge::savedAndSynced;
    }
    return std::nullopt;
}

double OverlayView::capsuleWidthFor(const OverlaySizeConfig& c, const QString& displayText, bool withBadgeSpace,
                                    double badgeWidth)
{
    // Asked several times a layout pass. GUI thread only.
    struct Measured {
        QFont font;
        QString listening;
        int maxCharacters = -1;
        double listeningAdvance = 0;
        double maximumAdvance = 0;
        QString text;
        double textAdvance = 0;
    };
    static Measured m;
    const QFont font = liveTextFont(c);
    const QString listening = L::Overlay::listening();
    if (font != m.font || listening != m.listening || c.maxCharacters != m.maxCharacters) {
        const QFontMetricsF fm(font);
        m = Measured{font,
                     listening,
                     c.maxCharacters,
                     fm.horizontalAdvance(listening),
                     fm.horizontalAdvance(QString(c.maxCharacters, QLatin1Char('M'))),
                     displayText,
                     fm.horizontalAdvance(displayText)};
    } else if (displayText != m.text) {
        m.text = displayText;
        m.textAdvance = QFontMetricsF(font).horizontalAdvance(displayText);
    }
    const double chrome = c.iconSize + c.spacing + 2 * c.horizontalPadding;
    // A badge wider than its reserved space ("Sync Success") would cut the text in front of it.
    const double badgeSpace = std::max(c.badgeSpace, badgeWidth > 0 ? badgeWidth + c.spacing : 0.0);
    const double natural = m.textAdvance + chrome + (withBadgeSpace ? badgeSpace : 0);
    const double minimum = m.listeningAdvance + chrome + c.minWidthExtraPadding;
    const double maximum = m.maximumAdvance + chrome + badgeSpace;
    return std::min(maximum, std::max(minimum, natural));
}

QString OverlayView::displayText() const
{
    return displayTextFor(m_phase, m_transcript);
}

QColor OverlayView::modeColor() const
{
    return modeColorFor(m_phase);
}

std::optional<ResultBadge> OverlayView::currentBadge() const
{
    return badgeFor(m_phase);
}

double OverlayView::capsuleWidth() const
{
    const std::optional<ResultBadge> badge = currentBadge();
    return capsuleWidthFor(m_sizeConfig, displayText(), badge.has_value(),
                           badge ? ResultBadgeView::widthFor(*badge) : 0.0);
}

QString OverlayView::shownText() const
{
    return m_text->shownText();
}

QRectF OverlayView::capsuleRect() const
{
    const double w = capsuleWidth();
    const double h = m_sizeConfig.capsuleHeight;
    return QRectF((width() - w) / 2, (height() - h) / 2, w, h);
}

QRegion OverlayView::capsuleOutline() const
{
    if (!m_phase || !isVisible() || !m_capsule->isVisibleTo(this))
        return {};
    const QRectF r = capsuleRect();
    return OverlayWindowShape::roundedRegion(r, r.height() / 2);
}

void OverlayView::notifyOutline()
{
    // Runs at every layout pass; the region is built again only when the capsule changed.
    const bool shown = m_phase && isVisible() && m_capsule->isVisibleTo(this);
    const QRectF rect = shown ? capsuleRect() : QRectF();
    if (rect == m_outlineRect && !m_outline.isNull() == shown)
        return;
    m_outlineRect = rect;
    m_outline = capsuleOutline();
    Q_EMIT capsuleOutlineChanged();
}

void OverlayView::onTranscriptChanged()
{
    m_transcript = m_speech ? m_speech->transcript() : QString();
    // While the recording animations run, new words are drawn with their next frame, not in a
    // frame of their own.
    OverlayFrameClock& clock = OverlayFrameClock::shared();
    if (clock.isTicking()) {
        if (!m_refreshPending) {
            m_refreshPending = true;
            connect(
                &clock, &OverlayFrameClock::tick, this,
                [this] {
                    m_refreshPending = false;
                    refresh();
                },
                Qt::SingleShotConnection);
        }
        return;
    }
    refresh();
}

void OverlayView::onRecordingChanged()
{
    m_recognizerRecording = m_speech && m_speech->isRecording();
    refresh();
}

void OverlayView::onPhaseChanged(const std::optional<OverlayPhase>& phase)
{
    m_phase = phase;
    if (phase) {
        switch (phase->kind) {
        case OverlayPhase::Kind::recording:
        case OverlayPhase::Kind::loginRequired:
            delete m_fade;
            m_fade = nullptr;
            m_showGlow = true;
            setCommitOpacity(1.0);
            break;
        case OverlayPhase::Kind::committing:
            if (phase->commitType == OverlayPhase::CommitType::textInput) {
                startCommitAnimation(*phase);
            } else {
                // A dictation started within the second must not be faded out and cleared.
                const OverlayPhase commit = *phase;
                QTimer::singleShot(kMemoCommitDelayMs, this, [this, commit] {
                    if (m_state.phase() == commit)
                        startCommitAnimation(commit);
                });
            }
            break;
        case OverlayPhase::Kind::processing: break;
        }
    }
    refresh();
}

void OverlayView::startCommitAnimation(const OverlayPhase& commit)
{
    m_showGlow = false;
    delete m_fade;
    m_fade = new QVariantAnimation(this);
    m_fade->setStartValue(m_commitOpacity);
    m_fade->setEndValue(0.0);
    m_fade->setDuration(kCommitFadeMs);
    m_fade->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_fade, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { setCommitOpacity(v.toDouble()); });
    m_fade->start();
    QTimer::singleShot(kCommitFadeMs, this, [this, commit] {
        // An old fade does not clear a newer phase.
        if (m_state.phase() == commit)
            m_state.hide();
    });
    refresh();
}

void OverlayView::setCommitOpacity(double opacity)
{
    if (opacity == m_commitOpacity && (opacity > 0) == m_capsule->isVisible())
        return;
    m_commitOpacity = opacity;
    if (opacity >= 1.0) {
        m_capsule->setGraphicsEffect(nullptr);
        m_fadeEffect = nullptr;
        m_capsule->show();
    } else if (opacity <= 0.0) {
        m_capsule->setGraphicsEffect(nullptr);
        m_fadeEffect = nullptr;
        m_capsule->hide();
    } else {
        if (!m_fadeEffect) {
            m_fadeEffect = new QGraphicsOpacityEffect(m_capsule);
            m_capsule->setGraphicsEffect(m_fadeEffect);
        }
        m_fadeEffect->setOpacity(opacity);
        m_capsule->show();
    }
    notifyOutline();
    Q_EMIT commitOpacityChanged(opacity);
}

void OverlayView::resizeEvent(QResizeEvent*)
{
    relayout();
}

void OverlayView::showEvent(QShowEvent*)
{
    relayout();
}

void OverlayView::refresh()
{
    const std::optional<QString> emoji =
        m_phase && (m_phase->kind == OverlayPhase::Kind::recording || m_phase->kind == OverlayPhase::Kind::processing)
            ? m_phase->skill.emoji
            : std::nullopt;
    m_emojiIcon->setVisible(emoji.has_value());
    m_kestrinIcon->setVisible(!emoji.has_value());
    if (emoji)
        m_emojiIcon->setEmoji(*emoji);
    m_emojiIcon->setRecording(m_recognizerRecording);
    m_kestrinIcon->setRecording(m_recognizerRecording);

    if (const auto badge = currentBadge()) {
        m_badge->setBadge(*badge);
        m_badge->show();
    } else {
        m_badge->hide();
    }
    m_cursor->setVisible(m_recognizerRecording);

    m_glow->setColor(modeColor());
    m_glow->setPhase(m_phase);
    m_glow->setVisible(m_phase.has_value() && m_showGlow);
    relayout();
}

void OverlayView::relayout()
{
    // Measuring the text fills the font database: not before the view is on screen.
    if (!isVisible())
        return;
    const QRectF capsule = capsuleRect();
    const OverlaySizeConfig& c = m_sizeConfig;
    m_glow->setGeometry(rect());
    m_glow->setCapsuleSize(capsule.width(), capsule.height());

    const QRectF outer = capsule.adjusted(-kShadowMargin, -kShadowMargin, kShadowMargin, kShadowMargin);
    m_capsule->setGeometry(outer.toAlignedRect());
    const QPointF origin = capsule.topLeft() - QPointF(m_capsule->geometry().topLeft());
    const double h = capsule.height();
    double x = origin.x() + c.horizontalPadding;
    const QRectF icon(x, origin.y() + (h - c.iconSize) / 2, c.iconSize, c.iconSize);
    m_kestrinIcon->setGeometry(icon.toAlignedRect());
    m_emojiIcon->setGeometry(icon.toAlignedRect());
    x += c.iconSize + c.spacing;

    double right = origin.x() + capsule.width() - c.horizontalPadding;
    if (m_badge->isVisibleTo(m_capsule)) {
        const QSize badge = m_badge->sizeHint();
        right -= badge.width();
        m_badge->setGeometry(
            QRectF(right, origin.y() + (h - badge.height()) / 2, badge.width(), badge.height()).toAlignedRect());
        right -= c.spacing;
    }
    const QRectF text(x, origin.y(), std::max(0.0, right - x), h);
    m_text->setGeometry(text.toAlignedRect());
    const double reserve = m_recognizerRecording ? kCursorSpacing + m_cursor->width() : 0;
    m_text->setContent(displayText(), liveTextFont(c), reserve);
    m_cursor->move(int(std::lround(m_text->width() - m_cursor->width())),
                   int(std::lround((h - m_cursor->height()) / 2)));
    notifyOutline();
}
