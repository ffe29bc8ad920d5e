#include "TestEnv.h"

#include "core/AppPaths.h"
#include "core/SharedInstance.h"
#include "skills/SkillFileParser.h"
#include "skills/SkillManager.h"
#include "skills/SkillMetadataStore.h"
#include "skills/SkillMigrationService.h"
#include "skills/SkillPromptGenerator.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>

#include <sys/stat.h>

namespace {

bool writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

ino_t inodeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

int modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

SkillModel userSkill(const QString& id, const QString& name = "Mine")
{
    SkillModel s;
    s.id = id;
    s.name = name;
    s.description = "desc";
    s.userPrompt = "line one\nline two";
    s.systemPrompt = "Do {{config.x}}";
    s.allowedTools = {"provide_text"};
    s.config = {{"x", "it"}};
    s.icon = "✨";
    s.colorHex = "#123456";
    return s;
}

}  // namespace

class TestSkillManager : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void loadsFoldersAndSkipsBadOnes();
    void builtinsRefreshKeepBindingsAndConfig();
    void createUpdateDeleteAndBindings();
    void refusesUnsafeIds_data();
    void refusesUnsafeIds();
    void deleteStaysInsideSkillsFolder();
    void deleteOfAGoneFolderChangesNothing();
    void rebindKeepsTheFileOwnKeys();
    void migrationIgnoresLanguageOfAnotherType();
    void metadataDefaultsAndFile();
    void unreadableMetadataIsKeptAside();
    void legacyFieldsImported();
    void migration_data();
    void migration();
    void migrationRunsOnce();
    void promptGeneratorWithoutSkill();
    void specialFilesAreSkipped_data();
    void specialFilesAreSkipped();
    void linkedSkillsAreReadButLeftAsTheyAre_data();
    void linkedSkillsAreReadButLeftAsTheyAre();
    void builtinsWrittenOnlyWhenTheyDiffer();
    void crlfSkillIsSavedWithLineFeeds();
    void skillFilesArePrivate_data();
    void skillFilesArePrivate();

private:
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<SkillManager> m_manager;
    std::optional<ScopedShared<SkillManager>> m_managerShared;
    QString skillsDir() const { return AppPaths::appSupportPath("skills"); }
    void restartManager()
    {
        m_manager.reset();
        m_manager = std::make_unique<SkillManager>();
        m_managerShared.emplace(*m_manager);
    }
};

void TestSkillManager::init()
{
    m_env = std::make_unique<TestEnv>();
    restartManager();
}

void TestSkillManager::cleanup()
{
    m_managerShared.reset();
    m_manager.reset();
    m_env.reset();
}

void TestSkillManager::loadsFoldersAndSkipsBadOnes()
{
    const QString dir = skillsDir();
    QVERIFY(writeFile(dir + "/good/SKILL.md", "---\nname: Good\ndescription: d\n---\nBody"));
    QVERIFY(writeFile(dir + "/.hidden/SKILL.md", "---\nname: Hidden\ndescription: d\n---\n"));
    QVERIFY(writeFile(dir + "/noname/SKILL.md", "---\ndescription: d\n---\n"));
    QVERIFY(QDir().mkpath(dir + "/empty"));
    QVERIFY(writeFile(dir + "/plainfile", "---\nname: x\ndescription: d\n---\n"));
    QVERIFY(writeFile(dir + "/badutf8/SKILL.md", QByteArray("---\nname: \xff\xfe\ndescription: d\n---\n")));

    QVERIFY(!m_manager->skill("good"));
    m_manager->loadAllSkills();
    QStringList ids;
    for (const auto& s : m_manager->skills())
        ids << s.id;
    ids.sort();
    QCOMPARE(ids, (QStringList{".hidden", "good"}));
    const auto good = m_manager->skill("good");
    QCOMPARE(good->allowedTools, QStringList{"provide_text"});
    QVERIFY(good->contextRequires.isEmpty());
    QCOMPARE(good->icon, QStringLiteral("✨"));
    QCOMPARE(good->systemPrompt, QStringLiteral("Body"));
}

void TestSkillManager::builtinsRefreshKeepBindingsAndConfig()
{
    m_manager->ensureBuiltinSkills();
    m_manager->loadAllSkills();
    QCOMPARE(m_manager->skills().size(), 8);
    for (const auto& entry : SkillManager::builtinMetadata()) {
        const auto s = m_manager->skill(entry.id);
        QVERIFY2(s, entry.id);
        QVERIFY(s->isBuiltin);
        QCOMPARE(s->isInternal, entry.isInternal);
        QCOMPARE(s->icon, entry.icon);
    }
    QCOMPARE(m_manager->skillForKeyCode(56)->id, QStringLiteral("builtin-memo"));
    QCOMPARE(m_manager->skillForKeyCode(59)->id, QStringLiteral("builtin-kestrin-command"));
    const auto memo = m_manager->skill("builtin-memo");
    QCOMPARE(memo->allowedTools, QStringList{"save_memo"});

    // The user edits the translate skill and binds it; memo loses its key.
    auto translate = *m_manager->skill("builtin-translate");
    translate.config["target_language"] = "日文";
    translate.config["mine"] = "kept?";
    translate.name = "Renamed";
    translate.comboHotkey = ComboHotkey{12, 13};
    translate.modifierKey = ModifierKeyBinding{61, true, "⌥R"};
    translate.icon = "X";
    QVERIFY(!m_manager->updateSkill(translate));
    QVERIFY(!m_manager->rebindKey("builtin-memo", std::nullopt));
    QVERIFY(!m_manager->skillForKeyCode(56));

    // Next launch.
    restartManager();
    m_manager->ensureBuiltinSkills();
    m_manager->loadAllSkills();
    const auto t = m_manager->skill("builtin-translate");
    QCOMPARE(t->config.value("target_language"), QStringLiteral("日文"));
    QCOMPARE(t->config.value("source_language"), QStringLiteral("自动检测"));
    QVERIFY(!t->config.contains("mine"));
    QCOMPARE(t->name, QStringLiteral("Translate"));
    QCOMPARE(t->icon, QStringLiteral("🌐"));
    QCOMPARE(t->comboHotkey, std::optional<ComboHotkey>(ComboHotkey{12, 13}));
    QCOMPARE(m_manager->comboBindings().value(ComboHotkey{12, 13}), QStringLiteral("builtin-translate"));
    QCOMPARE(m_manager->skillForKeyCode(61)->id, QStringLiteral("builtin-translate"));
    QCOMPARE(m_manager->skillForKeyCode(56)->id, QStringLiteral("builtin-memo"));  // default back

    // A missing resource leaves the user's copy alone.
    QVERIFY(writeFile(skillsDir() + "/builtin-memo/SKILL.md", "---\nname: Own\ndescription: d\n---\n"));
    QTemporaryDir res;
    m_manager->setBuiltinResourceRoot(res.path());
    m_manager->ensureBuiltinSkills();
    m_manager->loadAllSkills();
    QCOMPARE(m_manager->skill("builtin-memo")->name, QStringLiteral("Own"));
}

void TestSkillManager::createUpdateDeleteAndBindings()
{
    m_manager->loadAllSkills();
    QSignalSpy skillsSpy(m_manager.get(), &SkillManager::skillsChanged);
    SkillModel a = userSkill("aaaa");
    a.modifierKey = ModifierKeyBinding{12, false, "Q"};
    QVERIFY(!m_manager->createSkill(a));
    QCOMPARE(skillsSpy.count(), 1);
    SkillModel b = userSkill("bbbb", "Other");
    b.modifierKey = ModifierKeyBinding{12, false, "Q"};
    QVERIFY(!m_manager->createSkill(b));
    QCOMPARE(m_manager->skillForKeyCode(12)->id, QStringLiteral("bbbb"));
    QCOMPARE(m_manager->hasKeyConflict({12, true, "x"}, QString("bbbb"))->id, QStringLiteral("aaaa"));

    // Rebinding the earlier one drops the shared entry until the next load.
    QVERIFY(!m_manager->rebindKey("aaaa", ModifierKeyBinding{13, false, "W"}));
    QVERIFY(!m_manager->skillForKeyCode(12));
    m_manager->loadAllSkills();
    QVERIFY(m_manager->skillForKeyCode(12));

    // The multi-line instruction survives the file.
    restartManager();
    m_manager->loadAllSkills();
    QCOMPARE(m_manager->skill("aaaa")->userPrompt, QStringLiteral("line one\nline two"));
    QCOMPARE(m_manager->skill("aaaa")->modifierKey->keyCode, quint16(13));

    QCOMPARE(m_manager->updateSkill(userSkill("nope"))->description(), QStringLiteral("Skill not found: nope"));
    QCOMPARE(m_manager->deleteSkill("nope")->description(), QStringLiteral("Skill not found: nope"));
    QVERIFY(!m_manager->deleteSkill("aaaa"));
    QVERIFY(!QFileInfo::exists(skillsDir() + "/aaaa"));
    QVERIFY(!m_manager->skill("aaaa"));
    QVERIFY(!m_manager->metadataStore().contains("aaaa"));

    m_manager->ensureBuiltinSkills();
    m_manager->loadAllSkills();
    QCOMPARE(m_manager->deleteSkill("builtin-translate")->description(),
             QStringLiteral("Cannot delete builtin skill: Translate"));
}

void TestSkillManager::refusesUnsafeIds_data()
{
    QTest::addColumn<QString>("id");
    QTest::newRow("empty") << "";
    QTest::newRow("dot") << ".";
    QTest::newRow("dotdot") << "..";
    QTest::newRow("slash") << "../escape";
    QTest::newRow("nested") << "a/b";
    QTest::newRow("nul") << QString("a") + QChar(0) + "b";
}

void TestSkillManager::refusesUnsafeIds()
{
    QFETCH(QString, id);
    const auto error = m_manager->createSkill(userSkill(id));
    QVERIFY(error);
    QCOMPARE(error->kind, SkillManagerError::Kind::invalidSkillId);
    QVERIFY(!QFileInfo::exists(AppPaths::appSupportPath("escape")));
    QVERIFY(m_manager->skills().isEmpty());
}

void TestSkillManager::deleteStaysInsideSkillsFolder()
{
    // A skill folder that is a link to elsewhere: deleting removes the link, not what it points at.
    QTemporaryDir outside;
    QVERIFY(writeFile(outside.path() + "/SKILL.md", "---\nname: L\ndescription: d\n---\n"));
    QVERIFY(writeFile(outside.path() + "/precious.txt", "keep"));
    QVERIFY(QDir().mkpath(skillsDir()));
    QVERIFY(QFile::link(outside.path(), skillsDir() + "/linked"));
    m_manager->loadAllSkills();
    QVERIFY(m_manager->skill("linked"));
    QVERIFY(!m_manager->deleteSkill("linked"));
    QVERIFY(QFileInfo::exists(outside.path() + "/precious.txt"));
    QVERIFY(!QFileInfo(skillsDir() + "/linked").isSymLink());
}

void TestSkillManager::deleteOfAGoneFolderChangesNothing()
{
    QVERIFY(!m_manager->createSkill(userSkill("gone")));
    QVERIFY(!m_manager->rebindKey("gone", ModifierKeyBinding{12, false, "Q"}));
    QVERIFY(QDir(skillsDir() + "/gone").removeRecursively());  // removed by hand
    const auto error = m_manager->deleteSkill("gone");
    QVERIFY(error);
    QVERIFY(error->description().contains("does not exist"));
    QVERIFY(m_manager->skill("gone"));
    QVERIFY(m_manager->metadataStore().contains("gone"));
    QCOMPARE(m_manager->skillForKeyCode(12)->id, QStringLiteral("gone"));
}

// A skill folder written elsewhere: a rebind rewrites its file, and its own keys stay.
void TestSkillManager::rebindKeepsTheFileOwnKeys()
{
    const QString path = skillsDir() + "/pdf";
    QVERIFY(
        writeFile(path + "/SKILL.md",
                  "---\nname: pdf\ndescription: |-\n  Work with PDF files.\n  Use when asked.\nlicense: Apache-2.0\n"
                  "metadata:\n  author: someone\n---\n\nDo it.\n"));
    m_manager->loadAllSkills();
    const auto loaded = m_manager->skill("pdf");
    QVERIFY(loaded);
    QCOMPARE(loaded->description, QStringLiteral("Work with PDF files.\nUse when asked."));
    QVERIFY(!m_manager->rebindKey("pdf", ModifierKeyBinding{13, false, "W"}));
    QCOMPARE(
        QString::fromUtf8(readFile(path + "/SKILL.md")),
        QStringLiteral(
            "---\nname: \"pdf\"\ndescription: |-\n  Work with PDF files.\n  Use when asked.\n"
            "allowed_tools:\n  - provide_text\nlicense: Apache-2.0\nmetadata:\n  author: someone\n---\n\nDo it.\n"));
}

void TestSkillManager::migrationIgnoresLanguageOfAnotherType()
{
    // A translate skill whose own languages are neither of the migration's.
    QTemporaryDir res;
    QVERIFY(writeFile(
        res.path() + "/builtin-translate/SKILL.md",
        "---\nname: T\ndescription: d\nconfig:\n  source_language: \"德文\"\n  target_language: \"法文\"\n---\n"));
    m_manager->setBuiltinResourceRoot(res.path());
    m_env->defaults().set("translateModifier", qlonglong(524288));
    m_env->defaults().set("translateLanguage", qlonglong(2));
    SkillMigrationService::migrateIfNeeded();
    const auto t = m_manager->skill("builtin-translate");
    QVERIFY(t);
    QCOMPARE(t->modifierKey->keyCode, quint16(58));
    QCOMPARE(t->config.value("source_language"), QStringLiteral("德文"));
    QCOMPARE(t->config.value("target_language"), QStringLiteral("法文"));
}

void TestSkillManager::metadataDefaultsAndFile()
{
    const QString path = m_env->root() + "/meta/skill_metadata.json";
    {
        SkillMetadataStore store(path);
        const auto d = store.get("none");
        QCOMPARE(d, SkillMetadata::defaults());
        QCOMPARE(d.icon, QStringLiteral("✨"));
        QCOMPARE(d.colorHex, QStringLiteral("#5AC8FA"));
        QVERIFY(!store.contains("none"));
        SkillMetadata m = d;
        m.modifierKey = ModifierKeyBinding{56, true, "⇧"};
        m.comboHotkey = ComboHotkey{1, 2};
        store.update("a", m);
        store.update("b", SkillMetadata::defaults());
    }
    const QJsonObject root = QJsonDocument::fromJson(readFile(path)).object();
    QVERIFY(!root.value("b").toObject().contains("modifierKey"));
    QVERIFY(!root.value("b").toObject().contains("comboHotkey"));
    QCOMPARE(root.value("b").toObject().value("isInternal"), QJsonValue(false));
    SkillMetadataStore again(path);
    QCOMPARE(again.get("a").modifierKey->displayName, QStringLiteral("⇧"));
    QCOMPARE(again.get("a").comboHotkey, std::optional<ComboHotkey>(ComboHotkey{1, 2}));

    // Without "isInternal" an entry reads as not internal.
    QVERIFY(writeFile(path, R"({"x":{"icon":"i","colorHex":"#000000","isBuiltin":true}})"));
    SkillMetadataStore old(path);
    QVERIFY(old.contains("x"));
    QVERIFY(!old.get("x").isInternal);
}

void TestSkillManager::unreadableMetadataIsKeptAside()
{
    const QString path = AppPaths::appSupportPath("skill_metadata.json");
    const QByteArray bad =
        R"({"mine":{"icon":"i","colorHex":"#000000","isBuiltin":false,"modifierKey":{"keyCode":12}}})";
    QVERIFY(writeFile(path, bad));
    restartManager();
    QVERIFY(m_manager->metadataStore().loadFailed());
    QVERIFY(!m_manager->metadataStore().contains("mine"));
    m_manager->ensureBuiltinSkills();  // writes the metadata file

    const QStringList aside = QDir(QFileInfo(path).absolutePath()).entryList({"skill_metadata.json.unreadable-*"});
    QCOMPARE(aside.size(), 1);
    QCOMPARE(readFile(QFileInfo(path).absolutePath() + "/" + aside.first()), bad);
    QVERIFY(QJsonDocument::fromJson(readFile(path)).object().contains("builtin-memo"));
}

void TestSkillManager::legacyFieldsImported()
{
    QVERIFY(writeFile(skillsDir() + "/old/SKILL.md",
                      "---\nname: Old\ndescription: d\nicon: \"🔥\"\nmodifier_key_code: 58\n"
                      "modifier_key_is_system: true\nmodifier_key_display: \"⌥\"\nis_builtin: false\n---\n"));
    QVERIFY(writeFile(skillsDir() + "/half/SKILL.md", "---\nname: Half\ndescription: d\nmodifier_key_code: 12\n---\n"));
    m_manager->loadAllSkills();
    const auto old = m_manager->skill("old");
    QCOMPARE(old->icon, QStringLiteral("🔥"));
    QCOMPARE(old->modifierKey, std::optional<ModifierKeyBinding>(ModifierKeyBinding{58, true, "⌥"}));
    QVERIFY(!m_manager->skill("half")->modifierKey);
    // Rewriting the file drops the legacy keys; the metadata keeps them.
    QVERIFY(!m_manager->updateSkill(*old));
    QVERIFY(!readFile(skillsDir() + "/old/SKILL.md").contains("modifier_key_code"));
    restartManager();
    m_manager->loadAllSkills();
    QCOMPARE(m_manager->skill("old")->modifierKey->keyCode, quint16(58));
}

void TestSkillManager::migration_data()
{
    QTest::addColumn<QVariant>("memo");
    QTest::addColumn<QVariant>("translate");
    QTest::addColumn<QVariant>("language");
    QTest::addColumn<int>("memoKey");
    QTest::addColumn<QString>("memoDisplay");
    QTest::addColumn<int>("translateKey");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("source");

    QTest::newRow("command and shift") << QVariant(qlonglong(1048576)) << QVariant(qlonglong(131072))
                                       << QVariant("chineseJapanese") << 55 << "⌘" << 56 << "日文"
                                       << "中文";
    QTest::newRow("two flags") << QVariant(qlonglong(1179648)) << QVariant() << QVariant("chineseEnglish") << 55 << "⇧⌘"
                               << -1 << "英文"
                               << "自动检测";
    QTest::newRow("no usable flag") << QVariant(qlonglong(65536)) << QVariant(qlonglong(0)) << QVariant() << 56 << "⇧"
                                    << -1 << "英文"
                                    << "自动检测";
    QTest::newRow("other language") << QVariant() << QVariant(qlonglong(524288)) << QVariant("chineseKorean") << 56
                                    << "⇧" << 58 << "英文"
                                    << "自动检测";
    QTest::newRow("wrong types") << QVariant("1048576") << QVariant(qlonglong(262144)) << QVariant(qlonglong(5)) << 56
                                 << "⇧" << 59 << "英文"
                                 << "自动检测";
}

void TestSkillManager::migration()
{
    QFETCH(QVariant, memo);
    QFETCH(QVariant, translate);
    QFETCH(QVariant, language);
    QFETCH(int, memoKey);
    QFETCH(QString, memoDisplay);
    QFETCH(int, translateKey);
    QFETCH(QString, target);
    QFETCH(QString, source);
    if (memo.isValid())
        m_env->defaults().set("memoModifier", memo);
    if (translate.isValid())
        m_env->defaults().set("translateModifier", translate);
    if (language.isValid())
        m_env->defaults().set("translateLanguage", language);

    SkillMigrationService::migrateIfNeeded();
    QVERIFY(m_env->defaults().boolForKey("skillMigrationCompleted"));
    // The start-up order: refresh, then load.
    m_manager->ensureBuiltinSkills();
    m_manager->loadAllSkills();
    const auto m = m_manager->skill("builtin-memo");
    QCOMPARE(int(m->modifierKey->keyCode), memoKey);
    QCOMPARE(m->modifierKey->displayName, memoDisplay);
    const auto t = m_manager->skill("builtin-translate");
    QCOMPARE(t->modifierKey ? int(t->modifierKey->keyCode) : -1, translateKey);
    QCOMPARE(t->config.value("target_language"), target);
    QCOMPARE(t->config.value("source_language"), source);
}

void TestSkillManager::migrationRunsOnce()
{
    SkillMigrationService::migrateIfNeeded();
    m_env->defaults().set("memoModifier", qlonglong(1048576));
    SkillMigrationService::migrateIfNeeded();
    m_manager->ensureBuiltinSkills();
    m_manager->loadAllSkills();
    QCOMPARE(m_manager->skill("builtin-memo")->modifierKey->keyCode, quint16(56));
}

void TestSkillManager::promptGeneratorWithoutSkill()
{
    m_manager->loadAllSkills();
    QObject context;
    std::optional<SkillRequestError> error;
    bool called = false;
    SkillPromptGenerator::generate(
        "n", "d", "p", &context,
        [&](const std::optional<QString>& prompt, const std::optional<SkillRequestError>& e) {
            called = true;
            QVERIFY(!prompt);
            error = e;
        },
        SkillRequestClient::standard());
    QTRY_VERIFY(called);
    QCOMPARE(error->description, QStringLiteral("Prompt generator skill not found. Please restart the app."));
}

// A FIFO or a link to /dev/zero where a SKILL.md is expected, for a user's skill and for a
// built-in one: neither blocks nor reads without end; the rest loads, and a built-in's FIFO
// gives way to the resource copy.
void TestSkillManager::specialFilesAreSkipped_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("link to /dev/zero") << "zero";
}

void TestSkillManager::specialFilesAreSkipped()
{
    QFETCH(QString, kind);
    const QString dir = skillsDir();
    QVERIFY(writeFile(dir + "/good/SKILL.md", "---\nname: Good\ndescription: d\n---\n"));
    for (const QString id : {"odd", "builtin-memo"}) {
        QVERIFY(QDir().mkpath(dir + "/" + id));
        const QString path = dir + "/" + id + "/SKILL.md";
        if (kind == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else
            QVERIFY(QFile::link("/dev/zero", path));
    }
    m_manager->ensureBuiltinSkills();
    m_manager->loadAllSkills();
    QVERIFY(m_manager->skill("good"));
    QVERIFY(!m_manager->skill("odd"));
    QCOMPARE(m_manager->skill("builtin-translate")->name, QStringLiteral("Translate"));
    const QFileInfo memo(dir + "/builtin-memo/SKILL.md");
    if (kind == "fifo") {
        QVERIFY(memo.isFile());
        QVERIFY(m_manager->skill("builtin-memo"));
    } else {
        // A link out of the skills folder is never written through, not even for a built-in.
        QVERIFY(memo.isSymLink());
        QVERIFY(!m_manager->skill("builtin-memo"));
    }
}

// A skill whose folder or SKILL.md is a link out of the skills folder: it loads; a save that
// changes only its binding goes through without touching its file; a change of its texts is
// refused; the start-up refresh never writes through the link. A link that stays inside the
// skills folder is an ordinary skill.
void TestSkillManager::linkedSkillsAreReadButLeftAsTheyAre_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("leftAlone");
    QTest::newRow("folder linked outside") << "folder" << true;
    QTest::newRow("SKILL.md linked outside") << "file" << true;
    QTest::newRow("built-in folder linked outside") << "builtin" << true;
    QTest::newRow("SKILL.md linked inside the skills folder") << "inside" << false;
}

void TestSkillManager::linkedSkillsAreReadButLeftAsTheyAre()
{
    QFETCH(QString, kind);
    QFETCH(bool, leftAlone);
    QTemporaryDir outside;
    const QString dir = skillsDir();
    QVERIFY(QDir().mkpath(dir));
    const QByteArray text("---\nname: Linked\ndescription: d\n---\nBody\n");
    const QString id = kind == "builtin" ? QStringLiteral("builtin-translate") : QStringLiteral("linked");
    QString target = outside.path() + "/SKILL.md";
    if (kind == "folder" || kind == "builtin") {
        QVERIFY(writeFile(target, text));
        QVERIFY(QFile::link(outside.path(), dir + "/" + id));
    } else if (kind == "file") {
        QVERIFY(writeFile(target, text));
        QVERIFY(QDir().mkpath(dir + "/" + id));
        QVERIFY(QFile::link(target, dir + "/" + id + "/SKILL.md"));
    } else {
        target = dir + "/.shared/SKILL.md";
        QVERIFY(writeFile(target, text));
        QVERIFY(QDir().mkpath(dir + "/" + id));
        QVERIFY(QFile::link(target, dir + "/" + id + "/SKILL.md"));
    }
    const QDateTime modified = QFileInfo(target).lastModified();
    const ino_t inode = inodeOf(target);
    m_manager->ensureBuiltinSkills();
    m_manager->loadAllSkills();
    auto skill = m_manager->skill(id);
    QVERIFY(skill);
    QCOMPARE(skill->name, QStringLiteral("Linked"));

    QVERIFY(!m_manager->rebindKey(id, ModifierKeyBinding{13, false, "W"}));
    QCOMPARE(m_manager->skillForKeyCode(13)->id, id);
    QCOMPARE(m_manager->metadataStore().get(id).modifierKey->keyCode, quint16(13));
    if (leftAlone) {
        QCOMPARE(readFile(target), text);
        QCOMPARE(inodeOf(target), inode);
        QCOMPARE(QFileInfo(target).lastModified(), modified);
    }
    skill = m_manager->skill(id);
    skill->name = "Renamed";
    const auto renamed = m_manager->updateSkill(*skill);
    if (leftAlone) {
        QVERIFY(renamed);
        QVERIFY2(renamed->description().contains("left as it is"), qPrintable(renamed->description()));
        QCOMPARE(readFile(target), text);
        QCOMPARE(inodeOf(target), inode);
        QCOMPARE(m_manager->skill(id)->name, QStringLiteral("Linked"));
        QCOMPARE(QDir(outside.path()).entryList(QDir::Files), QStringList{"SKILL.md"});
    } else {
        QVERIFY(!renamed);
        QVERIFY(readFile(target).contains("name: \"Renamed\""));
        QVERIFY(QFileInfo(dir + "/" + id + "/SKILL.md").isSymLink());
    }
}

// After the first launch the built-in files and the metadata file already are what the refresh
// would write: a later launch writes none of them. A changed file is written again, alone.
void TestSkillManager::builtinsWrittenOnlyWhenTheyDiffer()
{
    m_manager->ensureBuiltinSkills();
    const QString metadata = m_manager->metadataStore().storagePath();
    QHash<QString, ino_t> inodes;
    for (const auto& entry : SkillManager::builtinMetadata())
        inodes.insert(entry.id, inodeOf(skillsDir() + "/" + entry.id + "/SKILL.md"));
    const ino_t metadataInode = inodeOf(metadata);
    QVERIFY(metadataInode != 0);

    restartManager();
    m_manager->ensureBuiltinSkills();
    for (const auto& entry : SkillManager::builtinMetadata())
        QCOMPARE(inodeOf(skillsDir() + "/" + entry.id + "/SKILL.md"), inodes.value(entry.id));
    QCOMPARE(inodeOf(metadata), metadataInode);

    // The user's edit of a built-in: that file (only) is replaced by the resource copy again.
    const QString memo = skillsDir() + "/builtin-memo/SKILL.md";
    const QByteArray resource = readFile(memo);
    QVERIFY(writeFile(memo, "---\nname: Mine\ndescription: d\n---\n"));
    const ino_t edited = inodeOf(memo);
    restartManager();
    m_manager->ensureBuiltinSkills();
    QCOMPARE(readFile(memo), resource);
    QVERIFY(inodeOf(memo) != edited);
    QCOMPARE(inodeOf(skillsDir() + "/builtin-translate/SKILL.md"), inodes.value("builtin-translate"));
    QCOMPARE(inodeOf(metadata), metadataInode);
}

// A SKILL.md saved with Windows line ends loads as its lines and is written back without a CR.
void TestSkillManager::crlfSkillIsSavedWithLineFeeds()
{
    const QString path = skillsDir() + "/windows/SKILL.md";
    QVERIFY(writeFile(path,
                      "---\r\nname: Win\r\ndescription: From Windows\r\nallowed_tools:\r\n  - save_memo\r\n"
                      "license: MIT\r\n---\r\nPrompt\r\n"));
    m_manager->loadAllSkills();
    const auto skill = m_manager->skill("windows");
    QVERIFY(skill);
    QCOMPARE(skill->name, QStringLiteral("Win"));
    QCOMPARE(skill->description, QStringLiteral("From Windows"));
    QCOMPARE(skill->allowedTools, QStringList{"save_memo"});
    QCOMPARE(skill->systemPrompt, QStringLiteral("Prompt"));
    QVERIFY(!m_manager->rebindKey("windows", ModifierKeyBinding{13, false, "W"}));
    const QByteArray written = readFile(path);
    QVERIFY(!written.contains('\r'));
    QVERIFY(written.contains("license: MIT\n"));
    QCOMPARE(SkillFileParser::parse(QString::fromUtf8(written), "windows")->allowedTools, QStringList{"save_memo"});
}


// Skills hold the user's own prompts: only the user may read them, where the home folder lets
// others in. Files an older version made readable by all are made private when next written.
void TestSkillManager::skillFilesArePrivate_data()
{
    QTest::addColumn<bool>("older");
    QTest::newRow("new skill") << false;
    QTest::newRow("older files readable by all") << true;
}

void TestSkillManager::skillFilesArePrivate()
{
    QFETCH(bool, older);
    const QString dir = skillsDir();
    const QString skillFile = dir + "/mine/SKILL.md";
    const QString metadata = AppPaths::appSupportPath("skill_metadata.json");
    SkillModel skill = userSkill("mine");
    skill.modifierKey = ModifierKeyBinding{12, false, "Q"};
    if (older) {
        QVERIFY(writeFile(skillFile, "---\nname: Mine\ndescription: d\n---\nBody"));
        QVERIFY(writeFile(metadata, "{}"));
        for (const QString& path : {skillFile, metadata})
            QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);
        for (const QString& path : {dir, dir + "/mine"})
            QVERIFY(::chmod(QFile::encodeName(path).constData(), 0755) == 0);
        restartManager();
        m_manager->loadAllSkills();
        QVERIFY(!m_manager->updateSkill(skill));
    } else {
        m_manager->loadAllSkills();
        QVERIFY(!m_manager->createSkill(skill));
    }
    QCOMPARE(modeOf(skillFile), 0600);
    QCOMPARE(modeOf(metadata), 0600);
    // Folders it made are private; folders that were there keep their owner's choice.
    QCOMPARE(modeOf(dir), older ? 0755 : 0700);
    QCOMPARE(modeOf(dir + "/mine"), older ? 0755 : 0700);
}

QTEST_GUILESS_MAIN(TestSkillManager)
#include "tst_skillmanager.moc"
