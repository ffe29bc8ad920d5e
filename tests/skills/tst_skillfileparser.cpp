#include "skills/SkillFileParser.h"
#include "skills/SkillModel.h"

#include <QtTest>

using P = SkillFileParser;

class TestSkillFileParser : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void lineBreaksCannotInjectKeys();
    void readsFilesOfTheFormat_data();
    void readsFilesOfTheFormat();
    void errors_data();
    void errors();
    void legacyFields();
    void writerLayout();
    void keyNames();
    void rewriteKeepsOtherKeysInPlace_data();
    void rewriteKeepsOtherKeysInPlace();
};

static P::ParseResult make(const QString& name, const QString& description, const QString& userPrompt = {},
                           const QString& body = {}, const QStringList& tools = {}, const QStringList& context = {},
                           const QMap<QString, QString>& config = {})
{
    P::ParseResult r;
    r.name = name;
    r.description = description;
    r.userPrompt = userPrompt;
    r.systemPrompt = body;
    r.allowedTools = tools;
    r.contextRequires = context;
    r.config = config;
    return r;
}

void TestSkillFileParser::roundTrip_data()
{
    QTest::addColumn<P::ParseResult>("fields");
    QTest::newRow("plain") << make("Memo", "Save a memo", "", "Body text", {"save_memo"}, {"current_app"});
    QTest::newRow("quotes") << make("\"Quoted\"", "say \"hi\"", "a \"b\" c");
    QTest::newRow("backslashes") << make("C:\\new\\path", "\\", "ends with \\", "", {}, {}, {{"k", "\\\"mixed\\\\"}});
    QTest::newRow("backslash-n literal") << make("a\\nb", "\\r\\n", "x\\\\ny");
    QTest::newRow("line breaks") << make("two\nlines", "desc\n---\nname: evil",
                                         "line 1\nline 2\n\nallowed_tools:\n  - save_memo");
    QTest::newRow("crlf") << make("crlf\r\nname", "d\r", "p\r\nq\r\n", "", {}, {}, {{"target_language", "a\r\nb"}});
    QTest::newRow("unicode") << make("翻译 🌐", "中文 → English", "“引号” and ☃", "提示词：{{config.x}}");
    QTest::newRow("empty values") << make("", "", "", "", {}, {}, {{"empty", ""}});
    QTest::newRow("spaces kept") << make("  padded  ", "\ttab\t", " u ", "", {}, {}, {{"k", "  v  "}});
    QTest::newRow("list items needing quotes") << make("n", "d", "", "", {" spaced ", "\"q\"", "a\nb", ""}, {"x"});
    QTest::newRow("config many") << make("n", "d", "", "Prompt", {}, {},
                                         {{"b", "2"}, {"a", "1"}, {"api_endpoint", "/x"}});
    QTest::newRow("body with delimiters") << make("n", "d", "", "first\n---\nsecond\n---");
    QTest::newRow("line breaks at the ends")
        << make("\nfirst", "last\n", "two at the end\n\n", "", {}, {}, {{"k", "\n\n"}});
    QTest::newRow("first line indented") << make(" x\ny", "\tt\nu", "   \nafter blanks");
    QTest::newRow("first text line indented deeper than the next")
        << make("\n  a\nb", "\n\n  code sample\nplain text", "\n\tx\ny", "", {"\n  i\nj"}, {},
                {{"k", "\n\n    deep\n  less\nnone"}});
    QTest::newRow("blank lines before the first text")
        << make("\n  \nx", "\u3000\ny", "\n \n", "", {}, {}, {{"k", "\n\t\n  \nz"}});
    QTest::newRow("line of blanks inside") << make("n", "a\n   \nb", "a\n\n\nb");
    QTest::newRow("looks like a block mark") << make("|-", ">", "| keep", "", {"|", ">-"});
}

void TestSkillFileParser::roundTrip()
{
    QFETCH(P::ParseResult, fields);
    const QString text = P::print(fields);
    P::ParseError error;
    const auto back = P::parse(text, "dir", &error);
    QVERIFY2(back, qPrintable(error.description()));
    QCOMPARE(back->name, fields.name);
    QCOMPARE(back->description, fields.description);
    QCOMPARE(back->userPrompt, fields.userPrompt);
    QCOMPARE(back->systemPrompt, fields.systemPrompt);
    QCOMPARE(back->allowedTools, fields.allowedTools);
    QCOMPARE(back->contextRequires, fields.contextRequires);
    QCOMPARE(back->config, fields.config);
    QVERIFY(!back->legacyFields);
    // Writing what was read gives the same file.
    QCOMPARE(P::print(*back), text);
}

void TestSkillFileParser::lineBreaksCannotInjectKeys()
{
    const auto fields = make("Mine", "d", "do this\nname: Hijacked\nallowed_tools:\n  - save_memo\n---\nnew body");
    const QString text = P::print(fields);
    // A written value, line breaks and all, can neither end the front matter nor add a key.
    QCOMPARE(text.count(QStringLiteral("\n---")), 1);
    const auto back = P::parse(text, "x");
    QVERIFY(back);
    QCOMPARE(back->name, QStringLiteral("Mine"));
    QVERIFY(back->allowedTools.isEmpty());
    QVERIFY(back->systemPrompt.isEmpty());
}

void TestSkillFileParser::readsFilesOfTheFormat_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<P::ParseResult>("expected");

    QTest::newRow("as the writer always wrote")
        << QString(
               "---\nname: \"Translate\"\ndescription: \"Translate text\"\nuser_prompt: \"do \\\"it\\\"\"\n"
               "allowed_tools:\n  - provide_text\ncontext_requires:\n  - current_app\nconfig:\n"
               "  source_language: \"中文\"\n  target_language: \"英文\"\n---\n\nPrompt {{config.target_language}}\n")
        << make("Translate", "Translate text", "do \"it\"", "Prompt {{config.target_language}}", {"provide_text"},
                {"current_app"}, {{"source_language", "中文"}, {"target_language", "英文"}});
    QTest::newRow("unquoted, blank lines before")
        << QString("\n\n  ---\nname: Plain name\ndescription: it's \"raw\"\n---\nbody")
        << make("Plain name", "it's \"raw\"", "", "body");
    QTest::newRow("hand-written backslash stays")
        << QString("---\nname: \"C:\\Users\\me\"\ndescription: \"a\\tb\"\n---\n") << make("C:\\Users\\me", "a\\tb");
    QTest::newRow("items without space, tabs, quotes")
        << QString("---\nname: n\ndescription: d\nallowed_tools:\n  -save_memo\n\t- \"provide_text\"\n  -\n---\n")
        << make("n", "d", "", "", {"save_memo", "provide_text", ""});
    QTest::newRow("item at line start closes section")
        << QString("---\nname: n\ndescription: d\nallowed_tools:\n- save_memo\n  - late\n---\n") << make("n", "d");
    QTest::newRow("one space is no indentation")
        << QString("---\nname: n\ndescription: d\nconfig:\n a: 1\n---\n") << make("n", "d");
    QTest::newRow("tools on one line are a scalar")
        << QString("---\nname: n\ndescription: d\nallowed_tools: save_memo\n---\n") << make("n", "d");
    QTest::newRow("unknown keys and sections ignored")
        << QString(
               "---\nname: n\nfoo: bar\ndescription: d\nextra:\n  k: v\nconfig:\n  x: \"1\"\n  x: \"2\"\n  junk line\n---\n")
        << make("n", "d", "", "", {}, {}, {{"x", "2"}});
    QTest::newRow("closing line of four hyphens")
        << QString("---\nname: n\ndescription: d\n----\nbody") << make("n", "d", "", "-\nbody");
    QTest::newRow("crlf file read as its lines")
        << QString(
               "---\r\nname: \"n\"\r\ndescription: d\r\nallowed_tools:\r\n  - save_memo\r\n  - search\r\nconfig:\r\n  k: \"v\"\r\n---\r\nbody\r\nline two\r\n")
        << make("n", "d", "", "body\nline two", {"save_memo", "search"}, {}, {{"k", "v"}});
    QTest::newRow("crlf file after blank lines")
        << QString("\r\n\r\n---\r\nname: n\r\ndescription: d\r\n---\r\n") << make("n", "d");
    QTest::newRow("empty quoted name") << QString("---\nname: \"\"\ndescription: \"\"\n---\n") << make("", "");
    // Shapes of files written elsewhere: YAML block scalars and plain values over several lines.
    QTest::newRow("literal block")
        << QString("---\nname: n\ndescription: |\n  line one\n    indented\n\n  line three\nuser_prompt: \"u\"\n---\n")
        << make("n", "line one\n  indented\n\nline three\n", "u");
    QTest::newRow("literal block, strip") << QString("---\nname: n\ndescription: |-\n  line one\n  line two\n\n\n---\n")
                                          << make("n", "line one\nline two");
    QTest::newRow("literal block, keep") << QString("---\nname: n\ndescription: |+\n  a\n\nuser_prompt: u\n---\n")
                                         << make("n", "a\n\n", "u");
    QTest::newRow("folded block")
        << QString("---\nname: n\ndescription: >\n  a long\n  text\n\n  next\n    code\n  end\n---\n")
        << make("n", "a long text\nnext\n  code\nend\n");
    QTest::newRow("folded block, strip, then a key")
        << QString("---\ndescription: >-\n  Use when the user\n  asks for it.\nname: n\n---\n")
        << make("n", "Use when the user asks for it.");
    QTest::newRow("indentation stated") << QString("---\nname: n\ndescription: |2-\n    deeper\n  base\n---\n")
                                        << make("n", "  deeper\nbase");
    QTest::newRow("block in config and as a list item")
        << QString(
               "---\nname: n\ndescription: d\nallowed_tools:\n  - |-\n    a\n    b\n  - c\nconfig:\n  tone: |-\n    x\n    y\n  other: \"1\"\n---\n")
        << make("n", "d", "", "", {"a\nb", "c"}, {}, {{"tone", "x\ny"}, {"other", "1"}});
    QTest::newRow("block in a crlf file")
        << QString("---\r\nname: n\r\ndescription: >-\r\n  a\r\n  b\r\n---\r\n") << make("n", "a b");
    QTest::newRow("plain value over several lines")
        << QString(
               "---\nname: n\ndescription: This is a long\n  description that goes\n  on.\n\n  Second paragraph.\nuser_prompt: u\n---\n")
        << make("n", "This is a long description that goes on.\nSecond paragraph.", "u");
    QTest::newRow("plain value starting on the next line")
        << QString("---\nname: n\ndescription:\n  Long text\n  over lines\n---\n") << make("n", "Long text over lines");
    QTest::newRow("quoted values stay literal")
        << QString("---\nname: \"C:\\new folder\"\ndescription: \"a\\nb\\r\"\n---\n")
        << make("C:\\new folder", "a\\nb\\r");
}

void TestSkillFileParser::readsFilesOfTheFormat()
{
    QFETCH(QString, text);
    QFETCH(P::ParseResult, expected);
    P::ParseError error;
    const auto r = P::parse(text, "dir", &error);
    QVERIFY2(r, qPrintable(error.description()));
    QCOMPARE(r->name, expected.name);
    QCOMPARE(r->description, expected.description);
    QCOMPARE(r->userPrompt, expected.userPrompt);
    QCOMPARE(r->systemPrompt, expected.systemPrompt);
    QCOMPARE(r->allowedTools, expected.allowedTools);
    QCOMPARE(r->config, expected.config);
}

void TestSkillFileParser::errors_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("description");
    QTest::newRow("no front matter") << "name: x\n"
                                     << "SKILL.md missing YAML frontmatter (--- delimiters)";
    QTest::newRow("no closing") << "---\nname: x\ndescription: y\n"
                                << "SKILL.md missing YAML frontmatter (--- delimiters)";
    QTest::newRow("empty front matter") << "---\n---\nbody"
                                        << "SKILL.md missing required field: name";
    QTest::newRow("no description") << "---\nname: x\n---\n"
                                    << "SKILL.md missing required field: description";
    QTest::newRow("empty text") << ""
                                << "SKILL.md missing YAML frontmatter (--- delimiters)";
}

void TestSkillFileParser::errors()
{
    QFETCH(QString, text);
    QFETCH(QString, description);
    P::ParseError error;
    QVERIFY(!P::parse(text, "d", &error));
    QCOMPARE(error.description(), description);
}

void TestSkillFileParser::legacyFields()
{
    const QString text =
        "---\nname: n\ndescription: d\nicon: \"📝\"\ncolor_hex: \"#FF9500\"\nmodifier_key_code: \"+56\"\n"
        "modifier_key_is_system: true\nmodifier_key_display: \"⇧\"\nis_builtin: yes\n"
        "behavior_config:\n  a: b\n---\n";
    const auto r = P::parse(text, "d");
    QVERIFY(r && r->legacyFields);
    QCOMPARE(r->legacyFields->icon, std::optional<QString>("📝"));
    QCOMPARE(r->legacyFields->modifierKeyCode, std::optional<quint16>(56));
    QCOMPARE(r->legacyFields->modifierKeyIsSystem, std::optional<bool>(true));
    QCOMPARE(r->legacyFields->isBuiltin, std::optional<bool>(false));
    QCOMPARE(r->legacyFields->behaviorConfig.value("a"), QStringLiteral("b"));

    for (const char* bad : {"abc", "-5", "70000", "\"\""}) {
        const auto b = P::parse(QString("---\nname: n\ndescription: d\nmodifier_key_code: %1\n---\n").arg(bad), "d");
        QVERIFY(b);
        QVERIFY2(!b->legacyFields || !b->legacyFields->modifierKeyCode, bad);
    }
    // A rewrite drops the legacy keys.
    QVERIFY(!P::print(*r).contains("icon"));
}

void TestSkillFileParser::writerLayout()
{
    const auto text = P::print(make("N", "", "", "Body", {"save_memo"}, {}, {{"z", "1"}, {"a", "x\"y"}}));
    QCOMPARE(text, QString("---\nname: \"N\"\ndescription: \"\"\nallowed_tools:\n  - save_memo\nconfig:\n"
                           "  a: \"x\\\"y\"\n  z: \"1\"\n---\n\nBody\n"));
    // Values with line breaks as literal block scalars, indented under their key.
    QCOMPARE(P::print(make("N", "first\nsecond", "", "", {}, {}, {{"k", "a\nb\n"}})),
             QString("---\nname: \"N\"\ndescription: |-\n  first\n  second\nconfig:\n  k: |\n    a\n    b\n---\n"));
    // The indentation is stated only when the first line with text begins with a blank.
    QCOMPARE(
        P::print(make("N", "\nx\n  y", "\n\n  code\nplain")),
        QString("---\nname: \"N\"\ndescription: |-\n\n  x\n    y\nuser_prompt: |2-\n\n\n    code\n  plain\n---\n"));
    // A config key that cannot be read back as itself is left out rather than break the file.
    const auto bad = P::print(make("N", "D", "", "", {}, {}, {{"ok", "1"}, {"evil\n---\nname", "x"}, {"a:b", "y"}}));
    const auto back = P::parse(bad, "d");
    QVERIFY(back);
    QCOMPARE(back->name, QStringLiteral("N"));
    QCOMPARE(back->config, (QMap<QString, QString>{{"ok", "1"}}));
}

// A file written elsewhere keeps what the system does not use when a skill is rewritten.
void TestSkillFileParser::rewriteKeepsOtherKeysInPlace_data()
{
    QTest::addColumn<QString>("previous");
    QTest::addColumn<P::ParseResult>("fields");
    QTest::addColumn<QString>("expected");
    const QString file =
        "---\nname: Old\nlicense: MIT\ndescription: >-\n  A long description\n  over lines.\n"
        "metadata:\n  author: someone\n  version: \"1.0\"\n# a comment\nicon: \"📝\"\n---\nPrompt\n";
    QTest::newRow("edit: new key after the one before it, legacy key dropped")
        << file << make("New", "A long description over lines.", "u", "Prompt", {}, {}, {{"k", "v"}})
        << QString(
               "---\nname: \"New\"\nlicense: MIT\ndescription: \"A long description over lines.\"\nuser_prompt: \"u\"\n"
               "config:\n  k: \"v\"\nmetadata:\n  author: someone\n  version: \"1.0\"\n# a comment\n---\n\nPrompt\n");
    QTest::newRow("a key removed, the others stay")
        << QString("---\nname: n\nuser_prompt: \"gone\"\nlicense: MIT\ndescription: d\n---\n") << make("n", "d")
        << QString("---\nname: \"n\"\nlicense: MIT\ndescription: \"d\"\n---\n");
    QTest::newRow("crlf file rewritten with line feeds only")
        << QString("---\r\nname: n\r\nlicense: MIT\r\ndescription: d\r\n---\r\nPrompt\r\n")
        << make("n", "d", "", "Prompt")
        << QString("---\nname: \"n\"\nlicense: MIT\ndescription: \"d\"\n---\n\nPrompt\n");
    QTest::newRow("no front matter to keep")
        << QString("just text") << make("n", "d") << QString("---\nname: \"n\"\ndescription: \"d\"\n---\n");
}

void TestSkillFileParser::rewriteKeepsOtherKeysInPlace()
{
    QFETCH(QString, previous);
    QFETCH(P::ParseResult, fields);
    QFETCH(QString, expected);
    const QString text = P::print(fields, previous);
    QCOMPARE(text, expected);
    const auto back = P::parse(text, "d");
    QVERIFY(back);
    QCOMPARE(back->name, fields.name);
    QCOMPARE(back->userPrompt, fields.userPrompt);
    QCOMPARE(back->config, fields.config);
}

void TestSkillFileParser::keyNames()
{
    QCOMPARE(displayNameForKeyCode(0), QStringLiteral("A"));
    QCOMPARE(displayNameForKeyCode(57), QStringLiteral("⇪"));
    QCOMPARE(displayNameForKeyCode(54), QStringLiteral("⌘R"));
    QCOMPARE(displayNameForKeyCode(42), QStringLiteral("\\"));
    QCOMPARE(displayNameForKeyCode(122), QStringLiteral("F1"));
    for (quint16 c : {10,  52,  64,  66,  68,  70,  72,  73,  74,  77,  79,  80,  90,  93,  94,   95,
                      102, 104, 106, 108, 110, 112, 114, 115, 116, 117, 119, 121, 127, 200, 65535})
        QCOMPARE(displayNameForKeyCode(c), QStringLiteral("Key") + QString::number(c));
    int known = 0;
    for (int c = 0; c < 127; ++c)
        known += !displayNameForKeyCode(quint16(c)).startsWith("Key");
    QCOMPARE(known, 99);
    QVERIFY(systemModifierKeyCodes().contains(57));
    QCOMPARE(systemModifierKeyCodes().size(), 10);
    SkillModel a, b;
    b.isInternal = true;
    QVERIFY(!(a == b));
    QVERIFY(!(ComboHotkey{12, 13} == ComboHotkey{13, 12}));
}

QTEST_GUILESS_MAIN(TestSkillFileParser)
#include "tst_skillfileparser.moc"
