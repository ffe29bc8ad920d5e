#include <QFontDatabase>
#include <QTest>

// The recognition languages are listed by their own names, in their own scripts: each script has
// a font (a package the install brings), so no name draws as empty boxes and the font engine
// never walks every family (logging a line for each) looking for one.
class TestPreferencesFonts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyScriptOfTheLanguageListHasAFont_data()
    {
        QTest::addColumn<int>("system");
        QTest::newRow("Chinese") << int(QFontDatabase::SimplifiedChinese);
        QTest::newRow("Japanese") << int(QFontDatabase::Japanese);
        QTest::newRow("Korean") << int(QFontDatabase::Korean);
        QTest::newRow("Cyrillic") << int(QFontDatabase::Cyrillic);
        QTest::newRow("Arabic") << int(QFontDatabase::Arabic);
        QTest::newRow("Thai") << int(QFontDatabase::Thai);
        QTest::newRow("Vietnamese") << int(QFontDatabase::Vietnamese);
        QTest::newRow("Devanagari") << int(QFontDatabase::Devanagari);
    }
    void everyScriptOfTheLanguageListHasAFont()
    {
        QFETCH(int, system);
        QVERIFY(!QFontDatabase::families(QFontDatabase::WritingSystem(system)).isEmpty());
    }
};

QTEST_MAIN(TestPreferencesFonts)
#include "tst_preferences_fonts.moc"
