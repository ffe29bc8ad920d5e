#include "OverlayAnimationTestView.h"

#include "overlay/GlowRingView.h"
#include "overlay/OverlayColors.h"
#include "ui/dashboard/components/DS.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDateTime>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <cmath>

namespace {

// A button whose label takes the colour of what it does. Tinted through its palette, not a style
// sheet: a widget with a style sheet keeps the palette it was polished with, so its face stayed
// white after a switch to the dark look. The tint is lightened on a dark face and darkened on a
// light one until it reads there: aimed at 5:1, as the style shades the face and the strokes of
// a small label are drawn lighter than their colour, for 4.5:1 (WCAG AA) as drawn.
class TintedButton : public QPushButton {
public:
    TintedButton(const QString& text, const QColor& tint) : QPushButton(text), m_tint(tint) { applyTint(); }

protected:
    void changeEvent(QEvent* e) override
    {
        QPushButton::changeEvent(e);
        if (e->type() == QEvent::ApplicationPaletteChange || e->type() == QEvent::PaletteChange)
            applyTint();
    }

private:
    void applyTint()
    {
        if (m_applying)
            return;
        m_applying = true;
        const QPalette base = QApplication::palette(this);
        // The face as the style draws it (shaded from the palette's button colour), beside the
        // label.
        QPalette plain = palette();
        plain.setColor(QPalette::ButtonText, base.color(QPalette::ButtonText));
        setPalette(plain);
        const QImage drawn = grab().toImage();
        const QColor face = drawn.isNull()
                                ? base.color(QPalette::Button)
                                : drawn.pixelColor(qMin(kFaceSampleX, drawn.width() - 1), drawn.height() / 2);
        QColor label = m_tint;
        for (int step = 0; step < 20 && DS::contrastRatio(label, face) < kMinimumRatio; ++step)
            label = face.lightnessF() < 0.5 ? label.lighter(110) : label.darker(110);
        if (DS::contrastRatio(label, face) < kMinimumRatio)
            label = base.color(QPalette::ButtonText);
        // Only the label's role is set: the face follows the application palette.
        QPalette p = palette();
        p.setColor(QPalette::ButtonText, label);
        setPalette(p);
        m_applying = false;
    }

    static constexpr qreal kMinimumRatio = 5.0;
    static constexpr int kFaceSampleX = 6;  // inside the frame, before the centred label
    QColor m_tint;
    bool m_applying = false;
};

// Slider titles and the field each one edits, in field order.
struct TuningField {
    const char* key;
    const char* title;
    double OverlayConfig::*member;
};

const QList<TuningField>& tuningFields()
{
    static const QList<TuningField> fields{
        {"glowRadius", "光晕半径", &OverlayConfig::glowRadius},
        {"glowBaseOpacity", "基础透明度", &OverlayConfig::glowBaseOpacity},
        {"breathingScale", "呼吸缩放", &OverlayConfig::breathingScale},
        {"breathingOpacityMultiplier", "呼吸透明度倍数", &OverlayConfig::breathingOpacityMultiplier},
        {"breathingDuration", "呼吸周期(秒)", &OverlayConfig::breathingDuration},
        {"orbitDuration", "旋转周期(秒)", &OverlayConfig::orbitDuration},
        {"orbitLineLength", "线段长度", &OverlayConfig::orbitLineLength},
        {"orbitLineWidth", "线段宽度", &OverlayConfig::orbitLineWidth},
        {"orbitEdgeOffset", "距边缘距离", &OverlayConfig::orbitEdgeOffset},
        {"orbitBlurRadius", "高斯模糊", &OverlayConfig::orbitBlurRadius},
        {"commitDriftDistance", "漂移距离", &OverlayConfig::commitDriftDistance},
        {"commitDriftDuration", "漂移时长(秒)", &OverlayConfig::commitDriftDuration},
    };
    return fields;
}

const TuningField* fieldFor(const QString& key)
{
    for (const TuningField& f : tuningFields())
        if (key == QLatin1String(f.key))
            return &f;
    return nullptr;
}

const OverlayTuningSlider* sliderFor(const QString& key)
{
    for (const OverlayTuningSlider& s : OverlayConfig::sliders())
        if (key == QLatin1String(s.key))
            return &s;
    return nullptr;
}

constexpr double kCapsuleWidth = 280;
constexpr double kCapsuleHeight = 42;

QFont headline()
{
    QFont f;
    f.setPixelSize(13);
    f.setWeight(QFont::DemiBold);
    return f;
}

}  // namespace

// The stage with the capsule and its glow, painted from the view's state.
class OverlayAnimationPreview : public QWidget {
public:
    explicit OverlayAnimationPreview(OverlayAnimationTestView& view) : QWidget(&view), m_view(view)
    {
        setFixedSize(400, 200);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, int(0.8 * 255)));
        p.drawRoundedRect(rect(), 12, 12);

        const QPointF centre(width() / 2.0, height() / 2.0 + m_view.m_commitOffset);
        p.setOpacity(m_view.m_commitOpacity);
        if (m_view.m_showGlow)
            paintGlow(p, centre);
        const QRectF capsule(centre.x() - kCapsuleWidth / 2, centre.y() - kCapsuleHeight / 2, kCapsuleWidth,
                             kCapsuleHeight);
        QPainterPath shape;
        shape.addRoundedRect(capsule, kCapsuleHeight / 2, kCapsuleHeight / 2);
        // Shadow, then the dark tinted body and its hairline outline.
        p.save();
        p.translate(0, 2);
        p.fillPath(shape, QColor(0, 0, 0, int(0.25 * 255)));
        p.restore();
        p.fillPath(shape, QColor(30, 30, 30, 235));
        p.fillPath(shape, QColor(0, 0, 0, int(0.3 * 255)));
        p.setPen(QPen(QColor(255, 255, 255, int(0.15 * 255)), 0.5));
        p.drawPath(shape);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, int(0.3 * 255)));
        p.drawEllipse(QRectF(capsule.left() + 14, capsule.center().y() - 11, 22, 22));
        QFont font;
        font.setPixelSize(14);
        font.setWeight(QFont::Medium);
        p.setFont(font);
        p.setPen(QColor(255, 255, 255, int(0.95 * 255)));
        const QRectF textRect(capsule.left() + 14 + 22 + 10, capsule.top(), capsule.width() - 14 * 2 - 22 - 10,
                              capsule.height());
        p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(font).elidedText(m_view.m_testText, Qt::ElideRight, int(textRect.width())));
    }

private:
    void paintGlow(QPainter& p, const QPointF& centre)
    {
        const OverlayConfig& c = m_view.m_config;
        const QColor color = m_view.modeColor();
        if (m_view.m_glowMode == OverlayAnimationTestView::GlowMode::orbiting) {
            paintOrbit(p, centre, c, color);
            return;
        }
        const bool breathing = m_view.m_glowMode == OverlayAnimationTestView::GlowMode::breathing;
        const double opacity = breathing ? m_view.m_breathOpacity : c.glowBaseOpacity * 0.6;
        const double scale = breathing ? m_view.m_breathScale : 1.0;
        const double w = (kCapsuleWidth + 2 * c.glowRadius) * scale;
        const double h = (kCapsuleHeight + 2 * c.glowRadius) * scale;
        // A soft edge in place of a Gaussian blur: a few widening, fading outlines.
        const int layers = std::max(1, int(std::ceil(c.glowRadius)));
        for (int i = layers; i >= 0; --i) {
            const double grow = i;
            QColor fill = color;
            fill.setAlphaF(std::clamp(opacity / (layers + 1), 0.0, 1.0));
            QPainterPath shape;
            const QRectF r(centre.x() - w / 2 - grow, centre.y() - h / 2 - grow, w + 2 * grow, h + 2 * grow);
            shape.addRoundedRect(r, r.height() / 2, r.height() / 2);
            p.fillPath(shape, fill);
        }
    }

    void paintOrbit(QPainter& p, const QPointF& centre, const OverlayConfig& c, const QColor& color)
    {
        const double t = QDateTime::currentMSecsSinceEpoch() / 1000.0 - GlowRingView::kReferenceDateOffset;
        const double halfWidth = kCapsuleWidth / 2 + c.orbitEdgeOffset;
        const double halfHeight = kCapsuleHeight / 2 + c.orbitEdgeOffset;
        const double radius = halfHeight;
        for (int trail = 0; trail < 2; ++trail) {
            const double head = GlowRingView::headProgress(t, c.orbitDuration, trail);
            const auto fractions = GlowRingView::trailFractions(head, c.orbitLineLength);
            for (int i = 0; i + 1 < int(fractions.size()); ++i) {
                QColor stroke = color;
                stroke.setAlphaF(std::clamp(c.glowBaseOpacity * (1.0 - i / 20.0), 0.0, 1.0));
                QPen pen(stroke, c.orbitLineWidth + c.orbitBlurRadius, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
                pen.setMiterLimit(10);
                p.setPen(pen);
                const QPointF a = GlowRingView::stadiumPoint(fractions[i], halfWidth, halfHeight, radius);
                const QPointF b = GlowRingView::stadiumPoint(fractions[i + 1], halfWidth, halfHeight, radius);
                p.drawLine(centre + a, centre + b);
            }
        }
        p.setPen(Qt::NoPen);
    }

    OverlayAnimationTestView& m_view;
};

OverlayAnimationTestView::OverlayAnimationTestView(QWidget* parent) : QWidget(parent), m_config(OverlayConfig::load())
{
    setMinimumSize(900, 700);
    m_breathOpacity = m_config.glowBaseOpacity;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* previewArea = new QWidget(this);
    previewArea->setFixedWidth(450);
    auto* pl = new QVBoxLayout(previewArea);
    pl->setContentsMargins(0, 20, 0, 20);
    pl->setSpacing(20);
    auto* title = new QLabel(QStringLiteral("预览"), previewArea);
    title->setFont(headline());
    pl->addWidget(title, 0, Qt::AlignHCenter);
    pl->addStretch(1);
    m_preview = new OverlayAnimationPreview(*this);
    pl->addWidget(m_preview, 0, Qt::AlignHCenter);
    m_modeLine = new QLabel(previewArea);
    QFont modeFont;
    modeFont.setPixelSize(14);
    modeFont.setWeight(QFont::Medium);
    m_modeLine->setFont(modeFont);
    m_glowLine = new QLabel(previewArea);
    QFont glowFont;
    glowFont.setPixelSize(12);
    m_glowLine->setFont(glowFont);
    m_glowLine->setForegroundRole(QPalette::PlaceholderText);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(8);
    lines->addWidget(m_modeLine, 0, Qt::AlignHCenter);
    lines->addWidget(m_glowLine, 0, Qt::AlignHCenter);
    pl->addLayout(lines);
    row->addWidget(previewArea);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    row->addWidget(divider);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(buildControls());
    row->addWidget(scroll, 1);

    m_orbitTimer.setInterval(kOrbitFrameMs);
    connect(&m_orbitTimer, &QTimer::timeout, m_preview, qOverload<>(&QWidget::update));
    updateStatus();
}

QColor OverlayAnimationTestView::modeColor() const
{
    switch (m_mode) {
    case InputMode::polish: return ModeColors::polishGreen();
    case InputMode::translate: return ModeColors::translatePurple();
    case InputMode::memo: return ModeColors::memoOrange();
    }
    return ModeColors::polishGreen();
}

QString OverlayAnimationTestView::glowModeLabel(GlowMode mode)
{
    switch (mode) {
    case GlowMode::breathing: return QStringLiteral("呼吸");
    case GlowMode::orbiting: return QStringLiteral("轨道");
    case GlowMode::still: return QStringLiteral("静止");
    }
    return {};
}

QWidget* OverlayAnimationTestView::buildControls()
{
    auto* panel = new QWidget;
    auto* l = new QVBoxLayout(panel);
    l->setContentsMargins(20, 20, 20, 20);
    l->setSpacing(24);
    auto addDivider = [l] {
        auto* line = new QFrame;
        line->setFrameShape(QFrame::HLine);
        l->addWidget(line);
    };

    auto* state = new QWidget;
    auto* sl = new QVBoxLayout(state);
    sl->setContentsMargins(0, 0, 0, 0);
    sl->setSpacing(12);
    auto* stateTitle = new QLabel(QStringLiteral("状态控制"));
    stateTitle->setFont(headline());
    sl->addWidget(stateTitle);
    auto* modeRow = new QHBoxLayout;
    modeRow->addWidget(new QLabel(QStringLiteral("模式:")));
    auto* segments = new QWidget;
    segments->setFixedWidth(200);
    auto* segLayout = new QHBoxLayout(segments);
    segLayout->setContentsMargins(0, 0, 0, 0);
    segLayout->setSpacing(0);
    auto* group = new QButtonGroup(this);
    const QList<QPair<InputMode, QString>> modes{{InputMode::polish, QStringLiteral("润色")},
                                                 {InputMode::translate, QStringLiteral("翻译")},
                                                 {InputMode::memo, QStringLiteral("随心记")}};
    for (const auto& [mode, text] : modes) {
        auto* b = new QPushButton(text, segments);
        b->setCheckable(true);
        b->setChecked(mode == m_mode);
        group->addButton(b);
        connect(b, &QPushButton::clicked, this, [this, mode = mode] { setMode(mode); });
        segLayout->addWidget(b);
    }
    modeRow->addWidget(segments);
    modeRow->addStretch(1);
    sl->addLayout(modeRow);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    auto addButton = [buttons, this](const QString& text, const QString& tint,
                                     void (OverlayAnimationTestView::*action)()) {
        QPushButton* b = tint.isEmpty() ? new QPushButton(text) : new TintedButton(text, QColor(tint));
        connect(b, &QPushButton::clicked, this, action);
        buttons->addWidget(b);
        return b;
    };
    addButton(QStringLiteral("隐藏"), {}, &OverlayAnimationTestView::hidePreview);
    addButton(QStringLiteral("录音中"), {}, &OverlayAnimationTestView::showRecording)->setDefault(true);
    addButton(QStringLiteral("处理中"), QStringLiteral("#FF9500"), &OverlayAnimationTestView::showProcessing);
    addButton(QStringLiteral("上屏"), QStringLiteral("#AF52DE"), &OverlayAnimationTestView::triggerCommit);
    buttons->addStretch(1);
    sl->addLayout(buttons);
    auto* textRow = new QHBoxLayout;
    textRow->addWidget(new QLabel(QStringLiteral("测试文字:")));
    auto* text = new QLineEdit(m_testText);
    text->setAccessibleName(QStringLiteral("测试文字"));
    connect(text, &QLineEdit::textChanged, this, [this](const QString& t) {
        m_testText = t;
        m_preview->update();
    });
    textRow->addWidget(text, 1);
    sl->addLayout(textRow);
    l->addWidget(state);
    addDivider();

    auto* breathing = buildSliderSection(QStringLiteral("呼吸动画（录音时）"), 0, 5);
    m_applyBreathing = new QPushButton(QStringLiteral("应用呼吸参数"));
    connect(m_applyBreathing, &QPushButton::clicked, this, &OverlayAnimationTestView::applyBreathing);
    breathing->layout()->addWidget(m_applyBreathing);
    l->addWidget(breathing);
    addDivider();
    l->addWidget(buildSliderSection(QStringLiteral("轨道动画（处理时）"), 5, 5));
    addDivider();
    l->addWidget(buildSliderSection(QStringLiteral("上屏动画"), 10, 2));
    addDivider();

    auto* actions = new QHBoxLayout;
    actions->setSpacing(16);
    auto* save = new QPushButton(QStringLiteral("保存配置"));
    save->setDefault(true);
    connect(save, &QPushButton::clicked, this, &OverlayAnimationTestView::saveConfig);
    auto* load = new QPushButton(QStringLiteral("加载配置"));
    connect(load, &QPushButton::clicked, this, &OverlayAnimationTestView::loadConfig);
    auto* reset = new TintedButton(QStringLiteral("重置默认"), QColor(0xFF, 0x3B, 0x30));
    connect(reset, &QPushButton::clicked, this, &OverlayAnimationTestView::resetDefaults);
    actions->addWidget(save);
    actions->addWidget(load);
    actions->addWidget(reset);
    actions->addStretch(1);
    l->addLayout(actions);
    l->addStretch(1);
    return panel;
}

QWidget* OverlayAnimationTestView::buildSliderSection(const QString& title, int first, int count)
{
    auto* section = new QWidget;
    auto* l = new QVBoxLayout(section);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(12);
    auto* heading = new QLabel(title);
    heading->setFont(headline());
    l->addWidget(heading);
    for (int i = first; i < first + count; ++i) {
        const TuningField& field = tuningFields().at(i);
        const OverlayTuningSlider* range = sliderFor(QLatin1String(field.key));
        auto* row = new QHBoxLayout;
        auto* name = new QLabel(QString::fromUtf8(field.title));
        name->setFixedWidth(120);
        row->addWidget(name);
        auto* slider = new QSlider(Qt::Horizontal);
        slider->setFixedWidth(150);
        slider->setAccessibleName(QString::fromUtf8(field.title));
        slider->setRange(0, int(std::lround((range->max - range->min) / range->step)));
        auto* value = new QLabel;
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPixelSize(12);
        value->setFont(mono);
        value->setFixedWidth(50);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        const QString key = QLatin1String(field.key);
        connect(slider, &QSlider::valueChanged, this,
                [this, key, range](int position) { setValue(key, range->min + position * range->step); });
        row->addWidget(slider);
        row->addWidget(value);
        row->addStretch(1);
        l->addLayout(row);
        m_sliders.insert(key, slider);
        m_values.insert(key, value);
    }
    syncControls();
    return section;
}

void OverlayAnimationTestView::setValue(const QString& key, double v)
{
    const TuningField* field = fieldFor(key);
    if (!field)
        return;
    m_config.*(field->member) = v;
    if (QLabel* label = m_values.value(key))
        label->setText(QString::asprintf("%.2f", v));
    if (QSlider* slider = m_sliders.value(key)) {
        const OverlayTuningSlider* range = sliderFor(key);
        const int position = int(std::lround((v - range->min) / range->step));
        if (slider->value() != position) {
            const QSignalBlocker block(slider);
            slider->setValue(position);
        }
    }
    m_preview->update();
}

double OverlayAnimationTestView::value(const QString& key) const
{
    const TuningField* field = fieldFor(key);
    return field ? m_config.*(field->member) : 0.0;
}

void OverlayAnimationTestView::syncControls()
{
    for (const TuningField& f : tuningFields())
        if (m_sliders.contains(QLatin1String(f.key)))
            setValue(QLatin1String(f.key), m_config.*(f.member));
}

void OverlayAnimationTestView::updateStatus()
{
    m_modeLine->setText(QStringLiteral("当前模式: ") + rawValue(m_mode));
    m_glowLine->setText(QStringLiteral("光晕模式: ") + glowModeLabel(m_glowMode));
    if (m_applyBreathing)
        m_applyBreathing->setEnabled(m_glowMode == GlowMode::breathing);
    if (m_glowMode == GlowMode::orbiting && m_showGlow)
        m_orbitTimer.start();
    else
        m_orbitTimer.stop();
    m_preview->update();
}

void OverlayAnimationTestView::setMode(InputMode mode)
{
    m_mode = mode;
    updateStatus();
}

void OverlayAnimationTestView::resetAll()
{
    if (m_breathing) {
        m_breathing->stop();
        m_breathing->deleteLater();
        m_breathing = nullptr;
    }
    m_commitOffset = 0;
    m_commitOpacity = 1.0;
    m_breathScale = 1.0;
    m_breathOpacity = m_config.glowBaseOpacity;
}

void OverlayAnimationTestView::startBreathing()
{
    if (m_breathing) {
        m_breathing->stop();
        m_breathing->deleteLater();
    }
    m_breathScale = 1.0;
    m_breathOpacity = m_config.glowBaseOpacity;
    // The values are taken now; later slider moves reach the breath only when it restarts.
    const double scale = m_config.breathingScale;
    const double baseOpacity = m_config.glowBaseOpacity;
    const double peakOpacity = m_config.glowBaseOpacity * m_config.breathingOpacityMultiplier;
    m_breathing = new QVariantAnimation(this);
    m_breathing->setStartValue(0.0);
    m_breathing->setKeyValueAt(0.5, 1.0);
    m_breathing->setEndValue(0.0);
    m_breathing->setDuration(int(m_config.breathingDuration * 2000));
    m_breathing->setEasingCurve(QEasingCurve::InOutSine);
    m_breathing->setLoopCount(-1);
    connect(m_breathing, &QVariantAnimation::valueChanged, this, [=, this](const QVariant& v) {
        const double k = v.toDouble();
        m_breathScale = 1.0 + (scale - 1.0) * k;
        m_breathOpacity = baseOpacity + (peakOpacity - baseOpacity) * k;
        m_preview->update();
    });
    m_breathing->start();
}

void OverlayAnimationTestView::hidePreview()
{
    resetAll();
    m_glowMode = GlowMode::still;
    m_showGlow = true;
    updateStatus();
}

void OverlayAnimationTestView::showRecording()
{
    resetAll();
    m_glowMode = GlowMode::breathing;
    m_showGlow = true;
    startBreathing();
    updateStatus();
}

void OverlayAnimationTestView::showProcessing()
{
    resetAll();
    m_glowMode = GlowMode::orbiting;
    m_showGlow = true;
    updateStatus();
}

void OverlayAnimationTestView::triggerCommit()
{
    m_showGlow = false;
    const int ms = int(m_config.commitDriftDuration * 1000);
    const double distance = m_config.commitDriftDistance;
    if (m_commit) {
        m_commit->stop();
        m_commit->deleteLater();
    }
    m_commit = new QVariantAnimation(this);
    m_commit->setStartValue(0.0);
    m_commit->setEndValue(1.0);
    m_commit->setDuration(ms);
    m_commit->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_commit, &QVariantAnimation::valueChanged, this, [this, distance](const QVariant& v) {
        m_commitOffset = -distance * v.toDouble();
        m_commitOpacity = 1.0 - v.toDouble();
        m_preview->update();
    });
    m_commit->start();
    updateStatus();
    // Each press schedules its own return to rest.
    QTimer::singleShot(ms, this, [this, drift = QPointer<QVariantAnimation>(m_commit)] {
        if (drift)
            drift->stop();  // its last frame must not land after the snap back
        resetAll();
        m_showGlow = true;
        updateStatus();
    });
}

void OverlayAnimationTestView::applyBreathing()
{
    if (m_glowMode == GlowMode::breathing)
        startBreathing();
}

void OverlayAnimationTestView::saveConfig()
{
    m_config.save();
}

void OverlayAnimationTestView::loadConfig()
{
    m_config = OverlayConfig::load();
    syncControls();
}

void OverlayAnimationTestView::resetDefaults()
{
    m_config = OverlayConfig{};
    syncControls();
}
