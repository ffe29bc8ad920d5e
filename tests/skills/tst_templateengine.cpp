#include "skills/TemplateEngine.h"

#include <QtTest>

using Map = QMap<QString, QString>;

class TestTemplateEngine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void render_data();
    void render();
    void outputIsBounded_data();
    void outputIsBounded();
    void configPassFits_data();
    void configPassFits();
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
    const TemplateEngine::RenderResult result = TemplateEngine::render(templ, config, context);
    QVERIFY(!result.error);
    QCOMPARE(result.text, expected);
}

namespace {
constexpr qsizetype kBound = TemplateEngine::kMaxOutputLength;

QString repeated(const QString& piece, int times)
{
    return piece.repeated(times);
}
}  // namespace

// One render produces at most kMaxOutputLength units; beyond it, nothing at all.
void TestTemplateEngine::outputIsBounded_data()
{
    QTest::addColumn<QString>("templ");
    QTest::addColumn<Map>("config");
    QTest::addColumn<Map>("context");
    QTest::addColumn<qsizetype>("length");  // -1: refused

    // A 124 kB skill file that names a 100 kB value 2,000 times: 200 M units if expanded.
    QTest::newRow("one long value named many times")
        << repeated("{{config.v}}", 2000) << Map{{"v", QString(100 * 1000, u'x')}} << Map{} << qsizetype(-1);
    QTest::newRow("a value at the bound") << "{{config.v}}" << Map{{"v", QString(kBound, u'x')}} << Map{} << kBound;
    QTest::newRow("one unit over the bound")
        << "{{config.v}}!" << Map{{"v", QString(kBound, u'x')}} << Map{} << qsizetype(-1);
    QTest::newRow("the context pass goes over") << "{{config.a}}{{context.b}}" << Map{{"a", QString(kBound / 2, u'a')}}
                                                << Map{{"b", QString(kBound / 2 + 1, u'b')}} << qsizetype(-1);
    QTest::newRow("config values multiply context placeholders")
        << repeated("{{config.a}}", 100) << Map{{"a", repeated("{{context.b}}", 100)}}
        << Map{{"b", QString(1000, u'b')}} << qsizetype(-1);
    // Placeholders over the bound before an empty value shrinks the text back below it.
    QTest::newRow("long template, placeholders removed")
        << QString(kBound - 2, u't') + repeated("{{config.e}}", 10) + "{{config.v}}" << Map{{"e", ""}, {"v", "ok"}}
        << Map{} << kBound;
}

void TestTemplateEngine::outputIsBounded()
{
    QFETCH(QString, templ);
    QFETCH(Map, config);
    QFETCH(Map, context);
    QFETCH(qsizetype, length);
    const TemplateEngine::RenderResult result = TemplateEngine::render(templ, config, context);
    if (length < 0) {
        QCOMPARE(result.error, std::optional(TemplateEngine::RenderError::outputTooLarge));
        QVERIFY(result.text.isEmpty());
    } else {
        QVERIFY(!result.error);
        QCOMPARE(result.text.size(), length);
    }
}

void TestTemplateEngine::configPassFits_data()
{
    QTest::addColumn<QString>("templ");
    QTest::addColumn<Map>("config");
    QTest::addColumn<bool>("fits");
    QTest::newRow("plain prompt") << "Translate into {{config.lang}}." << Map{{"lang", "English"}} << true;
    QTest::newRow("one long value named many times")
        << repeated("{{config.v}}", 2000) << Map{{"v", QString(100 * 1000, u'x')}} << false;
    QTest::newRow("context placeholders are not counted") << repeated("{{context.corpus}}", 2000) << Map{} << true;
}

void TestTemplateEngine::configPassFits()
{
    QFETCH(QString, templ);
    QFETCH(Map, config);
    QFETCH(bool, fits);
    QCOMPARE(TemplateEngine::configPassFits(templ, config), fits);
}

QTEST_GUILESS_MAIN(TestTemplateEngine)
#include "tst_templateengine.moc"
