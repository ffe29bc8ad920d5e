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

struct SkillManagerError {
    enum class Kind {
        skillNotFound,
        cannotDeleteBuiltin,
        invalidSkillId,
        fileSystem,  // payload: what failed, with the path
    };
    Kind kind = Kind::skillNotFound;
    QString payload;
    QString description() const;
    bool operator==(const SkillManagerError&) const = default;
};
using SkillManagerResult = std::optional<SkillManagerError>;  // nullopt: success

// One folder per skill id holding its SKILL.md, plus the metadata store. Main thread only.
class SkillManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<SkillModel> skills READ skills NOTIFY skillsChanged)
    Q_PROPERTY(SkillKeyBindings keyBindings READ keyBindings NOTIFY keyBindingsChanged)
    Q_PROPERTY(SkillComboBindings comboBindings READ comboBindings NOTIFY comboBindingsChanged)
public:
    static SkillManager& shared();

    // Null store: one on its default file, owned. Nothing is read here.
    explicit SkillManager(QString storageDirectory = {}, SkillMetadataStore* metadataStore = nullptr,
                          QObject* parent = nullptr);
    ~SkillManager() override;

    static QString defaultStorageDirectory();
    QString storageDirectory() const { return m_dir; }
    SkillMetadataStore& metadataStore() { return *m_store; }

    // Default: the compiled-in resources; empty means none.
    void setBuiltinResourceRoot(const QString& root) { m_resourceRoot = root; }
    QString builtinResourceRoot() const { return m_resourceRoot; }

    QList<SkillModel> skills() const { return m_skills; }
    SkillKeyBindings keyBindings() const { return m_keyBindings; }
    SkillComboBindings comboBindings() const { return m_comboBindings; }

    // Never fails towards the caller.
    void loadAllSkills();
    // Refreshes built-in files and metadata, keeping the user's bindings and config values. Does not
    // touch skills().
    void ensureBuiltinSkills();

    SkillManagerResult createSkill(const SkillModel& skill);
    SkillManagerResult updateSkill(const SkillModel& skill);
    SkillManagerResult deleteSkill(const QString& id);
    SkillManagerResult rebindKey(const QString& skillId, const std::optional<ModifierKeyBinding>& newBinding);
    SkillManagerResult rebindComboKey(const QString& skillId, const std::optional<ComboHotkey>& newCombo);

    std::optional<SkillModel> skillForKeyCode(quint16 keyCode) const;
    std::optional<SkillModel> skill(const QString& id) const;
    std::optional<SkillModel> hasKeyConflict(const ModifierKeyBinding& binding,
                                             const std::optional<QString>& excludingSkillId = {}) const;
    std::optional<SkillModel> hasComboKeyConflict(const ComboHotkey& combo,
                                                  const std::optional<QString>& excludingSkillId = {}) const;

    // Ids become folder names.
    static bool isValidSkillId(const QString& id);

    struct BuiltinEntry {
        const char* id;
        QString icon;
        QString colorHex;
        std::optional<ModifierKeyBinding> defaultKey;
        bool isInternal;
    };
    static const QList<BuiltinEntry>& builtinMetadata();

Q_SIGNALS:
    void skillsChanged();
    void keyBindingsChanged();
    void comboBindingsChanged();

private:
    qsizetype indexOfSkill(const QString& id) const;
    void setState(QList<SkillModel> skills, SkillKeyBindings keys, SkillComboBindings combos);
    void changeState(const std::function<void(QList<SkillModel>&, SkillKeyBindings&, SkillComboBindings&)>& change);
    QString skillFilePath(const QString& id) const;
    // Over the existing file, so keys this format does not use stay.
    QString printedFile(const SkillModel& skill) const;
    static SkillMetadata metadataOf(const SkillModel& skill);
    SkillManagerResult writeSkill(const SkillModel& skill);
    // Non-empty when the folder or SKILL.md is a link: it leads out of the skills folder, so the
    // file is never written.
    QString linkedSkillReason(const QString& id) const;
    // Skips the write when the file already holds `text`.
    bool writeSkillFile(const QString& id, const QString& text, QString* error) const;
    SkillManagerResult updateWith(const QString& skillId, const std::function<void(SkillModel&)>& change);

    QString m_dir;
    SkillMetadataStore* m_store = nullptr;
    bool m_ownsStore = false;
    QString m_resourceRoot;
    QList<SkillModel> m_skills;
    SkillKeyBindings m_keyBindings;
    SkillComboBindings m_comboBindings;
};
