// The skills page's view model on a real skills folder, with the prompt generator talking to a
// fake product server on 127.0.0.1, and its key capture fed synthetic key events.
#include "ai/PromptAnswerer.h"
#include "FakeAuth.h"
#include "FakeHttpServer.h"
#include "TestEnv.h"

#include "api/OrluneAPIClient.h"
#include "app/SkillWiring.h"
#include "core/AppPaths.h"
#include "core/SharedInstance.h"
#include "skills/SkillManager.h"
#include "strings/L.h"
#include "ui/dashboard/pages/aiskills/SkillKeyCapture.h"
#include "ui/dashboard/pages/aiskills/SkillViewModel.h"

#include <QDir>
#include <QJsonObject>
#include <QLineEdit>
#include <QRegularExpression>
#include <QtTest>

#include <memory>
#include <optional>

namespace {

const QString kSkillPath = QStringLiteral("/api/v1/skill/execute");
constexpr int kReplyTimeoutMs = 5000;

FakeResponse reply(const QString& text)
{
    return FakeResponse::json(
        QJsonObject{{"text", text}, {"usage", QJsonObject{{"input_tokens", 1}, {"output_tokens", 1}}}});
}

FakeResponse refused()
{
    return FakeResponse::json(QJsonObject{{"error", QJsonObject{{"code", "bad"}, {"message", "no"}}}}, 400);
}

}  // namespace

class TestSkillViewModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void listsHideInternalSkills();
    void createFlows_data();
    void createFlows();
    void createFailureKeepsTheSheetOpen();
    void generationOutlivesThePage();
    void editFlows_data();
    void editFlows();
    void deleteFlows();
    void keyBinding_data();
    void keyBinding();
    void comboBinding_data();
    void comboBinding();
    void captureThroughKeyEvents_data();
    void captureThroughKeyEvents();
    void captureComesOffWithThePage();

private:
    SkillModel createCustom(const QString& name);
    QString skillsDir() const { return AppPaths::appSupportPath("skills"); }

    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<FakeHttpServer> m_server;
    FakeAuth m_auth;
    std::unique_ptr<OrluneAPIClient> m_client;
    std::optional<ScopedShared<OrluneAPIClient>> m_clientShared;
    std::unique_ptr<ServerPromptAnswerer> m_answerer;
    std::unique_ptr<PromptSkillRequestClient> m_skillClient;
    std::unique_ptr<SkillManager> m_manager;
    std::optional<ScopedShared<SkillManager>> m_managerShared;
    std::unique_ptr<SkillViewModel> m_vm;
};

void TestSkillViewModel::init()
{
    m_env = std::make_unique<TestEnv>();
    m_server = std::make_unique<FakeHttpServer>();
    QVERIFY(m_server->start());
    m_client = std::make_unique<OrluneAPIClient>(m_auth, m_server->origin());
    m_clientShared.emplace(*m_client);
    m_answerer = std::make_unique<ServerPromptAnswerer>(*m_client);
    m_skillClient = std::make_unique<PromptSkillRequestClient>(*m_answerer);
    m_manager = std::make_unique<SkillManager>();
    m_managerShared.emplace(*m_manager);
    m_manager->ensureBuiltinSkills();
    m_manager->loadAllSkills();
    m_vm = std::make_unique<SkillViewModel>(*m_manager, *m_skillClient);
}

void TestSkillViewModel::cleanup()
{
    m_vm.reset();
    m_managerShared.reset();
    m_manager.reset();
    m_clientShared.reset();
    m_client.reset();
    m_server.reset();
    m_env.reset();
}

SkillModel TestSkillViewModel::createCustom(const QString& name)
{
    m_vm->startCreate();
    m_vm->setNewName(name);
    m_vm->confirmCreate();
    const QList<SkillModel> custom = m_vm->customSkills();
    return custom.isEmpty() ? SkillModel{} : custom.last();
}

void TestSkillViewModel::listsHideInternalSkills()
{
    QStringList builtin;
    for (const SkillModel& s : m_vm->builtinSkills())
        builtin << s.id;
    builtin.sort();
    QCOMPARE(builtin,
             (QStringList{"builtin-kestrin-command", "builtin-kestrin-twin", "builtin-memo", "builtin-translate"}));
    QVERIFY(m_vm->customSkills().isEmpty());

    QSignalSpy changed(m_vm.get(), &SkillViewModel::changed);
    const SkillModel a = createCustom("A");
    const SkillModel b = createCustom("B");
    QVERIFY(changed.count() > 0);
    QCOMPARE(m_vm->customSkills().size(), 2);
    QCOMPARE(m_vm->customSkills().last().name, QStringLiteral("B"));
    QVERIFY(a.id != b.id);
    QVERIFY(QRegularExpression("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$").match(a.id).hasMatch());
}

void TestSkillViewModel::createFlows_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("instruction");
    QTest::addColumn<bool>("created");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QString>("storedName");
    QTest::addColumn<QString>("storedDescription");
    QTest::addColumn<QString>("storedInstruction");
    QTest::addColumn<QString>("systemPrompt");

    QTest::newRow("blank name: nothing") << " \t\n "
                                         << "d"
                                         << "x" << false << 0 << ""
                                         << ""
                                         << ""
                                         << "";
    QTest::newRow("no instruction: description is the prompt, no request") << "  Mail  "
                                                                           << "  Write mails  "
                                                                           << "   " << true << 0 << "Mail"
                                                                           << "Write mails"
                                                                           << ""
                                                                           << "Write mails";
    QTest::newRow("instruction: the server writes the prompt") << "Mail"
                                                               << "Write mails"
                                                               << " Be short. " << true << 1 << "Mail"
                                                               << "Write mails"
                                                               << "Be short."
                                                               << "GENERATED";
    QTest::newRow("line breaks in one-line fields become spaces, the instruction stays whole")
        << "Two\nlines"
        << "first\r\nsecond\rthird"
        << "step one\nstep two\n\nstep four" << true << 1 << "Two lines"
        << "first second third"
        << "step one\nstep two\n\nstep four"
        << "GENERATED";
}

void TestSkillViewModel::createFlows()
{
    QFETCH(QString, name);
    QFETCH(QString, description);
    QFETCH(QString, instruction);
    QFETCH(bool, created);
    QFETCH(int, requests);
    QFETCH(QString, storedName);
    QFETCH(QString, storedDescription);
    QFETCH(QString, storedInstruction);
    QFETCH(QString, systemPrompt);
    m_server->on("POST", kSkillPath, reply("  GENERATED \n"));

    m_vm->startCreate();
    QVERIFY(m_vm->isCreating());
    QCOMPARE(m_vm->newIcon(), QStringLiteral("✨"));
    QCOMPARE(m_vm->newColorHex(), QStringLiteral("#5AC8FA"));
    m_vm->setNewName(name);
    m_vm->setNewDescription(description);
    m_vm->setNewPrompt(instruction);
    m_vm->setNewIcon("🚀");
    m_vm->setNewColorHex("#FF9500");
    m_vm->confirmCreate();
    if (!created) {
        QVERIFY(!m_vm->isGenerating());
        QVERIFY(m_vm->isCreating());
        QCOMPARE(m_vm->customSkills().size(), 0);
        QCOMPARE(m_server->requests().size(), 0);
        return;
    }
    // The icon and colour are read when the skill is built, after the generation.
    const QString icon = requests ? QStringLiteral("🎯") : QStringLiteral("🚀");
    m_vm->setNewIcon(icon);
    QTRY_VERIFY_WITH_TIMEOUT(!m_vm->isCreating(), kReplyTimeoutMs);
    QVERIFY(!m_vm->isGenerating());
    QVERIFY(!m_vm->errorMessage());
    QCOMPARE(m_server->countTo(kSkillPath), requests);
    if (requests) {
        const QJsonObject body = m_server->requestsTo(kSkillPath).first().json();
        const QString sent = body.value("system_prompt").toString();
        QVERIFY2(sent.contains(storedName) && sent.contains(storedInstruction), qPrintable(sent));
    }

    // What is stored is what a fresh registry reads back from the skill's file.
    SkillManager reread;
    reread.loadAllSkills();
    const QString id = m_vm->customSkills().last().id;
    const std::optional<SkillModel> s = reread.skill(id);
    QVERIFY(s);
    QCOMPARE(s->name, storedName);
    QCOMPARE(s->description, storedDescription);
    QCOMPARE(s->userPrompt, storedInstruction);
    QCOMPARE(s->systemPrompt, systemPrompt);
    QCOMPARE(s->allowedTools, QStringList{"provide_text"});
    QCOMPARE(s->icon, icon);
    QCOMPARE(s->colorHex, QStringLiteral("#FF9500"));
    QVERIFY(!s->isBuiltin && !s->isInternal && !s->modifierKey && !s->comboHotkey);
}

void TestSkillViewModel::createFailureKeepsTheSheetOpen()
{
    m_server->on("POST", kSkillPath, refused());
    m_vm->startCreate();
    m_vm->setNewName("Mail");
    m_vm->setNewPrompt("Be short.");
    m_vm->confirmCreate();
    QVERIFY(m_vm->isGenerating());
    QTRY_VERIFY_WITH_TIMEOUT(!m_vm->isGenerating(), kReplyTimeoutMs);
    QVERIFY(m_vm->isCreating());
    QVERIFY(m_vm->errorMessage() && !m_vm->errorMessage()->isEmpty());
    QCOMPARE(m_vm->newName(), QStringLiteral("Mail"));
    QCOMPARE(m_vm->customSkills().size(), 0);
    QCOMPARE(QDir(skillsDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 8);

    // Without the generator skill the request is never made.
    QVERIFY(QDir(skillsDir() + "/builtin-prompt-generator").removeRecursively());
    m_manager->loadAllSkills();
    m_server->clearRequests();
    m_vm->confirmCreate();
    QTRY_VERIFY_WITH_TIMEOUT(!m_vm->isGenerating(), kReplyTimeoutMs);
    QCOMPARE(*m_vm->errorMessage(), QStringLiteral("Prompt generator skill not found. Please restart the app."));
    QCOMPARE(m_server->requests().size(), 0);
}

void TestSkillViewModel::generationOutlivesThePage()
{
    FakeResponse late = reply("LATE");
    late.delayMs = 200;
    m_server->on("POST", kSkillPath, late);
    m_vm->startCreate();
    m_vm->setNewName("Late");
    m_vm->setNewPrompt("Something");
    m_vm->confirmCreate();
    m_vm.reset();  // the page goes while the server is still writing
    QTRY_COMPARE_WITH_TIMEOUT(m_manager->skills().size(), 9, kReplyTimeoutMs);
    QCOMPARE(m_manager->skills().last().systemPrompt, QStringLiteral("LATE"));
    QCOMPARE(m_manager->skills().last().icon, QStringLiteral("✨"));
}

void TestSkillViewModel::editFlows_data()
{
    QTest::addColumn<QString>("skill");  // "builtin" or "custom"
    QTest::addColumn<QString>("newInstruction");
    QTest::addColumn<QString>("newName");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QString>("systemPrompt");
    QTest::addColumn<QString>("storedName");

    QTest::newRow("built-in never asks the server") << "builtin"
                                                    << "Different"
                                                    << "Memo" << 0 << "<builtin>"
                                                    << "Memo";
    QTest::newRow("custom, only the icon changes") << "custom"
                                                   << "<same>"
                                                   << "Mine" << 0 << "OLD"
                                                   << "Mine";
    QTest::newRow("custom, instruction cleared keeps the prompt") << "custom"
                                                                  << "  "
                                                                  << "Mine" << 0 << "OLD"
                                                                  << "Mine";
    QTest::newRow("custom, new instruction regenerates") << "custom"
                                                         << "New rule"
                                                         << "Mine\n2" << 1 << "NEW"
                                                         << "Mine 2";
    QTest::newRow("custom, name may be cleared") << "custom"
                                                 << "<same>"
                                                 << "" << 0 << "OLD"
                                                 << "";
}

void TestSkillViewModel::editFlows()
{
    QFETCH(QString, skill);
    QFETCH(QString, newInstruction);
    QFETCH(QString, newName);
    QFETCH(int, requests);
    QFETCH(QString, systemPrompt);
    QFETCH(QString, storedName);

    SkillModel target;
    if (skill == "builtin") {
        target = *m_manager->skill("builtin-memo");
    } else {
        m_server->on("POST", kSkillPath, reply("OLD"));
        m_vm->startCreate();
        m_vm->setNewName("Mine");
        m_vm->setNewPrompt("Old rule");
        m_vm->confirmCreate();
        QTRY_VERIFY_WITH_TIMEOUT(!m_vm->isCreating(), kReplyTimeoutMs);
        target = m_vm->customSkills().last();
        m_server->clearRequests();
    }
    const QString builtinPrompt = target.systemPrompt;
    m_server->on("POST", kSkillPath, reply("NEW"));

    m_vm->startEdit(target);
    QVERIFY(m_vm->isEditing());
    QCOMPARE(m_vm->originalUserPrompt(), target.userPrompt);
    m_vm->editEditingSkill([&](SkillModel& s) {
        s.icon = "🎯";
        s.name = newName;
        if (newInstruction != "<same>")
            s.userPrompt = newInstruction;
    });
    m_vm->saveEdit();
    QTRY_VERIFY_WITH_TIMEOUT(!m_vm->isEditing(), kReplyTimeoutMs);
    QVERIFY(!m_vm->editingSkill());
    QVERIFY(!m_vm->errorMessage());
    QCOMPARE(m_server->countTo(kSkillPath), requests);
    const SkillModel stored = *m_manager->skill(target.id);
    QCOMPARE(stored.icon, QStringLiteral("🎯"));
    QCOMPARE(stored.name, storedName);
    QCOMPARE(stored.systemPrompt, systemPrompt == "<builtin>" ? builtinPrompt : systemPrompt);
}

void TestSkillViewModel::deleteFlows()
{
    QSignalSpy changed(m_vm.get(), &SkillViewModel::changed);
    m_vm->executeDelete();  // nothing marked
    QCOMPARE(changed.count(), 0);

    m_vm->confirmDelete("builtin-memo");
    QVERIFY(m_vm->showDeleteConfirm());
    m_vm->executeDelete();
    QVERIFY(m_vm->errorMessage() && m_vm->errorMessage()->startsWith("Cannot delete builtin skill: "));
    QVERIFY(!m_vm->showDeleteConfirm() && !m_vm->deletingSkillId());
    QVERIFY(m_manager->skill("builtin-memo"));

    const SkillModel mine = createCustom("Mine");
    m_vm->startKeyBinding(mine.id);
    m_vm->completeKeyBinding(40, "K", false);
    QCOMPARE(m_manager->skillForKeyCode(40)->id, mine.id);
    m_vm->confirmDelete(mine.id);
    m_vm->executeDelete();
    QVERIFY(!m_vm->errorMessage());
    QVERIFY(!m_manager->skill(mine.id));
    QVERIFY(!m_manager->skillForKeyCode(40));
    QVERIFY(!QDir(skillsDir() + "/" + mine.id).exists());

    m_vm->confirmDelete("gone");
    m_vm->cancelDelete();
    QVERIFY(!m_vm->showDeleteConfirm() && !m_vm->deletingSkillId());
    m_vm->confirmDelete("gone");
    m_vm->executeDelete();
    QCOMPARE(*m_vm->errorMessage(), QStringLiteral("Skill not found: gone"));
}

void TestSkillViewModel::keyBinding_data()
{
    QTest::addColumn<quint16>("keyCode");
    QTest::addColumn<bool>("isSystemModifier");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("conflictWith");

    QTest::newRow("free letter") << quint16(40) << false << true << "";
    QTest::newRow("free modifier") << quint16(58) << true << true << "";
    QTest::newRow("a built-in skill's key") << quint16(56) << true << false << "memo";
    QTest::newRow("same code, other modifier flag") << quint16(59) << false << false << "kestrin-command";
    QTest::newRow("another custom skill's key") << quint16(12) << false << false << "other";
    QTest::newRow("its own key again") << quint16(1) << false << true << "";
}

void TestSkillViewModel::keyBinding()
{
    QFETCH(quint16, keyCode);
    QFETCH(bool, isSystemModifier);
    QFETCH(bool, stored);
    QFETCH(QString, conflictWith);

    const SkillModel mine = createCustom("Mine");
    const SkillModel other = createCustom("Other");
    QVERIFY(!m_manager->rebindKey(other.id, ModifierKeyBinding{12, false, "Q"}));
    QVERIFY(!m_manager->rebindKey(mine.id, ModifierKeyBinding{1, false, "S"}));

    m_vm->completeKeyBinding(keyCode, "X", isSystemModifier);  // no capture running: nothing
    QCOMPARE(m_manager->skill(mine.id)->modifierKey->keyCode, quint16(1));

    m_vm->startKeyBinding(mine.id);
    QVERIFY(m_vm->isBindingKey());
    m_vm->completeKeyBinding(keyCode, "Label", isSystemModifier);
    QVERIFY(!m_vm->isBindingKey());
    QVERIFY(!m_vm->bindingSkillId());
    const ModifierKeyBinding now = *m_manager->skill(mine.id)->modifierKey;
    if (stored) {
        QCOMPARE(now, (ModifierKeyBinding{keyCode, isSystemModifier, "Label"}));
        QVERIFY(!m_vm->errorMessage());
        QCOMPARE(m_manager->skillForKeyCode(keyCode)->id, mine.id);
    } else {
        QCOMPARE(now.keyCode, quint16(1));
        const QString owner =
            conflictWith == "other" ? QStringLiteral("Other") : m_manager->skill("builtin-" + conflictWith)->name;
        QCOMPARE(*m_vm->errorMessage(), L::Skill::keyConflict() + ": " + owner);
    }

    m_vm->unbindKey(mine.id);
    QVERIFY(!m_manager->skill(mine.id)->modifierKey);
    m_vm->unbindKey("gone");
    QCOMPARE(*m_vm->errorMessage(), QStringLiteral("Skill not found: gone"));
}

void TestSkillViewModel::comboBinding_data()
{
    QTest::addColumn<quint16>("first");
    QTest::addColumn<quint16>("second");
    QTest::addColumn<bool>("stored");

    QTest::newRow("taken in the same order") << quint16(59) << quint16(40) << false;
    QTest::newRow("same keys, other order") << quint16(40) << quint16(59) << true;
    QTest::newRow("shares one key") << quint16(59) << quint16(41) << true;
    QTest::newRow("same key twice") << quint16(0) << quint16(0) << true;
}

void TestSkillViewModel::comboBinding()
{
    QFETCH(quint16, first);
    QFETCH(quint16, second);
    QFETCH(bool, stored);

    const SkillModel mine = createCustom("Mine");
    QVERIFY(!m_manager->rebindComboKey("builtin-translate", ComboHotkey{59, 40}));

    m_vm->startComboKeyBinding(mine.id);
    QCOMPARE(m_vm->comboBindingStep(), 1);
    m_vm->recordComboKey(first, displayNameForKeyCode(first));
    QCOMPARE(m_vm->comboBindingStep(), 2);
    QCOMPARE(*m_vm->pendingKey1(), first);
    QCOMPARE(*m_vm->pendingKey1Display(), displayNameForKeyCode(first));
    m_vm->recordComboKey(second, displayNameForKeyCode(second));
    QCOMPARE(m_vm->comboBindingStep(), 0);
    QVERIFY(!m_vm->isBindingComboKey() && !m_vm->comboBindingSkillId() && !m_vm->pendingKey1());
    const std::optional<ComboHotkey> now = m_manager->skill(mine.id)->comboHotkey;
    if (stored) {
        QCOMPARE(*now, (ComboHotkey{first, second}));
        QVERIFY(!m_vm->errorMessage());
    } else {
        QVERIFY(!now);
        QCOMPARE(*m_vm->errorMessage(), L::Skill::comboKeyConflict() + ": " + L::Skill::builtinTranslateName());
    }

    // Starting for another skill replaces a capture in progress; cancelling stores nothing.
    m_vm->startComboKeyBinding(mine.id);
    m_vm->recordComboKey(12, "Q");
    m_vm->startComboKeyBinding("builtin-memo");
    QCOMPARE(m_vm->comboBindingStep(), 1);
    QVERIFY(!m_vm->pendingKey1());
    m_vm->cancelComboKeyBinding();
    m_vm->recordComboKey(13, "W");  // step 0: no change
    QVERIFY(!m_manager->skill("builtin-memo")->comboHotkey);
    QCOMPARE(m_vm->comboBindingStep(), 0);
}

void TestSkillViewModel::captureThroughKeyEvents_data()
{
    // Each step: "p:<key>" real press, "r:<key>" release, "a:<key>" auto-repeat press,
    // "bind:<skill>" / "combo:<skill>" start a capture. Keys: Qt key names.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("expect");  // "key=<code>,<system>" or "combo=<k1>+<k2>" or "none"
    QTest::addColumn<QString>("typed");  // what reached the text field

    QTest::newRow("a letter binds, its release reaches the field")
        << QStringList{"bind:A", "p:K", "r:K", "p:J"} << "key=40,0"
        << "j";
    QTest::newRow("a modifier binds as a system modifier") << QStringList{"bind:A", "p:Alt"} << "key=58,1"
                                                           << "";
    QTest::newRow("escape binds in single-key capture") << QStringList{"bind:A", "p:Escape"} << "key=53,0"
                                                        << "";
    QTest::newRow("the capture follows the last card asked") << QStringList{"bind:A", "bind:B", "p:K"} << "B:key=40,0"
                                                             << "";
    QTest::newRow("combination of two real presses") << QStringList{"combo:A", "p:Control", "p:K"} << "combo=59+40"
                                                     << "";
    QTest::newRow("release and repeats of the first key are not the second")
        << QStringList{"combo:A", "p:Control", "a:Control", "r:Control", "a:Control", "p:K"} << "combo=59+40"
        << "";
    QTest::newRow("escape cancels a combination and never reaches the field")
        << QStringList{"combo:A", "p:Control", "p:Escape", "p:J"} << "none"
        << "j";
}

void TestSkillViewModel::captureThroughKeyEvents()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, expect);
    QFETCH(QString, typed);

    const QHash<QString, QString> ids{{"A", createCustom("A").id}, {"B", createCustom("B").id}};
    const QHash<QString, Qt::Key> keys{{"K", Qt::Key_K},
                                       {"J", Qt::Key_J},
                                       {"Alt", Qt::Key_Alt},
                                       {"Escape", Qt::Key_Escape},
                                       {"Control", Qt::Key_Control}};
    QLineEdit field;
    field.show();
    QVERIFY(QTest::qWaitForWindowExposed(&field));
    SkillKeyCapture capture(m_vm.get());
    QVERIFY(!capture.isInstalled());

    for (const QString& step : steps) {
        const QString arg = step.section(':', 1);
        if (step.startsWith("bind:")) {
            m_vm->startKeyBinding(ids.value(arg));
            QVERIFY(capture.isInstalled());
        } else if (step.startsWith("combo:")) {
            m_vm->startComboKeyBinding(ids.value(arg));
            QVERIFY(capture.isInstalled());
        } else {
            const Qt::Key key = keys.value(arg);
            const QString text = key == Qt::Key_K ? "k" : key == Qt::Key_J ? "j" : "";
            const QEvent::Type type = step.startsWith("r:") ? QEvent::KeyRelease : QEvent::KeyPress;
            QKeyEvent event(type, key, Qt::NoModifier, text, step.startsWith("a:"));
            QApplication::sendEvent(&field, &event);
        }
    }
    QVERIFY(!capture.isInstalled());
    QCOMPARE(field.text(), typed);

    const SkillModel a = *m_manager->skill(ids.value("A"));
    const SkillModel b = *m_manager->skill(ids.value("B"));
    if (expect == "none") {
        QVERIFY(!a.modifierKey && !a.comboHotkey);
    } else if (expect.startsWith("combo=")) {
        const QStringList k = expect.mid(6).split('+');
        QCOMPARE(*a.comboHotkey, (ComboHotkey{quint16(k[0].toUInt()), quint16(k[1].toUInt())}));
    } else {
        const bool onB = expect.startsWith("B:");
        const QStringList k = expect.section('=', 1).split(',');
        const SkillModel& bound = onB ? b : a;
        QVERIFY(!(onB ? a : b).modifierKey);
        QCOMPARE(bound.modifierKey->keyCode, quint16(k[0].toUInt()));
        QCOMPARE(bound.modifierKey->isSystemModifier, k[1] == "1");
        QCOMPARE(bound.modifierKey->displayName, displayNameForKeyCode(quint16(k[0].toUInt())));
    }
}

void TestSkillViewModel::captureComesOffWithThePage()
{
    const SkillModel a = createCustom("A");
    QLineEdit field;
    field.show();
    QVERIFY(QTest::qWaitForWindowExposed(&field));
    auto capture = std::make_unique<SkillKeyCapture>(m_vm.get());
    m_vm->startKeyBinding(a.id);
    QVERIFY(capture->isInstalled());
    capture.reset();  // the page goes while a binding is in progress
    QTest::keyClick(&field, Qt::Key_K);
    QCOMPARE(field.text(), QStringLiteral("k"));
    QVERIFY(!m_manager->skill(a.id)->modifierKey);

    // Cancelling takes the filter off as well.
    SkillKeyCapture again(m_vm.get());
    QVERIFY(again.isInstalled());  // the binding is still marked in the view model
    m_vm->cancelKeyBinding();
    QVERIFY(!again.isInstalled());
    QTest::keyClick(&field, Qt::Key_J);
    QCOMPARE(field.text(), QStringLiteral("kj"));
}

QTEST_MAIN(TestSkillViewModel)
#include "tst_skillviewmodel.moc"
