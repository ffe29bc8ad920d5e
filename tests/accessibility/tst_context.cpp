#include "accessibility/ContextDetector.h"
#include "accessibility/FocusObserver.h"
#include "platform/fake/FakeFocusEventSource.h"
#include "platform/fake/FakeFocusedElementReader.h"
#include "platform/fake/FakeFrontmostApplication.h"

#include <QtTest>

class TestContext : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void behaviour_data();
    void behaviour();
    void errors_data();
    void errors();
    void longSelectionIsShortenedInDiagnostics();
    void previewCountsUserPerceivedCharacters_data();
    void previewCountsUserPerceivedCharacters();
    void frontmostLines();
    void elementOfAnotherProcessNamesItsOwnApplication_data();
    void elementOfAnotherProcessNamesItsOwnApplication();
    void observerPublishesEditability();
    void observerFollowsFocusInsideAnApplication();
};

void TestContext::behaviour_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("settable");
    QTest::addColumn<QVariant>("selection");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    using K = ContextBehavior::Kind;
    QTest::newRow("field, nothing selected")
        << "AXTextField" << true << QVariant(QString()) << int(K::directOutput) << "";
    QTest::newRow("field, three letters")
        << "AXTextField" << true << QVariant(QString("abc")) << int(K::rewrite) << "abc";
    QTest::newRow("read-only text, three letters")
        << "AXStaticText" << false << QVariant(QString("abc")) << int(K::explain) << "abc";
    QTest::newRow("read-only, no selection") << "AXStaticText" << false << QVariant() << int(K::noInput) << "";
    QTest::newRow("settable value, other role") << "AXButton" << true << QVariant() << int(K::directOutput) << "";
    QTest::newRow("text-area role, not settable")
        << "AXTextArea" << false << QVariant(QString(" ")) << int(K::rewrite) << " ";
    QTest::newRow("combo box") << "AXComboBox" << false << QVariant() << int(K::directOutput) << "";
}

void TestContext::behaviour()
{
    QFETCH(QString, role);
    QFETCH(bool, settable);
    QFETCH(QVariant, selection);
    QFETCH(int, kind);
    QFETCH(QString, text);
    FakeFocusedElementReader reader;
    FakeFrontmostApplication front;
    FocusedElement e;
    e.role = role;
    e.valueSettable = settable;
    if (selection.isValid())
        e.selectedText = selection.toString();
    reader.setElement(e);
    const ContextDetectionResult r = ContextDetector(reader, front).detectWithDebugInfo();
    QCOMPARE(int(r.behavior.kind), kind);
    QCOMPARE(r.behavior.selectedText, text);
    QVERIFY(r.debugInfo.contains("✅ 焦点元素 role: " + role));
    QVERIFY(r.debugInfo.endsWith("🎯 behavior: " + ContextDetector::behaviorText(r.behavior)));
}

void TestContext::errors_data()
{
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("line");
    QTest::newRow("no focused element") << true << -25212 << "❌ 无法获取焦点元素（error: -25212 noValue）";
    QTest::newRow("not trusted") << false << -25211 << "❌ 无法获取焦点元素（error: -25211 apiDisabled）";
    QTest::newRow("success without a value") << true << 0 << "❌ 无法获取焦点元素（error: 0 success）";
    QTest::newRow("hung peer") << true << -25204 << "❌ 无法获取焦点元素（error: -25204 cannotComplete）";
}

void TestContext::errors()
{
    QFETCH(bool, trusted);
    QFETCH(int, error);
    QFETCH(QString, line);
    FakeFocusedElementReader reader;
    FakeFrontmostApplication front;
    reader.setTrusted(trusted);
    reader.setAnswer({error, std::nullopt});
    const ContextDetectionResult r = ContextDetector(reader, front).detectWithDebugInfo();
    QCOMPARE(r.behavior, ContextBehavior::noInput());
    QVERIFY(r.debugInfo.contains(trusted ? "🔑 AX权限: 已授权" : "🔑 AX权限: 未授权"));
    QVERIFY2(r.debugInfo.endsWith(line), qPrintable(r.debugInfo));
    QCOMPARE(ContextDetector::axErrorName(-1), QString("unknown(-1)"));
}

void TestContext::longSelectionIsShortenedInDiagnostics()
{
    FakeFocusedElementReader reader;
    FakeFrontmostApplication front;
    const QString selection(200, QChar('x'));
    FocusedElement e;
    e.role = "AXTextArea";
    e.valueSettable = true;
    e.selectedText = selection;
    reader.setElement(e);
    const auto r = ContextDetector(reader, front).detectWithDebugInfo();
    QVERIFY(r.debugInfo.contains("📝 选中文字: " + QString(30, 'x') + "...\n"));
    QCOMPARE(r.behavior, ContextBehavior::rewrite(selection));
}

// The preview keeps 30 characters as the user sees them, whatever their UTF-16 length.
void TestContext::previewCountsUserPerceivedCharacters_data()
{
    QTest::addColumn<QString>("unit");
    QTest::newRow("emoji (two UTF-16 units)") << QStringLiteral("😀");
    QTest::newRow("flag (four units)") << QStringLiteral("🇨🇳");
    QTest::newRow("letter with a combining accent") << QStringLiteral("e\u0301");
    QTest::newRow("Chinese") << QStringLiteral("你");
}
void TestContext::previewCountsUserPerceivedCharacters()
{
    QFETCH(QString, unit);
    QCOMPARE(ContextDetector::firstCharacters(unit.repeated(40), 30), unit.repeated(30));
    QCOMPARE(ContextDetector::firstCharacters(unit.repeated(3), 30), unit.repeated(3));
}

void TestContext::frontmostLines()
{
    FakeFocusedElementReader reader;
    FakeFrontmostApplication front;
    reader.setElement({QString("AXTextField"), true, std::nullopt, 42, QString()});
    QVERIFY(
        ContextDetector(reader, front).detectWithDebugInfo().debugInfo.startsWith("🖥️ 前台App: 无法获取\n"));
    front.setCurrent(RunningApplication{"org.example.Editor", "Editor", "Editor", 42, 7});
    const QString info = ContextDetector(reader, front).detectWithDebugInfo().debugInfo;
    QVERIFY(info.startsWith("🖥️ 前台App: Editor (org.example.Editor) pid=42\n"));
    QVERIFY(info.contains("📱 App: Editor (org.example.Editor)\n"));
}

// The App line names the element's own process, whichever window is in front.
void TestContext::elementOfAnotherProcessNamesItsOwnApplication_data()
{
    QTest::addColumn<bool>("known");
    QTest::addColumn<QString>("line");
    QTest::newRow("owner known") << true << "📱 App: Notes (org.example.Notes)\n";
    QTest::newRow("owner unknown") << false << "";
}
void TestContext::elementOfAnotherProcessNamesItsOwnApplication()
{
    QFETCH(bool, known);
    QFETCH(QString, line);
    FakeFocusedElementReader reader;
    FakeFrontmostApplication front;
    front.setCurrent(RunningApplication{"org.example.Editor", "Editor", "Editor", 42, 7});
    if (known)
        front.addRunning(RunningApplication{"org.example.Notes", "Notes", "", 43, 0});
    reader.setElement({QString("AXTextField"), true, std::nullopt, 43, "notes"});
    const QString info = ContextDetector(reader, front).detectWithDebugInfo().debugInfo;
    QVERIFY(info.startsWith("🖥️ 前台App: Editor (org.example.Editor) pid=42\n"));
    QVERIFY2(line.isEmpty() ? !info.contains("📱 App:") : info.contains(line), qPrintable(info));
}

void TestContext::observerPublishesEditability()
{
    FakeFocusedElementReader reader;
    FakeFrontmostApplication front;
    FakeFocusEventSource events;
    FocusObserver observer(reader, front, events);
    observer.startObserving();
    QTRY_COMPARE(reader.calls(), 1);
    reader.setElement({QString("AXTextField"), true, std::nullopt, 1, QString()});
    front.setCurrent(RunningApplication{"a", "A", "A", 1, 1});
    QTRY_VERIFY(observer.isFocusedElementEditable());
    observer.startObserving();  // once only
    reader.setAnswer({FocusedElementReader::errorNoValue, std::nullopt});
    observer.refresh();
    QTRY_VERIFY(!observer.isFocusedElementEditable());
    QVERIFY(!observer.currentFocusedElement());
}

// No activation: the focus moves between two fields of the same application.
void TestContext::observerFollowsFocusInsideAnApplication()
{
    FakeFocusedElementReader reader;
    FakeFrontmostApplication front;
    FakeFocusEventSource events;
    FocusObserver observer(reader, front, events);
    reader.setElement({QString("AXTextField"), true, std::nullopt, 1, QString()});
    observer.startObserving();
    QVERIFY(events.isListening());
    QTRY_VERIFY(observer.isFocusedElementEditable());
    QSignalSpy published(&observer, &FocusObserver::currentFocusedElementChanged);
    reader.setElement({QString("AXStaticText"), false, std::nullopt, 1, QString()});
    // A burst of changes: the last state is what stays, read after the burst.
    events.announceFocusChange();
    events.announceFocusChange();
    events.announceFocusChange();
    QTRY_VERIFY(!observer.isFocusedElementEditable());
    QCOMPARE(observer.currentFocusedElement()->role, QString("AXStaticText"));
    QTRY_COMPARE(reader.calls(), 3);  // the first read, the one running then, and one after it
    QCOMPARE(published.count(), 1);
}

QTEST_GUILESS_MAIN(TestContext)
#include "tst_context.moc"
