#pragma once

#include "skills/SkillFileParser.h"
#include "skills/SkillModel.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <optional>

// How a skill looks and is triggered, kept apart from its SKILL.md.
struct SkillMetadata {
    QString icon;
    QString colorHex;
    std::optional<ModifierKeyBinding> modifierKey;
    std::optional<ComboHotkey> comboHotkey;
    bool isBuiltin = false;
    bool isInternal = false;
    bool operator==(const SkillMetadata&) const = default;

    // For an id without an entry: "✨", "#5AC8FA", no bindings, not built-in, not internal.
    static SkillMetadata defaults();
    QJsonObject toJson() const;
    static std::optional<SkillMetadata> fromJson(const QJsonObject& o);
};

// "skill_metadata.json" beside the "skills" folder: one member per skill id. The whole map is
// held in memory and the file rewritten (atomically) after every change.
class SkillMetadataStore : public QObject {
    Q_OBJECT
public:
    // Empty path: $XDG_DATA_HOME/ORLUNE/skill_metadata.json. Loads at once.
    explicit SkillMetadataStore(QString storagePath = {}, QObject* parent = nullptr);

    QString storagePath() const { return m_path; }
    static QString defaultStoragePath();

    SkillMetadata get(const QString& skillId) const;
    bool contains(const QString& skillId) const { return m_metadata.contains(skillId); }
    QHash<QString, SkillMetadata> all() const { return m_metadata; }

    void update(const QString& skillId, const SkillMetadata& metadata);  // then save()
    void remove(const QString& skillId);  // then save()
    // Merges a file's legacy keys into the entry in memory; does not save.
    void importLegacy(const QString& skillId, const SkillFileParser::LegacyFields& legacy);

    void load();
    // Writes the whole map; a failure is logged and the map keeps the change. A file that could
    // not be read at load is moved aside first, so its bindings are never silently lost.
    bool save();

    // True when the file existed at load but could not be read or decoded.
    bool loadFailed() const { return m_loadFailed; }

Q_SIGNALS:
    void metadataChanged();

private:
    QString m_path;
    QHash<QString, SkillMetadata> m_metadata;
    bool m_loadFailed = false;
    bool m_unsaved = false;  // imported legacy values not yet on disk
};
