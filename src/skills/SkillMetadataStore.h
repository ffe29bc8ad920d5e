#pragma once

#include "skills/SkillFileParser.h"
#include "skills/SkillModel.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <optional>

// Looks and triggers, kept apart from SKILL.md.
struct SkillMetadata {
    QString icon;
    QString colorHex;
    std::optional<ModifierKeyBinding> modifierKey;
    std::optional<ComboHotkey> comboHotkey;
    bool isBuiltin = false;
    bool isInternal = false;
    bool operator==(const SkillMetadata&) const = default;

    // For an id without an entry.
    static SkillMetadata defaults();
    QJsonObject toJson() const;
    static std::optional<SkillMetadata> fromJson(const QJsonObject& o);
};

// The whole map is held in memory and the file rewritten atomically after every change.
class SkillMetadataStore : public QObject {
    Q_OBJECT
public:
    // Loads at once.
    explicit SkillMetadataStore(QString storagePath = {}, QObject* parent = nullptr);

    QString storagePath() const { return m_path; }
    static QString defaultStoragePath();

    SkillMetadata get(const QString& skillId) const;
    bool contains(const QString& skillId) const { return m_metadata.contains(skillId); }
    QHash<QString, SkillMetadata> all() const { return m_metadata; }

    void update(const QString& skillId, const SkillMetadata& metadata);  // saves
    void remove(const QString& skillId);  // saves
    // Does not save.
    void importLegacy(const QString& skillId, const SkillFileParser::LegacyFields& legacy);

    void load();
    // A file that could not be read at load is moved aside first, so its bindings are never
    // silently lost. On failure the map keeps the change.
    bool save();

    bool loadFailed() const { return m_loadFailed; }

Q_SIGNALS:
    void metadataChanged();

private:
    QString m_path;
    QHash<QString, SkillMetadata> m_metadata;
    bool m_loadFailed = false;
    bool m_unsaved = false;
};
