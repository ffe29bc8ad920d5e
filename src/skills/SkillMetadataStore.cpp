#include "core/Log.h"
#include "skills/SkillMetadataStore.h"

#include "core/AppPaths.h"
#include "core/AtomicFile.h"
#include "core/FileReader.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

SkillMetadata SkillMetadata::defaults()
{
    SkillMetadata m;
    m.icon = QString(QChar(0x2728));
    m.colorHex = QStringLiteral("#5AC8FA");
    return m;
}

QJsonObject SkillMetadata::toJson() const
{
    QJsonObject o{{"icon", icon}, {"colorHex", colorHex}, {"isBuiltin", isBuiltin}, {"isInternal", isInternal}};
    if (modifierKey)
        o.insert("modifierKey", modifierKey->toJson());
    if (comboHotkey)
        o.insert("comboHotkey", comboHotkey->toJson());
    return o;
}

std::optional<SkillMetadata> SkillMetadata::fromJson(const QJsonObject& o)
{
    const QJsonValue icon = o.value("icon");
    const QJsonValue color = o.value("colorHex");
    const QJsonValue builtin = o.value("isBuiltin");
    if (!icon.isString() || !color.isString() || !builtin.isBool())
        return std::nullopt;
    SkillMetadata m;
    m.icon = icon.toString();
    m.colorHex = color.toString();
    m.isBuiltin = builtin.toBool();
    if (o.contains("isInternal")) {
        const QJsonValue internal = o.value("isInternal");
        if (!internal.isBool())
            return std::nullopt;
        m.isInternal = internal.toBool();
    }
    if (o.contains("modifierKey") && !o.value("modifierKey").isNull()) {
        if (!o.value("modifierKey").isObject())
            return std::nullopt;
        m.modifierKey = ModifierKeyBinding::fromJson(o.value("modifierKey").toObject());
        if (!m.modifierKey)
            return std::nullopt;
    }
    if (o.contains("comboHotkey") && !o.value("comboHotkey").isNull()) {
        if (!o.value("comboHotkey").isObject())
            return std::nullopt;
        m.comboHotkey = ComboHotkey::fromJson(o.value("comboHotkey").toObject());
        if (!m.comboHotkey)
            return std::nullopt;
    }
    return m;
}

SkillMetadataStore::SkillMetadataStore(QString storagePath, QObject* parent)
    : QObject(parent), m_path(storagePath.isEmpty() ? defaultStoragePath() : std::move(storagePath))
{
    load();
}

QString SkillMetadataStore::defaultStoragePath()
{
    return AppPaths::appSupportPath(QStringLiteral("skill_metadata.json"));
}

SkillMetadata SkillMetadataStore::get(const QString& skillId) const
{
    return m_metadata.value(skillId, SkillMetadata::defaults());
}

void SkillMetadataStore::update(const QString& skillId, const SkillMetadata& metadata)
{
    // The same entry again changes nothing on disk: no write, no sync (the built-in skills are
    // stored like this at every launch).
    const auto it = m_metadata.constFind(skillId);
    if (it != m_metadata.constEnd() && *it == metadata && !m_loadFailed && !m_unsaved)
        return;
    m_metadata.insert(skillId, metadata);
    Q_EMIT metadataChanged();
    save();
}

void SkillMetadataStore::remove(const QString& skillId)
{
    if (m_metadata.remove(skillId) > 0)
        Q_EMIT metadataChanged();
    save();
}

void SkillMetadataStore::importLegacy(const QString& skillId, const SkillFileParser::LegacyFields& legacy)
{
    SkillMetadata m = get(skillId);
    if (legacy.icon)
        m.icon = *legacy.icon;
    if (legacy.colorHex)
        m.colorHex = *legacy.colorHex;
    if (legacy.modifierKeyCode && legacy.modifierKeyIsSystem && legacy.modifierKeyDisplay)
        m.modifierKey =
            ModifierKeyBinding{*legacy.modifierKeyCode, *legacy.modifierKeyIsSystem, *legacy.modifierKeyDisplay};
    if (legacy.isBuiltin)
        m.isBuiltin = *legacy.isBuiltin;
    m_metadata.insert(skillId, m);
    m_unsaved = true;
    Q_EMIT metadataChanged();
}

void SkillMetadataStore::load()
{
    m_metadata.clear();
    m_loadFailed = false;
    m_unsaved = false;
    const FileReader::Result file = FileReader::read(m_path, FileReader::kSettingsLimit);
    if (file.status == FileReader::Status::missing)
        return;
    if (!file.ok()) {
        qCWarning(lcSkills).noquote() << "[MetadataStore] ⚠️ Cannot read" << file.error;
        m_loadFailed = true;
        return;
    }
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.data, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        qCWarning(lcSkills).noquote() << "[MetadataStore] ⚠️ Unreadable metadata file" << m_path;
        m_loadFailed = true;
        return;
    }
    QHash<QString, SkillMetadata> map;
    const QJsonObject root = doc.object();
    for (auto it = root.constBegin(); it != root.constEnd(); ++it) {
        const std::optional<SkillMetadata> m =
            it.value().isObject() ? SkillMetadata::fromJson(it.value().toObject()) : std::nullopt;
        if (!m) {
            qCWarning(lcSkills).noquote() << "[MetadataStore] ⚠️ Undecodable metadata file" << m_path;
            m_loadFailed = true;
            return;
        }
        map.insert(it.key(), *m);
    }
    m_metadata = map;
}

bool SkillMetadataStore::save()
{
    if (m_loadFailed) {
        // Keep what could not be read: the user's bindings may still be recovered from it.
        const QString aside = AtomicFile::moveAside(m_path);
        if (!aside.isEmpty() || !QFileInfo::exists(m_path)) {
            if (!aside.isEmpty())
                qCWarning(lcSkills).noquote() << "[MetadataStore] ⚠️ Unreadable metadata kept as" << aside;
            m_loadFailed = false;
        } else {
            qCWarning(lcSkills).noquote()
                << "[MetadataStore] ⚠️ Failed to save metadata: cannot move the unreadable file aside";
            return false;
        }
    }
    QJsonObject root;
    for (auto it = m_metadata.constBegin(); it != m_metadata.constEnd(); ++it)
        root.insert(it.key(), it.value().toJson());
    QString error;
    AtomicFile::ensurePrivateDir(QFileInfo(m_path).absolutePath());
    if (!AtomicFile::write(m_path, QJsonDocument(root).toJson(QJsonDocument::Indented), &error,
                           AtomicFile::kPrivateFile)) {
        qCWarning(lcSkills).noquote() << "[MetadataStore] ⚠️ Failed to save metadata: " + error;
        return false;
    }
    m_unsaved = false;
    return true;
}
