#include "OnboardingWindow.h"

#include "account/AuthManager.h"
#include "permissions/PermissionManager.h"
#include "settings/AppSettings.h"
#include "speech/WhisperModelManager.h"
#include "strings/KeyNames.h"
#include "strings/L.h"
#include "ui/dashboard/components/DS.h"
#include "ui/dashboard/components/HotkeyRecorderView.h"
#include "ui/dashboard/components/Motion.h"
#include "ui/dashboard/components/SharedViews.h"
#include "ui/dashboard/components/SignInProblemView.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QVBoxLayout>

namespace {
constexpr int kFooterInset = 32;

// The parts every step shares: header (logo, tagline), a flexible space, the body, a flexible
// space, the footer.
struct StepFrame {
    QVBoxLayout* body;
    QHBoxLayout* footer;
};

StepFrame makeFrame(QWidget* step)
{
    auto* v = new QVBoxLayout(step);
    v->setContentsMargins(0, 24, 0, 0);
    v->setSpacing(0);
    auto* header = new QVBoxLayout;
    header->setSpacing(8);
    auto* logo = new ORLUNELogo(DS::Color::text1, step);
    logo->setFixedSize(ORLUNELogo::kArtworkSize);
    header->addWidget(logo, 0, Qt::AlignHCenter);
    auto* tagline = new DS::Label(ORLUNELogo::tagline(), DS::Font::caption, DS::Color::text2, step);
    QFont italic = tagline->font();
    italic.setItalic(true);
    tagline->setFont(italic);
    header->addWidget(tagline, 0, Qt::AlignHCenter);
    v->addLayout(header);
    v->addStretch(1);
    auto* body = new QVBoxLayout;
    body->setSpacing(0);
    v->addLayout(body);
    v->addStretch(1);
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(kFooterInset, 0, kFooterInset, kFooterInset);
    footer->setSpacing(12);
    v->addLayout(footer);
    return {body, footer};
}

// Symbol, title 24 below it, description 8 below the title; the step's content follows 32 lower.
void addHeading(QVBoxLayout* body, QWidget* step, const QString& symbol, const QString& title, const QString& desc,
                bool centreDescription = false)
{
    if (!symbol.isEmpty()) {
        body->addWidget(DS::symbolLabel(symbol, 48, DS::Color::text1, step), 0, Qt::AlignHCenter);
        body->addSpacing(24);
    }
    auto* t = new DS::Label(title, DS::Font::largeTitle, DS::Color::text1, step);
    t->setObjectName(QStringLiteral("stepTitle"));
    body->addWidget(t, 0, Qt::AlignHCenter);
    if (!desc.isEmpty()) {
        body->addSpacing(8);
        auto* d = new DS::Label(desc, DS::Font::body, DS::Color::text2, step);
        d->setObjectName(QStringLiteral("stepDescription"));
        d->setWordWrap(true);
        d->setAlignment(centreDescription ? Qt::AlignHCenter : Qt::AlignHCenter | Qt::AlignTop);
        d->setContentsMargins(32, 0, 32, 0);
        body->addWidget(d);
    }
}

QWidget* narrowColumn(QWidget* step, QVBoxLayout*& layout)
{
    auto* column = new QWidget(step);
    column->setFixedWidth(280);
    layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    return column;
}
}  // namespace

// ---- MinimalButton

MinimalButton::MinimalButton(const QString& title, ButtonStyle style, bool isDisabled, std::function<void()> action,
                             QWidget* parent)
    : QWidget(parent)
{
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    m_button = new DSButton(
        title, style == ButtonStyle::primary ? DSButton::Style::primary : DSButton::Style::secondary, this);
    m_button->setEnabled(!isDisabled);
    l->addWidget(m_button);
    connect(m_button, &QAbstractButton::clicked, this, [action]() {
        if (action)
            action();
    });
}

// ---- MinimalPermissionCard

MinimalPermissionCard::MinimalPermissionCard(const QString& icon, const QString& title, const QString& subtitle,
                                             bool isGranted, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), m_icon(icon), m_subtitle(subtitle), m_granted(isGranted)
{
    setText(title);
    setAccessibleDescription(subtitle);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setEnabled(!isGranted);
    connect(this, &QAbstractButton::clicked, this, [action]() {
        if (action)
            action();
    });
    DS::onAppearanceChange(this, [this]() { update(); });
}

void MinimalPermissionCard::setGranted(bool granted)
{
    if (m_granted == granted)
        return;
    m_granted = granted;
    setEnabled(!granted);
    update();
}

QSize MinimalPermissionCard::sizeHint() const
{
    return QSize(360, 32 + 2 * 16);
}

void MinimalPermissionCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath card;
    card.addRoundedRect(r, 4, 4);
    p.fillPath(card, DS::Colors::bg2());
    p.setPen(QPen(hasFocus() ? DS::Colors::text2() : DS::Colors::border(), 1));
    p.drawPath(card);

    const QRect tile(16, (height() - 32) / 2, 32, 32);
    QPainterPath tilePath;
    tilePath.addRoundedRect(QRectF(tile), 4, 4);
    p.fillPath(tilePath, DS::Colors::highlight());
    // The icon colour is 2.8:1 on the light tile; text1 reads there.
    const QColor ink = DS::isDark() ? DS::Colors::icon() : DS::Colors::text1();
    p.drawPixmap(tile.center() - QPoint(8, 8) + QPoint(1, 1), DS::symbolPixmap(m_icon, 16, ink, devicePixelRatioF()));

    const int textX = tile.right() + 1 + 12;
    const QFont body = DS::Typography::body(), caption = DS::Typography::caption();
    const int h1 = QFontMetrics(body).height(), h2 = QFontMetrics(caption).height();
    int y = (height() - (h1 + 2 + h2)) / 2;
    int right = width() - 16;
    if (m_granted) {
        const int dot = 8;
        p.setPen(Qt::NoPen);
        p.setBrush(DS::Colors::statusSuccess());
        p.drawEllipse(QRectF(right - dot, (height() - dot) / 2.0, dot, dot));
        right -= dot + 12;
    } else {
        const QString pill = L::Onboarding::authorize();
        const QFontMetrics fm(caption);
        const QRectF pillRect(right - fm.horizontalAdvance(pill) - 24, (height() - fm.height() - 8) / 2.0,
                              fm.horizontalAdvance(pill) + 24, fm.height() + 8);
        QPainterPath pillPath;
        pillPath.addRoundedRect(pillRect, 4, 4);
        p.fillPath(pillPath, DS::Colors::highlight());
        p.setFont(caption);
        p.setPen(DS::Colors::text1());
        p.drawText(pillRect, Qt::AlignCenter, pill);
        right = int(pillRect.left()) - 12;
    }
    p.setFont(body);
    p.setPen(DS::Colors::text1());
    p.drawText(QRect(textX, y, right - textX, h1), Qt::AlignLeft | Qt::AlignVCenter, text());
    p.setFont(caption);
    p.setPen(DS::Colors::text2());
    p.drawText(QRect(textX, y + h1 + 2, right - textX, h2), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(caption).elidedText(m_subtitle, Qt::ElideRight, right - textX));
}

// ---- Step 0

Step0AuthView::Step0AuthView(AuthManager& authManager, std::function<void()> onNext,
                             std::function<void()> onUseWithoutAccount, QWidget* parent)
    : QWidget(parent),
      m_auth(authManager),
      m_onNext(std::move(onNext)),
      m_onUseWithoutAccount(std::move(onUseWithoutAccount))
{
    setObjectName(QStringLiteral("Step0AuthView"));
    connect(&m_auth, &AuthManager::isLoggedInChanged, this, [this](bool loggedIn) {
        if (loggedIn)
            m_waiting = false;
        rebuild();
    });
    rebuild();
}

Step0AuthView::State Step0AuthView::state() const
{
    if (m_auth.isLoggedIn())
        return State::signedIn;
    return m_waiting ? State::waiting : State::signedOut;
}

void Step0AuthView::rebuild()
{
    // Built as a fresh child; the old one goes once the click that caused this has returned.
    if (!layout()) {
        auto* l = new QVBoxLayout(this);
        l->setContentsMargins(0, 0, 0, 0);
    }
    QWidget* old = m_content;
    auto* content = new QWidget(this);
    m_content = content;
    layout()->addWidget(content);
    const StepFrame frame = makeFrame(content);
    QWidget* step = content;
    switch (state()) {
    case State::signedIn:
        addHeading(frame.body, step, QStringLiteral("checkmark.circle"), L::Account::loggedIn(), QString());
        frame.footer->addWidget(new MinimalButton(
            L::Onboarding::next(), MinimalButton::ButtonStyle::primary, false,
            [this]() {
                if (m_onNext)
                    m_onNext();
            },
            step));
        break;
    case State::waiting: {
        auto* busy = new Spinner(Spinner::ControlSize::large, 1.0, step);
        busy->setObjectName(QStringLiteral("waitingSpinner"));
        busy->setAccessibleName(L::Onboarding::waitingLogin());
        frame.body->addWidget(busy, 0, Qt::AlignHCenter);
        frame.body->addSpacing(24);
        addHeading(frame.body, step, QString(), L::Onboarding::waitingLogin(), L::Onboarding::waitingLoginDesc(), true);
        frame.body->addSpacing(32);
        QVBoxLayout* col = nullptr;
        QWidget* column = narrowColumn(step, col);
        auto* reopen = new DSButton(L::Onboarding::openInBrowser(), DSButton::Style::secondary, column);
        reopen->setSymbol(QStringLiteral("arrow.up.right.square"), 12, DS::Color::text1);
        connect(reopen, &QAbstractButton::clicked, this, [this]() { m_auth.openLogin(); });
        col->addWidget(reopen);
        col->addWidget(new SignInProblemView(m_auth, column));
        frame.body->addWidget(column, 0, Qt::AlignHCenter);
        break;
    }
    case State::signedOut: {
        addHeading(frame.body, step, QStringLiteral("person.circle"), L::Account::welcomeTitle(),
                   L::Account::welcomeDesc());
        frame.body->addSpacing(24);
        QVBoxLayout* col = nullptr;
        QWidget* column = narrowColumn(step, col);
        // Without a server address there is no page to open; the message below says what to set,
        // and the way on is the application on this computer.
        const bool canSignIn = SignInProblemView::canOpenPages();
        auto* login = new DSButton(L::Account::login(), DSButton::Style::primary, column);
        auto* signUp = new DSButton(L::Account::signUp(), DSButton::Style::secondary, column);
        login->setEnabled(canSignIn);
        signUp->setEnabled(canSignIn);
        // Waiting follows the press whether or not a browser opened (the address is then shown).
        const auto afterPress = [this]() {
            m_waiting = true;
            rebuild();
        };
        connect(login, &QAbstractButton::clicked, this, [this, afterPress]() {
            m_auth.openLogin();
            afterPress();
        });
        connect(signUp, &QAbstractButton::clicked, this, [this, afterPress]() {
            m_auth.openSignUp();
            afterPress();
        });
        col->addWidget(login);
        col->addWidget(signUp);
        col->addWidget(new SignInProblemView(m_auth, column));
        if (m_onUseWithoutAccount) {
            col->addSpacing(4);
            auto* local = new DSButton(L::Onboarding::useOnDevice(),
                                       canSignIn ? DSButton::Style::secondary : DSButton::Style::primary, column);
            local->setObjectName(QStringLiteral("useWithoutAccount"));
            local->setAccessibleDescription(L::Onboarding::useOnDeviceDesc());
            connect(local, &QAbstractButton::clicked, this, [this]() {
                if (m_onUseWithoutAccount)
                    m_onUseWithoutAccount();
            });
            col->addWidget(local);
            auto* means = new DS::Label(L::Onboarding::useOnDeviceDesc(), DS::Font::caption, DS::Color::text2, column);
            means->setObjectName(QStringLiteral("useWithoutAccountDesc"));
            means->setWordWrap(true);
            means->setAlignment(Qt::AlignHCenter);
            col->addWidget(means);
        }
        frame.body->addWidget(column, 0, Qt::AlignHCenter);
        break;
    }
    }
    // Waiting comes in with a 0.3-s cross-fade; signing in replaces it at once.
    const bool toWaiting = state() == State::waiting && m_shownState == State::signedOut;
    m_shownState = state();
    crossFade(old, content, toWaiting ? Motion::kRevealMs : 0);
}

// ---- Step 1

Step1HotkeyView::Step1HotkeyView(AppSettings& settings, std::function<void()> onNext, std::function<void()> onBack,
                                 QWidget* parent)
    : QWidget(parent), m_settings(settings)
{
    setObjectName(QStringLiteral("Step1HotkeyView"));
    const StepFrame frame = makeFrame(this);
    addHeading(frame.body, this, QStringLiteral("keyboard"), L::Onboarding::hotkeyTitle(), L::Onboarding::hotkeyDesc());
    frame.body->addSpacing(32);
    m_recorder = new HotkeyRecorderView(settings.hotkeyModifiers(), settings.hotkeyKeyCode(), this);
    // Wider than its 120 pt where a PC name needs it ("Ctrl+Shift+K"), so that no name is cut.
    auto fitRecorder = [this] {
        m_recorder->setFixedSize(std::max(120, m_recorder->fontMetrics().horizontalAdvance(KeyNames::hotkey(
                                                   m_settings.hotkeyModifiers(), m_settings.hotkeyKeyCode())) +
                                                   16),
                                 48);
    };
    fitRecorder();
    frame.body->addWidget(m_recorder, 0, Qt::AlignHCenter);
    frame.body->addSpacing(8);
    m_hint = new DS::Label(hintText(), DS::Font::caption, DS::Color::text3, this);
    m_hint->setObjectName(QStringLiteral("hotkeyHint"));
    frame.body->addWidget(m_hint, 0, Qt::AlignHCenter);
    connect(m_recorder, &HotkeyRecorderView::isRecordingChanged, this, [this]() { m_hint->setText(hintText()); });
    connect(m_recorder, &HotkeyRecorderView::recorded, this,
            [this](quint64 modifiers, quint16 keyCode, const QString& display) {
                m_settings.setHotkeyModifiers(modifiers);
                m_settings.setHotkeyKeyCode(keyCode);
                m_settings.setHotkeyDisplay(display);
            });
    auto showHotkey = [this, fitRecorder] {
        m_recorder->setHotkey(m_settings.hotkeyModifiers(), m_settings.hotkeyKeyCode());
        fitRecorder();
    };
    connect(&m_settings, &AppSettings::hotkeyModifiersChanged, m_recorder, showHotkey);
    connect(&m_settings, &AppSettings::hotkeyKeyCodeChanged, m_recorder, showHotkey);

    if (onBack)
        frame.footer->addWidget(new MinimalButton(L::Onboarding::back(), MinimalButton::ButtonStyle::secondary, false,
                                                  std::move(onBack), this));
    frame.footer->addWidget(
        new MinimalButton(L::Onboarding::next(), MinimalButton::ButtonStyle::primary, false, std::move(onNext), this));
}

QString Step1HotkeyView::hintText() const
{
    return m_recorder->isRecording() ? L::Onboarding::hotkeyRecording() : L::Onboarding::hotkeyHint();
}

// ---- Step 2

Step2PermissionsView::Step2PermissionsView(PermissionManager* permissionManager, std::function<void()> onComplete,
                                           std::function<void()> onBack, QWidget* parent)
    : QWidget(parent), m_permissions(permissionManager)
{
    setObjectName(QStringLiteral("Step2PermissionsView"));
    const StepFrame frame = makeFrame(this);
    m_symbol = new QLabel(this);
    m_symbol->setFixedSize(48, 48);
    frame.body->addWidget(m_symbol, 0, Qt::AlignHCenter);
    frame.body->addSpacing(24);
    addHeading(frame.body, this, QString(), L::Onboarding::permTitle(), L::Onboarding::permDesc());
    frame.body->addSpacing(32);
    auto* cards = new QVBoxLayout;
    cards->setContentsMargins(32, 0, 32, 0);
    cards->setSpacing(12);
    QPointer<PermissionManager> pm = m_permissions;
    m_axCard = new MinimalPermissionCard(
        QStringLiteral("hand.raised"), L::Onboarding::permAccessibility(), L::Onboarding::permAccessibilityDesc(),
        false,
        [pm]() {
            if (pm)
                pm->promptForAccessibility();
        },
        this);
    m_micCard = new MinimalPermissionCard(
        QStringLiteral("mic"), L::Onboarding::permMicrophone(), L::Onboarding::permMicrophoneDesc(), false,
        [pm]() {
            if (pm)
                pm->requestMicrophoneAccess();
        },
        this);
    cards->addWidget(m_axCard);
    cards->addWidget(m_micCard);
    // Granted or not, the keys go through XWayland there: say what that leaves out.
    if (m_permissions && m_permissions->keysOnlyInX11Windows()) {
        auto* note = new DS::Label(L::Onboarding::permWaylandNote(), DS::Font::caption, DS::Color::warningText, this);
        note->setObjectName(QStringLiteral("waylandNote"));
        note->setWordWrap(true);
        cards->addWidget(note);
    } else if (m_permissions && m_permissions->hotkeyThroughCompositorBinding()) {
        // What the user does once there: the compositor's key binding.
        auto* note =
            new DS::Label(L::Onboarding::permCompositorBindingNote(), DS::Font::caption, DS::Color::warningText, this);
        note->setObjectName(QStringLiteral("compositorBindingNote"));
        note->setWordWrap(true);
        cards->addWidget(note);
    }
    frame.body->addLayout(cards);

    frame.footer->addWidget(new MinimalButton(L::Onboarding::back(), MinimalButton::ButtonStyle::secondary, false,
                                              std::move(onBack), this));
    m_start = new MinimalButton(L::Onboarding::start(), MinimalButton::ButtonStyle::primary, true,
                                std::move(onComplete), this);
    frame.footer->addWidget(m_start);

    if (m_permissions) {
        connect(m_permissions, &PermissionManager::isAccessibilityTrustedChanged, this, &Step2PermissionsView::refresh);
        connect(m_permissions, &PermissionManager::isMicrophoneGrantedChanged, this, &Step2PermissionsView::refresh);
    }
    // Re-read both permissions every second while the step is shown; the first values are the
    // ones the manager already holds.
    m_timer.setInterval(kRecheckIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, [this]() {
        if (m_permissions) {
            m_permissions->checkAccessibilityStatus();
            m_permissions->checkMicrophoneStatus();
        }
    });
    m_timer.start();
    DS::onAppearanceChange(this, [this]() { refresh(); });
}

DSButton* Step2PermissionsView::startButton() const
{
    return m_start->button();
}

QString Step2PermissionsView::symbolName() const
{
    const bool all = m_permissions && m_permissions->isAccessibilityTrusted() && m_permissions->isMicrophoneGranted();
    return all ? QStringLiteral("checkmark.shield") : QStringLiteral("lock.shield");
}

void Step2PermissionsView::refresh()
{
    const bool ax = m_permissions && m_permissions->isAccessibilityTrusted();
    const bool mic = m_permissions && m_permissions->isMicrophoneGranted();
    m_axCard->setGranted(ax);
    m_micCard->setGranted(mic);
    m_start->button()->setEnabled(ax && mic);
    m_symbol->setPixmap(DS::symbolPixmap(symbolName(), 48, DS::Colors::text1(), devicePixelRatioF()));
}

// ---- Model step

ModelChoiceRow::ModelChoiceRow(const QString& name, const QString& size, const QString& note, QWidget* parent)
    : QAbstractButton(parent), m_size(size), m_note(note)
{
    setText(name);
    setAccessibleDescription(size + QStringLiteral(", ") + note);
    setCheckable(true);
    setAutoExclusive(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    DS::onAppearanceChange(this, [this]() { update(); });
}

QSize ModelChoiceRow::sizeHint() const
{
    return QSize(360, 40);
}

void ModelChoiceRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath card;
    card.addRoundedRect(r, 4, 4);
    p.fillPath(card, isChecked() ? DS::Colors::highlight() : DS::Colors::bg2());
    p.setPen(QPen(isChecked() || hasFocus() ? DS::Colors::text2() : DS::Colors::border(), 1));
    p.drawPath(card);

    // The radio mark: a ring, filled when chosen.
    const QRectF ring(14, (height() - 14) / 2.0, 14, 14);
    p.setPen(QPen(isChecked() ? DS::Colors::text1() : DS::Colors::text2(), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(ring);
    if (isChecked()) {
        p.setPen(Qt::NoPen);
        p.setBrush(DS::Colors::text1());
        p.drawEllipse(ring.adjusted(3.5, 3.5, -3.5, -3.5));
    }

    const QFont body = DS::Typography::body(), caption = DS::Typography::caption();
    const int x = int(ring.right()) + 12;
    const QFontMetrics bm(body), cm(caption);
    p.setFont(body);
    p.setPen(DS::Colors::text1());
    const int nameWidth = bm.horizontalAdvance(text());
    p.drawText(QRect(x, 0, nameWidth, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    p.setFont(caption);
    p.setPen(DS::Colors::text2());
    const int sizeX = x + nameWidth + 8;
    const int sizeWidth = cm.horizontalAdvance(m_size);
    p.drawText(QRect(sizeX, 0, sizeWidth, height()), Qt::AlignLeft | Qt::AlignVCenter, m_size);
    const int noteX = sizeX + sizeWidth + 12;
    const int right = width() - 14;
    p.drawText(QRect(noteX, 0, right - noteX, height()), Qt::AlignRight | Qt::AlignVCenter,
               cm.elidedText(m_note, Qt::ElideRight, right - noteX));
}

StepModelView::StepModelView(WhisperModelManager& models, AppSettings& settings, std::function<void()> onNext,
                             std::function<void()> onBack, QWidget* parent)
    : QWidget(parent), m_models(models), m_settings(settings)
{
    setObjectName(QStringLiteral("StepModelView"));
    const StepFrame frame = makeFrame(this);
    addHeading(frame.body, this, QString(), L::Onboarding::modelTitle(), L::Onboarding::modelDesc());
    frame.body->addSpacing(16);
    auto* list = new QVBoxLayout;
    list->setContentsMargins(32, 0, 32, 0);
    list->setSpacing(6);
    for (const WhisperModelInfo& m : m_models.catalogue()) {
        auto* row = new ModelChoiceRow(m.displayName, m.sizeEstimate, noteFor(m.id), this);
        row->setProperty("modelId", m.id);
        connect(row, &QAbstractButton::clicked, this, [this, id = m.id]() { choose(id); });
        m_rows.append(row);
        list->addWidget(row);
    }
    frame.body->addLayout(list);
    frame.body->addSpacing(12);

    m_actions = new QWidget(this);
    m_actions->setFixedHeight(56);
    auto* actions = new QVBoxLayout(m_actions);
    actions->setContentsMargins(32, 0, 32, 0);
    actions->setSpacing(6);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    m_progress = new QProgressBar(m_actions);
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(6);
    m_progress->setAccessibleName(L::Onboarding::modelTitle());
    DS::onAppearanceChange(m_progress, [bar = m_progress]() {
        QPalette pal = bar->palette();
        pal.setColor(QPalette::Highlight, DS::Colors::text1());
        pal.setColor(QPalette::Base, DS::Colors::border());
        pal.setColor(QPalette::Window, DS::Colors::border());
        bar->setPalette(pal);
    });
    line->addWidget(m_progress, 1);
    m_status = new DS::Label(QString(), DS::Font::caption, DS::Color::text2, m_actions);
    m_status->setObjectName(QStringLiteral("modelStatus"));
    m_status->setWordWrap(true);
    line->addWidget(m_status, 1);
    actions->addLayout(line);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_download = new DSButton(L::Whisper::whisperDownload(), DSButton::Style::primary, m_actions);
    m_useFile = new DSButton(L::Onboarding::modelUseFile(), DSButton::Style::secondary, m_actions);
    m_cancel = new DSButton(L::Whisper::whisperCancelDownload(), DSButton::Style::secondary, m_actions);
    connect(m_download, &QAbstractButton::clicked, this, [this]() { m_models.download(m_chosen); });
    connect(m_useFile, &QAbstractButton::clicked, this, &StepModelView::chooseFile);
    connect(m_cancel, &QAbstractButton::clicked, this, [this]() { m_models.cancelDownload(m_chosen); });
    buttons->addWidget(m_download, 1);
    buttons->addWidget(m_useFile, 1);
    buttons->addWidget(m_cancel, 1);
    actions->addLayout(buttons);
    frame.body->addWidget(m_actions);

    frame.footer->addWidget(new MinimalButton(L::Onboarding::back(), MinimalButton::ButtonStyle::secondary, false,
                                              std::move(onBack), this));
    frame.footer->addWidget(
        new MinimalButton(L::Onboarding::next(), MinimalButton::ButtonStyle::primary, false, std::move(onNext), this));

    connect(&m_models, &WhisperModelManager::statusChanged, this, [this](const QString& id) {
        if (id == m_chosen)
            refresh();
    });
    connect(&m_models, &WhisperModelManager::checkingChanged, this, &StepModelView::refresh);
    // A file put there by hand since the start counts too (it is checked first).
    m_models.refreshStatuses();
    choose(QString::fromLatin1(kFirstChoice));
}

QString StepModelView::noteFor(const QString& modelId)
{
    if (modelId == QLatin1String("openai_whisper-tiny"))
        return L::Onboarding::modelNoteTiny();
    if (modelId == QLatin1String("openai_whisper-small"))
        return L::Onboarding::modelNoteSmall();
    if (modelId == QLatin1String("openai_whisper-medium"))
        return L::Onboarding::modelNoteMedium();
    if (modelId == QLatin1String("openai_whisper-large-v3_turbo"))
        return L::Onboarding::modelNoteLargeTurbo();
    return {};
}

void StepModelView::choose(const QString& modelId)
{
    if (!m_models.isSupportedModel(modelId))
        return;
    m_chosen = modelId;
    for (ModelChoiceRow* row : std::as_const(m_rows))
        row->setChecked(row->property("modelId").toString() == modelId);
    refresh();
}

QFileDialog* StepModelView::fileDialog() const
{
    return m_dialog;
}

void StepModelView::chooseFile()
{
    const WhisperModelInfo* info = m_models.modelInfo(m_chosen);
    if (!info || m_dialog)
        return;
    // Qt's own dialog, the same on every desktop; modal to the onboarding only.
    auto* dialog = new QFileDialog(window(), L::format(L::Onboarding::modelFileDialogTitle(), info->fileName));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilters({QStringLiteral("%1 (*.bin)").arg(info->fileName), QStringLiteral("* (*)")});
    dialog->setDirectory(QDir::homePath());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    m_dialog = dialog;
    const QString modelId = m_chosen;
    connect(dialog, &QFileDialog::fileSelected, this,
            [this, modelId](const QString& file) { m_models.importFile(modelId, file); });
    dialog->open();
}

void StepModelView::refresh()
{
    const WhisperModelInfo* info = m_models.modelInfo(m_chosen);
    if (!info)
        return;
    const ModelDownloadStatus status = m_models.status(m_chosen);
    const bool busy = status.kind == ModelDownloadStatus::Kind::Downloading;
    const bool ready = status.kind == ModelDownloadStatus::Kind::Downloaded;
    const bool checking = m_models.isChecking(m_chosen);
    m_progress->setVisible(busy);
    m_cancel->setVisible(busy);
    m_download->setVisible(!busy && !ready && !checking);
    m_useFile->setVisible(!busy && !ready && !checking);
    QString line;
    DS::Color colour = DS::Color::text2;
    if (busy) {
        m_progress->setValue(int(status.progress * 1000));
        const qint64 left = qint64(double(info->sizeBytes) * (1.0 - status.progress));
        line = L::format(L::Onboarding::modelLeft(), WhisperModelManager::sizeText(std::max<qint64>(left, 0)));
    } else if (checking) {
        line = L::Whisper::whisperChecking();
    } else if (ready) {
        line = L::format(L::Onboarding::modelReady(), info->displayName);
        // The model to use from now on.
        if (m_settings.whisperModelId() != m_chosen)
            m_settings.setWhisperModelId(m_chosen);
    } else if (status.kind == ModelDownloadStatus::Kind::Error) {
        line = status.diskFull       ? L::Whisper::whisperDiskFull()
               : status.notPublished ? L::Whisper::whisperNotPublishedFile()
                                     : L::Whisper::whisperDownloadError();
        colour = DS::Color::warningText;
    }
    // The reason as the check gave it, for the curious.
    m_status->setToolTip(status.kind == ModelDownloadStatus::Kind::Error ? status.error : QString());
    m_status->setAlignment(busy ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
    if (ready)
        colour = DS::Color::text1;
    m_status->setText(line);
    m_status->setAccessibleName(line);
    m_status->setVisible(!line.isEmpty());
    static_cast<DS::Label*>(m_status)->setColorToken(colour);
}

// ---- OnboardingWindow

OnboardingWindow::OnboardingWindow(PermissionManager* permissionManager, AppSettings& settings, AuthManager& auth,
                                   int currentStep, std::function<void()> onComplete, QWidget* parent)
    : QWidget(parent),
      m_permissionManager(permissionManager),
      m_settings(settings),
      m_auth(auth),
      m_currentStep(currentStep),
      m_onComplete(std::move(onComplete))
{
    setObjectName(QStringLiteral("OnboardingWindow"));
    setFixedSize(480, 520);
    DS::fillWithPageColor(this);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_notice = new QLabel(this);
    m_notice->setObjectName(QStringLiteral("OnboardingNotice"));
    m_notice->setWordWrap(true);
    m_notice->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_notice->setContentsMargins(16, 10, 16, 0);
    m_notice->setFont(DS::Typography::caption());
    DS::onAppearanceChange(m_notice, [notice = m_notice] {
        QPalette palette = notice->palette();
        palette.setColor(QPalette::WindowText, DS::Colors::warningText());
        notice->setPalette(palette);
    });
    m_notice->hide();
    m_layout->addWidget(m_notice);
    showStep();
}

void OnboardingWindow::setNotice(const QString& text)
{
    m_notice->setText(text);
    m_notice->setAccessibleName(text);
    m_notice->setVisible(!text.isEmpty());
}

void OnboardingWindow::setCurrentStep(int step)
{
    if (m_currentStep == step)
        return;
    m_currentStep = step;
    showStep();
    Q_EMIT currentStepChanged(step);
}

DSButton* OnboardingWindow::startButton() const
{
    auto* step = qobject_cast<Step2PermissionsView*>(m_step.data());
    return step ? step->startButton() : nullptr;
}

void OnboardingWindow::showStep()
{
    QWidget* old = m_step;
    QWidget* step = nullptr;
    switch (m_currentStep) {
    case kAuthStep:
        step = new Step0AuthView(
            m_auth,
            [this]() {
                m_withoutAccount = false;
                setCurrentStep(kHotkeyStep);
            },
            [this]() {
                m_withoutAccount = true;
                setCurrentStep(kModelStep);
            },
            this);
        break;
    case kModelStep:
        step = new StepModelView(
            WhisperModelManager::shared(), m_settings, [this]() { setCurrentStep(kHotkeyStep); },
            [this]() { setCurrentStep(kAuthStep); }, this);
        break;
    case kHotkeyStep:
        step = new Step1HotkeyView(
            m_settings, [this]() { setCurrentStep(kPermissionsStep); },
            [this]() { setCurrentStep(m_withoutAccount ? kModelStep : kAuthStep); }, this);
        break;
    default:
        step = new Step2PermissionsView(
            m_permissionManager,
            [this]() {
                if (m_onComplete)
                    m_onComplete();
            },
            [this]() { setCurrentStep(kHotkeyStep); }, this);
        break;
    }
    m_layout->addWidget(step);
    m_step = step;
    // Steps change with a 0.2-s cross-fade; the old one goes once its button's click returned.
    m_stepFade = crossFade(old, step, Motion::kStepChangeMs);
}
