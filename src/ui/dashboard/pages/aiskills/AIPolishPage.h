#pragma once

#include "settings/SettingsTypes.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class AIPolishViewModel;
class AppSettings;
class AppPickerSheet;
class QAbstractButton;
class AdaptiveGridLayout;
class DSButton;
class MinimalToggleRow;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

// The custom style editor: a name and a prompt, saved only when neither is blank.
class CustomStyleEditorSheet : public QDialog {
    Q_OBJECT
public:
    CustomStyleEditorSheet(AIPolishViewModel* viewModel, const std::optional<CustomProfile>& editing,
                           QWidget* parent = nullptr);
    QLineEdit* nameField() const { return m_name; }
    QPlainTextEdit* promptField() const { return m_prompt; }
    DSButton* saveButton() const { return m_save; }
    QString counterText() const;
    void save();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void refresh();

    QPointer<AIPolishViewModel> m_viewModel;
    std::optional<CustomProfile> m_editing;
    QLineEdit* m_name = nullptr;
    QPlainTextEdit* m_prompt = nullptr;
    QLabel* m_counter = nullptr;
    DSButton* m_save = nullptr;
};

// The AI polish page: the switch and punctuation mode, the style cards with the custom style
// editor, per-application styles and the smart commands. Every change goes straight through the
// page's AIPolishViewModel to the settings store.
class AIPolishPage : public QWidget {
    Q_OBJECT
public:
    // `canPolish` says whether anyone is there to polish (signed in, or an AI endpoint named); while
    // not, the page says why polish is off. Empty: always.
    explicit AIPolishPage(AppSettings& settings, std::function<bool()> canPolish = {}, QWidget* parent = nullptr);
    ~AIPolishPage() override;

    AIPolishViewModel* viewModel() const { return m_viewModel; }
    QWidget* punctuationRow() const { return m_punctuationRow; }
    // Null while someone is there to polish.
    QLabel* unavailableNote() const { return m_unavailableNote; }
    QList<QWidget*> dimmedSections() const { return {m_stylesSection, m_appSection, m_smartSection}; }
    QList<QAbstractButton*> styleCards() const { return m_styleCards; }
    QAbstractButton* addStyleCard() const { return m_addStyleCard; }
    // Shown while the list of custom styles is full.
    QLabel* styleLimitNote() const { return m_styleLimitNote; }
    // Null unless the stored file held more custom styles than are kept.
    QLabel* keptAsideNote() const { return m_keptAsideNote; }
    CustomStyleEditorSheet* editorSheet() const { return m_editor; }
    QList<QWidget*> appRows() const { return m_appRows; }
    DSButton* addAppButton() const { return m_addApp; }
    // The shell's application picker while the add button has it open.
    AppPickerSheet* appPicker() const;
    QLineEdit* triggerWordField() const { return m_triggerField; }
    DSButton* triggerOkButton() const { return m_triggerOk; }
    QStringList triggerExampleTexts() const;
    // Opens the editor for a new style (nullopt) or for one of the custom styles.
    void openEditor(const std::optional<CustomProfile>& profile);
    // What the picker reports.
    void addApplication(const QString& bundleId);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void scheduleRefresh();
    void refreshStyles();
    void refreshApps();
    void refreshSmartCommands();
    void refreshDimming();
    QWidget* buildBasicSection();
    QWidget* buildStylesSection();
    QWidget* buildAppSection();
    QWidget* buildSmartSection();
    QWidget* exampleBlock(const QString& title, const QList<QPair<QString, QString>>& pairs, QWidget* parent);

    AppSettings& m_settings;
    AIPolishViewModel* m_viewModel = nullptr;
    QWidget* m_content = nullptr;
    QWidget* m_punctuationRow = nullptr;
    QComboBox* m_punctuation = nullptr;
    MinimalToggleRow* m_enable = nullptr;
    QLabel* m_unavailableNote = nullptr;
    std::function<bool()> m_canPolish;
    QWidget* m_stylesSection = nullptr;
    AdaptiveGridLayout* m_styleGrid = nullptr;
    QList<QAbstractButton*> m_styleCards;
    QAbstractButton* m_addStyleCard = nullptr;
    QLabel* m_styleLimitNote = nullptr;
    QLabel* m_keptAsideNote = nullptr;
    QPointer<CustomStyleEditorSheet> m_editor;
    QWidget* m_appSection = nullptr;
    QVBoxLayout* m_appRowsLayout = nullptr;
    QList<QWidget*> m_appRows;
    QLabel* m_noApps = nullptr;
    DSButton* m_addApp = nullptr;
    QPointer<AppPickerSheet> m_appPicker;
    QWidget* m_smartSection = nullptr;
    MinimalToggleRow* m_inSentence = nullptr;
    MinimalToggleRow* m_trigger = nullptr;
    QWidget* m_inSentenceExamples = nullptr;
    QWidget* m_triggerGroup = nullptr;
    QLineEdit* m_triggerField = nullptr;
    DSButton* m_triggerOk = nullptr;
    QVBoxLayout* m_triggerExamplesHost = nullptr;
    QWidget* m_triggerExamples = nullptr;
    bool m_refreshPending = false;
};
