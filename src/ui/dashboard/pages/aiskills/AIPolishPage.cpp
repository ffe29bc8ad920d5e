#include "ui/dashboard/pages/aiskills/AIPolishPage.h"

#include "core/Graphemes.h"
#include "ai/AIPolishViewModel.h"
#include "ai/PolishProfile.h"
#include "settings/AppSettings.h"
#include "settings/LocalizationManager.h"
#include "strings/L.h"
#include "ui/dashboard/components/AppPickerSheet.h"
#include "ui/dashboard/components/ClampedLabel.h"
#include "ui/dashboard/components/DS.h"
#include "ui/dashboard/components/SettingsRows.h"
#include "ui/dashboard/components/SharedViews.h"
#include "ui/dashboard/pages/aiskills/AdaptiveGridLayout.h"
#include "ui/dashboard/pages/aiskills/PageFrame.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kStyleMinColumn = 100;
constexpr int kStyleMaxColumn = 140;
constexpr int kStyleGap = 8;
constexpr int kEditorWidth = 420;
constexpr int kEditorHeight = 380;

QLabel* passive(QLabel* label)
{
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

void setOpacity(QWidget* w, qreal opacity)
{
    if (opacity >= 1.0) {
        // An effect draws the whole section off screen first, however little of it is in view.
        w->setGraphicsEffect(nullptr);
        return;
    }
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
    if (!fade) {
        fade = new QGraphicsOpacityEffect(w);
        w->setGraphicsEffect(fade);
    }
    fade->setOpacity(opacity);
}

// One card of the styles grid: a preset, a custom style, or the dashed add card.
class StyleCard : public QAbstractButton {
public:
    enum class Kind { style, add };
    StyleCard(Kind kind, bool selected, QWidget* parent) : QAbstractButton(parent), m_kind(kind), m_selected(selected)
    {
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(100);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
        setCheckable(false);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(10, 12, 10, 12);
        column->setSpacing(6);
        // Centred vertically only: the texts take the card's width and centre themselves.
        column->setAlignment(Qt::AlignVCenter);
        m_column = column;
    }
    QVBoxLayout* column() const { return m_column; }
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override { return QSize(120, std::max(100, m_column->sizeHint().height())); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal w = m_selected ? 1.5 : 1.0;
        const QRectF r = QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2);
        QPainterPath shape;
        shape.addRoundedRect(r, 6, 6);
        p.fillPath(shape, m_selected ? DS::Colors::highlight() : DS::Colors::bg1());
        QPen pen(m_selected ? DS::Colors::accent() : DS::Colors::border(), w);
        if (m_kind == Kind::add)
            pen.setDashPattern({4, 4});
        p.setPen(pen);
        p.drawPath(shape);
    }

private:
    Kind m_kind;
    bool m_selected;
    QVBoxLayout* m_column = nullptr;
};

// A caption cut to two lines at its width, the second ending in an ellipsis when cut, so that
// no third line shows half in its fixed height.
class TwoLineLabel : public DS::Label {
public:
    TwoLineLabel(const QString& text, QWidget* parent)
        : DS::Label(text, DS::Font::caption, DS::Color::text3, parent), m_full(text)
    {
        setWordWrap(true);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        DS::Label::resizeEvent(e);
        setText(elideLines(m_full, font(), width(), 2));
    }

private:
    QString m_full;
};

QLabel* symbol(const QString& name, int size, DS::Color tint, QWidget* parent)
{
    auto* l = passive(DS::symbolLabel(name, size, tint, parent));
    l->setAlignment(Qt::AlignCenter);
    return l;
}

DS::Label* text(const QString& t, DS::Font font, DS::Color color, QWidget* parent)
{
    auto* l = new DS::Label(t, font, color, parent);
    passive(l);
    return l;
}

DSButton* smallSymbolButton(const QString& name, const QString& accessible, QWidget* parent)
{
    auto* b = new DSButton(QString(), DSButton::Style::symbol, parent);
    b->setSymbol(name, 9, DS::Color::text3);
    b->setToolTip(accessible);
    b->setAccessibleName(accessible);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QComboBox* menuPicker(int width, QWidget* parent)
{
    auto* c = new QComboBox(parent);
    c->setFixedWidth(width);
    c->setFont(DS::Typography::caption());
    styleMenuPicker(c);
    return c;
}

}  // namespace

CustomStyleEditorSheet::CustomStyleEditorSheet(AIPolishViewModel* viewModel,
                                               const std::optional<CustomProfile>& editing, QWidget* parent)
    : QDialog(parent), m_viewModel(viewModel), m_editing(editing)
{
    const QString title = editing ? L::AIPolish::editCustomStyle() : L::AIPolish::createCustomStyle();
    setWindowTitle(title);
    setAccessibleName(title);
    setWindowModality(Qt::WindowModal);
    setFixedSize(kEditorWidth, kEditorHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 16, 16, 16);
    header->addWidget(new DS::Label(title, DS::Font::title, DS::Color::text1, this));
    header->addStretch(1);
    auto* cancel = new DSButton(L::Common::cancel(), DSButton::Style::text, this);
    cancel->setFontToken(DS::Font::body);
    cancel->setTextColorToken(DS::Color::text2);
    connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    header->addWidget(cancel);
    column->addLayout(header);
    column->addWidget(new MinimalDivider(false, 0, this));

    auto* body = new QVBoxLayout;
    body->setContentsMargins(16, 16, 16, 16);
    body->setSpacing(16);
    auto* nameBlock = new QVBoxLayout;
    nameBlock->setSpacing(4);
    nameBlock->addWidget(new DS::Label(L::AIPolish::styleName(), DS::Font::caption, DS::Color::text2, this));
    m_name = new QLineEdit(this);
    m_name->setPlaceholderText(L::AIPolish::styleNamePlaceholder());
    m_name->setAccessibleName(L::AIPolish::styleName());
    styleTextField(m_name);
    nameBlock->addWidget(m_name);
    body->addLayout(nameBlock);

    auto* promptBlock = new QVBoxLayout;
    promptBlock->setSpacing(4);
    promptBlock->addWidget(new DS::Label(L::AIPolish::promptLabel(), DS::Font::caption, DS::Color::text2, this));
    m_prompt = new QPlainTextEdit(this);
    m_prompt->setFont(DS::monospacedFont(11));
    m_prompt->setMinimumHeight(120);
    m_prompt->setMaximumHeight(200);
    m_prompt->setTabChangesFocus(true);
    m_prompt->setAccessibleName(L::AIPolish::promptLabel());
    DS::onAppearanceChange(m_prompt, [e = m_prompt] {
        e->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; border: 1px solid %2; border-radius: 4px; "
                                        "padding: 8px; color: %3; }")
                             .arg(DS::Colors::bg1().name(QColor::HexArgb), DS::Colors::border().name(QColor::HexArgb),
                                  DS::Colors::text1().name(QColor::HexArgb)));
    });
    promptBlock->addWidget(m_prompt);
    auto* counterRow = new QHBoxLayout;
    counterRow->addStretch(1);
    m_counter = new DS::Label(QString(), DS::Font::caption, DS::Color::text3, this);
    counterRow->addWidget(m_counter);
    promptBlock->addLayout(counterRow);
    body->addLayout(promptBlock);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_save = new DSButton(L::Common::save(), DSButton::Style::pill, this);
    m_save->setFontToken(DS::Font::body);
    m_save->setPadding(24, 8);
    connect(m_save, &QAbstractButton::clicked, this, &CustomStyleEditorSheet::save);
    buttons->addWidget(m_save);
    body->addLayout(buttons);
    column->addLayout(body);
    column->addStretch(1);

    if (editing) {
        m_name->setText(editing->name);
        m_prompt->setPlainText(editing->prompt);
    }
    connect(m_name, &QLineEdit::textChanged, this, &CustomStyleEditorSheet::refresh);
    connect(m_prompt, &QPlainTextEdit::textChanged, this, &CustomStyleEditorSheet::refresh);
    refresh();
}

QString CustomStyleEditorSheet::counterText() const
{
    return m_counter->text();
}

void CustomStyleEditorSheet::refresh()
{
    const QString prompt = m_prompt->toPlainText();
    const qint64 characters = Graphemes::count(prompt);
    m_counter->setText(QString::number(characters) + u' ' +
                       L::plural(characters, L::Common::characterOne(), L::Common::characters()));
    const bool allowed = AIPolishViewModel::canSaveCustomProfile(m_name->text(), prompt);
    m_save->setEnabled(allowed);
    m_save->setTextColorToken(allowed ? DS::Color::text1 : DS::Color::text3);
    m_save->setFillToken(allowed ? DS::Color::highlight : DS::Color::bg1);  // follows a look switch
}

void CustomStyleEditorSheet::save()
{
    if (!m_viewModel || !AIPolishViewModel::canSaveCustomProfile(m_name->text(), m_prompt->toPlainText()))
        return;
    m_viewModel->saveCustomProfile(m_editing ? std::optional<QUuid>(QUuid(m_editing->id)) : std::nullopt,
                                   m_name->text(), m_prompt->toPlainText());
    accept();
}

void CustomStyleEditorSheet::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), DS::Colors::bg1());
}

AIPolishPage::AIPolishPage(AppSettings& settings, std::function<bool()> canPolish, QWidget* parent)
    : QWidget(parent), m_settings(settings), m_canPolish(std::move(canPolish))
{
    m_viewModel = new AIPolishViewModel(settings, this);
    setAccessibleName(L::AIPolish::title());

    auto* column = makePageFrame(this);
    m_content = column->parentWidget();

    auto* title = new DS::Label(L::AIPolish::title(), DS::Font::largeTitle, DS::Color::text1, m_content);
    title->setContentsMargins(0, 0, 0, 8);
    column->addWidget(title);
    column->addWidget(buildBasicSection());
    column->addWidget(m_stylesSection = buildStylesSection());
    column->addWidget(m_appSection = buildAppSection());
    column->addWidget(m_smartSection = buildSmartSection());
    column->addStretch(1);

    AIPolishViewModel* vm = m_viewModel;
    for (auto signal :
         {&AIPolishViewModel::enableAIPolishChanged, &AIPolishViewModel::selectedProfileIdChanged,
          &AIPolishViewModel::customProfilesChanged, &AIPolishViewModel::appProfileMappingChanged,
          &AIPolishViewModel::enableInSentencePatternsChanged, &AIPolishViewModel::enableTriggerCommandsChanged,
          &AIPolishViewModel::triggerWordChanged, &AIPolishViewModel::punctuationModeChanged})
        connect(vm, signal, this, &AIPolishPage::scheduleRefresh);
    refreshStyles();
    refreshApps();
    refreshSmartCommands();
    refreshDimming();
}

AIPolishPage::~AIPolishPage()
{
    delete m_editor;
    delete m_appPicker;
}

void AIPolishPage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), DS::Colors::bg1());
}

void AIPolishPage::scheduleRefresh()
{
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    // After the current event (the clicked card or row may be rebuilt); never once the page is gone.
    QTimer::singleShot(0, this, [this] {
        m_refreshPending = false;
        refreshStyles();
        refreshApps();
        refreshSmartCommands();
        refreshDimming();
    });
}

QWidget* AIPolishPage::buildBasicSection()
{
    auto* section =
        new MinimalSettingsSection(L::AIPolish::basicSettings(), QStringLiteral("slider.horizontal.3"), m_content);
    m_enable = new MinimalToggleRow(L::AIPolish::enable(), L::AIPolish::enableDesc(), QStringLiteral("wand.and.stars"),
                                    m_viewModel->enableAIPolish());
    connect(m_enable, &MinimalToggleRow::toggled, m_viewModel, &AIPolishViewModel::setEnableAIPolish);
    section->addRow(m_enable);
    if (m_canPolish && !m_canPolish()) {
        section->addRow(new MinimalDivider(false, 44));
        auto* row = new QWidget;
        auto* l = new QHBoxLayout(row);
        l->setContentsMargins(16, 12, 16, 12);
        l->setSpacing(12);
        l->addWidget(SettingsRowParts::iconTile(QStringLiteral("exclamationmark.triangle"), row), 0, Qt::AlignTop);
        auto* note = new DS::Label(L::Endpoint::polishOff(), DS::Font::caption, DS::Color::warningText, row);
        note->setObjectName(QStringLiteral("polishUnavailable"));
        note->setWordWrap(true);
        l->addWidget(note, 1);
        m_unavailableNote = note;
        section->addRow(row);
    }
    if (LocalizationManager::shared().currentLanguage() == AppLanguage::chinese) {
        section->addRow(new MinimalDivider(false, 44));
        m_punctuationRow = new QWidget;
        auto* row = new QHBoxLayout(m_punctuationRow);
        row->setContentsMargins(16, 12, 16, 12);
        row->setSpacing(12);
        row->addWidget(SettingsRowParts::iconTile(QStringLiteral("pencil.and.outline"), m_punctuationRow));
        row->addWidget(
            SettingsRowParts::textColumn(L::AIPolish::punctuation(), L::AIPolish::punctuationDesc(), m_punctuationRow));
        row->addStretch(1);
        m_punctuation = menuPicker(120, m_punctuationRow);
        m_punctuation->setAccessibleName(L::AIPolish::punctuation());
        for (const StyleOption& o : AIPolishViewModel::punctuationOptions())
            m_punctuation->addItem(o.name, o.id);
        m_punctuation->setCurrentIndex(m_punctuation->findData(m_viewModel->punctuationMode()));
        connect(m_punctuation, &QComboBox::activated, this,
                [this](int index) { m_viewModel->setPunctuationMode(m_punctuation->itemData(index).toString()); });
        row->addWidget(m_punctuation);
        section->addRow(m_punctuationRow);
    }
    return section;
}

QWidget* AIPolishPage::buildStylesSection()
{
    auto* section = new MinimalSettingsSection(L::AIPolish::styleSection(), QStringLiteral("paintpalette"), m_content);
    auto* host = new QWidget;
    auto* pad = new QVBoxLayout(host);
    pad->setContentsMargins(12, 8, 12, 8);
    auto* grid = new QWidget(host);
    m_styleGrid = new AdaptiveGridLayout(kStyleMinColumn, kStyleMaxColumn, kStyleGap, grid);
    pad->addWidget(grid);
    m_styleLimitNote = new DS::Label(L::format(L::AIPolish::customStyleLimit(), {CustomProfile::kMaxStored}),
                                     DS::Font::caption, DS::Color::text3, host);
    m_styleLimitNote->setWordWrap(true);
    m_styleLimitNote->setAlignment(Qt::AlignCenter);
    m_styleLimitNote->hide();
    pad->addWidget(m_styleLimitNote);
    // Said once, under the grid, as the notices for unreadable files say where the file is kept.
    if (const qsizetype leftOut = m_settings.customProfilesLeftOut(); leftOut > 0) {
        m_keptAsideNote = new DS::Label(L::format(L::AIPolish::customStylesKeptAside(), CustomProfile::kMaxStored,
                                                  leftOut, QDir::toNativeSeparators(m_settings.settingsFilePath())),
                                        DS::Font::caption, DS::Color::text2, host);
        m_keptAsideNote->setObjectName(QStringLiteral("customStylesKeptAside"));
        m_keptAsideNote->setWordWrap(true);
        m_keptAsideNote->setAlignment(Qt::AlignCenter);
        m_keptAsideNote->setTextFormat(Qt::PlainText);
        m_keptAsideNote->setTextInteractionFlags(Qt::TextSelectableByMouse);
        pad->addWidget(m_keptAsideNote);
    }
    section->addRow(host);
    return section;
}

void AIPolishPage::refreshStyles()
{
    QWidget* grid = m_styleGrid->parentWidget();
    while (QLayoutItem* item = m_styleGrid->takeAt(0))
        delete item;
    for (QAbstractButton* old : m_styleCards) {
        old->hide();
        old->deleteLater();
    }
    m_styleCards.clear();
    const QString selected = m_viewModel->selectedProfileId();

    for (PolishProfile p : allPolishProfiles()) {
        const QString id = rawValue(p);
        auto* card = new StyleCard(StyleCard::Kind::style, selected == id, grid);
        card->setAccessibleName(displayName(p));
        card->column()->addWidget(symbol(symbolName(p), 18, selected == id ? DS::Color::text1 : DS::Color::text2, card),
                                  0, Qt::AlignHCenter);
        auto* name = text(displayName(p), DS::Font::caption, DS::Color::text1, card);
        name->setAlignment(Qt::AlignCenter);
        card->column()->addWidget(name);
        card->setToolTip(description(p));
        auto* desc = new TwoLineLabel(description(p), card);
        passive(desc);
        desc->setFont(DS::systemFont(9));
        desc->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        desc->setFixedHeight(24);
        card->column()->addWidget(desc);
        connect(card, &QAbstractButton::clicked, m_viewModel, [vm = m_viewModel, id] { vm->setSelectedProfileId(id); });
        m_styleGrid->addWidget(card);
        m_styleCards.append(card);
    }
    for (const CustomProfile& profile : m_viewModel->customProfiles()) {
        const QString id = AIPolishViewModel::profileIdFor(QUuid(profile.id));
        auto* card = new StyleCard(StyleCard::Kind::style, selected == id, grid);
        card->setAccessibleName(profile.name);
        card->column()->addWidget(
            symbol(QStringLiteral("text.quote"), 18, selected == id ? DS::Color::text1 : DS::Color::text2, card), 0,
            Qt::AlignHCenter);
        // The user's own name may be longer than the card: one line, ending in an ellipsis.
        auto* name = new ClampedLabel(profile.name, 1, DS::Font::caption, DS::Color::text1, card);
        passive(name);
        name->setObjectName(QStringLiteral("customStyleName"));
        name->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        card->column()->addWidget(name);
        auto* actions = new QWidget(card);
        actions->setFixedHeight(24);
        auto* row = new QHBoxLayout(actions);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        row->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        auto* edit = smallSymbolButton(QStringLiteral("pencil"), L::AIPolish::editCustomStyle(), actions);
        auto* del = smallSymbolButton(QStringLiteral("trash"), L::Common::delete_(), actions);
        row->addWidget(edit);
        row->addWidget(del);
        card->column()->addWidget(actions);
        connect(edit, &QAbstractButton::clicked, this, [this, profile] { openEditor(profile); });
        const QUuid uuid(profile.id);
        connect(del, &QAbstractButton::clicked, m_viewModel,
                [vm = m_viewModel, uuid] { vm->deleteCustomProfile(uuid); });
        connect(card, &QAbstractButton::clicked, m_viewModel, [vm = m_viewModel, id] { vm->setSelectedProfileId(id); });
        m_styleGrid->addWidget(card);
        m_styleCards.append(card);
    }
    auto* add = new StyleCard(StyleCard::Kind::add, false, grid);
    add->setAccessibleName(L::Common::custom());
    add->column()->addWidget(symbol(QStringLiteral("plus"), 20, DS::Color::text3, add), 0, Qt::AlignHCenter);
    auto* label = text(L::Common::custom(), DS::Font::caption, DS::Color::text3, add);
    label->setAlignment(Qt::AlignCenter);
    add->column()->addWidget(label);
    connect(add, &QAbstractButton::clicked, this, [this] { openEditor(std::nullopt); });
    // A full list takes no new style: the card is off and the note under the grid says why.
    const bool full = !m_viewModel->canAddCustomProfile();
    add->setEnabled(!full);
    if (full)
        add->setToolTip(m_styleLimitNote->text());
    m_styleLimitNote->setVisible(full);
    m_styleGrid->addWidget(add);
    m_styleCards.append(add);
    m_addStyleCard = add;
    m_styleGrid->invalidate();
}

void AIPolishPage::openEditor(const std::optional<CustomProfile>& profile)
{
    if (!profile && !m_viewModel->canAddCustomProfile()) {
        m_styleLimitNote->show();
        return;
    }
    delete m_editor;
    m_editor = new CustomStyleEditorSheet(m_viewModel, profile, this);
    m_editor->setAttribute(Qt::WA_DeleteOnClose);
    m_editor->open();
}

QWidget* AIPolishPage::buildAppSection()
{
    auto* section = new MinimalSettingsSection(L::AIPolish::appProfile(), QStringLiteral("app.badge"), m_content);
    auto* host = new QWidget;
    auto* column = new QVBoxLayout(host);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 16, 0);
    auto* desc = new DS::Label(L::AIPolish::appProfileDesc(), DS::Font::caption, DS::Color::text2, host);
    desc->setWordWrap(true);
    header->addWidget(desc, 1);
    m_addApp = new DSButton(L::Prefs::addApp(), DSButton::Style::pill, host);
    m_addApp->setFontToken(DS::Font::caption);
    m_addApp->setSymbol(QStringLiteral("plus"), 10, DS::Color::text1);
    m_addApp->setTextColorToken(DS::Color::text1);
    m_addApp->setPadding(12, 4);
    connect(m_addApp, &QAbstractButton::clicked, this, [this] {
        if (m_appPicker)
            return;
        // The sheet is the page's child: it closes itself after a pick and goes with the page.
        QPointer<AIPolishPage> self(this);
        m_appPicker = new AppPickerSheet(
            [self](const QString& bundleId) {
                if (self)
                    self->addApplication(bundleId);
            },
            this);
        m_appPicker->open();
    });
    header->addWidget(m_addApp);
    column->addLayout(header);

    auto* rows = new QWidget(host);
    m_appRowsLayout = new QVBoxLayout(rows);
    m_appRowsLayout->setContentsMargins(0, 0, 0, 0);
    m_appRowsLayout->setSpacing(0);
    column->addWidget(rows);
    m_noApps = new DS::Label(L::AIPolish::noAppProfile(), DS::Font::caption, DS::Color::text3, host);
    m_noApps->setAlignment(Qt::AlignCenter);
    m_noApps->setContentsMargins(16, 8, 16, 8);
    column->addWidget(m_noApps);
    column->addSpacing(8);
    section->addRow(host);
    return section;
}

AppPickerSheet* AIPolishPage::appPicker() const
{
    return m_appPicker;
}

void AIPolishPage::addApplication(const QString& bundleId)
{
    m_viewModel->addAppMapping(bundleId, QStringLiteral("standard"));
}

void AIPolishPage::refreshApps()
{
    for (QWidget* old : m_appRows) {
        old->hide();
        old->deleteLater();
    }
    m_appRows.clear();
    const QList<AppProfileInfo> apps = m_viewModel->getConfiguredApps();
    QWidget* parent = m_appRowsLayout->parentWidget();
    const QList<StyleOption> options = m_viewModel->styleOptions();
    const qsizetype builtins = allPolishProfiles().size();
    for (const AppProfileInfo& app : apps) {
        auto* row = new QWidget(parent);
        row->setAccessibleName(app.name);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(16, 4, 16, 4);
        h->setSpacing(8);
        auto* icon = new QLabel(row);
        icon->setFixedSize(24, 24);
        icon->setAlignment(Qt::AlignCenter);
        if (!app.icon.isNull())
            icon->setPixmap(app.icon.pixmap(QSize(24, 24), devicePixelRatioF()));
        else
            icon->setPixmap(DS::symbolPixmap(QStringLiteral("app"), 14, DS::Colors::icon(), devicePixelRatioF()));
        h->addWidget(icon);
        h->addWidget(new DS::Label(app.name, DS::Font::body, DS::Color::text1, row));
        h->addStretch(1);
        auto* picker = menuPicker(100, row);
        picker->setAccessibleName(app.name);
        for (qsizetype i = 0; i < options.size(); ++i) {
            if (i == builtins)
                picker->insertSeparator(picker->count());
            picker->addItem(options[i].name, options[i].id);
        }
        picker->setCurrentIndex(picker->findData(app.profileId));  // none for an unknown style
        const QString bundleId = app.bundleId;
        connect(picker, &QComboBox::activated, this, [vm = m_viewModel, picker, bundleId](int index) {
            vm->addAppMapping(bundleId, picker->itemData(index).toString());
        });
        h->addWidget(picker);
        auto* remove = new DSButton(QString(), DSButton::Style::symbol, row);
        remove->setSymbol(QStringLiteral("xmark"), 10, DS::Color::text3);
        remove->setToolTip(L::Common::delete_());
        remove->setAccessibleName(L::Common::delete_() + u' ' + app.name);
        connect(remove, &QAbstractButton::clicked, this,
                [vm = m_viewModel, bundleId] { vm->removeAppMapping(bundleId); });
        h->addWidget(remove);
        m_appRowsLayout->addWidget(row);
        m_appRows.append(row);
    }
    m_noApps->setVisible(apps.isEmpty());
}

QWidget* AIPolishPage::exampleBlock(const QString& title, const QList<QPair<QString, QString>>& pairs, QWidget* parent)
{
    auto* block = new QWidget(parent);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(16 + 44, 12, 16, 12);
    column->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(DS::symbolLabel(QStringLiteral("lightbulb"), 12, DS::Color::text3, block));
    header->addWidget(new DS::Label(title, DS::Font::caption, DS::Color::text3, block), 1);
    column->addLayout(header);
    auto* list = new QVBoxLayout;
    list->setSpacing(12);
    for (const auto& [input, output] : pairs) {
        auto* pair = new QVBoxLayout;
        pair->setSpacing(4);
        auto line = [block](const QString& arrow, DS::Color arrowColor, const QString& t, DS::Color color) {
            auto* h = new QHBoxLayout;
            h->setSpacing(4);
            h->addWidget(new DS::Label(arrow, DS::Font::caption, arrowColor, block), 0, Qt::AlignTop);
            auto* body = new DS::Label(t, DS::Font::caption, color, block);
            body->setWordWrap(true);
            body->setTextFormat(Qt::PlainText);
            h->addWidget(body, 1);
            return h;
        };
        pair->addLayout(line(QStringLiteral("→"), DS::Color::text3, input, DS::Color::text2));
        pair->addLayout(line(QStringLiteral("←"), DS::Color::accent, output, DS::Color::text1));
        list->addLayout(pair);
    }
    column->addLayout(list);
    return block;
}

QWidget* AIPolishPage::buildSmartSection()
{
    auto* section = new MinimalSettingsSection(L::AIPolish::smartCommands(), QStringLiteral("command"), m_content);
    m_inSentence =
        new MinimalToggleRow(L::AIPolish::inSentence(), L::AIPolish::inSentenceDesc(),
                             QStringLiteral("text.magnifyingglass"), m_viewModel->enableInSentencePatterns());
    connect(m_inSentence, &MinimalToggleRow::toggled, m_viewModel, &AIPolishViewModel::setEnableInSentencePatterns);
    section->addRow(m_inSentence);
    m_inSentenceExamples =
        exampleBlock(L::AIPolish::examples(),
                     {{L::AIPolishExamples::inSentenceInput1(), L::AIPolishExamples::inSentenceOutput1()},
                      {L::AIPolishExamples::inSentenceInput2(), L::AIPolishExamples::inSentenceOutput2()},
                      {L::AIPolishExamples::inSentenceInput3(), L::AIPolishExamples::inSentenceOutput3()}},
                     nullptr);
    section->addRow(m_inSentenceExamples);
    section->addRow(new MinimalDivider(false, 44));
    m_trigger = new MinimalToggleRow(L::AIPolish::trigger(), L::AIPolish::triggerDesc(),
                                     QStringLiteral("mic.badge.plus"), m_viewModel->enableTriggerCommands());
    connect(m_trigger, &MinimalToggleRow::toggled, this, [this](bool on) {
        if (on)  // the row comes into view with the stored word
            m_triggerField->setText(m_viewModel->triggerWord());
        m_viewModel->setEnableTriggerCommands(on);
    });
    section->addRow(m_trigger);

    m_triggerGroup = new QWidget;
    auto* group = new QVBoxLayout(m_triggerGroup);
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(0);
    group->addWidget(new MinimalDivider(false, 44, m_triggerGroup));
    auto* wordRow = new QWidget(m_triggerGroup);
    auto* h = new QHBoxLayout(wordRow);
    h->setContentsMargins(16, 12, 16, 12);
    h->setSpacing(12);
    h->addWidget(SettingsRowParts::iconTile(QStringLiteral("text.bubble"), wordRow));
    h->addWidget(SettingsRowParts::textColumn(L::AIPolish::triggerWord(), L::AIPolish::triggerWordDesc(), wordRow));
    h->addStretch(1);
    auto* fieldRow = new QHBoxLayout;
    fieldRow->setSpacing(4);
    m_triggerField = new QLineEdit(wordRow);
    m_triggerField->setFixedWidth(100);
    m_triggerField->setPlaceholderText(QStringLiteral("Kestrin"));
    m_triggerField->setAccessibleName(L::AIPolish::triggerWord());
    styleTextField(m_triggerField);
    m_triggerField->setText(m_viewModel->triggerWord());
    fieldRow->addWidget(m_triggerField);
    m_triggerOk = new DSButton(L::Common::ok(), DSButton::Style::pill, wordRow);
    m_triggerOk->setFontToken(DS::Font::caption);
    m_triggerOk->setTextColorToken(DS::Color::text1);
    m_triggerOk->setPadding(8, 4);
    connect(m_triggerOk, &QAbstractButton::clicked, this, [this] {
        m_triggerField->setText(m_viewModel->commitTriggerWord(m_triggerField->text()));
        refreshSmartCommands();
    });
    connect(m_triggerField, &QLineEdit::textChanged, this, &AIPolishPage::refreshSmartCommands);
    fieldRow->addWidget(m_triggerOk);
    h->addLayout(fieldRow);
    group->addWidget(wordRow);
    m_triggerExamplesHost = new QVBoxLayout;
    m_triggerExamplesHost->setContentsMargins(0, 0, 0, 0);
    group->addLayout(m_triggerExamplesHost);
    section->addRow(m_triggerGroup);
    return section;
}

QStringList AIPolishPage::triggerExampleTexts() const
{
    QStringList out;
    if (!m_triggerExamples)
        return out;
    for (const QLabel* l : m_triggerExamples->findChildren<QLabel*>())
        if (l->text() != QStringLiteral("→") && l->text() != QStringLiteral("←") && !l->text().isEmpty())
            out << l->text();
    return out;
}

void AIPolishPage::refreshSmartCommands()
{
    m_inSentence->setOn(m_viewModel->enableInSentencePatterns());
    m_trigger->setOn(m_viewModel->enableTriggerCommands());
    m_inSentenceExamples->setVisible(m_viewModel->enableInSentencePatterns());
    m_triggerGroup->setVisible(m_viewModel->enableTriggerCommands());
    m_triggerOk->setVisible(m_triggerField->text() != m_viewModel->triggerWord());
    const QString word = m_viewModel->shownTriggerWord(m_triggerField->text());
    if (m_triggerExamples) {
        m_triggerExamples->hide();
        m_triggerExamples->deleteLater();
    }
    m_triggerExamples =
        exampleBlock(L::format(L::AIPolish::triggerExamplesTitle(), word),
                     {{L::format(L::AIPolishExamples::triggerInput1(), word), L::AIPolishExamples::triggerOutput1()},
                      {L::format(L::AIPolishExamples::triggerInput2(), word), L::AIPolishExamples::triggerOutput2()},
                      {L::format(L::AIPolishExamples::triggerInput3(), word), L::AIPolishExamples::triggerOutput3()}},
                     m_triggerGroup);
    m_triggerExamplesHost->addWidget(m_triggerExamples);
}

void AIPolishPage::refreshDimming()
{
    const bool on = m_viewModel->enableAIPolish();
    m_enable->setOn(on);
    for (QWidget* s : dimmedSections()) {
        setOpacity(s, on ? 1.0 : 0.5);
        s->setEnabled(on);
    }
    if (m_punctuationRow) {
        setOpacity(m_punctuationRow, on ? 1.0 : 0.5);  // dimmed, still usable
        m_punctuation->setCurrentIndex(m_punctuation->findData(m_viewModel->punctuationMode()));
    }
}
