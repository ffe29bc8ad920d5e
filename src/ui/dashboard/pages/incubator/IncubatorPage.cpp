#include "IncubatorPage.h"

#include "DotMatrixView.h"
#include "IncubatorViewModel.h"
#include "PixelStyle.h"
#include "ReceiptSlipView.h"
#include "ScreenWidgets.h"

#include "persona/KestrinMatrixModel.h"
#include "strings/L.h"
#include "ui/dashboard/components/DS.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QVariantAnimation>

static void initIncubatorResources()
{
    Q_INIT_RESOURCE(incubator);
}

namespace {
// Too faint to see, yet drawn (an opacity effect skips a fully transparent widget).
constexpr double kSlipFirstOpacity = 0.01;
constexpr int kMatrixInset = 2;  // black around the half-size canvas

// The picture of the monitor, drawn over the screen; transparent where the screen is.
class CRTFrameImageView : public QWidget {
public:
    explicit CRTFrameImageView(QWidget* parent) : QWidget(parent)
    {
        initIncubatorResources();
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        // Our own resource only, never a file from the working folder.
        m_image.load(QString::fromLatin1(IncubatorPage::frameResource));
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        if (m_image.isNull())
            return;  // a missing picture leaves the layer transparent
        // Fitted once per size; only the part asked for is copied.
        const qreal dpr = devicePixelRatioF();
        const QSize device = (QSizeF(size()) * dpr).toSize();
        if (m_fitted.size() != device) {
            m_fitted = QImage(device, QImage::Format_ARGB32_Premultiplied);
            m_fitted.fill(Qt::transparent);
            QPainter fit(&m_fitted);
            fit.setRenderHint(QPainter::SmoothPixmapTransform);
            const QSize fitted = m_image.size().scaled(device, Qt::KeepAspectRatio);
            fit.drawImage(
                QRect(QPoint((device.width() - fitted.width()) / 2, (device.height() - fitted.height()) / 2), fitted),
                m_image);
            fit.end();
            m_fitted.setDevicePixelRatio(dpr);
        }
        QPainter p(this);
        const QRect r = event->rect();
        p.drawImage(r, m_fitted, QRectF(QPointF(r.topLeft()) * dpr, QSizeF(r.size()) * dpr));
    }

private:
    QImage m_image;
    QImage m_fitted;  // at the widget's device size
};

// Calls `then` once, after the watched widget's first paint, and goes.
class FirstPaintWatcher : public QObject {
public:
    FirstPaintWatcher(QWidget* watched, std::function<void()> then) : QObject(watched), m_then(std::move(then))
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && m_then) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, parent(), std::exchange(m_then, {}));
            deleteLater();
        }
        return false;
    }

private:
    std::function<void()> m_then;
};

// The screen: black under everything.
class ScreenView : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::black); }
};

// The rounded, bordered strip behind the status items.
class StatusStrip : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        p.fillPath(path, DS::Colors::bg2());
        p.setPen(QPen(DS::Colors::border(), 1));
        p.drawPath(path);
    }
};

// A 1-px vertical line in the border colour.
class StripDivider : public QWidget {
public:
    explicit StripDivider(QWidget* parent) : QWidget(parent) { setFixedSize(1, 14); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), DS::Colors::border()); }
};

QLabel* chipValueLabel(QWidget* parent)
{
    auto* value = new QLabel(parent);
    value->setTextFormat(Qt::PlainText);
    value->setFont(DS::monospacedFont(11, QFont::Medium));
    DS::onAppearanceChange(value, [value] {
        QPalette pal = value->palette();
        pal.setColor(QPalette::WindowText, DS::Colors::text1());
        value->setPalette(pal);
    });
    return value;
}

QWidget* statusChip(const QString& label, QLabel*& value, QWidget* parent)
{
    auto* chip = new QWidget(parent);
    auto* column = new QVBoxLayout(chip);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    auto* caption = new QLabel(label, chip);
    caption->setFont(DS::systemFont(9));
    DS::onAppearanceChange(caption, [caption] {
        QPalette pal = caption->palette();
        pal.setColor(QPalette::WindowText, DS::Colors::text2());
        caption->setPalette(pal);
    });
    value = chipValueLabel(chip);
    column->addWidget(caption);
    column->addWidget(value);
    return chip;
}

// "person.and.background.dotted" from the theme, else a figure of our own.
QPixmap personSymbol(const QColor& tint)
{
    QPixmap themed = DS::symbolPixmap(QStringLiteral("person.and.background.dotted"), 11, tint);
    if (!themed.isNull())
        return themed;
    QPixmap own(11, 11);
    own.fill(Qt::transparent);
    QPainter p(&own);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    p.drawEllipse(QRectF(3.5, 1, 4, 4));
    p.drawRoundedRect(QRectF(2, 6, 7, 5), 2.5, 2.5);
    for (const QPointF& dot : {QPointF(0.8, 2), QPointF(10.2, 2), QPointF(0.8, 5.5), QPointF(10.2, 5.5)})
        p.drawEllipse(dot, 0.7, 0.7);
    return own;
}
}  // namespace

IncubatorPage::IncubatorPage(PersonaFlows& flows, FileLogger& log, UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), m_viewModel(new IncubatorViewModel(flows, log, defaults))
{
    setAttribute(Qt::WA_StyledBackground, false);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(8);

    auto* header = new QVBoxLayout;
    header->setContentsMargins(24, 21, 24, 0);
    header->setSpacing(4);
    header->addWidget(new DS::Label(L::Incubator::title(), DS::Font::largeTitle, DS::Color::text1, this));
    header->addWidget(new DS::Label(L::Incubator::subtitle(), DS::Font::body, DS::Color::text2, this));
    page->addLayout(header);

    auto* stripRow = new QHBoxLayout;
    stripRow->setContentsMargins(24, 0, 24, 0);
    stripRow->addWidget(buildStatusStrip());
    page->addLayout(stripRow);

    auto* monitorRow = new QHBoxLayout;
    monitorRow->setContentsMargins(0, 64, 0, 0);
    monitorRow->addStretch(1);
    monitorRow->addWidget(buildMonitor());
    monitorRow->addStretch(1);
    page->addLayout(monitorRow);
    page->addStretch(1);

    m_replyTimer.setSingleShot(true);
    m_replyTimer.setInterval(replyShownMs);
    connect(&m_replyTimer, &QTimer::timeout, this, [this] {
        m_showKestrinResponse = false;
        m_viewModel->clearKestrinResponse();
        refresh();
    });
    connect(m_viewModel, &IncubatorViewModel::stateChanged, this, &IncubatorPage::refresh);
    DS::onAppearanceChange(this, [this] { update(); });
    refresh();
}

IncubatorPage::~IncubatorPage()
{
    disconnect(m_viewModel, nullptr, this, nullptr);
    m_viewModel->deleteWhenIdle();
}

QWidget* IncubatorPage::buildStatusStrip()
{
    auto* strip = new StatusStrip(this);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(12);

    auto* caption = new QHBoxLayout;
    caption->setSpacing(4);
    auto* icon = new QLabel(strip);
    DS::onAppearanceChange(icon, [icon] { icon->setPixmap(personSymbol(DS::Colors::icon())); });
    caption->addWidget(icon);
    caption->addWidget(new DS::Label(QStringLiteral("Kestrin Twin"), DS::Font::caption, DS::Color::text2, strip));
    row->addLayout(caption);
    row->addWidget(new StripDivider(strip));
    row->addWidget(statusChip(L::Incubator::statusLevel(), m_levelValue, strip));
    row->addWidget(statusChip(L::Incubator::statusXP(), m_xpValue, strip));
    row->addWidget(statusChip(L::Incubator::statusChallenges(), m_challengesValue, strip));
    row->addWidget(statusChip(L::Incubator::statusPersonality(), m_personalityValue, strip), 0);
    m_personalityValue->setWordWrap(false);
    row->addStretch(1);
    return strip;
}

QWidget* IncubatorPage::buildMonitor()
{
    auto* monitor = new QWidget(this);
    monitor->setFixedSize(frameWidth, frameHeight);
    m_screen = new ScreenView(monitor);
    m_screen->setGeometry(screenX, screenY, screenWidth, screenHeight);

    // The dialog box and level bar keep their widgets for input and screen readers, under the
    // matrix view, which paints them with the rest of the screen.
    m_dialog = new RPGDialogView(m_screen);
    m_dialog->setGeometry(0, 0, screenWidth, screenHeight);
    m_dialog->setExternalClock(true);
    m_dialog->setOnTap([this] {
        if (dialogRow() == DialogRow::error)
            m_viewModel->dismissError();
        else if (dialogRow() == DialogRow::calibratePrompt)
            startCalibration();
    });

    m_levelBar = new LevelInfoBar(m_screen);
    m_levelBar->setGeometry(6, 5, screenWidth - 12, m_levelBar->sizeHint().height());

    m_matrix = new DotMatrixView(m_screen);
    m_matrix->setGeometry(0, 0, screenWidth, screenHeight);
    m_matrix->setMargin(kMatrixInset);
    m_matrix->setAttribute(Qt::WA_TransparentForMouseEvents);  // taps reach the dialog box below
    const KestrinMatrixModel& model = m_viewModel->matrixModel();
    m_matrix->setFigure(model.kestrinMask(), model.kestrinZone());
    m_matrix->raise();
    m_dialog->setPaintedBy(m_matrix);
    m_levelBar->setPaintedBy(m_matrix);
    connect(m_matrix, &DotMatrixView::frameTick, m_dialog, &RPGDialogView::animationTick);
    m_effects = std::make_unique<CRTEffectsLayer>();
    m_matrix->setOverlay([this](QPainter& p, const QRegion& dirty) { paintScreenLayers(p, dirty); });

    m_flashFade = new QVariantAnimation(this);
    m_flashFade->setDuration(fadeMs);
    m_flashFade->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_flashFade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_flashLevel = v.toDouble();
        m_matrix->updateLayer(m_matrix->rect());
    });

    auto* frame = new CRTFrameImageView(monitor);
    frame->setGeometry(0, 0, frameWidth, frameHeight);
    // Clear over the screen: masked out, so the screen's frames do not repaint it.
    frame->setMask(QRegion(frame->rect()) - QRegion(screenX, screenY, screenWidth, screenHeight));
    frame->raise();
    return monitor;
}

void IncubatorPage::paintScreenLayers(QPainter& p, const QRegion& dirty)
{
    const QRect clip = dirty.boundingRect();
    for (QWidget* layer : {static_cast<QWidget*>(m_dialog), static_cast<QWidget*>(m_levelBar)}) {
        const QRect area = layer->geometry().translated(-m_matrix->pos());
        if (layer->isHidden() || !clip.intersects(area))
            continue;
        p.save();
        p.translate(area.topLeft());
        if (layer == m_dialog)
            m_dialog->paintOnto(p);
        else
            m_levelBar->paintOnto(p);
        p.restore();
    }
    m_effects->paint(p, m_matrix->size(), m_matrix->devicePixelRatioF(), dirty);
    if (m_flashLevel > 0) {
        // In bands (PixelStyle::blitBandRows).
        for (int top = clip.top(); top <= clip.bottom(); top += PixelStyle::blitBandRows)
            p.fillRect(
                QRect(clip.left(), top, clip.width(), std::min(PixelStyle::blitBandRows, clip.bottom() + 1 - top)),
                PixelStyle::green(m_flashLevel));
    }
}

void IncubatorPage::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), DS::Colors::bg1());
}

void IncubatorPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Minimising hides no widget: watch the window's state.
    if (window() != m_watchedWindow) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = window();
        if (m_watchedWindow != this)
            m_watchedWindow->installEventFilter(this);
    }
    m_paused = window()->isMinimized();
    m_matrix->setPaused(m_paused);
    m_viewModel->loadLocalData();
    m_viewModel->checkAndRecover();
    if (!m_paused)
        m_viewModel->startIdleTextCycle();
    m_viewModel->startObservingLLMNotifications();
    refresh();
}

bool IncubatorPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_watchedWindow && event->type() == QEvent::WindowStateChange && isVisible())
        setPaused(m_watchedWindow->isMinimized());
    return QWidget::eventFilter(watched, event);
}

void IncubatorPage::setPaused(bool paused)
{
    if (paused == m_paused)
        return;
    m_paused = paused;
    m_matrix->setPaused(paused);
    if (paused)
        m_viewModel->stopIdleTextCycle();
    else
        m_viewModel->startIdleTextCycle();
}

void IncubatorPage::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_viewModel->stopIdleTextCycle();
    m_viewModel->stopObservingLLMNotifications();
}

IncubatorPage::DialogRow IncubatorPage::dialogRow() const
{
    const IncubatorViewModel& vm = *m_viewModel;
    if (vm.isError() && vm.errorMessage())
        return DialogRow::error;
    if (m_showKestrinResponse && vm.kestrinResponse())
        return DialogRow::reply;
    if (vm.level() == 0)
        return DialogRow::coldStart;
    if (vm.hasCompletedProfiling() && vm.challengesRemaining() >= 1 && !vm.showReceiptSlip())
        return DialogRow::calibratePrompt;
    if (!vm.idleText().isEmpty() && !vm.showReceiptSlip())
        return DialogRow::idleText;
    return DialogRow::none;
}

QStringList IncubatorPage::statusValues() const
{
    return {m_levelValue->text(), m_xpValue->text(), m_challengesValue->text(), m_personalityValue->text()};
}

void IncubatorPage::refresh()
{
    const IncubatorViewModel& vm = *m_viewModel;
    const qint64 span = KestrinTwinXP::xpRequiredForLevel(vm.level());
    m_levelValue->setText(QStringLiteral("Lv.%1").arg(vm.level()));
    m_xpValue->setText(QStringLiteral("%1/%2").arg(vm.currentLevelXP()).arg(span));
    m_challengesValue->setText(QString::number(vm.challengesRemaining()));
    // Plain text on one line, elided only when it changes (refresh runs at every typed character).
    const QString summary = vm.summary().isEmpty() ? L::Incubator::statusNone() : vm.summary();
    if (summary != m_shownSummary || !m_summaryShown) {
        m_shownSummary = summary;
        m_summaryShown = true;
        // Escaped: a tooltip renders markup.
        m_personalityValue->setToolTip(
            vm.summary().isEmpty() ? QString() : Qt::convertFromPlainText(vm.summary(), Qt::WhiteSpaceNormal));
        m_personalityValue->setText(
            QFontMetrics(m_personalityValue->font())
                .elidedText(QString(summary).replace(QLatin1Char('\n'), QLatin1Char(' ')), Qt::ElideRight, 360));
    }
    m_levelBar->setLevel(vm.level());
    m_levelBar->setProgressFraction(double(vm.currentLevelXP()) / double(span));
    refreshMatrix();
    refreshDialog();
    refreshSlip();
    setFlashVisible(vm.levelUpPhase() == 1);
}

void IncubatorPage::refreshMatrix()
{
    const IncubatorViewModel& vm = *m_viewModel;
    const std::pair<int, qint64> key{vm.levelUpPhase(), vm.currentLevelXP()};
    if (key != m_matrixKey) {
        m_matrixKey = key;
        QSet<int> active;
        if (vm.levelUpPhase() == 1) {
            active.reserve(KestrinMatrixModel::pixelCount);
            for (int i = 0; i < KestrinMatrixModel::pixelCount; ++i)
                active.insert(i);
        } else if (vm.levelUpPhase() != 2) {
            active = vm.matrixModel().getActivePixels(vm.currentLevelXP());
        }
        m_matrix->setActivePixels(active);
    }
    m_matrix->setKestrinOpacity(vm.levelUpPhase() == 1 ? 1.0 : vm.level() * 0.1);
    m_matrix->setLevel(vm.level());
}

void IncubatorPage::refreshDialog()
{
    const IncubatorViewModel& vm = *m_viewModel;
    RPGDialogView::Content c;
    c.textColor = PixelStyle::green();
    const DialogRow row = dialogRow();
    switch (row) {
    case DialogRow::error:
        c.text = QStringLiteral("⚠ ") + vm.errorMessage().value_or(QString());
        c.isInteractive = true;
        c.textColor = PixelStyle::errorRed();
        break;
    case DialogRow::reply:
        c.text = vm.kestrinResponse().value_or(QString());
        c.textColor = PixelStyle::replyGreen();
        break;
    case DialogRow::coldStart: c.text = L::Incubator::coldStartGuide(); break;
    case DialogRow::calibratePrompt:
        c.text = L::Incubator::tapToCalibrate();
        c.isInteractive = true;
        c.isBlinking = isVisible();
        c.isDisabled = vm.isLoadingChallenge();
        c.isLoading = vm.isLoadingChallenge();
        break;
    case DialogRow::idleText:
        c.text = vm.idleText();
        c.isTyping = vm.isTypingIdle();
        break;
    case DialogRow::none: break;
    }
    // Only the switch to and from the reply fades.
    const bool crossFade = m_lastDialogRow && (*m_lastDialogRow == DialogRow::reply) != (row == DialogRow::reply);
    m_lastDialogRow = row;
    if (!c.text.isNull())
        m_dialog->setVisible(true);
    m_dialog->setContent(c, crossFade);
    if (c.text.isNull() && !m_dialog->isCrossFading())
        m_dialog->setVisible(false);
}

void IncubatorPage::refreshSlip()
{
    const IncubatorViewModel& vm = *m_viewModel;
    const bool wanted = vm.showReceiptSlip() && vm.currentChallenge();
    if (wanted && !m_slip) {
        m_slip = new ReceiptSlipView(
            *vm.currentChallenge(), [this](int k) { answer(k, std::nullopt); },
            [this](const QString& t) { answer(std::nullopt, t); }, [this] { m_viewModel->dismissReceiptSlip(); },
            m_screen);
        m_slip->setGeometry(12, 20, screenWidth - 24, screenHeight - 40);
        auto* effect = new QGraphicsOpacityEffect(m_slip);
        effect->setOpacity(kSlipFirstOpacity);
        m_slip->setGraphicsEffect(effect);
        auto* fade = new QPropertyAnimation(effect, "opacity", m_slip);
        fade->setDuration(fadeMs);
        fade->setStartValue(kSlipFirstOpacity);
        fade->setEndValue(1.0);
        fade->setEasingCurve(QEasingCurve::InOutQuad);
        QPointer<ReceiptSlipView> slip = m_slip;
        connect(fade, &QPropertyAnimation::finished, m_slip, [slip] {
            if (slip)
                slip->setGraphicsEffect(nullptr);  // no offscreen pass once it is in place
        });
        // Started after the first paint, so a slow first frame never eats the fade.
        new FirstPaintWatcher(m_slip, [fade] { fade->start(QAbstractAnimation::DeleteWhenStopped); });
        m_slip->show();
        m_slip->raise();
    } else if (!wanted && m_slip) {
        ReceiptSlipView* leaving = m_slip;
        m_slip = nullptr;
        leaving->setEnabled(false);
        auto* effect = new QGraphicsOpacityEffect(leaving);
        leaving->setGraphicsEffect(effect);
        auto* fade = new QPropertyAnimation(effect, "opacity", leaving);
        fade->setDuration(fadeMs);
        fade->setStartValue(1.0);
        fade->setEndValue(0.0);
        fade->setEasingCurve(QEasingCurve::InOutQuad);
        connect(fade, &QPropertyAnimation::finished, leaving, &QObject::deleteLater);
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

void IncubatorPage::setFlashVisible(bool visible)
{
    if (visible == m_flashOn)
        return;
    m_flashOn = visible;
    m_flashFade->stop();
    m_flashFade->setStartValue(m_flashLevel);
    m_flashFade->setEndValue(visible ? flashOpacity : 0.0);
    if (m_slip)
        m_slip->raise();
    m_flashFade->start();
}

void IncubatorPage::startCalibration()
{
    m_viewModel->startCalibration();
}

void IncubatorPage::answer(std::optional<int> option, std::optional<QString> custom)
{
    QPointer<IncubatorPage> self(this);
    m_viewModel->submitAnswer(option, custom, [self] {
        if (!self || !self->m_viewModel->kestrinResponse())
            return;
        self->m_showKestrinResponse = true;
        self->m_replyTimer.start();
        self->refresh();
    });
}
