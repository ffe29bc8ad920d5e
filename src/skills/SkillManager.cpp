#include "core/Log.h"
#include "core/SharedInstance.h"
#include "skills/SkillManager.h"

#include "core/AppPaths.h"
#include "core/AtomicFile.h"
#include "core/FileReader.h"
#include "skills/SkillFileParser.h"

#include <algorithm>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

static void initBuiltinSkillResources()
{
    // The resources live in a static library, so they are registered by hand.
    Q_INIT_RESOURCE(default_skills);
}

namespace {

const QString kSkillFile = QStringLiteral("SKILL.md");
const QString kDefaultResourceRoot = QStringLiteral(":/default_skills");

// Only a regular file of a sane size is read: a FIFO or a link to a device in a skill's folder
// is skipped, start-up goes on.
std::optional<QString> readUtf8(const QString& path)
{
    const FileReader::Result file = FileReader::read(path, FileReader::kSkillFileLimit);
    if (!file.ok()) {
        if (file.status != FileReader::Status::missing)
            qCWarning(lcSkills).noquote() << "[SkillManager] ⚠️ Skipped: " + file.error;
        return std::nullopt;
    }
    const QByteArray& bytes = file.data;
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

SkillFileParser::ParseResult fileFieldsOf(const SkillModel& skill)
{
    SkillFileParser::ParseResult r;
    r.name = skill.name;
    r.description = skill.description;
    r.userPrompt = skill.userPrompt;
    r.systemPrompt = skill.systemPrompt;
    r.allowedTools = skill.allowedTools;
    r.contextRequires = skill.contextRequires;
    r.config = skill.config;
    return r;
}

void bind(const SkillModel& skill, SkillKeyBindings& keys, SkillComboBindings& combos)
{
    if (skill.modifierKey)
        keys.insert(skill.modifierKey->keyCode, skill.id);
    if (skill.comboHotkey)
        combos.insert(*skill.comboHotkey, skill.id);
}

void unbind(const SkillModel& skill, SkillKeyBindings& keys, SkillComboBindings& combos)
{
    if (skill.modifierKey)
        keys.remove(skill.modifierKey->keyCode);
    if (skill.comboHotkey)
        combos.remove(*skill.comboHotkey);
}

// The first skill, other than the excluded one, for which `holds` is true.
template <typename Holds>
std::optional<SkillModel> firstHolder(const QList<SkillModel>& skills, const std::optional<QString>& excludingSkillId,
                                      Holds holds)
{
    for (const SkillModel& s : skills) {
        if (excludingSkillId && s.id == *excludingSkillId)
            continue;
        if (holds(s))
            return s;
    }
    return std::nullopt;
}

SkillManagerError fsError(const QString& what)
{
    return SkillManagerError{SkillManagerError::Kind::fileSystem, what};
}

ModifierKeyBinding systemKey(quint16 code, QChar glyph)
{
    return ModifierKeyBinding{code, true, QString(glyph)};
}

}  // namespace

QString SkillManagerError::description() const
{
    switch (kind) {
    case Kind::skillNotFound: return QStringLiteral("Skill not found: ") + payload;
    case Kind::cannotDeleteBuiltin: return QStringLiteral("Cannot delete builtin skill: ") + payload;
    case Kind::invalidSkillId:
        return QStringLiteral("Invalid skill id: ") + QString(payload).replace(QChar(0), QStringLiteral("\\0"));
    case Kind::fileSystem: return payload;
    }
    return payload;
}

SkillManager& SkillManager::shared()
{
    return SharedInstance<SkillManager>::instance([] { return new SkillManager(); });
}

SkillManager::SkillManager(QString storageDirectory, SkillMetadataStore* metadataStore, QObject* parent)
    : QObject(parent),
      m_dir(storageDirectory.isEmpty() ? defaultStorageDirectory() : std::move(storageDirectory)),
      m_store(metadataStore),
      m_resourceRoot(kDefaultResourceRoot)
{
    initBuiltinSkillResources();
    if (!m_store) {
        m_store = new SkillMetadataStore({}, this);
        m_ownsStore = true;
    }
}

SkillManager::~SkillManager() {}

QString SkillManager::defaultStorageDirectory()
{
    return AppPaths::appSupportPath(QStringLiteral("skills"));
}

const QList<SkillManager::BuiltinEntry>& SkillManager::builtinMetadata()
{
    static const QList<BuiltinEntry> entries = {
        {BuiltinSkillId::memo, QString::fromUtf8("\U0001F4DD"), "#FF9500", systemKey(56, QChar(0x21E7)), false},
        {BuiltinSkillId::kestrinCommand, QString::fromUtf8("\U0001F47B"), "#007AFF", systemKey(59, QChar(0x2303)),
         false},
        {BuiltinSkillId::kestrinTwin, QString::fromUtf8("\U0001FA9E"), "#FF2D55", std::nullopt, false},
        {BuiltinSkillId::translate, QString::fromUtf8("\U0001F310"), "#AF52DE", std::nullopt, false},
        {BuiltinSkillId::promptGenerator, QString::fromUtf8("\U0001F9E0"), "#8E8E93", std::nullopt, true},
        {BuiltinSkillId::kestrinCalibration, QString::fromUtf8("\U0001F3AF"), "#34C759", std::nullopt, true},
        {BuiltinSkillId::kestrinProfiling, QString::fromUtf8("\U0001F9EC"), "#5856D6", std::nullopt, true},
        {BuiltinSkillId::kestrinInitialProfiling, QString::fromUtf8("\U0001F331"), "#34C759", std::nullopt, true},
    };
    return entries;
}

bool SkillManager::isValidSkillId(const QString& id)
{
    return !id.isEmpty() && id != QLatin1String(".") && id != QLatin1String("..") && !id.contains(u'/') &&
           !id.contains(QChar(0));
}

QString SkillManager::skillFilePath(const QString& id) const
{
    return m_dir + u'/' + id + u'/' + kSkillFile;
}

SkillMetadata SkillManager::metadataOf(const SkillModel& skill)
{
    return SkillMetadata{skill.icon,        skill.colorHex,  skill.modifierKey,
                         skill.comboHotkey, skill.isBuiltin, skill.isInternal};
}

void SkillManager::setState(QList<SkillModel> skills, SkillKeyBindings keys, SkillComboBindings combos)
{
    const bool skillsDiffer = skills != m_skills;
    const bool keysDiffer = keys != m_keyBindings;
    const bool combosDiffer = combos != m_comboBindings;
    m_skills = std::move(skills);
    m_keyBindings = std::move(keys);
    m_comboBindings = std::move(combos);
    if (skillsDiffer)
        Q_EMIT skillsChanged();
    if (keysDiffer)
        Q_EMIT keyBindingsChanged();
    if (combosDiffer)
        Q_EMIT comboBindingsChanged();
}

void SkillManager::changeState(
    const std::function<void(QList<SkillModel>&, SkillKeyBindings&, SkillComboBindings&)>& change)
{
    QList<SkillModel> skills = m_skills;
    SkillKeyBindings keys = m_keyBindings;
    SkillComboBindings combos = m_comboBindings;
    change(skills, keys, combos);
    setState(std::move(skills), std::move(keys), std::move(combos));
}

void SkillManager::loadAllSkills()
{
    QList<SkillModel> skills;
    SkillKeyBindings keys;
    SkillComboBindings combos;

    const QDir dir(m_dir);
    if (!dir.exists()) {
        qCInfo(lcSkills).noquote() << "[SkillManager] No skills directory found at " + m_dir;
        setState({}, {}, {});
        return;
    }
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        if (!entry.isDir())
            continue;
        const QString id = entry.fileName();
        if (!isValidSkillId(id))
            continue;
        const QString path = entry.filePath() + u'/' + kSkillFile;
        const std::optional<QString> text = readUtf8(path);
        if (!text) {
            qCInfo(lcSkills).noquote() << "[SkillManager] Failed to read " + path;
            continue;
        }
        SkillFileParser::ParseError error;
        const auto parsed = SkillFileParser::parse(*text, id, &error);
        if (!parsed) {
            qCWarning(lcSkills).noquote() << "[SkillManager] Failed to parse " + path + ": " + error.description();
            continue;
        }
        if (parsed->legacyFields)
            m_store->importLegacy(id, *parsed->legacyFields);
        const SkillMetadata meta = m_store->get(id);

        SkillModel skill;
        skill.id = id;
        skill.name = parsed->name;
        skill.description = parsed->description;
        skill.userPrompt = parsed->userPrompt;
        skill.systemPrompt = parsed->systemPrompt;
        skill.allowedTools =
            parsed->allowedTools.isEmpty() ? QStringList{QString::fromLatin1("provide_text")} : parsed->allowedTools;
        skill.contextRequires = parsed->contextRequires;
        skill.config = parsed->config;
        skill.icon = meta.icon;
        skill.colorHex = meta.colorHex;
        skill.modifierKey = meta.modifierKey;
        skill.comboHotkey = meta.comboHotkey;
        skill.isBuiltin = meta.isBuiltin;
        skill.isInternal = meta.isInternal;

        bind(skill, keys, combos);
        skills.append(skill);
    }
    qCInfo(lcSkills).noquote() << "[SkillManager] Loaded " + QString::number(skills.size()) + " skills";
    setState(std::move(skills), std::move(keys), std::move(combos));
}

void SkillManager::ensureBuiltinSkills()
{
    AtomicFile::ensurePrivateDir(m_dir);
    if (m_resourceRoot.isEmpty() || !QFileInfo(m_resourceRoot).isDir())
        return;

    for (const BuiltinEntry& entry : builtinMetadata()) {
        const QString id = QString::fromLatin1(entry.id);
        const std::optional<QString> resource = readUtf8(m_resourceRoot + u'/' + id + u'/' + kSkillFile);
        if (!resource) {
            qCWarning(lcSkills).noquote() << "[SkillManager] ⚠️ Failed to read bundle SKILL.md for " + id;
            continue;
        }

        // The resource replaces the user's copy, but the values the user chose for the resource's
        // own config keys (the translate languages, for one) are carried over.
        QString text = *resource;
        const std::optional<QString> existing = readUtf8(skillFilePath(id));
        auto fromResource = SkillFileParser::parse(*resource, id);
        const auto fromUser = existing ? SkillFileParser::parse(*existing, id) : std::nullopt;
        if (fromResource && fromUser) {
            bool carried = false;
            for (auto it = fromResource->config.begin(); it != fromResource->config.end(); ++it) {
                const auto user = fromUser->config.constFind(it.key());
                if (user != fromUser->config.constEnd() && *user != it.value()) {
                    it.value() = *user;
                    carried = true;
                }
            }
            if (carried)
                text = SkillFileParser::print(*fromResource, *resource);
        }

        // Written only when it differs: at most launches the file already is the resource copy,
        // and rewriting it would cost a disk sync each time.
        if (text != existing)
            AtomicFile::ensurePrivateDir(m_dir + u'/' + id);
        QString error;
        if (!writeSkillFile(id, text, &error))
            qCWarning(lcSkills).noquote()
                << "[SkillManager] ⚠️ Failed to write builtin SKILL.md for " + id + ": " + error;
        qCInfo(lcSkills).noquote() << "[SkillManager] Synced builtin skill from bundle: " + id;

        const bool known = m_store->contains(id);
        const SkillMetadata stored = m_store->get(id);
        SkillMetadata meta;
        meta.icon = entry.icon;
        meta.colorHex = entry.colorHex;
        meta.isBuiltin = true;
        meta.isInternal = entry.isInternal;
        meta.modifierKey = (known && stored.modifierKey) ? stored.modifierKey : entry.defaultKey;
        meta.comboHotkey = known ? stored.comboHotkey : std::nullopt;
        m_store->update(id, meta);
    }
}

QString SkillManager::printedFile(const SkillModel& skill) const
{
    return SkillFileParser::print(fileFieldsOf(skill), readUtf8(skillFilePath(skill.id)).value_or(QString()));
}

SkillManagerResult SkillManager::createSkill(const SkillModel& skill)
{
    if (!isValidSkillId(skill.id))
        return SkillManagerError{SkillManagerError::Kind::invalidSkillId, skill.id};
    const QString folder = m_dir + u'/' + skill.id;
    if (!AtomicFile::ensurePrivateDir(m_dir) || !AtomicFile::ensurePrivateDir(folder))
        return fsError(QStringLiteral("Cannot create the folder ") + folder);
    if (SkillManagerResult failed = writeSkill(skill))
        return failed;

    changeState([&](QList<SkillModel>& skills, SkillKeyBindings& keys, SkillComboBindings& combos) {
        skills.append(skill);
        bind(skill, keys, combos);
    });
    return std::nullopt;
}

qsizetype SkillManager::indexOfSkill(const QString& id) const
{
    const auto it = std::find_if(m_skills.cbegin(), m_skills.cend(), [&id](const SkillModel& s) { return s.id == id; });
    return it == m_skills.cend() ? -1 : qsizetype(it - m_skills.cbegin());
}

SkillManagerResult SkillManager::updateSkill(const SkillModel& skill)
{
    const qsizetype index = indexOfSkill(skill.id);
    if (index < 0)
        return SkillManagerError{SkillManagerError::Kind::skillNotFound, skill.id};
    if (!isValidSkillId(skill.id))
        return SkillManagerError{SkillManagerError::Kind::invalidSkillId, skill.id};
    const QString folder = m_dir + u'/' + skill.id;
    if (!QFileInfo(folder).isDir())
        return fsError(QStringLiteral("The skill folder does not exist: ") + folder);
    if (SkillManagerResult failed = writeSkill(skill))
        return failed;

    changeState([&](QList<SkillModel>& skills, SkillKeyBindings& keys, SkillComboBindings& combos) {
        unbind(m_skills.at(index), keys, combos);
        skills[index] = skill;
        bind(skill, keys, combos);
    });
    return std::nullopt;
}

SkillManagerResult SkillManager::deleteSkill(const QString& id)
{
    const qsizetype index = indexOfSkill(id);
    if (index < 0)
        return SkillManagerError{SkillManagerError::Kind::skillNotFound, id};
    const SkillModel skill = m_skills.at(index);
    if (skill.isBuiltin)
        return SkillManagerError{SkillManagerError::Kind::cannotDeleteBuiltin, skill.name};
    if (!isValidSkillId(id))
        return SkillManagerError{SkillManagerError::Kind::invalidSkillId, id};

    const QString folder = m_dir + u'/' + id;
    const QFileInfo info(folder);
    if (info.isSymLink()) {
        // Only the link is ours to remove, never what it points at.
        if (!QFile::remove(folder))
            return fsError(QStringLiteral("Cannot remove ") + folder);
    } else if (info.exists()) {
        const QString base = QFileInfo(m_dir).canonicalFilePath();
        const QString target = info.canonicalFilePath();
        if (base.isEmpty() || QFileInfo(target).absolutePath() != base)
            return fsError(QStringLiteral("Refusing to remove a folder outside the skills directory: ") + folder);
        if (!QDir(target).removeRecursively())
            return fsError(QStringLiteral("Cannot remove ") + folder);
    } else {
        // Gone already (removed by hand): nothing was removed, so nothing else changes either.
        return fsError(QStringLiteral("The skill folder does not exist: ") + folder);
    }
    m_store->remove(id);

    changeState([&](QList<SkillModel>& skills, SkillKeyBindings& keys, SkillComboBindings& combos) {
        unbind(skill, keys, combos);
        skills.removeAt(index);
    });
    return std::nullopt;
}

QString SkillManager::linkedSkillReason(const QString& id) const
{
    const QString base = QFileInfo(m_dir).canonicalFilePath();
    const QString folder = m_dir + u'/' + id;
    const QFileInfo folderInfo(folder);
    if (folderInfo.isSymLink() && (base.isEmpty() || QFileInfo(folderInfo.canonicalFilePath()).absolutePath() != base))
        return QStringLiteral("The skill folder is a link out of the skills folder; it is left as it is: ") + folder;
    const QFileInfo fileInfo(skillFilePath(id));
    if (fileInfo.isSymLink()) {
        const QString target = fileInfo.canonicalFilePath();  // empty when dangling
        if (base.isEmpty() || target.isEmpty() || !target.startsWith(base + u'/'))
            return QStringLiteral("The skill's SKILL.md is a link out of the skills folder; it is left as it is: ") +
                   fileInfo.filePath();
    }
    return {};
}

bool SkillManager::writeSkillFile(const QString& id, const QString& text, QString* error) const
{
    const std::optional<QString> existing = readUtf8(skillFilePath(id));
    if (existing && *existing == text)
        return true;
    // The write would follow the link out of the skills folder.
    if (const QString linked = linkedSkillReason(id); !linked.isEmpty()) {
        if (error)
            *error = linked;
        return false;
    }
    return AtomicFile::write(skillFilePath(id), text.toUtf8(), error, AtomicFile::kPrivateFile);
}

SkillManagerResult SkillManager::writeSkill(const SkillModel& skill)
{
    // A linked skill may change its bindings (kept in the metadata file), never its file's texts.
    const qsizetype index = indexOfSkill(skill.id);
    const bool fileFieldsUnchanged = index >= 0 && fileFieldsOf(m_skills.at(index)) == fileFieldsOf(skill);
    if (!(fileFieldsUnchanged && !linkedSkillReason(skill.id).isEmpty())) {
        QString error;
        if (!writeSkillFile(skill.id, printedFile(skill), &error))
            return fsError(error);
    }
    m_store->update(skill.id, metadataOf(skill));
    return std::nullopt;
}

SkillManagerResult SkillManager::updateWith(const QString& skillId, const std::function<void(SkillModel&)>& change)
{
    std::optional<SkillModel> s = skill(skillId);
    if (!s)
        return SkillManagerError{SkillManagerError::Kind::skillNotFound, skillId};
    change(*s);
    return updateSkill(*s);
}

SkillManagerResult SkillManager::rebindKey(const QString& skillId, const std::optional<ModifierKeyBinding>& newBinding)
{
    return updateWith(skillId, [&newBinding](SkillModel& s) { s.modifierKey = newBinding; });
}

SkillManagerResult SkillManager::rebindComboKey(const QString& skillId, const std::optional<ComboHotkey>& newCombo)
{
    return updateWith(skillId, [&newCombo](SkillModel& s) { s.comboHotkey = newCombo; });
}

std::optional<SkillModel> SkillManager::skillForKeyCode(quint16 keyCode) const
{
    const auto it = m_keyBindings.constFind(keyCode);
    if (it == m_keyBindings.constEnd())
        return std::nullopt;
    return skill(*it);
}

std::optional<SkillModel> SkillManager::skill(const QString& id) const
{
    for (const SkillModel& s : m_skills)
        if (s.id == id)
            return s;
    return std::nullopt;
}

std::optional<SkillModel> SkillManager::hasKeyConflict(const ModifierKeyBinding& binding,
                                                       const std::optional<QString>& excludingSkillId) const
{
    return firstHolder(m_skills, excludingSkillId, [&binding](const SkillModel& s) {
        return s.modifierKey && s.modifierKey->keyCode == binding.keyCode;
    });
}

std::optional<SkillModel> SkillManager::hasComboKeyConflict(const ComboHotkey& combo,
                                                            const std::optional<QString>& excludingSkillId) const
{
    return firstHolder(m_skills, excludingSkillId,
                       [&combo](const SkillModel& s) { return s.comboHotkey && *s.comboHotkey == combo; });
}
