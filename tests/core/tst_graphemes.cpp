#include "core/Graphemes.h"

#include <QtTest>

class TestGraphemes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void countFirstLast_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("firstTwo");
        QTest::addColumn<QString>("lastTwo");
        QTest::newRow("empty") << QString() << 0 << QString() << QString();
        QTest::newRow("ascii") << QStringLiteral("abc") << 3 << QStringLiteral("ab") << QStringLiteral("bc");
        QTest::newRow("shorter than asked") << QStringLiteral("a") << 1 << QStringLiteral("a") << QStringLiteral("a");
        QTest::newRow("CJK") << QStringLiteral("你好吗") << 3 << QStringLiteral("你好") << QStringLiteral("好吗");
        // Emoji outside the basic plane and a letter with a combining accent are one each.
        QTest::newRow("emoji") << QStringLiteral("😀✨👍") << 3 << QStringLiteral("😀✨") << QStringLiteral("✨👍");
        QTest::newRow("combining") << QStringLiteral("e\u0301a") << 2 << QStringLiteral("e\u0301a")
                                   << QStringLiteral("e\u0301a");
    }
    void countFirstLast()
    {
        QFETCH(QString, text);
        QFETCH(int, count);
        QFETCH(QString, firstTwo);
        QFETCH(QString, lastTwo);
        QCOMPARE(Graphemes::count(text), qsizetype(count));
        QCOMPARE(Graphemes::first(text, 2), firstTwo);
        QCOMPARE(Graphemes::last(text, 2), lastTwo);
        QCOMPARE(Graphemes::first(text, 0), QString());
        QCOMPARE(Graphemes::last(text, -1), QString());
    }
};

QTEST_APPLESS_MAIN(TestGraphemes)
#include "tst_graphemes.moc"
