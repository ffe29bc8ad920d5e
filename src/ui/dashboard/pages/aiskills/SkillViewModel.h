#pragma once

#include "skills/SkillModel.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class SkillManager;
class SkillRequestClient;

// One per page, shared by its cards and sheets; it persists nothing itself, every change goes to
// the skill registry. Main thread only. A change of either capture flag also emits
// captureChanged(), which the page's key capture follows.
class SkillViewModel : public QObject {
    Q_OBJECT
public:
    static constexpr const char* defaultIcon = "\u2728";
    static constexpr const char* defaultColorHex = "#5AC8FA";

    SkillViewModel(SkillManager& skills, SkillRequestClient& client, QObject* parent = nullptr);

    // Internal skills are never shown; both lists in the registry's order.
    QList<SkillModel> builtinSkills() const;
    QList<SkillModel> customSkills() const;

    bool isEditing() const { return m_isEditing; }
    const std::optional<SkillModel>& editingSkill() const { return m_editingSkill; }
    bool isCreating() const { return m_isCreating; }
    bool isGenerating() const { return m_isGenerating; }
    QString newName() const { return m_newName; }
    QString newDescription() const { return m_newDescription; }
    QString newIcon() const { return m_newIcon; }
    QString newPrompt() const { return m_newPrompt; }
    QString newColorHex() const { return m_newColorHex; }
    bool isBindingKey() const { return m_isBindingKey; }
    const std::optional<QString>& bindingSkillId() const { return m_bindingSkillId; }
    bool showDeleteConfirm() const { return m_showDeleteConfirm; }
    const std::optional<QString>& deletingSkillId() const { return m_deletingSkillId; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    QString originalUserPrompt() const { return m_originalUserPrompt; }
    bool isBindingComboKey() const { return m_isBindingComboKey; }
    const std::optional<QString>& comboBindingSkillId() const { return m_comboBindingSkillId; }
    int comboBindingStep() const { return m_comboBindingStep; }
    std::optional<quint16> pendingKey1() const { return m_pendingKey1; }
    const std::optional<QString>& pendingKey1Display() const { return m_pendingKey1Display; }

    // Written at every keystroke.
    void setNewName(const QString& v);
    void setNewDescription(const QString& v);
    void setNewIcon(const QString& v);
    void setNewPrompt(const QString& v);
    void setNewColorHex(const QString& v);
    // Ignored while there is no working copy.
    void editEditingSkill(const std::function<void(SkillModel&)>& change);
    void clearError();

    void startCreate();
    void confirmCreate();
    void cancelCreate();
    void startEdit(const SkillModel& skill);
    void saveEdit();
    void cancelEdit();
    void confirmDelete(const QString& id);
    void executeDelete();
    void cancelDelete();
    void startKeyBinding(const QString& skillId);
    void completeKeyBinding(quint16 keyCode, const QString& displayName, bool isSystemModifier);
    void unbindKey(const QString& skillId);
    void cancelKeyBinding();
    void startComboKeyBinding(const QString& skillId);
    void recordComboKey(quint16 keyCode, const QString& displayName);
    void cancelComboKeyBinding();
    void unbindComboKey(const QString& skillId);

Q_SIGNALS:
    void changed();
    void captureChanged();

private:
    template <typename T>
    void assign(T& field, const T& value);
    void setError(const std::optional<QString>& message);
    void setGenerating(bool v);
    void setCapture(bool single, std::optional<QString> singleId, bool combo, std::optional<QString> comboId, int step,
                    std::optional<quint16> key1, std::optional<QString> key1Display);
    // Once its system prompt is known. An empty `self` (the page went away meanwhile) still
    // stores the skill and touches nothing of the page.
    void generateThenStore(const SkillModel& skill, void (*store)(SkillViewModel*, SkillManager&, const SkillModel&));
    static void finishCreate(SkillViewModel* self, SkillManager& skills, const SkillModel& skill);
    static void finishEdit(SkillViewModel* self, SkillManager& skills, const SkillModel& skill);

    SkillManager& m_skills;
    SkillRequestClient& m_client;
    bool m_isEditing = false;
    std::optional<SkillModel> m_editingSkill;
    bool m_isCreating = false;
    bool m_isGenerating = false;
    QString m_newName;
    QString m_newDescription;
    QString m_newIcon = QString::fromUtf8(defaultIcon);
    QString m_newPrompt;
    QString m_newColorHex = QString::fromLatin1(defaultColorHex);
    bool m_isBindingKey = false;
    std::optional<QString> m_bindingSkillId;
    bool m_showDeleteConfirm = false;
    std::optional<QString> m_deletingSkillId;
    std::optional<QString> m_errorMessage;
    QString m_originalUserPrompt;
    bool m_isBindingComboKey = false;
    std::optional<QString> m_comboBindingSkillId;
    int m_comboBindingStep = 0;
    std::optional<quint16> m_pendingKey1;
    std::optional<QString> m_pendingKey1Display;
};
