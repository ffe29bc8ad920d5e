#include "OverlaySizeTestView.h"

#include "overlay/OverlayIconViews.h"
#include "strings/L.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QFrame>
#include <QGroupBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int kMaxCharactersBound = 500;
// The continuous size sliders move in tenths of a point.
constexpr int kSliderResolution = 10;

struct SizeField {
    const char* key;
    const char* label;
};

const QList<SizeField>& sizeFields()
{
    static const QList<SizeField> fields{
        {"minWidthExtraPadding", "Extra Padding"},
        {"maxCharacters", "Max Chars"},
        {"capsuleHeight", "Height"},
        {"iconSize", "Icon Size"},
        {"spacing", "Spacing"},
        {"horizontalPadding", "H Padding"},
        {"badgeSpace", "Badge Space"},
        {"fontSize", "Font Size"},
    };
    return fields;
}

double* member(OverlaySizeConfig& c, const QString& key)
{
    if (key == "minWidthExtraPadding")
        return &c.minWidthExtraPadding;
    if (key == "capsuleHeight")
        return &c.capsuleHeight;
    if (key == "iconSize")
        return &c.iconSize;
    if (key == "spacing")
        return &c.spacing;
    if (key == "horizontalPadding")
        return &c.horizontalPadding;
    if (key == "badgeSpace")
        return &c.badgeSpace;
    if (key == "fontSize")
        return &c.fontSize;
    return nullptr;
}

const OverlayTuningSlider* sliderFor(const QString& key)
{
    for (const OverlayTuningSlider& s : OverlaySizeConfig::sliders())
        if (key == QLatin1String(s.key))
            return &s;
    return nullptr;
}

QFont capsuleFont(double size)
{
    QFont f;
    f.setPixelSize(std::max(1, int(std::lround(size))));
    f.setWeight(QFont::Medium);
    return f;
}

ResultBadge badgeFor(InputMode mode)
{
    switch (mode) {
    case InputMode::polish: return ResultBadge::polished;
    case InputMode::translate: return ResultBadge::translated;
    case InputMode::memo: return ResultBadge::saved;
    }
    return ResultBadge::polished;
}

QFont mono(int size)
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(size);
    return f;
}

}  // namespace

// The preview capsule: the overlay's icon and badge views over a painted body and text.
class SizePreviewCapsule : public QWidget {
public:
    explicit SizePreviewCapsule(QWidget* parent) : QWidget(parent)
    {
        m_icon = new KestrinIconView(this);
        m_icon->setRecording(false);
        m_badge = new ResultBadgeView(ResultBadge::polished, true, this);
    }

    void apply(const OverlaySizeConfig& c, double width, const QString& text, bool badge, InputMode mode)
    {
        m_config = c;
        m_text = text;
        setFixedSize(int(std::ceil(width)), int(std::ceil(c.capsuleHeight)));
        m_icon->setGeometry(int(c.horizontalPadding), int((c.capsuleHeight - c.iconSize) / 2), int(c.iconSize),
                            int(c.iconSize));
        m_badge->setBadge(badgeFor(mode));
        m_badge->setVisible(badge);
        const QSize hint = m_badge->sizeHint();
        m_badge->setGeometry(int(width - c.horizontalPadding - hint.width()),
                             int((c.capsuleHeight - hint.height()) / 2), hint.width(), hint.height());
        m_showBadge = badge;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath shape;
        shape.addRoundedRect(body, body.height() / 2, body.height() / 2);
        VisualEffectBlur::paintMaterial(p, shape, VisualEffectBlur::Material::hudWindow);
        p.fillPath(shape, QColor(0, 0, 0, int(0.7 * 255)));
        p.setPen(QPen(QColor(255, 255, 255, int(0.15 * 255)), 0.5));
        p.drawPath(shape);

        const double left = m_config.horizontalPadding + m_config.iconSize + m_config.spacing;
        double right = width() - m_config.horizontalPadding;
        if (m_showBadge)
            right -= m_badge->sizeHint().width() + m_config.spacing;
        const QRectF area(left, 0, std::max(0.0, right - left), height());
        if (area.width() <= 0)
            return;
        // The end of a long text stays visible; its first 20 points fade in.
        QImage layer(area.size().toSize() * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
        layer.setDevicePixelRatio(devicePixelRatioF());
        layer.fill(Qt::transparent);
        {
            QPainter t(&layer);
            const QFont font = capsuleFont(m_config.fontSize);
            t.setFont(font);
            t.setPen(QColor(255, 255, 255, int(0.95 * 255)));
            const QString shown = QFontMetricsF(font).elidedText(m_text, Qt::ElideLeft, area.width());
            t.drawText(QRectF(QPointF(0, 0), area.size()), Qt::AlignVCenter | Qt::AlignRight, shown);
            t.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            QLinearGradient fade(0, 0, 20, 0);
            fade.setColorAt(0, Qt::transparent);
            fade.setColorAt(1, Qt::black);
            t.fillRect(QRectF(0, 0, 20, area.height()), fade);
        }
        p.drawImage(area.topLeft(), layer);
    }

private:
    KestrinIconView* m_icon;
    ResultBadgeView* m_badge;
    OverlaySizeConfig m_config;
    QString m_text;
    bool m_showBadge = true;
};

OverlaySizeTestView::Widths OverlaySizeTestView::widths(const OverlaySizeConfig& c, const QString& displayText,
                                                        const QString& listeningText, bool showBadge,
                                                        const std::function<double(const QString&)>& textWidth)
{
    const double iconAndSpacing = c.iconSize + c.spacing;
    const int chars = std::clamp(c.maxCharacters, 0, kMaxCharactersBound);
    Widths w;
    w.minimum = textWidth(listeningText) + iconAndSpacing + 2 * c.horizontalPadding + c.minWidthExtraPadding;
    w.maximum = textWidth(QString(chars, QLatin1Char('M'))) + iconAndSpacing + 2 * c.horizontalPadding + c.badgeSpace;
    double content = textWidth(displayText) + iconAndSpacing + 2 * c.horizontalPadding;
    if (showBadge)
        content += c.badgeSpace;
    w.capsule = std::min(std::max(content, w.minimum), w.maximum);
    return w;
}

OverlaySizeTestView::OverlaySizeTestView(QWidget* parent) : QWidget(parent), m_config(OverlaySizeConfig::load())
{
    setMinimumSize(kMinimumWidth, 620);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* previewArea = new QWidget(this);
    previewArea->setAutoFillBackground(true);
    previewArea->setBackgroundRole(QPalette::AlternateBase);
    auto* pl = new QVBoxLayout(previewArea);
    pl->setContentsMargins(kStageInset, 16, kStageInset, 16);
    pl->setSpacing(12);
    auto* heading = new QLabel(QStringLiteral("Overlay Preview"), previewArea);
    QFont hf;
    hf.setPixelSize(11);
    hf.setWeight(QFont::Medium);
    heading->setFont(hf);
    heading->setForegroundRole(QPalette::PlaceholderText);
    pl->addWidget(heading, 0, Qt::AlignHCenter);
    auto* stage = new QFrame(previewArea);
    stage->setFixedHeight(100);
    stage->setStyleSheet(QStringLiteral("QFrame { background: rgba(0,0,0,217); border-radius: 8px; }"));
    // Over the stage rather than in it: centred on the stage whatever its width, so a capsule
    // wider than the stage reaches past both of its ends instead of being cut at one.
    m_stage = stage;
    m_capsule = new SizePreviewCapsule(previewArea);
    m_capsule->setStyleSheet(QString());
    stage->installEventFilter(this);
    pl->addWidget(stage);
    m_figures = new QLabel(previewArea);
    m_figures->setFont(mono(10));
    m_figures->setForegroundRole(QPalette::PlaceholderText);
    pl->addWidget(m_figures, 0, Qt::AlignHCenter);
    column->addWidget(previewArea);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(buildControls());
    column->addWidget(scroll, 1);
    syncControls();
    refresh();
}

QWidget* OverlaySizeTestView::buildControls()
{
    auto* panel = new QWidget;
    auto* l = new QVBoxLayout(panel);
    l->setContentsMargins(16, 16, 16, 16);
    l->setSpacing(16);

    auto* previewBox = new QGroupBox(QStringLiteral("Preview Settings"));
    auto* pb = new QVBoxLayout(previewBox);
    pb->setSpacing(8);
    // Rows of controls keep their own width; the text field takes the rest of the row, so the
    // test text shows whole rather than its tail.
    auto labelled = [pb](const QString& label, QWidget* content, bool fill = false) {
        auto* row = new QHBoxLayout;
        auto* name = new QLabel(label);
        name->setFixedWidth(80);
        row->addWidget(name);
        row->addWidget(content, 1, fill ? Qt::Alignment() : Qt::AlignLeft);
        pb->addLayout(row);
    };
    m_textField = new QLineEdit(m_testText);
    m_textField->setAccessibleName(QStringLiteral("Text"));
    connect(m_textField, &QLineEdit::textChanged, this, &OverlaySizeTestView::setTestText);
    labelled(QStringLiteral("Text:"), m_textField, true);
    auto* quick = new QWidget;
    auto* ql = new QHBoxLayout(quick);
    ql->setContentsMargins(0, 0, 0, 0);
    ql->setSpacing(8);
    const QList<QPair<QString, QString>> samples{{"Empty", ""},
                                                 {"Short", "你好"},
                                                 {"Medium", "这是一段测试文字用来预览"},
                                                 {"Long", QString("测试文字").repeated(10)}};
    for (const auto& [name, text] : samples) {
        auto* b = new QPushButton(name);
        connect(b, &QPushButton::clicked, this, [this, text = text] { m_textField->setText(text); });
        ql->addWidget(b);
    }
    ql->addStretch(1);
    labelled(QStringLiteral("Quick:"), quick);
    auto* modes = new QWidget;
    modes->setFixedWidth(240);
    auto* ml = new QHBoxLayout(modes);
    ml->setContentsMargins(0, 0, 0, 0);
    ml->setSpacing(0);
    for (const auto& [mode, name] : QList<QPair<InputMode, QString>>{
             {InputMode::polish, "Polish"}, {InputMode::translate, "Translate"}, {InputMode::memo, "Memo"}}) {
        auto* b = new QPushButton(name);
        b->setCheckable(true);
        b->setAutoExclusive(true);
        b->setChecked(mode == m_mode);
        connect(b, &QPushButton::clicked, this, [this, mode = mode] { setMode(mode); });
        ml->addWidget(b);
    }
    labelled(QStringLiteral("Mode:"), modes);
    auto* badge = new QCheckBox(QStringLiteral("Show"));
    badge->setChecked(m_showBadge);
    connect(badge, &QCheckBox::toggled, this, &OverlaySizeTestView::setShowBadge);
    labelled(QStringLiteral("Badge:"), badge);
    l->addWidget(previewBox);

    auto* sizeBox = new QGroupBox(QStringLiteral("Size Config"));
    auto* sb = new QVBoxLayout(sizeBox);
    sb->setSpacing(6);
    for (const SizeField& field : sizeFields()) {
        const QString key = QLatin1String(field.key);
        const OverlayTuningSlider* range = sliderFor(key);
        const bool isInt = range->step > 0;
        auto* row = new QHBoxLayout;
        auto* name = new QLabel(QString::fromLatin1(field.label));
        QFont f;
        f.setPixelSize(11);
        name->setFont(f);
        name->setFixedWidth(90);
        row->addWidget(name);
        auto* slider = new QSlider(Qt::Horizontal);
        slider->setAccessibleName(QString::fromLatin1(field.label));
        const int scale = isInt ? 1 : kSliderResolution;
        slider->setRange(int(range->min * scale), int(range->max * scale));
        connect(slider, &QSlider::valueChanged, this,
                [this, key, scale](int position) { setValue(key, double(position) / scale); });
        row->addWidget(slider, 1);
        auto* value = new QLabel;
        value->setFont(mono(11));
        value->setFixedWidth(30);
        row->addWidget(value);
        sb->addLayout(row);
        m_sliders.insert(key, slider);
        m_values.insert(key, value);
    }
    l->addWidget(sizeBox);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    auto* save = new QPushButton(QStringLiteral("Save"));
    save->setDefault(true);
    connect(save, &QPushButton::clicked, this, &OverlaySizeTestView::save);
    auto* reset = new QPushButton(QStringLiteral("Reset"));
    connect(reset, &QPushButton::clicked, this, &OverlaySizeTestView::reset);
    auto* reload = new QPushButton(QStringLiteral("Reload"));
    connect(reload, &QPushButton::clicked, this, &OverlaySizeTestView::reload);
    buttons->addWidget(save);
    buttons->addWidget(reset);
    buttons->addWidget(reload);
    buttons->addStretch(1);
    l->addLayout(buttons);
    l->addStretch(1);
    return panel;
}

void OverlaySizeTestView::setValue(const QString& key, double v)
{
    if (key == QLatin1String("maxCharacters")) {
        m_config.maxCharacters = int(v);  // the slider's position truncated toward zero
    } else if (double* field = member(m_config, key)) {
        *field = v;
    } else {
        return;
    }
    syncControls();
    refresh();
}

double OverlaySizeTestView::value(const QString& key) const
{
    if (key == QLatin1String("maxCharacters"))
        return m_config.maxCharacters;
    OverlaySizeConfig copy = m_config;
    double* field = member(copy, key);
    return field ? *field : 0.0;
}

void OverlaySizeTestView::syncControls()
{
    for (const SizeField& field : sizeFields()) {
        const QString key = QLatin1String(field.key);
        QSlider* slider = m_sliders.value(key);
        if (!slider)
            continue;
        const double v = value(key);
        const bool isInt = sliderFor(key)->step > 0;
        const int position = int(std::lround(v * (isInt ? 1 : kSliderResolution)));
        if (slider->value() != position) {
            const QSignalBlocker block(slider);
            slider->setValue(position);
        }
        m_values.value(key)->setText(isInt ? QString::number(int(v)) : QString::asprintf("%.0f", v));
    }
}

void OverlaySizeTestView::setTestText(const QString& text)
{
    m_testText = text;
    if (m_textField && m_textField->text() != text)
        m_textField->setText(text);
    refresh();
}

void OverlaySizeTestView::setShowBadge(bool show)
{
    m_showBadge = show;
    refresh();
}

void OverlaySizeTestView::setMode(InputMode mode)
{
    m_mode = mode;
    refresh();
}

QString OverlaySizeTestView::displayText() const
{
    return m_testText.isEmpty() ? L::Overlay::listening() : m_testText;
}

OverlaySizeTestView::Widths OverlaySizeTestView::currentWidths() const
{
    const QFontMetricsF metrics(capsuleFont(m_config.fontSize));
    return widths(m_config, displayText(), L::Overlay::listening(), m_showBadge,
                  [&metrics](const QString& t) { return metrics.horizontalAdvance(t); });
}

QString OverlaySizeTestView::figuresText() const
{
    const Widths w = currentWidths();
    return QStringLiteral("chars: %1    width: %2    min: %3    max: %4    h: %5")
        .arg(displayText().size())
        .arg(qint64(w.capsule))
        .arg(qint64(w.minimum))
        .arg(qint64(w.maximum))
        .arg(qint64(m_config.capsuleHeight));
}

void OverlaySizeTestView::refresh()
{
    m_capsule->apply(m_config, currentWidths().capsule, displayText(), m_showBadge, m_mode);
    // The whole capsule stays in view: the window is at least as wide as the capsule and the
    // stage's insets.
    setMinimumWidth(std::max(kMinimumWidth, m_capsule->width() + 2 * kStageInset));
    placeCapsule();
    m_figures->setText(figuresText());
}

QWidget* OverlaySizeTestView::previewCapsule() const
{
    return m_capsule;
}

QWidget* OverlaySizeTestView::stage() const
{
    return m_stage;
}

void OverlaySizeTestView::placeCapsule()
{
    const QRect s = m_stage->geometry();
    m_capsule->move(s.x() + (s.width() - m_capsule->width()) / 2, s.y() + (s.height() - m_capsule->height()) / 2);
    m_capsule->raise();
}

bool OverlaySizeTestView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_stage && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        placeCapsule();
    return QWidget::eventFilter(watched, event);
}

void OverlaySizeTestView::save()
{
    m_config.save();
}

void OverlaySizeTestView::reset()
{
    m_config = OverlaySizeConfig{};
    m_config.save();
    syncControls();
    refresh();
}

void OverlaySizeTestView::reload()
{
    m_config = OverlaySizeConfig::load();
    syncControls();
    refresh();
}
