#pragma once

#include "skills/SkillMetadataStore.h"
#include "skills/SkillModel.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

using SkillKeyBindings = QHash<quint16, QString>;  // key code -> skill id
using SkillComboBindings = QHash<ComboHotkey, QString>;  // combination -> skill id

// What a create, update, delete or rebind reports instead of succeeding.
struct SkillManagerError {
    enum class Kind {
        skillNotFound,  // payload: the id asked for
        cannotDeleteBuiltin,  // payload: the skill's stored name
        invalidSkillId,  // payload: the refused id (empty, ".", "..", "/" or NUL)
        fileSystem,  // payload: what failed, with the path
    };
    Kind kind = Kind::skillNotFound;
    QString payload;
    // "Skill not found: <id>", "Cannot delete builtin skill: <name>", ...
    QString description() const;
    bool operator==(const SkillManagerError&) const = default;
};
using SkillManagerResult = std::optional<SkillManagerError>;  // nullopt: success

// The process-wide registry of skills: one folder per skill id under ORLUNE/skills holding its
// SKILL.md, plus the metadata store. Main thread only.
class SkillManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<SkillModel> skills READ skills NOTIFY skillsChanged)
    Q_PROPERTY(SkillKeyBindings keyBindings READ keyBindings NOTIFY keyBindingsChanged)
    Q_PROPERTY(SkillComboBindings comboBindings READ comboBindings NOTIFY comboBindingsChanged)
public:
    static SkillManager& shared();
    // Points shared() at another instance (tests); nullptr restores the process one.
    static void setSharedOverride(SkillManager* manager);

    // Empty directory: $XDG_DATA_HOME/ORLUNE/skills. Null store: a store on its default file,
    // owned by the manager. Nothing is read from the directory here.
    explicit SkillManager(QString storageDirectory = {}, SkillMetadataStore* metadataStore = nullptr,
                          QObject* parent = nullptr);
    ~SkillManager() override;

    static QString defaultStorageDirectory();
    QString storageDirectory() const { return m_dir; }
    SkillMetadataStore& metadataStore() { return *m_store; }

    // Where the built-in SKILL.md files are read from: a folder holding one folder per id.
    // Defaults to the compiled-in resources (":/default_skills"); empty means none.
    void setBuiltinResourceRoot(const QString& root) { m_resourceRoot = root; }
    QString builtinResourceRoot() const { return m_resourceRoot; }

    QList<SkillModel> skills() const { return m_skills; }
    SkillKeyBindings keyBindings() const { return m_keyBindings; }
    SkillComboBindings comboBindings() const { return m_comboBindings; }

    // Rebuilds skills and both maps from disk; never fails towards the caller.
    void loadAllSkills();
    // Refreshes the eight built-in files and metadata from the resources, keeping the user's
    // bindings and the config values of keys the resource also has. Does not touch skills.
    void ensureBuiltinSkills();

    SkillManagerResult createSkill(const SkillModel& skill);
    SkillManagerResult updateSkill(const SkillModel& skill);
    SkillManagerResult deleteSkill(const QString& id);
    SkillManagerResult rebindKey(const QString& skillId, const std::optional<ModifierKeyBinding>& newBinding);
    SkillManagerResult rebindComboKey(const QString& skillId, const std::optional<ComboHotkey>& newCombo);

    std::optional<SkillModel> skillForKeyCode(quint16 keyCode) const;
    std::optional<SkillModel> skill(const QString& id) const;  // skill(byId:)
    // First skill, other than the excluded one, bound to the same key code / the same combination.
    std::optional<SkillModel> hasKeyConflict(const ModifierKeyBinding& binding,
                                             const std::optional<QString>& excludingSkillId = {}) const;
    std::optional<SkillModel> hasComboKeyConflict(const ComboHotkey& combo,
                                                  const std::optional<QString>& excludingSkillId = {}) const;

    // A skill id is usable as a folder name: not empty, not "." or "..", no "/" and no NUL.
    static bool isValidSkillId(const QString& id);

    struct BuiltinEntry {
        const char* id;
        QString icon;
        QString colorHex;
        std::optional<ModifierKeyBinding> defaultKey;
        bool isInternal;
    };
    // The eight built-in skills, in their fixed order.
    static const QList<BuiltinEntry>& builtinMetadata();

Q_SIGNALS:
    void skillsChanged();
    void keyBindingsChanged();
    void comboBindingsChanged();

private:
    // Position of the loaded skill with that id, or -1.
    qsizetype indexOfSkill(const QString& id) const;
    void setState(QList<SkillModel> skills, SkillKeyBindings keys, SkillComboBindings combos);
    // A copy of the state, changed by `change`, then set.
    void changeState(const std::function<void(QList<SkillModel>&, SkillKeyBindings&, SkillComboBindings&)>& change);
    QString skillFilePath(const QString& id) const;
    // The skill's file text, written over the file that is there so its other keys stay.
    QString printedFile(const SkillModel& skill) const;
    static SkillMetadata metadataOf(const SkillModel& skill);
    // Writes the skill's file (when its text changed) and stores its metadata.
    SkillManagerResult writeSkill(const SkillModel& skill);
    // Why the skill's file may not be written: its folder or its SKILL.md is a link (it leads
    // out of the skills folder, and a linked skill is left as it is). Empty when it may.
    QString linkedSkillReason(const QString& id) const;
    // Writes `text` as the skill's file unless the file already holds exactly that text.
    // False with `error` set when it had to write and could not (or may not: a linked skill).
    bool writeSkillFile(const QString& id, const QString& text, QString* error) const;
    // The loaded skill with that id, changed by `change` and then updated.
    SkillManagerResult updateWith(const QString& skillId, const std::function<void(SkillModel&)>& change);

    QString m_dir;
    SkillMetadataStore* m_store = nullptr;
    bool m_ownsStore = false;
    QString m_resourceRoot;
    QList<SkillModel> m_skills;
    SkillKeyBindings m_keyBindings;
    SkillComboBindings m_comboBindings;
};
