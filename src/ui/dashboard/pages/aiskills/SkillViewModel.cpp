#include "ui/dashboard/pages/aiskills/SkillViewModel.h"

#include "core/TextLines.h"
#include "skills/SkillManager.h"
#include "skills/SkillPromptGenerator.h"
#include "strings/L.h"

#include <QPointer>
#include <QUuid>

namespace {

// A name or description as it is stored: trimmed, on one line.
QString oneLine(const QString& text)
{
    return TextLines::joined(text.trimmed());
}

}  // namespace

SkillViewModel::SkillViewModel(SkillManager& skills, SkillRequestClient& client, QObject* parent)
    : QObject(parent), m_skills(skills), m_client(client)
{
    connect(&m_skills, &SkillManager::skillsChanged, this, &SkillViewModel::changed);
}

template <typename T>
void SkillViewModel::assign(T& field, const T& value)
{
    if (field == value)
        return;
    field = value;
    Q_EMIT changed();
}

QList<SkillModel> SkillViewModel::builtinSkills() const
{
    QList<SkillModel> out;
    for (const SkillModel& s : m_skills.skills())
        if (s.isBuiltin && !s.isInternal)
            out.append(s);
    return out;
}

QList<SkillModel> SkillViewModel::customSkills() const
{
    QList<SkillModel> out;
    for (const SkillModel& s : m_skills.skills())
        if (!s.isBuiltin && !s.isInternal)
            out.append(s);
    return out;
}

void SkillViewModel::setNewName(const QString& v)
{
    assign(m_newName, v);
}
void SkillViewModel::setNewDescription(const QString& v)
{
    assign(m_newDescription, v);
}
void SkillViewModel::setNewIcon(const QString& v)
{
    assign(m_newIcon, v);
}
void SkillViewModel::setNewPrompt(const QString& v)
{
    assign(m_newPrompt, v);
}
void SkillViewModel::setNewColorHex(const QString& v)
{
    assign(m_newColorHex, v);
}

void SkillViewModel::editEditingSkill(const std::function<void(SkillModel&)>& change)
{
    if (!m_editingSkill)
        return;
    SkillModel copy = *m_editingSkill;
    change(copy);
    assign(m_editingSkill, std::optional<SkillModel>(copy));
}

void SkillViewModel::clearError()
{
    setError(std::nullopt);
}
void SkillViewModel::setError(const std::optional<QString>& message)
{
    assign(m_errorMessage, message);
}
void SkillViewModel::setGenerating(bool v)
{
    assign(m_isGenerating, v);
}

void SkillViewModel::setCapture(bool single, std::optional<QString> singleId, bool combo,
                                std::optional<QString> comboId, int step, std::optional<quint16> key1,
                                std::optional<QString> key1Display)
{
    const bool flagsChanged = single != m_isBindingKey || combo != m_isBindingComboKey ||
                              singleId != m_bindingSkillId || comboId != m_comboBindingSkillId;
    const bool anyChanged =
        flagsChanged || step != m_comboBindingStep || key1 != m_pendingKey1 || key1Display != m_pendingKey1Display;
    m_isBindingKey = single;
    m_bindingSkillId = std::move(singleId);
    m_isBindingComboKey = combo;
    m_comboBindingSkillId = std::move(comboId);
    m_comboBindingStep = step;
    m_pendingKey1 = key1;
    m_pendingKey1Display = std::move(key1Display);
    if (anyChanged)
        Q_EMIT changed();
    if (flagsChanged)
        Q_EMIT captureChanged();
}

void SkillViewModel::startCreate()
{
    m_newName.clear();
    m_newDescription.clear();
    m_newPrompt.clear();
    m_newIcon = QString::fromUtf8(defaultIcon);
    m_newColorHex = QString::fromLatin1(defaultColorHex);
    m_isCreating = true;
    Q_EMIT changed();
}

void SkillViewModel::confirmCreate()
{
    const QString name = oneLine(m_newName);
    const QString description = oneLine(m_newDescription);
    const QString instruction = m_newPrompt.trimmed();
    if (name.isEmpty())
        return;
    setGenerating(true);
    setError(std::nullopt);

    SkillModel skill;
    skill.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    skill.name = name;
    skill.description = description;
    skill.userPrompt = instruction;
    skill.allowedTools = {QStringLiteral("provide_text")};
    // Read again once the prompt is there, unless the page went away meanwhile.
    skill.icon = m_newIcon;
    skill.colorHex = m_newColorHex;

    if (instruction.isEmpty()) {
        skill.systemPrompt = description;
        finishCreate(this, m_skills, skill);
        return;
    }
    generateThenStore(skill, &SkillViewModel::finishCreate);
}

void SkillViewModel::generateThenStore(const SkillModel& skill,
                                       void (*store)(SkillViewModel*, SkillManager&, const SkillModel&))
{
    QPointer<SkillViewModel> self(this);
    // The registry is the context: a generation outlives the page and the skill is still stored.
    SkillPromptGenerator::generate(
        skill.name, skill.description, skill.userPrompt, &m_skills,
        [self, skills = &m_skills, skill, store](const std::optional<QString>& prompt,
                                                 const std::optional<SkillRequestError>& error) {
            if (error) {
                if (self) {
                    self->setGenerating(false);
                    self->setError(error->description);
                }
                return;
            }
            SkillModel done = skill;
            done.systemPrompt = prompt.value_or(QString());
            store(self.data(), *skills, done);
        },
        m_client);
}

void SkillViewModel::finishCreate(SkillViewModel* self, SkillManager& skills, const SkillModel& built)
{
    SkillModel skill = built;
    if (self) {
        skill.icon = self->m_newIcon;
        skill.colorHex = self->m_newColorHex;
    }
    const SkillManagerResult result = skills.createSkill(skill);
    if (!self)
        return;
    if (result) {
        self->setGenerating(false);
        self->setError(result->description());
        return;
    }
    self->m_isCreating = false;
    self->m_isGenerating = false;
    self->m_errorMessage.reset();
    Q_EMIT self->changed();
}

void SkillViewModel::cancelCreate()
{
    assign(m_isCreating, false);
}

void SkillViewModel::startEdit(const SkillModel& skill)
{
    m_editingSkill = skill;
    m_originalUserPrompt = skill.userPrompt;
    m_isEditing = true;
    Q_EMIT changed();
}

void SkillViewModel::saveEdit()
{
    if (!m_editingSkill)
        return;
    SkillModel copy = *m_editingSkill;
    copy.name = oneLine(copy.name);
    copy.description = oneLine(copy.description);
    copy.userPrompt = copy.userPrompt.trimmed();
    const bool regenerate = copy.userPrompt != m_originalUserPrompt && !copy.userPrompt.isEmpty() && !copy.isBuiltin;
    if (!regenerate) {
        finishEdit(this, m_skills, copy);
        return;
    }
    setGenerating(true);
    setError(std::nullopt);
    generateThenStore(copy, &SkillViewModel::finishEdit);
}

void SkillViewModel::finishEdit(SkillViewModel* self, SkillManager& skills, const SkillModel& skill)
{
    const SkillManagerResult result = skills.updateSkill(skill);
    if (!self)
        return;
    if (result) {
        self->setGenerating(false);
        self->setError(result->description());
        return;
    }
    self->m_isEditing = false;
    self->m_editingSkill.reset();
    self->m_isGenerating = false;
    self->m_errorMessage.reset();
    Q_EMIT self->changed();
}

void SkillViewModel::cancelEdit()
{
    if (!m_isEditing && !m_editingSkill)
        return;
    m_isEditing = false;
    m_editingSkill.reset();
    Q_EMIT changed();
}

void SkillViewModel::confirmDelete(const QString& id)
{
    m_deletingSkillId = id;
    m_showDeleteConfirm = true;
    Q_EMIT changed();
}

void SkillViewModel::executeDelete()
{
    if (!m_deletingSkillId)
        return;
    const SkillManagerResult result = m_skills.deleteSkill(*m_deletingSkillId);
    m_errorMessage = result ? std::optional<QString>(result->description()) : std::nullopt;
    m_showDeleteConfirm = false;
    m_deletingSkillId.reset();
    Q_EMIT changed();
}

void SkillViewModel::cancelDelete()
{
    if (!m_showDeleteConfirm && !m_deletingSkillId)
        return;
    m_showDeleteConfirm = false;
    m_deletingSkillId.reset();
    Q_EMIT changed();
}

void SkillViewModel::startKeyBinding(const QString& skillId)
{
    setCapture(true, skillId, m_isBindingComboKey, m_comboBindingSkillId, m_comboBindingStep, m_pendingKey1,
               m_pendingKey1Display);
}

void SkillViewModel::cancelKeyBinding()
{
    setCapture(false, std::nullopt, m_isBindingComboKey, m_comboBindingSkillId, m_comboBindingStep, m_pendingKey1,
               m_pendingKey1Display);
}

void SkillViewModel::completeKeyBinding(quint16 keyCode, const QString& displayName, bool isSystemModifier)
{
    if (!m_bindingSkillId)
        return;
    const QString skillId = *m_bindingSkillId;
    const ModifierKeyBinding binding{keyCode, isSystemModifier, displayName};
    if (const auto other = m_skills.hasKeyConflict(binding, skillId)) {
        setError(L::Skill::keyConflict() + QStringLiteral(": ") + other->name);
    } else {
        const SkillManagerResult result = m_skills.rebindKey(skillId, binding);
        setError(result ? std::optional<QString>(result->description()) : std::nullopt);
    }
    cancelKeyBinding();
}

void SkillViewModel::unbindKey(const QString& skillId)
{
    const SkillManagerResult result = m_skills.rebindKey(skillId, std::nullopt);
    setError(result ? std::optional<QString>(result->description()) : std::nullopt);
}

void SkillViewModel::startComboKeyBinding(const QString& skillId)
{
    setCapture(m_isBindingKey, m_bindingSkillId, true, skillId, 1, std::nullopt, std::nullopt);
}

void SkillViewModel::recordComboKey(quint16 keyCode, const QString& displayName)
{
    if (m_comboBindingStep == 1) {
        setCapture(m_isBindingKey, m_bindingSkillId, m_isBindingComboKey, m_comboBindingSkillId, 2, keyCode,
                   displayName);
        return;
    }
    if (m_comboBindingStep != 2)
        return;
    if (!m_pendingKey1 || !m_comboBindingSkillId) {
        cancelComboKeyBinding();
        return;
    }
    const QString skillId = *m_comboBindingSkillId;
    const ComboHotkey combo{*m_pendingKey1, keyCode};
    if (const auto other = m_skills.hasComboKeyConflict(combo, skillId)) {
        setError(L::Skill::comboKeyConflict() + QStringLiteral(": ") + other->localizedName());
    } else {
        const SkillManagerResult result = m_skills.rebindComboKey(skillId, combo);
        setError(result ? std::optional<QString>(result->description()) : std::nullopt);
    }
    cancelComboKeyBinding();
}

void SkillViewModel::cancelComboKeyBinding()
{
    setCapture(m_isBindingKey, m_bindingSkillId, false, std::nullopt, 0, std::nullopt, std::nullopt);
}

void SkillViewModel::unbindComboKey(const QString& skillId)
{
    const SkillManagerResult result = m_skills.rebindComboKey(skillId, std::nullopt);
    setError(result ? std::optional<QString>(result->description()) : std::nullopt);
}
