#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>

class ColorPickerRow;
class DSButton;
class EmojiPickerButton;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;
class SkillViewModel;
class QLabel;

// The stored texts never change with the interface language.
namespace SkillLanguages {
struct Entry {
    const char* value;
    QString (*display)();
};
const QList<Entry>& languageMap();
QStringList internalValues();
// A value outside the table is returned as it is.
QString displayName(const QString& value);
inline constexpr const char* sourceKey = "source_language";
inline constexpr const char* targetKey = "target_language";
inline constexpr const char* defaultSource = "自动检测";
inline constexpr const char* defaultTarget = "英文";
}  // namespace SkillLanguages

// The generating overlay covers everything while the view model generates a prompt.
class SkillSheetBase : public QDialog {
    Q_OBJECT
public:
    DSButton* cancelButton() const { return m_cancel; }
    DSButton* saveButton() const { return m_save; }
    QWidget* generatingOverlay() const { return m_overlay; }
    // reject() only asks the view model.
    void closeSheet() { QDialog::done(QDialog::Rejected); }

protected:
    SkillSheetBase(SkillViewModel* viewModel, QWidget* parent);
    QWidget* addField(const QString& label, QWidget* content);
    QWidget* header() const { return m_header; }
    QWidget* fieldsHost() const { return m_fields; }
    QPlainTextEdit* makeInstructionEditor(const QString& text, std::function<void(const QString&)> onChange);
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;
    // Dismissed, as Cancel does.
    void reject() override;
    virtual void dismiss() = 0;
    void syncGenerating();

    QPointer<SkillViewModel> m_viewModel;

private:
    QWidget* m_header = nullptr;
    QWidget* m_fields = nullptr;
    QVBoxLayout* m_fieldsLayout = nullptr;
    DSButton* m_cancel = nullptr;
    DSButton* m_save = nullptr;
    QWidget* m_overlay = nullptr;
};

// Every edit is written into the view model's new-skill fields at once.
class SkillCreateSheet : public SkillSheetBase {
    Q_OBJECT
public:
    explicit SkillCreateSheet(SkillViewModel* viewModel, QWidget* parent = nullptr);
    EmojiPickerButton* iconButton() const { return m_icon; }
    QLineEdit* nameField() const { return m_name; }
    QLineEdit* descriptionField() const { return m_description; }
    QPlainTextEdit* instructionField() const { return m_instruction; }
    ColorPickerRow* colorRow() const { return m_color; }
    void refresh();

protected:
    void dismiss() override;

private:
    EmojiPickerButton* m_icon = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_description = nullptr;
    ColorPickerRow* m_color = nullptr;
    QPlainTextEdit* m_instruction = nullptr;
};

// Edits the view model's working copy. A built-in skill's name and description cannot be edited,
// and its instruction is not shown.
class SkillEditSheet : public SkillSheetBase {
    Q_OBJECT
public:
    explicit SkillEditSheet(SkillViewModel* viewModel, QWidget* parent = nullptr);
    bool isTranslateSkill() const;
    EmojiPickerButton* iconButton() const { return m_icon; }
    QLineEdit* nameField() const { return m_name; }
    QLineEdit* descriptionField() const { return m_description; }
    QPlainTextEdit* instructionField() const { return m_instruction; }
    QComboBox* sourcePicker() const { return m_source; }
    QComboBox* targetPicker() const { return m_target; }
    ColorPickerRow* colorRow() const { return m_color; }
    void refresh();

protected:
    void dismiss() override;
    void paintEvent(QPaintEvent*) override;

private:
    QComboBox* makeLanguagePicker(const char* key, const char* fallback);
    void showLanguage(QComboBox* picker, const char* key, const char* fallback);

    EmojiPickerButton* m_icon = nullptr;
    QLabel* m_subtitle = nullptr;
    QWidget* m_dot = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_description = nullptr;
    ColorPickerRow* m_color = nullptr;
    QWidget* m_languages = nullptr;
    QWidget* m_languagesField = nullptr;
    QComboBox* m_source = nullptr;
    QComboBox* m_target = nullptr;
    QPlainTextEdit* m_instruction = nullptr;
    QWidget* m_instructionField = nullptr;
};
