#include "ui/dashboard/pages/aiskills/SkillSheets.h"

#include "overlay/OverlayColors.h"
#include "strings/L.h"
#include "ui/dashboard/components/DS.h"
#include "ui/dashboard/components/EmojiPicker.h"
#include "ui/dashboard/components/Motion.h"
#include "ui/dashboard/components/SharedViews.h"
#include "ui/dashboard/pages/aiskills/ColorPickerRow.h"
#include "ui/dashboard/pages/aiskills/PageFrame.h"
#include "ui/dashboard/pages/aiskills/SkillViewModel.h"

#include <QComboBox>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int kSheetWidth = 460;
constexpr int kButtonSpacing = 8;
constexpr int kSheetHeight = 520;
constexpr qreal kGeneratingSpinnerScale = 1.2;
const QString kFallbackIcon = QString::fromUtf8("\u2728");
const QString kFallbackColor = QStringLiteral("#5AC8FA");

// Dims the sheet and takes every click while a prompt is generated.
class GeneratingOverlay : public QWidget {
public:
    explicit GeneratingOverlay(QWidget* parent) : QWidget(parent)
    {
        auto* outer = new QVBoxLayout(this);
        outer->setAlignment(Qt::AlignCenter);
        auto* card = new QFrame(this);
        card->setObjectName(QStringLiteral("generatingCard"));
        auto* column = new QVBoxLayout(card);
        column->setContentsMargins(24, 24, 24, 24);
        column->setSpacing(12);
        column->setAlignment(Qt::AlignCenter);
        auto* spinner = new Spinner(Spinner::ControlSize::regular, kGeneratingSpinnerScale, card);
        column->addWidget(spinner, 0, Qt::AlignHCenter);
        column->addWidget(new DS::Label(L::Skill::generatingPrompt(), DS::Font::body, DS::Color::text1, card), 0,
                          Qt::AlignHCenter);
        DS::onAppearanceChange(card, [card] {
            QColor fill = DS::Colors::bg2();
            fill.setAlphaF(0.92f);
            card->setStyleSheet(QStringLiteral("#generatingCard { background: %1; border-radius: 4px; }")
                                    .arg(fill.name(QColor::HexArgb)));
        });
        outer->addWidget(card);
        setAccessibleName(L::Skill::generatingPrompt());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 0, 77));
    }
    void mousePressEvent(QMouseEvent*) override {}
    void mouseReleaseEvent(QMouseEvent*) override {}
};

QLineEdit* lineField(const QString& placeholder, const QString& accessible, QWidget* parent)
{
    auto* f = new QLineEdit(parent);
    f->setPlaceholderText(placeholder);
    f->setAccessibleName(accessible);
    styleTextField(f);
    return f;
}

// A text put in from outside is shown from its start (setText scrolls to its end, hiding the
// first characters of a long description); a field being typed in keeps its cursor.
void setTextKeepingCursor(QLineEdit* field, const QString& text)
{
    if (field->text() == text)
        return;
    const int cursor = field->cursorPosition();
    field->setText(text);
    field->setCursorPosition(field->hasFocus() ? qMin(cursor, int(text.size())) : 0);
}

}  // namespace

const QList<SkillLanguages::Entry>& SkillLanguages::languageMap()
{
    static const QList<Entry> map = {
        {"自动检测", &L::Skill::autoDetect}, {"中文", &L::Skill::langChinese},     {"英文", &L::Skill::langEnglish},
        {"日文", &L::Skill::langJapanese},   {"韩文", &L::Skill::langKorean},      {"法文", &L::Skill::langFrench},
        {"德文", &L::Skill::langGerman},     {"西班牙文", &L::Skill::langSpanish}, {"俄文", &L::Skill::langRussian},
    };
    return map;
}

QStringList SkillLanguages::internalValues()
{
    QStringList out;
    for (const Entry& e : languageMap())
        out << QString::fromUtf8(e.value);
    return out;
}

QString SkillLanguages::displayName(const QString& value)
{
    for (const Entry& e : languageMap())
        if (QString::fromUtf8(e.value) == value)
            return e.display();
    return value;
}

SkillSheetBase::SkillSheetBase(SkillViewModel* viewModel, QWidget* parent) : QDialog(parent), m_viewModel(viewModel)
{
    setModal(true);
    setWindowModality(Qt::WindowModal);
    setFixedSize(kSheetWidth, kSheetHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_header = new QWidget(this);
    column->addWidget(m_header);
    auto* d1 = new QWidget(this);
    auto* d1l = new QHBoxLayout(d1);
    d1l->setContentsMargins(24, 0, 24, 0);
    d1l->addWidget(new MinimalDivider(false, 0, d1));
    column->addWidget(d1);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->viewport()->setAutoFillBackground(false);
    m_fields = new QWidget(scroll);
    m_fields->setAutoFillBackground(false);
    m_fieldsLayout = new QVBoxLayout(m_fields);
    m_fieldsLayout->setContentsMargins(24, 24, 24, 24);
    m_fieldsLayout->setSpacing(16);
    m_fieldsLayout->addStretch(1);
    scroll->setWidget(m_fields);
    column->addWidget(scroll, 1);
    QWidget* viewport = scroll->viewport();
    DS::onAppearanceChange(viewport, [viewport, fields = m_fields] {
        for (QWidget* w : {viewport, fields}) {
            QPalette p = w->palette();
            p.setColor(QPalette::Window, DS::Colors::bg1());
            w->setPalette(p);
            w->setAutoFillBackground(true);
        }
    });

    auto* d2 = new QWidget(this);
    auto* d2l = new QHBoxLayout(d2);
    d2l->setContentsMargins(24, 0, 24, 0);
    d2l->addWidget(new MinimalDivider(false, 0, d2));
    column->addWidget(d2);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(24, 24, 24, 24);
    // A nested layout takes its parent's spacing, 0 here: the default spacing between buttons.
    buttons->setSpacing(kButtonSpacing);
    buttons->addStretch(1);
    m_cancel = new DSButton(L::Common::cancel(), DSButton::Style::secondary, this);
    m_save = new DSButton(L::Common::save(), DSButton::Style::primary, this);
    m_cancel->setPadding(16, 6);
    m_save->setPadding(16, 6);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    column->addLayout(buttons);

    m_overlay = new GeneratingOverlay(this);
    m_overlay->hide();
}

QWidget* SkillSheetBase::addField(const QString& label, QWidget* content)
{
    auto* field = new QWidget(m_fields);
    auto* column = new QVBoxLayout(field);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(new DS::Label(label, DS::Font::caption, DS::Color::text2, field));
    content->setParent(field);
    column->addWidget(content);
    m_fieldsLayout->insertWidget(m_fieldsLayout->count() - 1, field);
    return field;
}

QPlainTextEdit* SkillSheetBase::makeInstructionEditor(const QString& text, std::function<void(const QString&)> onChange)
{
    auto* editor = new QPlainTextEdit(this);
    editor->setFont(DS::Typography::body());
    editor->setPlaceholderText(L::Skill::instructionPlaceholder());
    editor->setAccessibleName(L::Skill::skillInstruction());
    editor->setMinimumHeight(100);
    editor->setTabChangesFocus(true);
    editor->setPlainText(text);
    DS::onAppearanceChange(editor, [editor] {
        editor->setStyleSheet(
            QStringLiteral("QPlainTextEdit { background: %1; border: 1px solid %2; border-radius: 4px; "
                           "padding: 4px; color: %3; }")
                .arg(DS::Colors::bg2().name(QColor::HexArgb), DS::Colors::border().name(QColor::HexArgb),
                     DS::Colors::text1().name(QColor::HexArgb)));
    });
    connect(editor, &QPlainTextEdit::textChanged, this, [editor, onChange] { onChange(editor->toPlainText()); });
    return editor;
}

void SkillSheetBase::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    m_overlay->setGeometry(rect());
}

void SkillSheetBase::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), DS::Colors::bg1());
}

void SkillSheetBase::reject()
{
    if (m_viewModel && m_viewModel->isGenerating())
        return;  // the overlay blocks the sheet until the prompt is there
    dismiss();
}

void SkillSheetBase::syncGenerating()
{
    const bool generating = m_viewModel && m_viewModel->isGenerating();
    m_overlay->setGeometry(rect());
    m_overlay->setVisible(generating);
    if (generating)
        m_overlay->raise();
    m_fields->setEnabled(!generating);
    m_header->setEnabled(!generating);
    m_cancel->setEnabled(!generating);
}

SkillCreateSheet::SkillCreateSheet(SkillViewModel* viewModel, QWidget* parent) : SkillSheetBase(viewModel, parent)
{
    setWindowTitle(L::Skill::createSkill());
    setAccessibleName(L::Skill::createSkill());
    auto* header = new QHBoxLayout(this->header());
    header->setContentsMargins(24, 24, 24, 24);
    header->setSpacing(12);
    m_icon = new EmojiPickerButton(viewModel->newIcon(), 44, this->header());
    connect(m_icon, &EmojiPickerButton::selectedEmojiChanged, this, [this](const QString& e) {
        if (m_viewModel)
            m_viewModel->setNewIcon(e);
    });
    header->addWidget(m_icon);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(new DS::Label(L::Skill::createSkill(), DS::Font::title, DS::Color::text1, this->header()));
    titles->addWidget(new DS::Label(L::Skill::descPlaceholder(), DS::Font::caption, DS::Color::text2, this->header()));
    header->addLayout(titles);
    header->addStretch(1);

    m_name = lineField(L::Skill::namePlaceholder(), L::Skill::skillName(), this);
    m_description = lineField(L::Skill::descPlaceholder(), L::Skill::skillDescription(), this);
    m_color = new ColorPickerRow([this] { return m_viewModel ? m_viewModel->newColorHex() : kFallbackColor; },
                                 [this](const QString& hex) {
                                     if (m_viewModel)
                                         m_viewModel->setNewColorHex(hex);
                                 },
                                 this);
    m_instruction = makeInstructionEditor(viewModel->newPrompt(), [this](const QString& t) {
        if (m_viewModel)
            m_viewModel->setNewPrompt(t);
    });
    addField(L::Skill::skillName(), m_name);
    addField(L::Skill::skillDescription(), m_description);
    addField(L::Skill::skillColor(), m_color);
    addField(L::Skill::skillInstruction(), m_instruction);
    m_name->setText(viewModel->newName());
    m_description->setText(viewModel->newDescription());
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& t) {
        if (m_viewModel)
            m_viewModel->setNewName(t);
    });
    connect(m_description, &QLineEdit::textEdited, this, [this](const QString& t) {
        if (m_viewModel)
            m_viewModel->setNewDescription(t);
    });
    connect(cancelButton(), &QAbstractButton::clicked, this, [this] {
        if (m_viewModel)
            m_viewModel->cancelCreate();
    });
    connect(saveButton(), &QAbstractButton::clicked, this, [this] {
        if (m_viewModel)
            m_viewModel->confirmCreate();
    });
    connect(viewModel, &SkillViewModel::changed, this, &SkillCreateSheet::refresh);
    refresh();
}

void SkillCreateSheet::refresh()
{
    if (!m_viewModel)
        return;
    const SkillViewModel& vm = *m_viewModel;
    setTextKeepingCursor(m_name, vm.newName());
    setTextKeepingCursor(m_description, vm.newDescription());
    m_icon->setSelectedEmoji(vm.newIcon());
    m_color->refresh();
    // Spaces and tabs alone are not a name (line breaks are the view model's to refuse).
    const bool blankOfSpacesAndTabs = [&] {
        for (QChar c : vm.newName())
            if (c != u' ' && c != u'\t')
                return false;
        return true;
    }();
    saveButton()->setEnabled(!blankOfSpacesAndTabs && !vm.isGenerating());
    syncGenerating();
}

void SkillCreateSheet::dismiss()
{
    if (m_viewModel)
        m_viewModel->cancelCreate();
}

SkillEditSheet::SkillEditSheet(SkillViewModel* viewModel, QWidget* parent) : SkillSheetBase(viewModel, parent)
{
    setWindowTitle(L::Skill::editSkill());
    setAccessibleName(L::Skill::editSkill());
    auto* header = new QHBoxLayout(this->header());
    header->setContentsMargins(24, 24, 24, 24);
    header->setSpacing(12);
    auto edit = [this](const std::function<void(SkillModel&)>& change) {
        if (m_viewModel)
            m_viewModel->editEditingSkill(change);
    };
    m_icon = new EmojiPickerButton(viewModel->editingSkill() ? viewModel->editingSkill()->icon : kFallbackIcon, 44,
                                   this->header());
    connect(m_icon, &EmojiPickerButton::selectedEmojiChanged, this,
            [edit](const QString& e) { edit([e](SkillModel& s) { s.icon = e; }); });
    header->addWidget(m_icon);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(new DS::Label(L::Skill::editSkill(), DS::Font::title, DS::Color::text1, this->header()));
    m_subtitle = new DS::Label(QString(), DS::Font::caption, DS::Color::text2, this->header());
    titles->addWidget(m_subtitle);
    header->addLayout(titles);
    header->addStretch(1);
    m_dot = new QWidget(this->header());
    m_dot->setFixedSize(12, 12);
    header->addWidget(m_dot);

    m_name = lineField(L::Skill::namePlaceholder(), L::Skill::skillName(), this);
    m_description = lineField(L::Skill::descPlaceholder(), L::Skill::skillDescription(), this);
    connect(m_name, &QLineEdit::textEdited, this,
            [edit](const QString& t) { edit([t](SkillModel& s) { s.name = t; }); });
    connect(m_description, &QLineEdit::textEdited, this,
            [edit](const QString& t) { edit([t](SkillModel& s) { s.description = t; }); });
    m_color = new ColorPickerRow(
        [this] {
            return m_viewModel && m_viewModel->editingSkill() ? m_viewModel->editingSkill()->colorHex : kFallbackColor;
        },
        [edit](const QString& hex) { edit([hex](SkillModel& s) { s.colorHex = hex; }); }, this);

    m_languages = new QWidget(this);
    auto* langs = new QHBoxLayout(m_languages);
    langs->setContentsMargins(0, 0, 0, 0);
    langs->setSpacing(12);
    auto column = [this](const QString& caption, QComboBox* picker) {
        auto* w = new QWidget(m_languages);
        auto* c = new QVBoxLayout(w);
        c->setContentsMargins(0, 0, 0, 0);
        c->setSpacing(2);
        c->addWidget(new DS::Label(caption, DS::Font::caption, DS::Color::text2, w));
        picker->setParent(w);
        c->addWidget(picker);
        return w;
    };
    m_source = makeLanguagePicker(SkillLanguages::sourceKey, SkillLanguages::defaultSource);
    m_target = makeLanguagePicker(SkillLanguages::targetKey, SkillLanguages::defaultTarget);
    m_source->setAccessibleName(L::Skill::sourceLang());
    m_target->setAccessibleName(L::Skill::targetLang());
    langs->addWidget(column(L::Skill::sourceLang(), m_source));
    auto* arrow = DS::symbolLabel(QStringLiteral("arrow.right"), 12, DS::Color::text2, m_languages);
    arrow->setContentsMargins(0, 16, 0, 0);
    langs->addWidget(arrow);
    langs->addWidget(column(L::Skill::targetLang(), m_target));
    langs->addStretch(1);

    m_instruction =
        makeInstructionEditor(QString(), [edit](const QString& t) { edit([t](SkillModel& s) { s.userPrompt = t; }); });
    addField(L::Skill::skillName(), m_name);
    addField(L::Skill::skillDescription(), m_description);
    addField(L::Skill::skillColor(), m_color);
    m_languagesField = addField(L::Skill::translateLanguage(), m_languages);
    m_instructionField = addField(L::Skill::skillInstruction(), m_instruction);
    if (viewModel->editingSkill())
        m_instruction->setPlainText(viewModel->editingSkill()->userPrompt);

    connect(cancelButton(), &QAbstractButton::clicked, this, [this] {
        if (m_viewModel)
            m_viewModel->cancelEdit();
    });
    connect(saveButton(), &QAbstractButton::clicked, this, [this] {
        if (m_viewModel)
            m_viewModel->saveEdit();
    });
    connect(viewModel, &SkillViewModel::changed, this, &SkillEditSheet::refresh);
    refresh();
}

bool SkillEditSheet::isTranslateSkill() const
{
    if (!m_viewModel || !m_viewModel->editingSkill())
        return false;
    const SkillModel& s = *m_viewModel->editingSkill();
    return s.id == QLatin1String("builtin-translate") ||
           s.config.contains(QString::fromLatin1(SkillLanguages::sourceKey));
}

QComboBox* SkillEditSheet::makeLanguagePicker(const char* key, const char* fallback)
{
    auto* picker = new QComboBox(this);
    picker->setFixedWidth(130);
    styleMenuPicker(picker);
    for (const QString& value : SkillLanguages::internalValues())
        picker->addItem(SkillLanguages::displayName(value), value);
    // Only a pick by the user is stored; showing a default writes nothing.
    const QString k = QString::fromLatin1(key);
    connect(picker, &QComboBox::activated, this, [this, picker, k](int index) {
        const QString value = picker->itemData(index).toString();
        if (m_viewModel)
            m_viewModel->editEditingSkill([k, value](SkillModel& s) { s.config.insert(k, value); });
    });
    Q_UNUSED(fallback);
    return picker;
}

void SkillEditSheet::showLanguage(QComboBox* picker, const char* key, const char* fallback)
{
    QString value = QString::fromUtf8(fallback);
    if (m_viewModel && m_viewModel->editingSkill()) {
        const auto& config = m_viewModel->editingSkill()->config;
        const auto it = config.constFind(QString::fromLatin1(key));
        if (it != config.constEnd())
            value = *it;
    }
    picker->setCurrentIndex(picker->findData(value));  // -1 (no row) for a text outside the table
}

void SkillEditSheet::refresh()
{
    if (!m_viewModel)
        return;
    const SkillViewModel& vm = *m_viewModel;
    const std::optional<SkillModel>& s = vm.editingSkill();
    const bool builtin = s && s->isBuiltin;
    m_icon->setSelectedEmoji(s ? s->icon : kFallbackIcon);
    m_subtitle->setVisible(bool(s));
    m_subtitle->setText(builtin ? L::Skill::builtin() : L::Skill::custom());
    m_dot->setVisible(bool(s));
    m_dot->update();
    update();
    setTextKeepingCursor(m_name, s ? s->name : QString());
    setTextKeepingCursor(m_description, s ? s->description : QString());
    for (QLineEdit* f : {m_name, m_description}) {
        f->setEnabled(!builtin);
        auto* fade = qobject_cast<QGraphicsOpacityEffect*>(f->graphicsEffect());
        if (!fade) {
            fade = new QGraphicsOpacityEffect(f);
            f->setGraphicsEffect(fade);
        }
        fade->setOpacity(builtin ? 0.6 : 1.0);
    }
    m_color->refresh();
    m_languagesField->setVisible(isTranslateSkill());
    showLanguage(m_source, SkillLanguages::sourceKey, SkillLanguages::defaultSource);
    showLanguage(m_target, SkillLanguages::targetKey, SkillLanguages::defaultTarget);
    m_instructionField->setVisible(!builtin);
    saveButton()->setEnabled(!vm.isGenerating());
    syncGenerating();
}

void SkillEditSheet::paintEvent(QPaintEvent* e)
{
    SkillSheetBase::paintEvent(e);
    if (!m_viewModel || !m_viewModel->editingSkill() || !m_dot->isVisible())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colorFromHex(m_viewModel->editingSkill()->colorHex));
    p.drawEllipse(QRectF(m_dot->mapTo(this, QPoint(0, 0)), QSizeF(12, 12)));
}

void SkillEditSheet::dismiss()
{
    if (m_viewModel)
        m_viewModel->cancelEdit();
}
