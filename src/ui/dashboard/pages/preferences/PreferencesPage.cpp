#include "PreferencesPage.h"

#include "AIEndpointCard.h"
#include "AIEndpointSettings.h"
#include "RemoteAsrCard.h"
#include "RemoteAsrSettings.h"
#include "PreferencesControls.h"
#include "permissions/PermissionManager.h"
#include "platform/Updater.h"
#include "core/NotificationCenter.h"
#include "speech/WhisperModelManager.h"
#include "strings/L.h"
#include "ui/dashboard/DashboardState.h"
#include "ui/dashboard/components/DS.h"
#include "ui/dashboard/components/Motion.h"
#include "ui/dashboard/components/SettingsRows.h"
#include "ui/dashboard/components/SharedViews.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

// --- The page -----------------------------------------------------------------------------

namespace {

// Body text over caption text, the left column of most rows.
QWidget* titleColumn(const QString& title, const QString& subtitle)
{
    return SettingsRowParts::textColumn(title, subtitle);
}

QHBoxLayout* rowLayout(QWidget* row, int h, int v)
{
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(h, v, h, v);
    l->setSpacing(12);
    return l;
}

// A label that reports single clicks (the version text).
class ClickableLabel : public DS::Label {
public:
    using DS::Label::Label;
    std::function<void()> onClick;

protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton && onClick)
            onClick();
    }
};

}  // namespace

PreferencesPage::PreferencesPage(std::unique_ptr<PreferencesViewModel> viewModel, WhisperModelManager& models,
                                 Environment environment, QWidget* parent)
    : QWidget(parent), m_viewModel(std::move(viewModel)), m_env(std::move(environment)), m_models(&models)
{
    DS::fillWithPageColor(this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    outer->addWidget(scroll);

    auto* column = new QWidget;
    column->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(24, 21, 24, 24);
    layout->setSpacing(24);
    auto* title = new DS::Label(L::Prefs::title(), DS::Font::largeTitle, DS::Color::text1, column);
    title->setContentsMargins(0, 0, 0, 8);
    layout->addWidget(title);
    layout->addWidget(buildGeneralCard());
    layout->addWidget(buildLanguageCard());
    layout->addWidget(buildPermissionsCard());
    layout->addWidget(buildHotkeyCard());
    layout->addWidget(buildSpeechCard());
    if (m_env.remoteAsr)
        layout->addWidget(new RemoteAsrCard(*m_env.remoteAsr));
    if (m_env.aiEndpoint)
        layout->addWidget(new AIEndpointCard(*m_env.aiEndpoint));
    layout->addWidget(buildDeviceCard());
    layout->addWidget(buildContactsCard());
    layout->addWidget(buildAutoSendCard());
    layout->addWidget(buildUpdateCard());
    layout->addWidget(buildResetRow());
    layout->addStretch(1);
    layout->addSpacing(24);
    scroll->setWidget(column);
    scroll->viewport()->setAutoFillBackground(false);
    column->setStyleSheet(QString());

    connect(m_viewModel.get(), &PreferencesViewModel::hidPickerChanged, this, &PreferencesPage::syncDevicePicker);
    connect(m_viewModel.get(), &PreferencesViewModel::defaultComboRecordingChanged, this, [this] {
        if (!m_viewModel->isRecordingDefaultCombo())
            stopDefaultComboMonitor();
    });
}

PreferencesPage::~PreferencesPage()
{
    // The key watch is application-wide: it must not outlive the page that installed it.
    stopDefaultComboMonitor();
    if (m_devicePicker)
        m_devicePicker->closeFromModel();
    delete m_devicePicker;
}

HIDDevicePickerSheet* PreferencesPage::devicePicker() const
{
    return m_devicePicker;
}

bool PreferencesPage::isComboKeyMonitorInstalled() const
{
    return m_comboMonitor != nullptr;
}

// --- General, language, permissions -------------------------------------------------------

QWidget* PreferencesPage::buildGeneralCard()
{
    auto* card = new MinimalSettingsSection(L::Prefs::general(), "gearshape");
    auto* launch = new MinimalToggleRow(L::Prefs::launchAtLogin(), L::Prefs::launchAtLoginDesc(), "power",
                                        m_viewModel->launchAtLogin());
    connect(launch, &MinimalToggleRow::toggled, m_viewModel.get(), &PreferencesViewModel::setLaunchAtLogin);
    connect(m_viewModel.get(), &PreferencesViewModel::launchAtLoginChanged, launch, &MinimalToggleRow::setOn);
    card->addRow(launch);
    card->addRow(new MinimalDivider(false, 44));
    auto* sound = new MinimalToggleRow(L::Prefs::soundFeedback(), L::Prefs::soundFeedbackDesc(), "speaker.wave.2",
                                       m_viewModel->soundFeedback());
    connect(sound, &MinimalToggleRow::toggled, m_viewModel.get(), &PreferencesViewModel::setSoundFeedback);
    connect(m_viewModel.get(), &PreferencesViewModel::soundFeedbackChanged, sound, &MinimalToggleRow::setOn);
    card->addRow(sound);
    return card;
}

QWidget* PreferencesPage::buildLanguageCard()
{
    auto* card = new MinimalSettingsSection(L::Prefs::language(), "globe");
    auto* row = new QWidget;
    auto* l = rowLayout(row, 16, 16);
    l->addWidget(SettingsRowParts::iconTile("globe"));
    l->addWidget(titleColumn(L::Prefs::language(), L::Prefs::languageDesc()));
    l->addStretch(1);
    auto* picker = new QComboBox(row);
    picker->setFixedWidth(140);
    picker->setAccessibleName(L::Prefs::language());
    picker->addItem(QStringLiteral("\U0001F1E8\U0001F1F3  简体中文"), int(AppLanguage::chinese));
    picker->addItem(QStringLiteral("\U0001F1FA\U0001F1F8  English"), int(AppLanguage::english));
    picker->setCurrentIndex(picker->findData(int(m_viewModel->appLanguage())));
    connect(picker, &QComboBox::activated, this, [this, picker](int index) {
        const auto language = AppLanguage(picker->itemData(index).toInt());
        // The switch rebuilds the dashboard, this page included: let the picker's signal end first.
        QMetaObject::invokeMethod(
            m_viewModel.get(), [vm = m_viewModel.get(), language] { vm->setAppLanguage(language); },
            Qt::QueuedConnection);
    });
    l->addWidget(picker);
    card->addRow(row);
    return card;
}

QWidget* PreferencesPage::buildPermissionsCard()
{
    auto* card = new MinimalSettingsSection(L::Prefs::permissions(), "lock.shield");
    PermissionManager& pm = m_viewModel->permissionManager();
    auto pollDone = [] { NotificationCenter::defaultCenter().post(NotificationName::permissionsDidChange); };
    auto* block = new RebuildingBlock([this, &pm, pollDone](QVBoxLayout* layout) {
        auto permissionRow = [&](const QString& title, const QString& subtitle, const QString& icon, bool granted,
                                 std::function<void()> onRequest) {
            auto* row = new QWidget;
            auto* l = new QHBoxLayout(row);
            l->setContentsMargins(16, 12, 16, 12);
            l->setSpacing(12);
            l->addWidget(SettingsRowParts::iconTile(icon));
            l->addWidget(titleColumn(title, subtitle));
            l->addStretch(1);
            if (granted) {
                auto* dot = new StatusDot(StatusDot::Status::success, 8, row);
                dot->setAccessibleName(title);
                l->addWidget(dot);
            } else {
                auto* button = new DSButton(L::Prefs::authorize(), DSButton::Style::pill, row);
                button->setAccessibleName(L::Prefs::authorize() + QStringLiteral(" ") + title);
                connect(button, &QAbstractButton::clicked, this, onRequest);
                l->addWidget(button);
            }
            layout->addWidget(row);
        };
        permissionRow(L::Prefs::accessibility(), L::Prefs::accessibilityDesc(), "hand.raised",
                      pm.isAccessibilityTrusted(), [&pm, pollDone] {
                          pm.promptForAccessibility();
                          pm.startPolling(pollDone);
                      });
        layout->addWidget(new MinimalDivider(false, 44));
        permissionRow(L::Prefs::microphone(), L::Prefs::microphoneDesc(), "mic", pm.isMicrophoneGranted(),
                      [&pm, pollDone] {
                          pm.requestMicrophoneAccess();
                          pm.startPolling(pollDone);
                      });
        layout->addWidget(new MinimalDivider(false, 44));
        auto* refreshRow = new QWidget;
        auto* rl = new QHBoxLayout(refreshRow);
        rl->setContentsMargins(0, 12, 0, 12);
        rl->addStretch(1);
        auto* refresh = new DSButton(L::Prefs::refreshStatus(), DSButton::Style::text, refreshRow);
        refresh->setSymbol("arrow.clockwise", 11, DS::Color::text2);
        refresh->setFontToken(DS::Font::caption);
        refresh->setTextColorToken(DS::Color::text2);
        connect(refresh, &QAbstractButton::clicked, this, [&pm] { pm.refreshAll(); });
        rl->addWidget(refresh);
        rl->addStretch(1);
        layout->addWidget(refreshRow);
    });
    connect(&pm, &PermissionManager::isAccessibilityTrustedChanged, block, &RebuildingBlock::scheduleRebuild);
    connect(&pm, &PermissionManager::isMicrophoneGrantedChanged, block, &RebuildingBlock::scheduleRebuild);
    card->addRow(block);
    return card;
}

// --- Update and reset ---------------------------------------------------------------------

QWidget* PreferencesPage::buildUpdateCard()
{
    auto* card = new MinimalSettingsSection(L::Prefs::checkUpdate(), "arrow.triangle.2.circlepath");
    m_updateBlock = new RebuildingBlock([this](QVBoxLayout* layout) {
        auto* row = new QWidget;
        auto* l = new QHBoxLayout(row);
        l->setContentsMargins(16, 16, 16, 16);
        l->setSpacing(8);
        auto* texts = new QWidget(row);
        auto* tl = new QVBoxLayout(texts);
        tl->setContentsMargins(0, 0, 0, 0);
        tl->setSpacing(4);
        tl->addWidget(new DS::Label(L::Prefs::currentVersion(), DS::Font::body, DS::Color::text1, texts));
        const QString version = QCoreApplication::applicationVersion();
        const bool debug = m_env.dashboardState && m_env.dashboardState->isDebugModeEnabled();
        auto* versionLabel =
            new ClickableLabel(version.isEmpty() ? QStringLiteral("\u2014") : version, DS::Font::caption,
                               debug ? DS::Color::statusWarning : DS::Color::text2, texts);
        versionLabel->setObjectName("versionText");
        versionLabel->onClick = [this] { handleVersionTap(); };
        tl->addWidget(versionLabel);
        l->addWidget(texts);
        l->addStretch(1);
        if (m_showDebugToast) {
            auto* toast = new DS::Label(debug ? QStringLiteral("\U0001F41B Debug ON") : QStringLiteral("Debug OFF"),
                                        DS::Font::caption, DS::Color::text2, row);
            toast->setObjectName(QStringLiteral("debugToast"));
            toast->setFont(DS::monospacedFont(10, QFont::Medium));
            l->addWidget(toast);
            // It fades in when debug mode was just switched; a rebuild meanwhile shows it at once.
            auto* fade = new FadeController(toast, Motion::kToastMs, !m_debugToastFadeInPending);
            if (m_debugToastFadeInPending)
                fade->setShown(true);
            m_debugToastFadeInPending = false;
            m_debugToast = toast;
        }
        auto* check = new DSButton(L::Prefs::checkUpdate(), DSButton::Style::pill, row);
        check->setSymbol("arrow.triangle.2.circlepath", 11, DS::Color::text1);
        check->setPadding(12, 8);
        connect(check, &QAbstractButton::clicked, this, [this] {
            m_awaitingUpdateAnswer = true;
            NotificationCenter::defaultCenter().post(NotificationName::checkForUpdates);
        });
        l->addWidget(check);
        layout->addWidget(row);
        if (!m_updateAnswer.isEmpty()) {
            auto* answer = new DS::Label(m_updateAnswer, DS::Font::caption, DS::Color::text2);
            answer->setObjectName("updateAnswer");
            answer->setWordWrap(true);
            answer->setContentsMargins(16, 0, 16, 16);
            layout->addWidget(answer);
        }
    });
    // The answer to a check this card asked for is shown under its button.
    connect(&NotificationCenter::defaultCenter(), &NotificationCenter::posted, this,
            [this](const QString& name, const QVariantMap& info) {
                if (name != NotificationName::updateCheckAnswered || !m_awaitingUpdateAnswer)
                    return;
                m_awaitingUpdateAnswer = false;
                switch (Updater::Answer(info.value(NotificationName::answerKey).toInt())) {
                case Updater::Answer::fromPackageManager: m_updateAnswer = L::Prefs::updatesFromPackageManager(); break;
                }
                m_updateBlock->scheduleRebuild();
            });
    if (m_env.dashboardState)
        connect(m_env.dashboardState, &DashboardState::isDebugModeEnabledChanged, m_updateBlock,
                &RebuildingBlock::scheduleRebuild);
    card->addRow(m_updateBlock);
    return card;
}

void PreferencesPage::handleVersionTap(const QDateTime& now)
{
    if (!m_lastTapTime.isValid() || m_lastTapTime.msecsTo(now) > kTapResetMs)
        m_versionTapCount = 0;
    m_lastTapTime = now;
    ++m_versionTapCount;
    if (m_versionTapCount < kDebugTapCount)
        return;
    m_versionTapCount = 0;
    if (m_env.dashboardState)
        m_env.dashboardState->setDebugModeEnabled(!m_env.dashboardState->isDebugModeEnabled());
    m_showDebugToast = true;
    m_debugToastFadeInPending = true;
    m_updateBlock->scheduleRebuild();
    // Never cancelled: a second switch within the time still hides with the first one's timer.
    QTimer::singleShot(kDebugToastMs, this, [this] {
        m_showDebugToast = false;
        FadeController* fade = m_debugToast ? m_debugToast->findChild<FadeController*>() : nullptr;
        if (!fade) {
            m_updateBlock->scheduleRebuild();
            return;
        }
        // Fades out with the default animation; the row is rebuilt without it afterwards.
        connect(fade->transition(), &Transition::settled, m_updateBlock, &RebuildingBlock::scheduleRebuild);
        fade->setShown(false, true, Motion::kDefaultMs);
    });
}

QWidget* PreferencesPage::buildResetRow()
{
    auto* row = new QWidget;
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(0, 8, 0, 0);
    l->addStretch(1);
    auto* reset = new DSButton(L::Prefs::reset(), DSButton::Style::text, row);
    reset->setSymbol("arrow.counterclockwise", 11, DS::Color::text2);
    reset->setFontToken(DS::Font::caption);
    reset->setTextColorToken(DS::Color::text2);
    connect(reset, &QAbstractButton::clicked, m_viewModel.get(), &PreferencesViewModel::resetToDefaults);
    l->addWidget(reset);
    l->addStretch(1);
    return row;
}

// --- The device picker follows the view model ---------------------------------------------

void PreferencesPage::syncDevicePicker()
{
    if (m_viewModel->showHIDDevicePicker()) {
        if (!m_devicePicker) {
            m_devicePicker = new HIDDevicePickerSheet(*m_viewModel, window());
            m_devicePicker->setAttribute(Qt::WA_DeleteOnClose);
            m_devicePicker->setWindowModality(Qt::WindowModal);
            m_devicePicker->show();
        }
    } else if (m_devicePicker) {
        m_devicePicker->closeFromModel();
    }
}
