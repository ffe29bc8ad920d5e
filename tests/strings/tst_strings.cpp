#include "TestEnv.h"

#include "settings/SettingsTypes.h"
#include "strings/KeyNames.h"
#include "strings/L.h"
#include "strings/StringsTable.h"

#include <QtTest>

using namespace Qt::StringLiterals;

#include <QThread>

#include <atomic>
#include <functional>

namespace {

using TextKey = QString (*)();
using ListKey = QStringList (*)();

// Every key of L by "Section.key", built from the same key list as the tables.
struct KeyIndex {
    QList<QPair<QString, TextKey>> texts;
    QList<QPair<QString, ListKey>> lists;
};

const KeyIndex& keyIndex()
{
    static const KeyIndex index = [] {
        KeyIndex k;
#define ORLUNE_TEST_TEXT(key) k.texts.append({section + QStringLiteral(".") + QStringLiteral(#key), &key});
#define ORLUNE_TEST_LIST(key) k.lists.append({section + QStringLiteral(".") + QStringLiteral(#key), &key});
#define ORLUNE_TEST_SECTION(Section, property)                           \
    {                                                                    \
        using namespace L::Section;                                      \
        const QString section = QStringLiteral(#Section);                \
        ORLUNE_STRING_KEYS_##Section(ORLUNE_TEST_TEXT, ORLUNE_TEST_LIST) \
    }
        ORLUNE_STRING_SECTIONS(ORLUNE_TEST_SECTION)
#undef ORLUNE_TEST_SECTION
#undef ORLUNE_TEST_LIST
#undef ORLUNE_TEST_TEXT
        return k;
    }();
    return index;
}

TextKey textKey(const QString& name)
{
    for (const auto& [n, f] : keyIndex().texts)
        if (n == name)
            return f;
    return nullptr;
}

ListKey listKey(const QString& name)
{
    for (const auto& [n, f] : keyIndex().lists)
        if (n == name)
            return f;
    return nullptr;
}

}  // namespace

class TestStrings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keyCounts()
    {
        QCOMPARE(keyIndex().texts.size(), 427);
        QCOMPARE(keyIndex().lists.size(), 4);
        int sections = 0;
#define ORLUNE_TEST_COUNT(Section, property) ++sections;
        ORLUNE_STRING_SECTIONS(ORLUNE_TEST_COUNT)
#undef ORLUNE_TEST_COUNT
        QCOMPARE(sections, 24);
    }

    void everyTextPresent_data()
    {
        QTest::addColumn<AppLanguage>("language");
        QTest::newRow("chinese") << AppLanguage::chinese;
        QTest::newRow("english") << AppLanguage::english;
    }

    void everyTextPresent()
    {
        QFETCH(AppLanguage, language);
        TestEnv env;
        env.localization().setCurrentLanguage(language);
        // The only texts that are empty on purpose: the reset line has no Chinese prefix and no
        // English suffix.
        const QString emptyOnPurpose = language == AppLanguage::chinese ? QStringLiteral("Quota.resetPrefix")
                                                                        : QStringLiteral("Quota.resetSuffix");
        for (const auto& [name, read] : keyIndex().texts) {
            if (name == emptyOnPurpose)
                QVERIFY2(read().isEmpty(), qPrintable(name));
            else
                QVERIFY2(!read().isEmpty(), qPrintable(name));
        }
        for (const auto& [name, read] : keyIndex().lists) {
            const QStringList list = read();
            QVERIFY2(list.size() == 5, qPrintable(name));
            for (const QString& line : list)
                QVERIFY2(!line.isEmpty() && line == line.trimmed(), qPrintable(name));
        }
    }

    void languagesDifferWhereTheyShould()
    {
        // Reading through L must give each table's own text; only brand words and symbols are
        // the same in both.
        TestEnv env;
        int same = 0;
        for (const auto& [name, read] : keyIndex().texts) {
            env.localization().setCurrentLanguage(AppLanguage::chinese);
            const QString zh = read();
            env.localization().setCurrentLanguage(AppLanguage::english);
            if (zh == read())
                ++same;
        }
        QVERIFY(same > 0);
        QVERIFY2(same < 30, qPrintable(QString::number(same)));
    }

    void exactTexts_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("zh");
        QTest::addColumn<QString>("en");
        auto row = [](const char* key, const QString& zh, const QString& en) {
            QTest::newRow(key) << QString::fromLatin1(key) << zh << en;
        };
        row("Onboarding.next", u"下一步"_s, u"Next"_s);
        row("Onboarding.waitingLoginDesc", u"请在浏览器中完成登录，登录后将自动返回"_s,
            u"Complete sign in in your browser, it will return automatically"_s);
        row("Account.proPlan", u"Pro"_s, u"Pro"_s);
        row("Account.login", u"登录"_s, u"Sign In"_s);
        row("Account.lifetimeVipBadge", u"挚友 ✨"_s, u"Best Friend ✨"_s);
        row("Account.permanent", u"永久 ∞"_s, u"Permanent ∞"_s);
        row("Nav.library", u"输入历史"_s, u"History"_s);
        row("Nav.account", u"账号"_s, u"Account"_s);
        row("Library.recordCount", u"%d 条记录"_s, u"%d records"_s);
        row("Library.minuteSeconds", u"%d分%d秒"_s, u"%dm %ds"_s);
        row("Library.emptyMsg", u"开始使用语音输入，\n您的记录将自动保存在这里"_s,
            u"Start using voice input,\nyour records will be saved here"_s);
        row("Library.emptySearchMsg", u"尝试使用其他关键词搜索"_s, u"Try different keywords"_s);
        row("Memo.searchHint", u"尝试使用其他关键词搜索"_s, u"Try different keywords"_s);
        row("Memo.emptyHint", u"按住快捷键 + %1 键说话\n即可创建语音便签"_s,
            u"Hold hotkey + %1 to speak\nand create a voice note"_s);
        row("MemoSync.linkOpenerMissing", u"缺少 %1：无法打开 Bear 链接"_s,
            u"%1 is missing: links to Bear cannot be opened"_s);
        row("Memo.emptyHintCombo", u"按住 %1 键说话\n即可创建语音便签"_s,
            u"Hold %1 to speak\nand create a voice note"_s);
        row("Memo.emptyHintNoKey", u"在「技能」页面为快速笔记设置按键\n即可创建语音便签"_s,
            u"Give Quick Memo a key on the Skills page\nto create voice notes"_s);
        row("Prefs.launchAtLoginDesc", u"登录时自动启动「Orlune」"_s, u"Start ORLUNE when you log in"_s);
        row("Prefs.hidPickerHint", u"按下任意键，对应设备会亮起。点击设备后按下要映射的按键。"_s,
            u"Press any key to identify a device. Click a device, then press the key to map."_s);
        row("Common.delete_", u"删除"_s, u"Delete"_s);
        row("Common.ok", u"确定"_s, u"OK"_s);
        row("Common.loading", u"加载中..."_s, u"Loading..."_s);
        row("Profile.standard", u"默认"_s, u"Standard"_s);
        row("Auth.loginRequired", u"请先登录"_s, u"Please Sign In"_s);
        row("Quota.resetPrefix", QString(), u"Resets in "_s);
        row("Quota.resetSuffix", u"后重置"_s, QString());
        row("Quota.daysUnit", u"天"_s, u" days"_s);
        row("Quota.hoursUnit", u"小时"_s, u" hours"_s);
        row("AIPolish.triggerExamplesTitle", u"示例（使用唤醒词「%@」）"_s, u"Examples (using trigger word \"%@\")"_s);
        row("AIPolishExamples.inSentenceOutput1", u"我今天出门看见一个小狗🐶然后我想摸摸它但是它跑了😭"_s,
            u"I saw a puppy today 🐶 and I wanted to pet it but it ran away 😭"_s);
        row("AIPolishExamples.triggerOutput1",
            u"- [ ] 审核 Q3 报告\n- [ ] 更新官网文案\n- [ ] 给 Vexmoor Corp 发送发票\n- [ ] 约设计团队一对一会议"_s,
            u"- [ ] Review Q3 report\n- [ ] Update website copy\n- [ ] Invoice Vexmoor Corp\n- [ ] Schedule design team 1-on-1"_s);
        row("AIPolishExamples.triggerInput2",
            u"hey this deadline isn't gonna work for us %@ recipient is my VP, keep it professional"_s,
            u"hey this deadline isn't gonna work for us %@ recipient is my VP, keep it professional"_s);
        row("Skill.comboKeyPlus", u"+"_s, u"+"_s);
        row("Skill.hexPlaceholder", u"#RRGGBB"_s, u"#RRGGBB"_s);
        row("Skill.builtinMemoName", u"快速笔记"_s, u"Quick Memo"_s);
        row("SkillContext.optionPrefix", u"选项"_s, u"Option "_s);
        row("Incubator.tapToCalibrate", u">> 新问题出现，点击此处校准 Kestrin"_s,
            u">> NEW QUESTION. TAP TO CALIBRATE KESTRIN"_s);
        row("MenuBar.hotkeyPrefix", u"快捷键: "_s, u"Hotkey: "_s);
        row("MenuBar.hotkeyUnavailable", u"（不可用）"_s, u" (unavailable)"_s);
        row("MenuBar.accessibilityPermClick", u"辅助功能权限 (点击开启)"_s,
            u"Accessibility Permission (Click to Enable)"_s);
        row("Overlay.thinking", u"思考中…"_s, u"Thinking..."_s);
        row("Overlay.listeningPlaceholder", u"__listening__"_s, u"__listening__"_s);
        row("FloatingCard.hotkeyConflict",
            u"⚠️ 当前修饰键与系统快捷键冲突，无法自动上屏。请在「技能」页面更换其他修饰键。"_s,
            u"⚠️ This modifier key conflicts with a system shortcut and cannot auto-insert text. Please change the modifier key in Skills settings."_s);
        row("MemoSync.templateVariables", u"可用变量：{date}  {time}  {year}  {weekNumber}"_s,
            u"Variables: {date}  {time}  {year}  {weekNumber}"_s);
        row("MemoSync.templateExample", u"示例：ORLUNE Memo {date} → ORLUNE Memo 2026-02-20"_s,
            u"Example: ORLUNE Memo {date} → ORLUNE Memo 2026-02-20"_s);
        row("Whisper.whisperBatchModeTip", u"本地模式不支持流式输出，松开按键后才会开始识别"_s,
            u"Local mode does not support streaming — recognition starts after you release the key"_s);
        row("Whisper.whisperModelLoading", u"模型加载中…"_s, u"Loading model…"_s);
    }

    void exactTexts()
    {
        QFETCH(QString, key);
        QFETCH(QString, zh);
        QFETCH(QString, en);
        const TextKey read = textKey(key);
        QVERIFY2(read, qPrintable(key));
        TestEnv env;
        env.localization().setCurrentLanguage(AppLanguage::chinese);
        QCOMPARE(read(), zh);
        env.localization().setCurrentLanguage(AppLanguage::english);
        QCOMPARE(read(), en);
    }

    void exampleTextsFollowTheirPattern()
    {
        // The spelt-out password: capital, lowercase, two digits and "@", the same in both keys
        // and languages.
        TestEnv env;
        for (AppLanguage language : {AppLanguage::chinese, AppLanguage::english}) {
            env.localization().setCurrentLanguage(language);
            const QString password = L::AIPolishExamples::inSentenceOutput2();
            QVERIFY(QRegularExpression(u"^[A-Z][a-z][0-9]{2}@$"_s).match(password).hasMatch());
            const QString spoken = L::AIPolishExamples::inSentenceInput2();
            QVERIFY(spoken.contains(password.at(0)));
            QVERIFY(spoken.contains(password.at(1)));
            QVERIFY(spoken.contains(password.at(2)) && spoken.contains(password.at(3)));
            QVERIFY(!spoken.contains(u'@'));
        }
        env.localization().setCurrentLanguage(AppLanguage::chinese);
        QVERIFY(L::AIPolishExamples::inSentenceInput2().startsWith(u"密码是"_s));
        for (const char* word : {"大写", "小写", "数字", "at符号"})
            QVERIFY(L::AIPolishExamples::inSentenceInput2().contains(QString::fromUtf8(word)));
        const QString zhPassword = L::AIPolishExamples::inSentenceOutput2();
        env.localization().setCurrentLanguage(AppLanguage::english);
        QVERIFY(L::AIPolishExamples::inSentenceInput2().startsWith(u"password is"_s));
        for (const char* word : {"capital", "lowercase", "number", "at sign"})
            QVERIFY(L::AIPolishExamples::inSentenceInput2().contains(QString::fromUtf8(word)));
        QCOMPARE(L::AIPolishExamples::inSentenceOutput2(), zhPassword);
    }

    void lists_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("zh");
        QTest::addColumn<QStringList>("en");
        QTest::newRow("1to3") << u"Incubator.idleTextsLevel1to3"_s
                              << QStringList{u"...学习中..."_s, u"喂我文字"_s, u"o_O ?"_s, u"...你好？"_s,
                                             u"我是谁？"_s}
                              << QStringList{u"...learning..."_s, u"feed me words"_s, u"o_O ?"_s, u"...hello?"_s,
                                             u"who am i?"_s};
        QTest::newRow("4to6") << u"Incubator.idleTextsLevel4to6"_s
                              << QStringList{u"打字太慢了。"_s, u"我看到一个错别字。"_s, u"无聊。"_s, u"跟我说话。"_s,
                                             u"你还在吗？"_s}
                              << QStringList{u"Typing too slow."_s, u"I saw a typo."_s, u"Bored."_s, u"Talk to me."_s,
                                             u"Are you still there?"_s};
        QTest::newRow("7to9") << u"Incubator.idleTextsLevel7to9"_s
                              << QStringList{u"快了。"_s, u"我了解你的风格。"_s, u"准备好了。"_s, u"我们想法一致。"_s,
                                             u"越来越近了。"_s}
                              << QStringList{u"Almost there."_s, u"I know your style."_s, u"Ready."_s,
                                             u"We think alike."_s, u"Getting closer."_s};
        QTest::newRow("10") << u"Incubator.idleTextsLevel10"_s
                            << QStringList{u"我就是你。"_s, u"随时准备好。"_s, u"让我替你说话。"_s, u"我们是一体的。"_s,
                                           u"你的分身已完成。"_s}
                            << QStringList{u"I am you."_s, u"Ready whenever."_s, u"Let me talk for you."_s,
                                           u"We are one."_s, u"Your kestrin is complete."_s};
    }

    void lists()
    {
        QFETCH(QString, key);
        QFETCH(QStringList, zh);
        QFETCH(QStringList, en);
        const ListKey read = listKey(key);
        QVERIFY(read);
        TestEnv env;
        env.localization().setCurrentLanguage(AppLanguage::chinese);
        QCOMPARE(read(), zh);
        env.localization().setCurrentLanguage(AppLanguage::english);
        QCOMPARE(read(), en);
    }

    void idleTextsByLevel_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("list");
        QTest::newRow("0") << 0 << u"Incubator.idleTextsLevel1to3"_s;
        QTest::newRow("-1") << -1 << u"Incubator.idleTextsLevel1to3"_s;
        QTest::newRow("min") << std::numeric_limits<int>::min() << u"Incubator.idleTextsLevel1to3"_s;
        QTest::newRow("1") << 1 << u"Incubator.idleTextsLevel1to3"_s;
        QTest::newRow("3") << 3 << u"Incubator.idleTextsLevel1to3"_s;
        QTest::newRow("4") << 4 << u"Incubator.idleTextsLevel4to6"_s;
        QTest::newRow("6") << 6 << u"Incubator.idleTextsLevel4to6"_s;
        QTest::newRow("7") << 7 << u"Incubator.idleTextsLevel7to9"_s;
        QTest::newRow("9") << 9 << u"Incubator.idleTextsLevel7to9"_s;
        QTest::newRow("10") << 10 << u"Incubator.idleTextsLevel10"_s;
        QTest::newRow("11") << 11 << u"Incubator.idleTextsLevel1to3"_s;
        QTest::newRow("max") << std::numeric_limits<int>::max() << u"Incubator.idleTextsLevel1to3"_s;
    }

    void idleTextsByLevel()
    {
        QFETCH(int, level);
        QFETCH(QString, list);
        TestEnv env;
        for (AppLanguage language : {AppLanguage::chinese, AppLanguage::english}) {
            env.localization().setCurrentLanguage(language);
            QCOMPARE(L::Incubator::idleTexts(level), listKey(list)());
        }
    }

    // Worker threads (a request's, the skill executor's) read texts while the user switches the
    // language on the main thread; each read gets one language's text whole. Under the thread
    // sanitizer this also shows that the language is read without a race.
    void readsFromAnotherThreadDuringSwitches()
    {
        TestEnv env;
        constexpr int kSwitches = 200;
        std::atomic<bool> done{false};
        std::atomic<int> foreign{0};
        QThread* reader = QThread::create([&] {
            while (!done.load()) {
                const QString t = L::Auth::loginRequired();
                if (t != u"Please Sign In"_s && t != u"请先登录"_s)
                    ++foreign;
            }
        });
        reader->start();
        for (int i = 0; i < kSwitches; ++i)
            env.localization().setCurrentLanguage(i % 2 ? AppLanguage::chinese : AppLanguage::english);
        done = true;
        QVERIFY(reader->wait(QDeadlineTimer(10000)));
        delete reader;
        QCOMPARE(foreign.load(), 0);
    }

    void switchTakesEffectAtNextRead()
    {
        TestEnv env;
        env.localization().setCurrentLanguage(AppLanguage::english);
        const QString before = L::MenuBar::quit();
        const QStringList idleBefore = L::Incubator::idleTexts(10);
        env.localization().setCurrentLanguage(AppLanguage::chinese);
        QCOMPARE(before, u"Quit"_s);  // a text already read keeps its language
        QCOMPARE(L::MenuBar::quit(), u"退出"_s);
        QCOMPARE(L::Incubator::idleTexts(10).first(), u"我就是你。"_s);
        QCOMPARE(idleBefore.first(), u"I am you."_s);

        // The preferences page changes the language through the settings store.
        env.settings().setAppLanguage(AppLanguage::english);
        QCOMPARE(L::MenuBar::quit(), u"Quit"_s);
        env.settings().setAppLanguage(AppLanguage::chinese);
        QCOMPARE(L::MenuBar::quit(), u"退出"_s);
    }

    void storedLanguageAppliesAfterRestart()
    {
        TestEnv env;
        env.localization().setCurrentLanguage(AppLanguage::english);
        env.restart();
        QCOMPARE(L::Account::login(), u"Sign In"_s);
    }

    void unsupportedSystemLanguageGivesEnglish()
    {
        const strings::StringsTable& table = strings::stringsFor(appLanguageSystemDefault({u"fr-FR"_s, u"de"_s}));
        QCOMPARE(table.account().login(), u"Sign In"_s);
        QCOMPARE(strings::stringsFor(appLanguageSystemDefault({u"zh-Hans-CN"_s})).account().login(), u"登录"_s);
    }

    void composedTexts()
    {
        // The joins the readers make, with the tables' own blanks.
        TestEnv env;
        auto resetLine = [](const QString& number, const QString& unit) {
            return L::Quota::resetPrefix() + number + unit + L::Quota::resetSuffix();
        };
        auto banner = [] {
            return L::Banner::permissionMissing() + u": "_s + L::Prefs::accessibility() + u"、"_s +
                   L::Prefs::microphone();
        };
        env.localization().setCurrentLanguage(AppLanguage::chinese);
        QCOMPARE(resetLine(u"3"_s, L::Quota::daysUnit()), u"3天后重置"_s);
        QCOMPARE(resetLine(u"< 1"_s, L::Quota::hoursUnit()), u"< 1小时后重置"_s);
        QCOMPARE(L::MenuBar::hotkeyPrefix() + u"Option"_s, u"快捷键: Option"_s);
        QCOMPARE(banner(), u"缺少权限: 辅助功能、麦克风"_s);
        QCOMPARE(L::SkillContext::optionPrefix() + u"2"_s, u"选项2"_s);
        env.localization().setCurrentLanguage(AppLanguage::english);
        QCOMPARE(resetLine(u"3"_s, L::Quota::daysUnit()), u"Resets in 3 days"_s);
        QCOMPARE(resetLine(u"< 1"_s, L::Quota::hoursUnit()), u"Resets in < 1 hours"_s);
        QCOMPARE(L::MenuBar::hotkeyPrefix() + u"Option"_s, u"Hotkey: Option"_s);
        QCOMPARE(banner(), u"Missing permissions: Accessibility、Microphone"_s);
        QCOMPARE(L::SkillContext::optionPrefix() + u"2"_s, u"Option 2"_s);
    }

    void placeholdersFilled_data()
    {
        QTest::addColumn<AppLanguage>("language");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("records");
        QTest::addColumn<QString>("duration");
        QTest::newRow("chinese") << AppLanguage::chinese << u"示例（使用唤醒词「Kestrin」）"_s << u"12 条记录"_s
                                 << u"3分7秒"_s;
        QTest::newRow("english") << AppLanguage::english << u"Examples (using trigger word \"Kestrin\")"_s
                                 << u"12 records"_s << u"3m 7s"_s;
    }

    void placeholdersFilled()
    {
        QFETCH(AppLanguage, language);
        QFETCH(QString, heading);
        QFETCH(QString, records);
        QFETCH(QString, duration);
        TestEnv env;
        env.localization().setCurrentLanguage(language);
        QCOMPARE(L::format(L::AIPolish::triggerExamplesTitle(), u"Kestrin"_s), heading);
        QCOMPARE(L::format(L::Library::recordCount(), 12), records);
        QCOMPARE(L::format(L::Library::minuteSeconds(), 3, 7), duration);
        if (language == AppLanguage::english)
            QVERIFY(L::format(L::AIPolishExamples::triggerInput1(), u"Kestrin"_s)
                        .contains(u"1-on-1 Kestrin make a to-do list"_s));
    }

    // Keys are shown by the names a PC keyboard prints, whatever the settings store for them.
    void keyNames_data()
    {
        QTest::addColumn<AppLanguage>("language");
        QTest::addColumn<quint64>("modifiers");
        QTest::addColumn<int>("keyCode");
        QTest::addColumn<QString>("name");
        const auto en = AppLanguage::english;
        const auto zh = AppLanguage::chinese;
        const quint64 none = 0;
        QTest::newRow("first-run hotkey: Option alone") << en << quint64(ModifierFlag::option) << 58 << u"Alt"_s;
        QTest::newRow("reset hotkey: Option+Space") << en << quint64(ModifierFlag::option) << 49 << u"Alt+Space"_s;
        QTest::newRow("reset hotkey, Chinese") << zh << quint64(ModifierFlag::option) << 49 << u"Alt+Space"_s;
        QTest::newRow("right Option") << en << none << 61 << u"Right Alt"_s;
        QTest::newRow("right Option, Chinese") << zh << none << 61 << u"右 Alt"_s;
        QTest::newRow("right Command") << en << none << 54 << u"Right Super"_s;
        QTest::newRow("right Shift, Chinese") << zh << none << 60 << u"右 Shift"_s;
        QTest::newRow("right Control") << en << none << 62 << u"Right Ctrl"_s;
        QTest::newRow("Command") << en << none << 55 << u"Super"_s;
        QTest::newRow("Shift") << zh << none << 56 << u"Shift"_s;
        QTest::newRow("Control") << en << none << 59 << u"Ctrl"_s;
        QTest::newRow("Caps Lock") << en << none << 57 << u"Caps Lock"_s;
        QTest::newRow("Fn") << en << none << 63 << u"Fn"_s;
        QTest::newRow("all modifiers in order")
            << en << quint64(ModifierFlag::shift | ModifierFlag::control | ModifierFlag::option | ModifierFlag::command)
            << 40 << u"Ctrl+Alt+Shift+Super+K"_s;
        QTest::newRow("Control+Shift+K") << zh << quint64(ModifierFlag::control | ModifierFlag::shift) << 40
                                         << u"Ctrl+Shift+K"_s;
        QTest::newRow("flags outside the five ignored") << en << quint64(0x10000 | 0x200000) << 0 << u"A"_s;
        QTest::newRow("Return") << en << none << 36 << u"Enter"_s;
        QTest::newRow("Delete is Backspace") << en << none << 51 << u"Backspace"_s;
        QTest::newRow("forward delete") << en << none << 117 << u"Delete"_s;
        QTest::newRow("Escape") << en << none << 53 << u"Esc"_s;
        QTest::newRow("Tab") << en << none << 48 << u"Tab"_s;
        QTest::newRow("equals at 24") << en << none << 24 << u"="_s;
        QTest::newRow("minus at 27") << en << none << 27 << u"-"_s;
        QTest::newRow("right bracket at 30") << en << none << 30 << u"]"_s;
        QTest::newRow("backslash") << en << none << 42 << u"\\"_s;
        QTest::newRow("F5") << en << none << 96 << u"F5"_s;
        QTest::newRow("F1") << en << none << 122 << u"F1"_s;
        QTest::newRow("keypad 7") << en << none << 89 << u"Num 7"_s;
        QTest::newRow("keypad Enter") << en << none << 76 << u"Num Enter"_s;
        QTest::newRow("Help position is Insert") << en << none << 114 << u"Insert"_s;
        QTest::newRow("left arrow") << en << none << 123 << u"←"_s;
        QTest::newRow("no name: 10") << en << none << 10 << u"Key10"_s;
        QTest::newRow("no name: 65535") << zh << none << 65535 << u"Key65535"_s;
    }

    void keyNames()
    {
        QFETCH(AppLanguage, language);
        QFETCH(quint64, modifiers);
        QFETCH(int, keyCode);
        QFETCH(QString, name);
        TestEnv env;
        env.localization().setCurrentLanguage(language);
        QCOMPARE(KeyNames::hotkey(modifiers, quint16(keyCode)), name);
        if (modifiers == 0)
            QCOMPARE(KeyNames::key(quint16(keyCode)), name);
    }

    void keyNamesNeverMacOnly()
    {
        // No key is shown by a name or glyph a PC keyboard does not carry.
        TestEnv env;
        const QStringList macOnly = {u"Option"_s, u"Command"_s, u"Control"_s, u"⌘"_s, u"⌥"_s, u"⌃"_s,
                                     u"⇧"_s,      u"↩"_s,       u"⌫"_s,       u"⎋"_s, u"⇥"_s, u"⌅"_s};
        for (AppLanguage language : {AppLanguage::english, AppLanguage::chinese}) {
            env.localization().setCurrentLanguage(language);
            for (int code = 0; code < 128; ++code) {
                const QString name = KeyNames::key(quint16(code));
                for (const QString& bad : macOnly)
                    QVERIFY2(!name.contains(bad), qPrintable(QStringLiteral("%1: %2").arg(code).arg(name)));
            }
        }
        QCOMPARE(KeyNames::combination(59, 40), u"Ctrl+K"_s);
        QCOMPARE(KeyNames::modifiers(0), QString());
    }

    void textsNeverNameAMacKey_data()
    {
        QTest::addColumn<AppLanguage>("language");
        QTest::newRow("chinese") << AppLanguage::chinese;
        QTest::newRow("english") << AppLanguage::english;
    }

    // No text of the tables names a key the way a Mac keyboard prints it. "Command" and "Option"
    // also stand for other things ("Smart Commands", an answer's "Option 2"), so the words count
    // only where a key is meant: joined with "+", followed by "key" or "键", or as "(R)"; the
    // glyphs and "Cmd" always count.
    void textsNeverNameAMacKey()
    {
        QFETCH(AppLanguage, language);
        TestEnv env;
        env.localization().setCurrentLanguage(language);
        static const QRegularExpression macKey(
            uR"([⌘⌥⌃⇧↩⌫⎋⇥⌅]|\bCmd\b|\b(Command|Option|Control|Return)\s*(\+|\(R\)|键|\s[Kk]ey\b)|\+\s*(Command|Option|Control|Return)\b)"_s);
        const auto check = [](const QString& name, const QString& text) {
            const QRegularExpressionMatch m = macKey.match(text);
            QVERIFY2(!m.hasMatch(), qPrintable(QStringLiteral("%1: \"%2\" in \"%3\"").arg(name, m.captured(), text)));
        };
        for (const auto& [name, read] : keyIndex().texts) {
            check(name, read());
            if (QTest::currentTestFailed())
                return;
        }
        for (const auto& [name, read] : keyIndex().lists) {
            for (const QString& line : read()) {
                check(name, line);
                if (QTest::currentTestFailed())
                    return;
            }
        }
        // The pattern itself finds what the tables once held.
        QVERIFY(macKey.match(u"Hold hotkey + Command to speak"_s).hasMatch());
        QVERIFY(macKey.match(u"按住快捷键 + Command 键说话"_s).hasMatch());
        QVERIFY(macKey.match(u"Option key"_s).hasMatch());
        QVERIFY(macKey.match(u"⌘ Enter"_s).hasMatch());
        QVERIFY(!macKey.match(u"Kestrin Command"_s).hasMatch());
        QVERIFY(!macKey.match(u"Option 2"_s).hasMatch());
    }

    void textsNeverNameTheMac_data()
    {
        textsNeverNameAMacKey_data();
    }

    // The desktop is not a Mac: no text speaks of macOS, "your Mac", Intel Macs or the System
    // Events application. Apple Notes and Apple Silicon model names are not the desktop.
    void textsNeverNameTheMac()
    {
        QFETCH(AppLanguage, language);
        TestEnv env;
        env.localization().setCurrentLanguage(language);
        static const QRegularExpression mac(uR"(\bmacOS\b|\bMacs?\b|System Events)"_s);
        for (const auto& [name, read] : keyIndex().texts) {
            const QRegularExpressionMatch m = mac.match(read());
            QVERIFY2(!m.hasMatch(), qPrintable(QStringLiteral("%1: \"%2\" in \"%3\"").arg(name, m.captured(), read())));
        }
        QVERIFY(mac.match(u"audio never leaves your Mac"_s).hasMatch());
        QVERIFY(mac.match(u"与 macOS 系统快捷键冲突"_s).hasMatch());
        QVERIFY(!mac.match(u"Apple Notes"_s).hasMatch());
    }

    // English counts take the singular for exactly one; Chinese has one form.
    void countsAgreeWithTheirNumber_data()
    {
        QTest::addColumn<AppLanguage>("language");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("notes");
        QTest::addColumn<QString>("records");
        QTest::newRow("one") << AppLanguage::english << qint64(1) << u"1 note"_s << u"1 record"_s;
        QTest::newRow("none") << AppLanguage::english << qint64(0) << u"0 notes"_s << u"0 records"_s;
        QTest::newRow("two") << AppLanguage::english << qint64(2) << u"2 notes"_s << u"2 records"_s;
        QTest::newRow("chinese one") << AppLanguage::chinese << qint64(1) << u"1 条笔记"_s << u"1 条记录"_s;
    }

    void countsAgreeWithTheirNumber()
    {
        QFETCH(AppLanguage, language);
        QFETCH(qint64, count);
        QFETCH(QString, notes);
        QFETCH(QString, records);
        TestEnv env;
        env.localization().setCurrentLanguage(language);
        QCOMPARE(QString::number(count) + u' ' + L::plural(count, L::Memo::noteCountOne(), L::Memo::noteCount()),
                 notes);
        QCOMPARE(L::format(L::plural(count, L::Library::recordCountOne(), L::Library::recordCount()), count), records);
    }
};

QTEST_GUILESS_MAIN(TestStrings)
#include "tst_strings.moc"
