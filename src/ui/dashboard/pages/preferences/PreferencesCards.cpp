#include "PreferencesPage.h"

#include "PreferencesControls.h"
#include "platform/KeyCodes.h"
#include "platform/UrlOpener.h"
#include "hid/HIDUsageTable.h"
#include "hotkey/DictationRemote.h"
#include "hotkey/HotkeyManager.h"
#include "permissions/PermissionManager.h"
#include "speech/WhisperModelManager.h"
#include "strings/KeyNames.h"
#include "strings/L.h"
#include "ui/dashboard/components/DS.h"
#include "ui/dashboard/components/HotkeyRecorderView.h"
#include "ui/dashboard/components/Motion.h"
#include "ui/dashboard/components/SettingsRows.h"
#include "ui/dashboard/components/SharedViews.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QProgressBar>
#include <QSlider>
#include <QVBoxLayout>

#include <sys/utsname.h>

namespace {

const QColor kSystemGreen(52, 199, 89);
const QColor kSystemRed(255, 59, 48);
const QColor kSystemOrange(255, 149, 0);

// A colour taken again at every switch of the look, as the card's colours are.
using Tint = std::function<QColor()>;
Tint tokenTint(DS::Color token)
{
    return [token] { return DS::color(token); };
}
// A system hue as it reads on the card (bg2) in the current look.
Tint statusTint(const QColor& hue)
{
    return [hue] { return DS::readableOn(hue, DS::Colors::bg2()); };
}
void paintTextIn(QLabel* label, const Tint& tint)
{
    DS::onAppearanceChange(label, [label, tint] {
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, tint());
        label->setPalette(pal);
    });
}

// The recognition languages offered after "auto": code and the name in that language.
const QList<QPair<QString, QString>>& recognitionLanguages()
{
    static const QList<QPair<QString, QString>> list = {
        {"zh", "中文"},    {"en", "English"}, {"ja", "日本語"},     {"ko", "한국어"},           {"fr", "Français"},
        {"de", "Deutsch"}, {"es", "Español"}, {"pt", "Português"},  {"ru", "Русский"},          {"it", "Italiano"},
        {"ar", "العربية"}, {"th", "ไทย"},     {"vi", "Tiếng Việt"}, {"id", "Bahasa Indonesia"}, {"hi", "हिन्दी"},
    };
    return list;
}

// A mapped device key by its PC name; the mapping keeps the name it was recorded with.
QString shownSourceKey(const HIDMapping& mapping)
{
    if (mapping.sourceUsagePage == 7)
        if (const std::optional<quint16> code = HIDUsageTable::keyCodeForHidUsage(mapping.sourceUsage))
            return KeyNames::key(*code);
    return mapping.sourceKeyName;
}

QHBoxLayout* rowLayoutFor(QWidget* row, int h = 16, int v = 12)
{
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(h, v, h, v);
    l->setSpacing(12);
    return l;
}

bool isAppleSilicon()
{
    utsname info{};
    if (uname(&info) != 0)
        return false;
    return QString::fromLatin1(info.machine).startsWith(QLatin1String("arm64"));
}

QWidget* textRow(const QString& symbol, int symbolSize, const Tint& tint, const QString& text, int h, int top,
                 int bottom)
{
    auto* row = new QWidget;
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(h, top, h, bottom);
    l->setSpacing(8);
    auto* icon = new QLabel(row);
    DS::onAppearanceChange(icon, [icon, symbol, symbolSize, tint] {
        icon->setPixmap(DS::symbolPixmap(symbol, symbolSize, tint(), icon->devicePixelRatioF()));
    });
    l->addWidget(icon, 0, Qt::AlignTop);
    auto* label = new QLabel(text, row);
    label->setObjectName(QStringLiteral("rowText"));
    label->setFont(DS::Typography::caption());
    label->setWordWrap(true);
    paintTextIn(label, tint);
    l->addWidget(label, 1);
    return row;
}

// A row of the small spinner and a caption text in text2 (something is under way).
QWidget* busyRow(const QString& text, int h, int top, int bottom)
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("busyRow"));
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(h, top, h, bottom);
    l->setSpacing(8);
    l->addWidget(new Spinner(Spinner::ControlSize::small, 1.0, row), 0, Qt::AlignVCenter);
    auto* label = new DS::Label(text, DS::Font::caption, DS::Color::text2, row);
    label->setObjectName(QStringLiteral("rowText"));
    label->setWordWrap(true);
    l->addWidget(label, 1);
    return row;
}

QWidget* hintRow(const QString& symbol, const QString& text, DS::Color color, int bottom)
{
    return textRow(symbol, 11, tokenTint(color), text, 16, 0, bottom);
}

// A widget that pops a context menu built when asked (the combination boxes' clear item).
class MenuHost : public QWidget {
public:
    std::function<void(QMenu&)> fillMenu;

protected:
    void contextMenuEvent(QContextMenuEvent* e) override
    {
        // Popped up, not run in its own event loop: the page may rebuild (and delete this host)
        // while the menu is open.
        auto* menu = new QMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        if (fillMenu)
            fillMenu(*menu);
        if (menu->isEmpty()) {
            delete menu;
            return;
        }
        menu->popup(e->globalPos());
    }
};

DSButton* comboBox(const QString& label, bool active, QWidget* parent)
{
    auto* box = new DSButton(label, DSButton::Style::pill, parent);
    box->setFont(DS::monospacedFont(10, QFont::Medium));
    box->setPadding(4, 4);
    box->setMinimumWidth(40);
    if (active) {
        QColor fill = DS::Colors::statusWarning();
        fill.setAlphaF(0.1);
        box->setFillColor(fill);
        box->setTextColorToken(DS::Color::statusWarning);
    } else {
        box->setTextColorToken(DS::Color::text2);
    }
    return box;
}

}  // namespace

// --- Hotkey -------------------------------------------------------------------------------

QWidget* PreferencesPage::buildHotkeyCard()
{
    auto* card = new MinimalSettingsSection(L::Prefs::hotkey(), "keyboard");
    auto* block = new RebuildingBlock([this](QVBoxLayout* l) { buildHotkeyContent(l); });
    connect(m_viewModel.get(), &PreferencesViewModel::hotkeyModeChanged, block, &RebuildingBlock::scheduleRebuild);
    connect(m_viewModel.get(), &PreferencesViewModel::hotkeySettingsChanged, block, &RebuildingBlock::scheduleRebuild);
    if (m_env.hotkeyManager)
        connect(m_env.hotkeyManager, &HotkeyManager::isHotkeyTakenChanged, block, [this, block] {
            // Never under a recording: the rebuild would end it (the state is settled after it).
            if (!m_isRecordingHotkey)
                block->scheduleRebuild();
        });
    connect(m_viewModel.get(), &PreferencesViewModel::defaultComboRecordingChanged, block,
            &RebuildingBlock::scheduleRebuild);
    card->addRow(block);
    if (m_viewModel->permissionManager().hotkeyThroughCompositorBinding())
        card->addRow(buildCompositorBindingRow());
    return card;
}

// Where the compositor keeps every key from us: the lines that bind one to hold dictation.
QWidget* PreferencesPage::buildCompositorBindingRow()
{
    auto* row = new QWidget;
    auto* l = new QVBoxLayout(row);
    l->setContentsMargins(16, 8, 16, 12);
    l->setSpacing(6);
    auto* desc = new DS::Label(L::Prefs::compositorBindingDesc(), DS::Font::caption, DS::Color::text2, row);
    desc->setWordWrap(true);
    l->addWidget(desc);
    auto* lines = new DS::Label(DictationRemote::swayConfiguration(QCoreApplication::applicationFilePath()),
                                DS::Font::caption, DS::Color::text1, row);
    lines->setObjectName(QStringLiteral("compositorBindingLines"));
    lines->setFont(DS::monospacedFont(11, QFont::Normal));
    lines->setTextFormat(Qt::PlainText);
    lines->setWordWrap(true);
    lines->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    l->addWidget(lines);
    return row;
}

void PreferencesPage::buildHotkeyContent(QVBoxLayout* layout)
{
    PreferencesViewModel* vm = m_viewModel.get();
    auto* modeRow = new QWidget;
    auto* ml = rowLayoutFor(modeRow);
    ml->addWidget(SettingsRowParts::iconTile("keyboard"));
    ml->addStretch(1);
    auto* segments = new QWidget(modeRow);
    segments->setFixedWidth(200);
    auto* sl = new QHBoxLayout(segments);
    sl->setContentsMargins(0, 0, 0, 0);
    sl->setSpacing(0);
    const QList<QPair<HotkeyMode, QString>> modes = {{HotkeyMode::singleKey, L::Prefs::hotkeyModeSingle()},
                                                     {HotkeyMode::comboKey, L::Prefs::hotkeyModeCombo()}};
    // One of the two is checked, as with radio buttons; toggled, not clicked: a screen reader
    // toggles a segment without a click.
    auto* segmentGroup = new QButtonGroup(segments);
    segmentGroup->setExclusive(true);
    for (const auto& [mode, text] : modes) {
        const bool selected = vm->hotkeyMode() == mode;
        auto* segment = new DSButton(text, selected ? DSButton::Style::primary : DSButton::Style::secondary, segments);
        segment->setFontToken(DS::Font::caption);
        segment->setCheckable(true);
        segment->setChecked(selected);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        segmentGroup->addButton(segment);
        connect(segment, &QAbstractButton::toggled, vm, [vm, mode = mode](bool on) {
            if (on)
                vm->setHotkeyMode(mode);
        });
        sl->addWidget(segment);
    }
    ml->addWidget(segments);
    layout->addWidget(modeRow);
    layout->addWidget(new MinimalDivider(false, 44));

    if (vm->hotkeyMode() == HotkeyMode::singleKey) {
        auto* row = new QWidget;
        auto* l = rowLayoutFor(row);
        l->addWidget(SettingsRowParts::textColumn(L::Prefs::hotkeyTrigger(), L::Prefs::hotkeyDesc()));
        l->addStretch(1);
        QWidget* hint =
            hintRow("info.circle", m_isRecordingHotkey ? L::Prefs::hotkeyRecording() : L::Prefs::hotkeyHint(),
                    DS::Color::text3, 12);
        l->addWidget(makeHotkeyRecorder(row, hint->findChild<QLabel*>(QStringLiteral("rowText"))));
        layout->addWidget(row);
        if (m_env.hotkeyManager && m_env.hotkeyManager->isHotkeyTaken()) {
            QWidget* taken = textRow("exclamationmark.triangle", 11, statusTint(kSystemOrange),
                                     L::format(L::Prefs::hotkeyTakenByDesktop(),
                                               KeyNames::hotkey(vm->hotkeyModifiers(), vm->hotkeyKeyCode())),
                                     16, 0, 8);
            taken->findChild<QLabel*>(QStringLiteral("rowText"))->setObjectName(QStringLiteral("hotkeyTaken"));
            layout->addWidget(taken);
        }
        layout->addWidget(hint);
        return;
    }

    auto labelFor = [vm](int k) {
        if (vm->isRecordingDefaultCombo() && vm->defaultComboStep() == k)
            return L::Skill::comboKeyRecord();
        const auto key = k == 1 ? vm->defaultComboKey1() : vm->defaultComboKey2();
        return key ? KeyNames::key(*key) : L::Skill::comboKeyEmpty();
    };
    auto* row = new QWidget;
    auto* l = rowLayoutFor(row);
    l->addWidget(SettingsRowParts::textColumn(L::Prefs::defaultComboKey(), L::Prefs::defaultComboKeyDesc()), 1);
    auto* group = new MenuHost;
    group->setParent(row);
    auto* gl = new QHBoxLayout(group);
    gl->setContentsMargins(0, 0, 0, 0);
    gl->setSpacing(4);
    for (int k = 1; k <= 2; ++k) {
        const bool active = vm->isRecordingDefaultCombo() && vm->defaultComboStep() == k;
        auto* box = comboBox(labelFor(k), active, group);
        box->setAccessibleName(L::Prefs::defaultComboKey() + QStringLiteral(" %1: ").arg(k) + labelFor(k));
        connect(box, &QAbstractButton::clicked, this, [this, k] { recordComboKey(k); });
        gl->addWidget(box);
        if (k == 1) {
            auto* plus = new DS::Label(L::Skill::comboKeyPlus(), DS::Font::caption, DS::Color::text2, group);
            plus->setFont(DS::monospacedFont(11, QFont::Medium));
            gl->addWidget(plus);
        }
    }
    group->fillMenu = [vm](QMenu& menu) {
        if (!vm->defaultComboKey1() && !vm->defaultComboKey2())
            return;
        QAction* clear = menu.addAction(DS::symbolIcon("xmark.circle"), L::Skill::comboKeyClear());
        QObject::connect(clear, &QAction::triggered, vm, &PreferencesViewModel::clearDefaultComboHotkey);
    };
    l->addWidget(group);
    layout->addWidget(row);
    layout->addWidget(hintRow("arrow.right.circle", L::Prefs::comboKeyHint(), DS::Color::accent, 12));
}

void PreferencesPage::recordComboKey(int k)
{
    if (m_viewModel->isRecordingDefaultCombo())
        return;
    m_viewModel->startDefaultComboRecording(k);
    stopDefaultComboMonitor();
    startDefaultComboMonitor();
}

void PreferencesPage::startDefaultComboMonitor()
{
    PreferencesViewModel* vm = m_viewModel.get();
    m_comboMonitor = new ComboKeyMonitor([vm](quint16 code) { vm->recordDefaultComboKey(code, KeyNames::key(code)); },
                                         [vm] { vm->cancelDefaultComboRecording(); }, this);
}

void PreferencesPage::stopDefaultComboMonitor()
{
    if (!m_comboMonitor)
        return;
    // The monitor may be the caller (its key handler ended the recording): free it afterwards.
    m_comboMonitor->setParent(nullptr);
    m_comboMonitor->deleteLater();
    // Also called from the page's destructor, which may run after the application object.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(m_comboMonitor);
    m_comboMonitor = nullptr;
}

// --- On-device speech ---------------------------------------------------------------------

QWidget* PreferencesPage::buildSpeechCard()
{
    auto* card = new MinimalSettingsSection(L::Whisper::whisperSectionTitle(), "waveform.badge.mic");
    auto* block = new RebuildingBlock([this](QVBoxLayout* l) { buildSpeechContent(l); });
    PreferencesViewModel* vm = m_viewModel.get();
    for (auto signal : {&PreferencesViewModel::asrEngineChanged, &PreferencesViewModel::whisperModelIdChanged,
                        &PreferencesViewModel::whisperLanguageChanged})
        connect(vm, signal, block, &RebuildingBlock::scheduleRebuild);
    connect(m_models, &WhisperModelManager::statusesChanged, block, &RebuildingBlock::scheduleRebuild);
    connect(m_models, &WhisperModelManager::statusChanged, block, &RebuildingBlock::scheduleRebuild);
    connect(m_models, &WhisperModelManager::loadStateChanged, block, &RebuildingBlock::scheduleRebuild);
    connect(m_models, &WhisperModelManager::checkingChanged, block, &RebuildingBlock::scheduleRebuild);
    // A model file put into its folder while the application runs is found (and checked) here.
    m_models->refreshStatuses();
    card->addRow(block);
    return card;
}

void PreferencesPage::buildSpeechContent(QVBoxLayout* layout)
{
    PreferencesViewModel* vm = m_viewModel.get();
    // Without an account the cloud cannot be chosen: the on-device engine recognises whatever is stored.
    const bool cloudAvailable = !m_env.cloudRecognizerAvailable || m_env.cloudRecognizerAvailable();
    const bool onDevice = vm->asrEngine() == ASREngine::whisper || !cloudAvailable;
    auto* engine = new MinimalToggleRow(
        L::Whisper::whisperLocalToggleLabel(),
        cloudAvailable ? L::Whisper::whisperLocalToggleSubtitle() : L::Whisper::whisperCloudNeedsAccount(), "cpu",
        onDevice);
    engine->toggle()->setEnabled(cloudAvailable);
    connect(engine, &MinimalToggleRow::toggled, vm,
            [vm](bool on) { vm->setAsrEngine(on ? ASREngine::whisper : ASREngine::doubao); });
    layout->addWidget(engine);
    if (!onDevice)
        return;
    layout->addWidget(new MinimalDivider(false, 16));

    // One message, the one that is true: without an engine nothing can load (downloading does
    // not help and deleting does not mend it); with one, a failure to load a model that is not
    // there is the missing download, not a damaged model.
    // The line speaks of the selected model's file as it is now: a load state of another model,
    // or of a file since replaced, is not told here (the row of a refused file says so).
    const ModelCatalogue& models = m_models->catalogue();
    const bool engineAvailable = m_env.onDeviceEngineAvailable && m_env.onDeviceEngineAvailable();
    const QString selectedId = vm->whisperModelId();
    // A file the user put there is loaded too, published or not; its failure is the file's.
    const bool selectedUsable = m_models->isDownloaded(selectedId) || m_models->hasOwnFile(selectedId);
    ModelLoadState load = m_models->loadState();
    if (!load.modelId().isEmpty() && (load.modelId() != selectedId || (load.kind == ModelLoadState::Kind::Failed &&
                                                                       m_models->refusal(selectedId).isEmpty())))
        load = ModelLoadState::idle();
    QWidget* line = nullptr;
    if (!engineAvailable) {
        line = textRow("exclamationmark.triangle", 13, statusTint(kSystemOrange), L::Whisper::whisperNoEngineNote(), 16,
                       16, 8);
    } else if (!m_models->hasAnyUsableFile()) {
        line = textRow("exclamationmark.triangle", 13, statusTint(kSystemOrange), L::Whisper::whisperNoModelWarning(),
                       16, 16, 16);
    } else if (!selectedUsable) {
        line = textRow("exclamationmark.triangle", 13, statusTint(kSystemOrange),
                       L::Whisper::whisperPickDownloadedModel(), 16, 16, 16);
    }
    if (line) {
        line->setObjectName(QStringLiteral("modelLine"));
        layout->addWidget(line);
    } else {
        switch (load.kind) {
        case ModelLoadState::Kind::Loading:
            layout->addWidget(busyRow(L::Whisper::whisperModelLoading(), 16, 8, 8));
            break;
        case ModelLoadState::Kind::Ready:
            layout->addWidget(textRow("checkmark.circle.fill", 13, statusTint(kSystemGreen),
                                      L::Whisper::whisperModelReady(), 16, 8, 8));
            break;
        case ModelLoadState::Kind::Failed: {
            layout->addWidget(textRow("xmark.circle.fill", 13, statusTint(kSystemRed),
                                      L::Whisper::whisperModelLoadFailed(), 16, 8, load.value.isEmpty() ? 8 : 0));
            if (!load.value.isEmpty()) {
                // What was wrong with the file, as the engine or the file check said it.
                auto* why = new DS::Label(load.value, DS::Font::caption, DS::Color::text2);
                why->setObjectName(QStringLiteral("loadFailureReason"));
                why->setTextFormat(Qt::PlainText);
                why->setWordWrap(true);
                why->setContentsMargins(37, 2, 16, 8);
                why->setAccessibleName(load.value);
                layout->addWidget(why);
            }
            break;
        }
        case ModelLoadState::Kind::Idle: break;
        }
    }

    auto* header = new DS::Label(L::Whisper::whisperModelLabel(), DS::Font::caption, DS::Color::text2);
    header->setContentsMargins(16, 8, 16, 0);
    layout->addWidget(header);

    for (int i = 0; i < models.size(); ++i) {
        const WhisperModelInfo& model = models[i];
        const ModelDownloadStatus status = m_models->statuses().value(model.id, ModelDownloadStatus::notDownloaded());
        const bool selected = vm->whisperModelId() == model.id;
        auto* row = new QWidget;
        auto* l = new QHBoxLayout(row);
        l->setContentsMargins(16, 12, 16, 12);
        l->setSpacing(12);
        auto* mark = new DSButton(QString(), DSButton::Style::symbol, row);
        mark->setSymbol(selected ? "largecircle.fill.circle" : "circle", 16,
                        selected ? DS::Color::accent : DS::Color::text2);
        mark->setToolTip(model.displayName);
        mark->setAccessibleName(model.displayName);
        mark->setFixedWidth(28);
        connect(mark, &QAbstractButton::clicked, vm, [this, vm, id = model.id] {
            if (m_models->isDownloaded(id) || m_models->hasOwnFile(id))
                vm->setWhisperModelId(id);
        });
        l->addWidget(mark);
        auto* texts = new QWidget(row);
        auto* tl = new QVBoxLayout(texts);
        tl->setContentsMargins(0, 0, 0, 0);
        tl->setSpacing(2);
        auto* first = new QWidget(texts);
        auto* fl = new QHBoxLayout(first);
        fl->setContentsMargins(0, 0, 0, 0);
        fl->setSpacing(8);
        fl->addWidget(new DS::Label(model.displayName, DS::Font::body, DS::Color::text1, first));
        fl->addWidget(new DS::Label(model.sizeEstimate, DS::Font::caption, DS::Color::text2, first));
        fl->addStretch(1);
        tl->addWidget(first);
        tl->addWidget(new DS::Label(model.qualityNote, DS::Font::caption, DS::Color::text2, texts));
        l->addWidget(texts, 1);

        auto downloadButton = [this, &model](QWidget* parent) {
            auto* b = new DSButton(L::Whisper::whisperDownload(), DSButton::Style::secondary, parent);
            b->setFontToken(DS::Font::caption);
            b->setAccessibleName(L::Whisper::whisperDownload() + QStringLiteral(" ") + model.displayName);
            connect(b, &QAbstractButton::clicked, this, [this, id = model.id] { downloadModel(id); });
            return b;
        };
        auto stateLabel = [&model](const QString& text, const Tint& tint, QWidget* parent) {
            auto* label = new QLabel(text, parent);
            label->setObjectName(QStringLiteral("modelState"));
            label->setFont(DS::Typography::caption());
            label->setProperty("modelId", model.id);
            paintTextIn(label, tint);
            return label;
        };
        // What is in the folder now decides the row; a download under way is shown as such.
        const QString refusal = m_models->refusal(model.id);
        const bool ownFile = m_models->hasOwnFile(model.id);
        if (ownFile) {
            auto* column = new QWidget(row);
            auto* cl = new QVBoxLayout(column);
            cl->setContentsMargins(0, 0, 0, 0);
            cl->setSpacing(2);
            const QString what = !refusal.isEmpty() ? L::Whisper::whisperModelRefused()
                                 : selected         ? L::Whisper::whisperOwnFileInUse()
                                                    : L::Whisper::whisperOwnFile();
            QLabel* state =
                stateLabel(what, refusal.isEmpty() ? tokenTint(DS::Color::text2) : statusTint(kSystemRed), column);
            state->setAccessibleDescription(refusal);
            state->setToolTip(refusal.isEmpty() ? model.fileName : refusal);
            cl->addWidget(state, 0, Qt::AlignRight);
            cl->addWidget(downloadButton(column), 0, Qt::AlignRight);
            l->addWidget(column);
            layout->addWidget(row);
            if (i + 1 < models.size())
                layout->addWidget(new MinimalDivider(false, 44));
            continue;
        }
        switch (status.kind) {
        case ModelDownloadStatus::Kind::NotDownloaded:
            if (m_models->isChecking(model.id))
                l->addWidget(stateLabel(L::Whisper::whisperChecking(), tokenTint(DS::Color::text2), row));
            else
                l->addWidget(downloadButton(row));
            break;
        case ModelDownloadStatus::Kind::Downloading: {
            auto* bar = new QProgressBar(row);
            bar->setRange(0, 1000);
            bar->setValue(int(status.progress * 1000));
            bar->setTextVisible(false);
            bar->setFixedSize(80, 6);
            bar->setAccessibleName(model.displayName);
            l->addWidget(bar);
            auto* percent = new DS::Label(QStringLiteral("%1%").arg(int(status.progress * 100)), DS::Font::caption,
                                          DS::Color::text2, row);
            percent->setMinimumWidth(32);
            percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            l->addWidget(percent);
            auto* cancel = new DSButton(L::Whisper::whisperCancelDownload(), DSButton::Style::secondary, row);
            cancel->setFontToken(DS::Font::caption);
            cancel->setAccessibleName(L::Whisper::whisperCancelDownload() + QStringLiteral(" ") + model.displayName);
            connect(cancel, &QAbstractButton::clicked, this, [this, id = model.id] { m_models->cancelDownload(id); });
            l->addWidget(cancel);
            break;
        }
        case ModelDownloadStatus::Kind::Downloaded: {
            QLabel* state = refusal.isEmpty()
                                ? stateLabel(L::Whisper::whisperDownloaded(), statusTint(kSystemGreen), row)
                                : stateLabel(L::Whisper::whisperModelRefused(), statusTint(kSystemRed), row);
            state->setAccessibleDescription(refusal);
            state->setToolTip(refusal);
            l->addWidget(state);
            auto* trash = new DSButton(QString(), DSButton::Style::symbol, row);
            trash->setSymbol("trash", 12, DS::Color::text2);
            trash->setToolTip(L::Common::delete_() + QStringLiteral(" ") + model.displayName);
            connect(trash, &QAbstractButton::clicked, this, [this, id = model.id] { deleteModel(id); });
            l->addWidget(trash);
            break;
        }
        case ModelDownloadStatus::Kind::Error: {
            auto* column = new QWidget(row);
            auto* cl = new QVBoxLayout(column);
            cl->setContentsMargins(0, 0, 0, 0);
            cl->setSpacing(2);
            const QString what = status.diskFull       ? L::Whisper::whisperDiskFull()
                                 : status.notPublished ? L::Whisper::whisperNotPublishedFile()
                                                       : L::Whisper::whisperDownloadError();
            QLabel* failed = stateLabel(what, statusTint(kSystemRed), column);
            failed->setAccessibleDescription(status.error);
            cl->addWidget(failed, 0, Qt::AlignRight);
            cl->addWidget(downloadButton(column), 0, Qt::AlignRight);
            column->setToolTip(status.error);
            l->addWidget(column);
            break;
        }
        }
        layout->addWidget(row);
        if (i + 1 < models.size())
            layout->addWidget(new MinimalDivider(false, 44));
    }
    layout->addWidget(new MinimalDivider(false, 16));

    auto* languageRow = new QWidget;
    auto* ll = rowLayoutFor(languageRow, 16);
    ll->addWidget(SettingsRowParts::iconTile("character.bubble"));
    ll->addWidget(new DS::Label(L::Whisper::whisperLanguageLabel(), DS::Font::body, DS::Color::text1, languageRow));
    ll->addStretch(1);
    auto* languages = new QComboBox(languageRow);
    languages->setFixedWidth(160);
    languages->setAccessibleName(L::Whisper::whisperLanguageLabel());
    languages->addItem(L::Whisper::whisperLanguageAuto(), QStringLiteral("auto"));
    languages->insertSeparator(1);
    for (const auto& [code, name] : recognitionLanguages())
        languages->addItem(name, code);
    const int current = languages->findData(vm->whisperLanguage());
    languages->setCurrentIndex(current >= 0 ? current : 0);
    connect(languages, &QComboBox::activated, vm,
            [vm, languages](int index) { vm->setWhisperLanguage(languages->itemData(index).toString()); });
    ll->addWidget(languages);
    layout->addWidget(languageRow);
    layout->addWidget(new MinimalDivider(false, 16));

    auto* temperatureRow = new QWidget;
    auto* trl = rowLayoutFor(temperatureRow, 16);
    trl->addWidget(SettingsRowParts::iconTile("dial.medium"));
    trl->addWidget(
        new DS::Label(L::Whisper::whisperTemperatureLabel(), DS::Font::body, DS::Color::text1, temperatureRow));
    trl->addStretch(1);
    auto* slider = new QSlider(Qt::Horizontal, temperatureRow);
    slider->setRange(0, 10);
    slider->setFixedWidth(120);
    slider->setAccessibleName(L::Whisper::whisperTemperatureLabel());
    slider->setValue(int(std::lround(vm->whisperTemperature() * 10)));
    auto* value = new DS::Label(QString::asprintf("%.1f", vm->whisperTemperature()), DS::Font::caption,
                                DS::Color::text2, temperatureRow);
    value->setFixedWidth(28);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    connect(slider, &QSlider::valueChanged, vm, [vm, value](int step) {
        vm->setWhisperTemperature(step / 10.0);
        value->setText(QString::asprintf("%.1f", step / 10.0));
    });
    trl->addWidget(slider);
    trl->addWidget(value);
    layout->addWidget(temperatureRow);

    layout->addWidget(
        textRow("info.circle", 12, tokenTint(DS::Color::text2), L::Whisper::whisperBatchModeTip(), 16, 0, 12));
    if (!isAppleSilicon())
        layout->addWidget(
            textRow("info.circle", 12, tokenTint(DS::Color::text2), L::Whisper::whisperAppleSiliconTip(), 16, 0, 12));
}

std::optional<QString> PreferencesPage::selectionAfterDeleting(const QString& deletedId, const QString& selectedId,
                                                               const std::function<bool(const QString&)>& isDownloaded)
{
    if (selectedId != deletedId)
        return std::nullopt;
    for (const WhisperModelInfo& model : WhisperModelManager::supportedModels())
        if (model.id != deletedId && isDownloaded(model.id))
            return model.id;
    return QStringLiteral("openai_whisper-small");
}

void PreferencesPage::downloadModel(const QString& modelId)
{
    if (!m_models->hasOwnFile(modelId))
        return m_models->download(modelId);
    // The download would put the published file where the user's own one is: asked first.
    const WhisperModelInfo* info = m_models->modelInfo(modelId);
    auto* box = new QMessageBox(QMessageBox::Warning, L::Whisper::whisperReplaceOwnFileTitle(),
                                L::format(L::Whisper::whisperReplaceOwnFileMessage(), info->fileName),
                                QMessageBox::NoButton, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("confirmReplaceOwnFile"));
    box->addButton(L::Common::cancel(), QMessageBox::RejectRole);
    QPushButton* replace = box->addButton(L::Whisper::whisperReplace(), QMessageBox::DestructiveRole);
    QPointer<WhisperModelManager> models(m_models);
    connect(box, &QMessageBox::buttonClicked, this, [models, replace, modelId](QAbstractButton* clicked) {
        if (clicked == replace && models)
            models->download(modelId);
    });
    box->open();
}

void PreferencesPage::deleteModel(const QString& modelId)
{
    m_models->deleteModel(modelId);  // a failure leaves the row as the manager reports it
    const auto next = selectionAfterDeleting(modelId, m_viewModel->whisperModelId(),
                                             [this](const QString& id) { return m_models->isDownloaded(id); });
    if (next)
        m_viewModel->setWhisperModelId(*next);
}

// --- External keyboards -------------------------------------------------------------------

QWidget* PreferencesPage::buildDeviceCard()
{
    auto* card = new MinimalSettingsSection(L::Prefs::hidDevices(), "keyboard.badge.ellipsis");
    auto* block = new RebuildingBlock([this](QVBoxLayout* l) { buildDeviceContent(l); });
    connect(m_viewModel.get(), &PreferencesViewModel::hidMappingsChanged, block, &RebuildingBlock::scheduleRebuild);
    card->addRow(block);
    return card;
}

void PreferencesPage::buildDeviceContent(QVBoxLayout* layout)
{
    PreferencesViewModel* vm = m_viewModel.get();
    auto* header = new QWidget;
    auto* hl = rowLayoutFor(header, 16, 16);
    hl->addWidget(SettingsRowParts::textColumn(L::Prefs::hidDevicesTitle(), L::Prefs::hidDevicesDesc()), 1);
    auto* add = new DSButton(L::Prefs::hidAddDevice(), DSButton::Style::pill, header);
    add->setSymbol("plus", 10, DS::Color::text1);
    connect(add, &QAbstractButton::clicked, vm, &PreferencesViewModel::openHIDDevicePicker);
    hl->addWidget(add);
    layout->addWidget(header);
    if (const QString notice = vm->hidMappingNotice(); !notice.isEmpty()) {
        auto* note = new DS::Label(notice, DS::Font::caption, DS::Color::statusWarning);
        note->setWordWrap(true);
        note->setContentsMargins(16, 0, 16, 8);
        layout->addWidget(note);
    }
    const QList<HIDMapping> mappings = vm->hidMappings();
    if (mappings.isEmpty())
        return;
    layout->addWidget(new MinimalDivider(false, 44));
    // Rows are made as they come into view: the list may hold many.
    layout->addWidget(new LazyRowList(int(mappings.size()), [vm, mappings](int index, QWidget* parent) {
        const HIDMapping& mapping = mappings.at(index);
        auto* row = new QWidget(parent);
        auto* l = rowLayoutFor(row, 16, 8);
        auto* icon = new QLabel(row);
        icon->setFixedSize(28, 28);
        icon->setAlignment(Qt::AlignCenter);
        icon->setPixmap(DS::symbolPixmap(mapping.isConnected ? "keyboard" : "keyboard.badge.ellipsis", 14,
                                         mapping.isConnected ? DS::Colors::icon() : DS::Colors::text3(),
                                         row->devicePixelRatioF()));
        l->addWidget(icon);
        l->addWidget(SettingsRowParts::textColumn(mapping.deviceName, shownSourceKey(mapping)), 1);
        if (!mapping.isConnected)
            l->addWidget(new DS::Label(L::Prefs::hidDisconnected(), DS::Font::caption, DS::Color::text3, row));
        auto* remove = new DSButton(QString(), DSButton::Style::symbol, row);
        remove->setSymbol("xmark", 10, DS::Color::text3);
        remove->setToolTip(L::Common::delete_() + QStringLiteral(" ") + mapping.deviceName);
        QObject::connect(remove, &QAbstractButton::clicked, vm, [vm, mapping] { vm->removeHIDMapping(mapping); });
        l->addWidget(remove);
        return row;
    }));
}

// --- Contacts and auto-send ---------------------------------------------------------------

QWidget* PreferencesPage::buildContactsCard()
{
    auto* card = new MinimalSettingsSection(L::Prefs::contactsHotwords(), "person.crop.circle");
    auto* block = new RebuildingBlock([this](QVBoxLayout* l) { buildContactsContent(l); });
    PreferencesViewModel* vm = m_viewModel.get();
    connect(vm, &PreferencesViewModel::enableContactsHotwordsChanged, block, &RebuildingBlock::scheduleRebuild);
    connect(vm, &PreferencesViewModel::contactsAuthStatusChanged, block, &RebuildingBlock::scheduleRebuild);
    connect(vm, &PreferencesViewModel::hotwordsCountChanged, block, &RebuildingBlock::scheduleRebuild);
    card->addRow(block);
    return card;
}

void PreferencesPage::buildContactsContent(QVBoxLayout* layout)
{
    PreferencesViewModel* vm = m_viewModel.get();
    auto* toggle = new MinimalToggleRow(L::Prefs::contactsHotwordsEnable(), L::Prefs::contactsHotwordsDesc(),
                                        "person.crop.circle", vm->enableContactsHotwords());
    connect(toggle, &MinimalToggleRow::toggled, vm, &PreferencesViewModel::setEnableContactsHotwords);
    layout->addWidget(toggle);
    if (!vm->enableContactsHotwords())
        return;
    layout->addWidget(new MinimalDivider(false, 44));
    auto* row = new QWidget;
    auto* l = rowLayoutFor(row, 16);
    l->addWidget(SettingsRowParts::iconTile("info.circle"));
    auto* column = new QWidget(row);
    auto* cl = new QVBoxLayout(column);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->setSpacing(2);
    cl->addWidget(new DS::Label(L::Prefs::authStatus(), DS::Font::body, DS::Color::text1, column));
    QString word;
    QColor color = kSystemOrange;
    switch (vm->contactsAuthStatus()) {
    case ContactsAuthStatus::unknown: word = L::Auth::unknown(); break;
    case ContactsAuthStatus::notDetermined: word = L::Auth::notDetermined(); break;
    case ContactsAuthStatus::authorized:
        word = L::Auth::authorized();
        color = kSystemGreen;
        break;
    case ContactsAuthStatus::denied:
        word = L::Auth::denied();
        color = kSystemRed;
        break;
    case ContactsAuthStatus::restricted:
        word = L::Auth::restricted();
        color = kSystemRed;
        break;
    }
    auto* status = new QLabel(word, column);
    status->setObjectName(QStringLiteral("contactsAuthStatus"));
    status->setFont(DS::Typography::caption());
    paintTextIn(status, statusTint(color));
    cl->addWidget(status);
    l->addWidget(column);
    l->addStretch(1);
    switch (vm->contactsAuthStatus()) {
    case ContactsAuthStatus::authorized: {
        l->addWidget(
            new DS::Label(QString::number(vm->hotwordsCount()) + QStringLiteral(" ") +
                              L::plural(vm->hotwordsCount(), L::Prefs::hotwordsCountOne(), L::Prefs::hotwordsCount()),
                          DS::Font::caption, DS::Color::text2, row));
        auto* refresh = new DSButton(QString(), DSButton::Style::symbol, row);
        refresh->setSymbol("arrow.clockwise", 11, DS::Color::icon);
        refresh->setToolTip(L::Prefs::refreshStatus());
        connect(refresh, &QAbstractButton::clicked, vm, &PreferencesViewModel::refreshHotwords);
        l->addWidget(refresh);
        break;
    }
    case ContactsAuthStatus::notDetermined: {
        auto* ask = new DSButton(L::Prefs::authorizeAccess(), DSButton::Style::pill, row);
        connect(ask, &QAbstractButton::clicked, vm, &PreferencesViewModel::requestContactsAccessIfNeeded);
        l->addWidget(ask);
        break;
    }
    case ContactsAuthStatus::denied: {
        auto* open = new DSButton(L::Prefs::openSettings(), DSButton::Style::pill, row);
        // No system settings pane holds the contacts here: what they are read from is the folder.
        connect(open, &QAbstractButton::clicked, this, [vm] {
            if (vm->contactsSourceFolder().isEmpty())
                vm->permissionManager().openSettings(QString::fromLatin1(PermissionManager::kContactsSettingsUrl));
            else
                vm->openContactsSource();
        });
        l->addWidget(open);
        break;
    }
    case ContactsAuthStatus::unknown:
    case ContactsAuthStatus::restricted: break;
    }
    layout->addWidget(row);
    const QString folder = vm->contactsSourceFolder();
    if (!folder.isEmpty()) {
        QString shown = QDir::toNativeSeparators(folder);
        const QString home = QDir::homePath();
        if (shown == home || shown.startsWith(home + QLatin1Char('/')))
            shown = QLatin1Char('~') + shown.mid(home.size());
        QWidget* source = textRow("info.circle", 11, tokenTint(DS::Color::text3),
                                  L::format(L::Prefs::contactsSource(), shown), 16, 0, 12);
        source->findChild<QLabel*>(QStringLiteral("rowText"))->setObjectName(QStringLiteral("contactsSource"));
        layout->addWidget(source);
    }
}

QWidget* PreferencesPage::buildAutoSendCard()
{
    auto* card = new MinimalSettingsSection(L::Prefs::autoSend(), "return");
    auto* block = new RebuildingBlock([this](QVBoxLayout* l) { buildAutoSendContent(l); });
    PreferencesViewModel* vm = m_viewModel.get();
    connect(vm, &PreferencesViewModel::enableAutoEnterChanged, block, &RebuildingBlock::scheduleRebuild);
    connect(vm, &PreferencesViewModel::isAppleScriptAuthorizedChanged, block, &RebuildingBlock::scheduleRebuild);
    connect(vm, &PreferencesViewModel::autoEnterAppsChanged, block, &RebuildingBlock::scheduleRebuild);
    card->addRow(block);
    return card;
}

void PreferencesPage::buildAutoSendContent(QVBoxLayout* layout)
{
    PreferencesViewModel* vm = m_viewModel.get();
    auto* toggle =
        new MinimalToggleRow(L::Prefs::autoSendEnable(), L::Prefs::autoSendDesc(), "return", vm->enableAutoEnter());
    connect(toggle, &MinimalToggleRow::toggled, vm, &PreferencesViewModel::setEnableAutoEnter);
    layout->addWidget(toggle);
    if (!vm->enableAutoEnter())
        return;
    layout->addWidget(new MinimalDivider(false, 44));
    auto* automation = new QWidget;
    auto* al = rowLayoutFor(automation, 16);
    al->addWidget(SettingsRowParts::iconTile("applescript"));
    al->addWidget(SettingsRowParts::textColumn(L::Prefs::automationPermission(), L::Prefs::automationPermissionDesc()));
    al->addStretch(1);
    if (vm->isAppleScriptAuthorized()) {
        auto* dot = new StatusDot(StatusDot::Status::success, 8, automation);
        dot->setAccessibleName(L::Prefs::automationPermission());
        al->addWidget(dot);
    } else {
        auto* authorize = new DSButton(L::Prefs::authorize(), DSButton::Style::pill, automation);
        authorize->setAccessibleName(L::Prefs::authorize() + QStringLiteral(" ") + L::Prefs::automationPermission());
        connect(authorize, &QAbstractButton::clicked, vm, &PreferencesViewModel::requestAppleScriptPermission);
        al->addWidget(authorize);
    }
    layout->addWidget(automation);
    layout->addWidget(new MinimalDivider(false, 44));

    auto* apps = new QWidget;
    auto* apl = new QVBoxLayout(apps);
    apl->setContentsMargins(16, 12, 16, 12);
    apl->setSpacing(0);
    auto* header = new QWidget(apps);
    auto* hl = new QHBoxLayout(header);
    hl->setContentsMargins(0, 0, 0, 4);
    hl->addWidget(new DS::Label(L::Prefs::enabledApps(), DS::Font::caption, DS::Color::text2, header));
    hl->addStretch(1);
    auto* add = new DSButton(L::Prefs::addApp(), DSButton::Style::pill, header);
    add->setSymbol("plus", 10, DS::Color::text1);
    connect(add, &QAbstractButton::clicked, this, [this, vm] {
        if (m_env.pickApplication)
            m_env.pickApplication(window(), [vm](const QString& id) { vm->addAutoEnterApp(id); });
    });
    hl->addWidget(add);
    apl->addWidget(header);
    const auto list = vm->autoEnterApps();
    if (list.isEmpty()) {
        auto* hint = new DS::Label(L::Prefs::noAppsHint(), DS::Font::caption, DS::Color::text3, apps);
        hint->setAlignment(Qt::AlignCenter);
        hint->setContentsMargins(0, 8, 0, 8);
        apl->addWidget(hint);
    }
    for (const AutoEnterApp& app : list) {
        auto* row = new QWidget(apps);
        auto* rl = new QHBoxLayout(row);
        rl->setContentsMargins(0, 4, 0, 4);
        rl->setSpacing(8);
        auto* icon = new QLabel(row);
        icon->setFixedSize(20, 20);
        icon->setPixmap(app.icon.isNull() ? DS::symbolPixmap("app", 16, DS::Colors::icon(), row->devicePixelRatioF())
                                          : app.icon.pixmap(20, 20));
        icon->setAlignment(Qt::AlignCenter);
        rl->addWidget(icon);
        rl->addWidget(new DS::Label(app.name, DS::Font::body, DS::Color::text1, row));
        rl->addStretch(1);
        auto* method = new QComboBox(row);
        method->setFixedWidth(110);
        method->setAccessibleName(app.name);
        method->addItem(QStringLiteral("Enter"), int(SendMethod::enter));
        // Named by the chord really sent here (Ctrl+Enter for the Command form).
        method->addItem(KeyNames::hotkey(ModifierFlag::control, KeyCodes::returnKey), int(SendMethod::cmdEnter));
        method->addItem(KeyNames::hotkey(ModifierFlag::shift, KeyCodes::returnKey), int(SendMethod::shiftEnter));
        method->setCurrentIndex(method->findData(int(app.sendMethod)));
        connect(method, &QComboBox::activated, vm, [vm, method, id = app.bundleId](int index) {
            vm->updateSendMethod(id, SendMethod(method->itemData(index).toInt()));
        });
        rl->addWidget(method);
        auto* remove = new DSButton(QString(), DSButton::Style::symbol, row);
        remove->setSymbol("xmark", 10, DS::Color::text3);
        remove->setToolTip(L::Common::delete_() + QStringLiteral(" ") + app.name);
        connect(remove, &QAbstractButton::clicked, vm, [vm, id = app.bundleId] { vm->removeAutoEnterApp(id); });
        rl->addWidget(remove);
        apl->addWidget(row);
    }
    layout->addWidget(apps);
}

QWidget* PreferencesPage::makeHotkeyRecorder(QWidget* parent, QLabel* hint)
{
    auto* recorder = new HotkeyRecorderView(m_viewModel->hotkeyModifiers(), m_viewModel->hotkeyKeyCode(), parent);
    // Wider than its 80 pt where a PC name needs it ("Ctrl+Shift+K"), so that no name is cut.
    recorder->setFixedSize(std::max(80, recorder->fontMetrics().horizontalAdvance(recorder->shownText()) + 16), 40);
    // The hint follows the recorder in place: a rebuild would end the recording it describes.
    connect(recorder, &HotkeyRecorderView::isRecordingChanged, this, [this, hint](bool recording) {
        m_isRecordingHotkey = recording;
        if (hint)
            hint->setText(recording ? L::Prefs::hotkeyRecording() : L::Prefs::hotkeyHint());
    });
    connect(recorder, &HotkeyRecorderView::recorded, m_viewModel.get(), &PreferencesViewModel::updateHotkey);
    return recorder;
}
