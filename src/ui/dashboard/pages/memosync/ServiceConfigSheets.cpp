#include "ServiceConfigSheets.h"

#include "core/Graphemes.h"
#include "NotionSetupWizard.h"
#include "account/KeychainHelper.h"
#include "memosync/SyncConfigStore.h"
#include "memosync/adapters/NotionAdapter.h"
#include "platform/FolderBookmarks.h"
#include "core/FileLogger.h"
#include "strings/L.h"
#include "ui/dashboard/components/SettingsRows.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSignalBlocker>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

constexpr int kRowPadH = 16;
constexpr int kRowPadV = 12;
constexpr int kRowSpacing = 12;
constexpr int kDividerInset = 44;
constexpr int kCheckSize = 14;
constexpr int kCaptionInset = 40;
constexpr int kMaskedEnds = 4;
const QSize kObsidianSize(450, 400);
const QSize kAppleNotesSize(450, 350);
const QSize kNotionSize(450, 450);
const QSize kBearSize(450, 350);

void paintBackground(QWidget* w)
{
    w->setAutoFillBackground(true);
    DS::onAppearanceChange(w, [w] {
        QPalette pal = w->palette();
        pal.setColor(QPalette::Window, DS::Colors::bg1());
        w->setPalette(pal);
    });
}

QHBoxLayout* paddedRow(QWidget* row)
{
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(kRowPadH, kRowPadV, kRowPadH, kRowPadV);
    h->setSpacing(kRowSpacing);
    return h;
}

// One line of caption text elided in the middle to the width it is given.
class MiddleElidedLabel : public DS::Label {
public:
    MiddleElidedLabel(QWidget* parent) : DS::Label(QString(), DS::Font::caption, DS::Color::text2, parent)
    {
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setMinimumWidth(40);
    }
    void setFullText(const QString& text)
    {
        m_full = text;
        setToolTip(text);
        setAccessibleName(text);
        relayout();
    }
    QString fullText() const { return m_full; }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        DS::Label::resizeEvent(e);
        relayout();
    }

private:
    void relayout() { setText(fontMetrics().elidedText(m_full, Qt::ElideMiddle, qMax(0, width()))); }
    QString m_full;
};

QString graphemes(const QString& text, bool fromStart, int count)
{
    return fromStart ? Graphemes::first(text, count) : Graphemes::last(text, count);
}

ObsidianConfigView::FolderChooser& folderChooser()
{
    static ObsidianConfigView::FolderChooser chooser;
    return chooser;
}

}  // namespace

// --- grouping row ---

GroupingRow::GroupingRow(GroupingMode mode, const QString& label, QWidget* parent)
    : QAbstractButton(parent), m_mode(mode)
{
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setCheckable(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* h = paddedRow(this);
    m_check = new QLabel(this);
    m_check->setFixedSize(kCheckSize, kCheckSize);
    h->addWidget(m_check);
    h->addWidget(new DS::Label(label, DS::Font::body, DS::Color::text1, this));
    h->addStretch(1);
    DS::onAppearanceChange(this, [this] { setSelected(m_selected); });
}

void GroupingRow::setSelected(bool selected)
{
    m_selected = selected;
    const QString symbol = selected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle");
    const QColor tint = selected ? DS::Colors::statusSuccess() : DS::Colors::text3();
    m_check->setPixmap(DS::symbolPixmap(symbol, kCheckSize, tint, devicePixelRatioF()));
    setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
}

void GroupingRow::paintEvent(QPaintEvent*)
{
    DS::paintFocusFrame(this);
}

// --- frame ---

SyncAdapterConfig ServiceConfigSheet::frameDefaults()
{
    return SyncAdapterConfig::makeDefault();
}

SyncAdapterConfig ServiceConfigSheet::initialConfig(SyncServiceType service, const SyncAdapterConfig& defaults)
{
    return SyncConfigStore::shared().config(service).value_or(defaults);
}

ServiceConfigSheet::ServiceConfigSheet(SyncServiceType service, const SyncAdapterConfig& defaults, QSize size,
                                       const QString& title, QWidget* parent)
    : QDialog(parent), m_service(service), m_config(initialConfig(service, defaults))
{
    setWindowTitle(title);
    setFixedSize(size);
    setWindowModality(Qt::WindowModal);
    paintBackground(this);

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    auto* header = new QWidget(this);
    auto* hh = new QHBoxLayout(header);
    hh->setContentsMargins(24, 16, 24, 16);
    hh->addWidget(new DS::Label(title, DS::Font::title, DS::Color::text1, header));
    hh->addStretch(1);
    m_done = new MemoSync::ChipButton(L::Common::done(), DS::Font::body, header);
    connect(m_done, &QAbstractButton::clicked, this, [this] {
        save();
        accept();
    });
    hh->addWidget(m_done);
    v->addWidget(header);
    v->addWidget(new MinimalDivider(false, 0, this));

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    paintBackground(content);
    m_cards = new QVBoxLayout(content);
    m_cards->setContentsMargins(24, 24, 24, 24);
    m_cards->setSpacing(24);
    scroll->setWidget(content);
    v->addWidget(scroll, 1);
}

void ServiceConfigSheet::addCard(QWidget* card)
{
    m_cards->addWidget(card);
}

void ServiceConfigSheet::addSharedCards()
{
    m_cards->addWidget(groupingSection());
    m_cards->addWidget(templateSection());
    m_cards->addWidget(connectionSection());
    m_cards->addStretch(1);
}

QWidget* ServiceConfigSheet::fieldRow(const QString& symbol, QLineEdit* field, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* h = paddedRow(row);
    h->addWidget(SettingsRowParts::iconTile(symbol, row));
    field->setParent(row);
    h->addWidget(field, 1);
    return row;
}

QWidget* ServiceConfigSheet::groupingSection()
{
    auto* section = new MinimalSettingsSection(L::MemoSync::groupingMode(), QStringLiteral("rectangle.3.group"));
    const std::pair<GroupingMode, QString> rows[] = {
        {GroupingMode::perNote, L::MemoSync::perNote()},
        {GroupingMode::perDay, L::MemoSync::perDay()},
        {GroupingMode::perWeek, L::MemoSync::perWeek()},
    };
    bool first = true;
    for (const auto& [mode, label] : rows) {
        if (!first)
            section->addRow(new MinimalDivider(false, kDividerInset));
        first = false;
        auto* row = new GroupingRow(mode, label);
        row->setSelected(m_config.groupingMode == mode);
        connect(row, &QAbstractButton::clicked, this, [this, mode = mode] { selectGrouping(mode); });
        m_groupingRows[mode] = row;
        section->addRow(row);
    }
    return section;
}

void ServiceConfigSheet::selectGrouping(GroupingMode mode)
{
    m_config.groupingMode = mode;
    for (auto& [m, row] : m_groupingRows)
        row->setSelected(m == mode);
    save();
}

QWidget* ServiceConfigSheet::templateSection()
{
    auto* section = new MinimalSettingsSection(L::MemoSync::titleTemplate(), QStringLiteral("textformat"));
    auto* body = new QWidget;
    auto* v = new QVBoxLayout(body);
    v->setContentsMargins(kRowPadH, kRowPadV, kRowPadH, kRowPadV);
    v->setSpacing(8);
    auto* row = new QWidget(body);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(kRowSpacing);
    h->addWidget(SettingsRowParts::iconTile(QStringLiteral("textformat"), row));
    m_template = MemoSync::plainField(L::MemoSync::titleTemplatePlaceholder(), row);
    m_template->setText(m_config.titleTemplate);
    connect(m_template, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_config.titleTemplate = text;
        save();
    });
    connect(m_template, &QLineEdit::returnPressed, this, &ServiceConfigSheet::save);
    h->addWidget(m_template, 1);
    v->addWidget(row);

    auto* captions = new QWidget(body);
    auto* cv = new QVBoxLayout(captions);
    cv->setContentsMargins(kCaptionInset, 0, 0, 0);
    cv->setSpacing(2);
    // Wrapped: the English example is wider than the sheet and would push the cards under the
    // scroll bar.
    for (const QString& caption : {L::MemoSync::templateVariables(), L::MemoSync::templateExample()}) {
        auto* label = new DS::Label(caption, DS::Font::caption, DS::Color::text3, captions);
        label->setWordWrap(true);
        cv->addWidget(label);
    }
    v->addWidget(captions);
    section->addRow(body);
    return section;
}

QWidget* ServiceConfigSheet::connectionSection()
{
    auto* section = new MinimalSettingsSection(L::MemoSync::testConnection(), QStringLiteral("link"));
    auto* wrap = new QWidget;
    auto* h = paddedRow(wrap);
    m_connection = new MemoSync::ConnectionRow(wrap);
    connect(m_connection, &MemoSync::ConnectionRow::testRequested, this, &ServiceConfigSheet::testConnection);
    h->addWidget(m_connection);
    section->addRow(wrap);
    return section;
}

void ServiceConfigSheet::save()
{
    SyncConfigStore::shared().save(m_config, m_service);
}

void ServiceConfigSheet::setConnectionState(MemoSync::ConnectionState state, const QString& reason)
{
    m_state = state;
    m_connection->setState(state, reason);
}

void ServiceConfigSheet::testConnection()
{
    setConnectionState(MemoSync::ConnectionState::testing);
    const int generation = ++m_testGeneration;
    MemoSync::testConnection(m_service, m_config, this, [this, generation](const SyncResult& result) {
        if (generation == m_testGeneration)
            setConnectionState(
                result.isSuccess() ? MemoSync::ConnectionState::connected : MemoSync::ConnectionState::disconnected,
                MemoSync::failureReason(result));
    });
}

// --- Apple Notes ---

AppleNotesConfigView::AppleNotesConfigView(QWidget* parent)
    : ServiceConfigSheet(
          SyncServiceType::appleNotes,
          [] {
              SyncAdapterConfig c = frameDefaults();
              c.appleNotesFolderName = QString::fromLatin1(kDefaultFolder);
              return c;
          }(),
          kAppleNotesSize, L::MemoSync::appleNotes(), parent)
{
    auto* section = new MinimalSettingsSection(L::MemoSync::folderName(), QStringLiteral("folder"));
    m_folder = MemoSync::plainField(QString::fromLatin1(kDefaultFolder), nullptr);
    m_folder->setAccessibleName(L::MemoSync::folderName());
    m_folder->setText(config().appleNotesFolderName.value_or(QString::fromLatin1(kDefaultFolder)));
    connect(m_folder, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text.isEmpty()) {
            mutableConfig().appleNotesFolderName = QString::fromLatin1(kDefaultFolder);
            const QSignalBlocker quiet(m_folder);
            m_folder->setText(QString::fromLatin1(kDefaultFolder));
            m_folder->selectAll();
        } else {
            mutableConfig().appleNotesFolderName = text;
        }
        save();
    });
    connect(m_folder, &QLineEdit::returnPressed, this, &AppleNotesConfigView::save);
    section->addRow(fieldRow(QStringLiteral("folder"), m_folder, section));
    addCard(section);
    addSharedCards();
}

// --- Bear ---

BearConfigView::BearConfigView(QWidget* parent)
    : ServiceConfigSheet(
          SyncServiceType::bear,
          [] {
              SyncAdapterConfig c = frameDefaults();
              c.bearDefaultTag = QString::fromLatin1(kDefaultTag);
              return c;
          }(),
          kBearSize, L::MemoSync::bear(), parent)
{
    auto* section = new MinimalSettingsSection(L::MemoSync::defaultTag(), QStringLiteral("tag"));
    m_tag = MemoSync::plainField(QString::fromLatin1(kDefaultTag), nullptr);
    m_tag->setAccessibleName(L::MemoSync::defaultTag());
    m_tag->setText(config().bearDefaultTag.value_or(QString::fromLatin1(kDefaultTag)));
    connect(m_tag, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text.isEmpty()) {
            // No tag; the field shows the usual one again.
            mutableConfig().bearDefaultTag.reset();
            // Shown again without being stored: the emptied field means no tag.
            const QSignalBlocker quiet(m_tag);
            m_tag->setText(QString::fromLatin1(kDefaultTag));
            m_tag->selectAll();
        } else {
            mutableConfig().bearDefaultTag = text;
        }
        save();
    });
    connect(m_tag, &QLineEdit::returnPressed, this, &BearConfigView::save);
    section->addRow(fieldRow(QStringLiteral("tag"), m_tag, section));
    addCard(section);
    addSharedCards();
}

// --- Obsidian ---

void ObsidianConfigView::setFolderChooser(FolderChooser chooser)
{
    folderChooser() = std::move(chooser);
}

ObsidianConfigView::ObsidianConfigView(QWidget* parent)
    : ServiceConfigSheet(SyncServiceType::obsidian, frameDefaults(), kObsidianSize, L::MemoSync::obsidian(), parent)
{
    auto* section = new MinimalSettingsSection(L::MemoSync::vaultPath(), QStringLiteral("folder"));
    auto* row = new QWidget(section);
    auto* h = paddedRow(row);
    h->addWidget(SettingsRowParts::iconTile(QStringLiteral("folder"), row), 0, Qt::AlignVCenter);
    auto* column = new QWidget(row);
    auto* cv = new QVBoxLayout(column);
    cv->setContentsMargins(0, 0, 0, 0);
    cv->setSpacing(2);
    cv->addWidget(new DS::Label(L::MemoSync::vaultPath(), DS::Font::body, DS::Color::text1, column));
    m_pathLine = new MiddleElidedLabel(column);
    cv->addWidget(m_pathLine);
    h->addWidget(column, 1, Qt::AlignVCenter);
    m_select = new MemoSync::ChipButton(L::MemoSync::selectVault(), DS::Font::caption, row);
    connect(m_select, &QAbstractButton::clicked, this, &ObsidianConfigView::selectVault);
    h->addWidget(m_select, 0, Qt::AlignVCenter);
    section->addRow(row);
    addCard(section);
    addSharedCards();
    showPath();
}

QString ObsidianConfigView::pathLineText() const
{
    return static_cast<MiddleElidedLabel*>(m_pathLine)->fullText();
}

void ObsidianConfigView::showPath()
{
    static_cast<MiddleElidedLabel*>(m_pathLine)
        ->setFullText(m_vaultPathDisplay.isEmpty() ? L::MemoSync::disconnected() : m_vaultPathDisplay);
}

void ObsidianConfigView::showEvent(QShowEvent* e)
{
    ServiceConfigSheet::showEvent(e);
    if (!e->spontaneous())
        resolveVaultPath();
}

void ObsidianConfigView::resolveVaultPath()
{
    if (!config().obsidianVaultBookmark)
        return;
    const std::optional<FolderBookmarks::Resolved> resolved =
        FolderBookmarks::shared().resolve(*config().obsidianVaultBookmark);
    // An unreadable or stale bookmark shows no path; it stays stored until a folder is chosen.
    if (!resolved || resolved->stale)
        return;
    m_vaultPathDisplay = resolved->path;
    showPath();
}

void ObsidianConfigView::selectVault()
{
    if (const FolderChooser& chooser = folderChooser()) {
        applyChosenFolder(chooser(this));
        return;
    }
    if (m_folderDialog) {
        m_folderDialog->raise();
        return;
    }
    // Owned by the sheet and answered through a signal: the sheet may be closed under the dialog
    // (the page rebuilds), which a dialog waiting in its own event loop would not survive.
    auto* dialog = new QFileDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOptions(QFileDialog::ShowDirsOnly | QFileDialog::ReadOnly);
    // The vault already chosen, else the user's home: never the folder the program was started in.
    dialog->setDirectory(!m_vaultPathDisplay.isEmpty() && QFileInfo(m_vaultPathDisplay).isDir() ? m_vaultPathDisplay
                                                                                                : QDir::homePath());
    m_folderDialog = dialog;
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) {
        // Once the dialog has gone: saving may refresh what lies under it.
        QMetaObject::invokeMethod(
            this, [this, path] { applyChosenFolder(path); }, Qt::QueuedConnection);
    });
    dialog->open();
}

QFileDialog* ObsidianConfigView::folderDialog() const
{
    return m_folderDialog;
}

void ObsidianConfigView::applyChosenFolder(const QString& path)
{
    if (path.isEmpty())
        return;
    QString error;
    const std::optional<QByteArray> bookmark = FolderBookmarks::shared().create(path, &error);
    if (!bookmark) {
        FileLogger::shared().log(QStringLiteral("[MemoSync] ❌ Obsidian: failed to create bookmark - ") + error);
        return;
    }
    mutableConfig().obsidianVaultBookmark = *bookmark;
    QString shown = QDir::cleanPath(path);
    m_vaultPathDisplay = shown;
    showPath();
    save();
}

// --- Notion ---

QString NotionConfigView::maskedToken(const std::optional<QString>& token)
{
    if (!token || token->isEmpty())
        return L::MemoSync::disconnected();
    return graphemes(*token, true, kMaskedEnds) + QStringLiteral("****...") + graphemes(*token, false, kMaskedEnds);
}

NotionConfigView::NotionConfigView(QWidget* parent)
    : ServiceConfigSheet(SyncServiceType::notion, frameDefaults(), kNotionSize, L::MemoSync::notion(), parent)
{
    auto* tokenSection = new MinimalSettingsSection(L::MemoSync::token(), QStringLiteral("key"));
    auto* row = new QWidget(tokenSection);
    auto* h = paddedRow(row);
    h->addWidget(SettingsRowParts::iconTile(QStringLiteral("key"), row), 0, Qt::AlignVCenter);
    auto* column = new QWidget(row);
    auto* cv = new QVBoxLayout(column);
    cv->setContentsMargins(0, 0, 0, 0);
    cv->setSpacing(2);
    cv->addWidget(new DS::Label(L::MemoSync::token(), DS::Font::body, DS::Color::text1, column));
    m_tokenLine = new DS::Label(QString(), DS::Font::caption, DS::Color::text2, column);
    cv->addWidget(m_tokenLine);
    h->addWidget(column, 1, Qt::AlignVCenter);
    m_wizardButton = new MemoSync::ChipButton(L::MemoSync::notionSetupTitle(), DS::Font::caption, row);
    connect(m_wizardButton, &QAbstractButton::clicked, this, &NotionConfigView::openWizard);
    h->addWidget(m_wizardButton, 0, Qt::AlignVCenter);
    tokenSection->addRow(row);
    addCard(tokenSection);

    auto* databaseSection = new MinimalSettingsSection(L::MemoSync::databaseId(), QStringLiteral("cylinder"));
    m_database = MemoSync::plainField(L::MemoSync::databaseId(), nullptr);
    m_database->setText(config().notionDatabaseId.value_or(QString()));
    connect(m_database, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text.isEmpty())
            mutableConfig().notionDatabaseId.reset();
        else
            mutableConfig().notionDatabaseId = text;
        save();
    });
    connect(m_database, &QLineEdit::returnPressed, this, &NotionConfigView::save);
    databaseSection->addRow(fieldRow(QStringLiteral("cylinder"), m_database, databaseSection));
    addCard(databaseSection);
    addSharedCards();
    refreshToken();
}

QString NotionConfigView::tokenLineText() const
{
    return m_tokenLine->text();
}

void NotionConfigView::refreshToken()
{
    m_tokenLine->setText(maskedToken(KeychainHelper::get(QString::fromLatin1(NotionAdapter::kTokenKey))));
}

void NotionConfigView::showEvent(QShowEvent* e)
{
    ServiceConfigSheet::showEvent(e);
    refreshToken();
}

void NotionConfigView::openWizard()
{
    if (m_wizard)
        return;
    m_wizard = new NotionSetupWizard(
        [this](const QString& token, const std::optional<QString>& databaseId) { wizardCompleted(token, databaseId); },
        this);
    m_wizard->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_wizard, &QDialog::finished, this, [this] {
        m_wizard = nullptr;
        refreshToken();
    });
    m_wizard->open();
}

void NotionConfigView::wizardCompleted(const QString& /*token: the wizard stored it*/,
                                       const std::optional<QString>& databaseId)
{
    if (databaseId && !databaseId->isEmpty()) {
        mutableConfig().notionDatabaseId = *databaseId;
        const QSignalBlocker quiet(m_database);
        m_database->setText(*databaseId);
    }
    save();
    refreshToken();
    // "Connected" only once the stored token and id have passed the real check.
    testConnection();
}

ServiceConfigSheet* makeConfigSheet(SyncServiceType service, QWidget* parent)
{
    switch (service) {
    case SyncServiceType::obsidian: return new ObsidianConfigView(parent);
    case SyncServiceType::appleNotes: return new AppleNotesConfigView(parent);
    case SyncServiceType::notion: return new NotionConfigView(parent);
    case SyncServiceType::bear: return new BearConfigView(parent);
    }
    return nullptr;
}
