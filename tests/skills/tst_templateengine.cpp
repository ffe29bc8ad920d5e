#include "skills/TemplateEngine.h"

#include <QtTest>

using Map = QMap<QString, QString>;

class TestTemplateEngine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void render_data();
    void render();
};

void TestTemplateEngine::render_data()
{
    QTest::addColumn<QString>("templ");
    QTest::addColumn<Map>("config");
    QTest::addColumn<Map>("context");
    QTest::addColumn<QString>("expected");

    QTest::newRow("config value") << "Translate into {{config.target_language}}." << Map{{"target_language", "英文"}}
                                  << Map{} << "Translate into 英文.";
    QTest::newRow("missing stays") << "{{config.x}} {{context.current_app}}" << Map{{"y", "1"}} << Map{{"z", "2"}}
                                   << "{{config.x}} {{context.current_app}}";
    QTest::newRow("blanks") << "{{ config.x }}" << Map{{"x", "v"}} << Map{} << "{{ config.x }}";
    QTest::newRow("capital") << "{{Config.x}}" << Map{{"x", "v"}} << Map{} << "{{Config.x}}";
    QTest::newRow("leading digit") << "{{config.1x}}" << Map{{"1x", "v"}} << Map{} << "{{config.1x}}";
    QTest::newRow("hyphen") << "{{config.x-y}}" << Map{{"x-y", "v"}, {"x", "w"}} << Map{} << "{{config.x-y}}";
    QTest::newRow("twice") << "{{config.x}}+{{config.x}}" << Map{{"x", "v"}} << Map{} << "v+v";
    QTest::newRow("empty value removes") << "a{{config.x}}b" << Map{{"x", ""}} << Map{} << "ab";
    QTest::newRow("triple braces") << "{{{config.x}}}" << Map{{"x", "v"}} << Map{} << "{v}";
    QTest::newRow("config value filled by context pass")
        << "{{config.a}}" << Map{{"a", "{{context.current_app}}"}} << Map{{"current_app", "Editor"}} << "Editor";
    QTest::newRow("context value inserted literally")
        << "{{context.a}}" << Map{} << Map{{"a", "{{context.user_language}}"}, {"user_language", "x"}}
        << "{{context.user_language}}";
    QTest::newRow("no placeholders") << "plain {text} $1 \\1" << Map{} << Map{} << "plain {text} $1 \\1";
    QTest::newRow("hostile value") << "[{{config.x}}][{{config.y}}]" << Map{{"x", "$0 \\1 {{config.y}}"}, {"y", "ok"}}
                                   << Map{} << "[$0 \\1 {{config.y}}][ok]";
    QTest::newRow("unicode around") << "🌐{{context.k}}😀" << Map{} << Map{{"k", "中"}} << "🌐中😀";
    QTest::newRow("underscore names") << "{{config._a_1}}" << Map{{"_a_1", "ok"}} << Map{} << "ok";
    QTest::newRow("unclosed") << "{{config.x}" << Map{{"x", "v"}} << Map{} << "{{config.x}";
}

void TestTemplateEngine::render()
{
    QFETCH(QString, templ);
    QFETCH(Map, config);
    QFETCH(Map, context);
    QFETCH(QString, expected);
    QCOMPARE(TemplateEngine::render(templ, config, context), expected);
}

QTEST_GUILESS_MAIN(TestTemplateEngine)
#include "tst_templateengine.moc"
