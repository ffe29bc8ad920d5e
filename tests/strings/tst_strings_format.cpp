#include "strings/L.h"

#include <QtTest>

using namespace Qt::StringLiterals;

// A bool or a single character would silently print as a number.
static_assert(!std::constructible_from<L::FormatArg, bool>);
static_assert(!std::constructible_from<L::FormatArg, char>);
static_assert(std::constructible_from<L::FormatArg, int>);

class TestStringsFormat : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void hostileArguments_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected");
        QTest::newRow("argument holding %@") << u"a %@ b %@"_s << QStringList{u"%@"_s, u"x"_s} << u"a %@ b x"_s;
        QTest::newRow("argument holding %d") << u"%d and %d"_s << QStringList{u"%d"_s, u"2"_s} << u"%d and 2"_s;
        QTest::newRow("argument holding %1")
            << u"word %@ end"_s << QStringList{u"%1 %2 %L1"_s} << u"word %1 %2 %L1 end"_s;
        QTest::newRow("argument holding %%") << u"[%@]"_s << QStringList{u"100%%"_s} << u"[100%%]"_s;
        QTest::newRow("argument holding format directives")
            << u"%@"_s << QStringList{u"%s %n %x %08d"_s} << u"%s %n %x %08d"_s;
        QTest::newRow("argument with trailing %") << u"%@%@"_s << QStringList{u"a%"_s, u"@b"_s} << u"a%@b"_s;
        QTest::newRow("empty argument") << u"<%@>"_s << QStringList{QString()} << u"<>"_s;
        QTest::newRow("emoji and line break") << u"%@!"_s << QStringList{u"🐶\n😭"_s} << u"🐶\n😭!"_s;
        QTest::newRow("too few arguments keep placeholders") << u"%d of %d"_s << QStringList{u"1"_s} << u"1 of %d"_s;
        QTest::newRow("extra arguments ignored") << u"%@"_s << QStringList{u"a"_s, u"b"_s} << u"a"_s;
        QTest::newRow("other directives stay") << u"100% %s %1 %"_s << QStringList{u"x"_s} << u"100% %s %1 %"_s;
        QTest::newRow("no placeholders") << u"plain"_s << QStringList{u"x"_s} << u"plain"_s;
        QTest::newRow("mixed kinds in order") << u"%@: %d"_s << QStringList{u"a"_s, u"7"_s} << u"a: 7"_s;
    }

    void hostileArguments()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        QString out;
        switch (args.size()) {
        case 1: out = L::format(text, args[0]); break;
        case 2: out = L::format(text, args[0], args[1]); break;
        default: QFAIL("row has too many arguments");
        }
        QCOMPARE(out, expected);
    }

    void argumentKinds()
    {
        QCOMPARE(L::format(u"%d秒"_s, 0), u"0秒"_s);
        QCOMPARE(L::format(u"%d"_s, -42), u"-42"_s);
        QCOMPARE(L::format(u"%d"_s, qint64(1) << 40), u"1099511627776"_s);
        QCOMPARE(L::format(u"%d"_s, quint16(7)), u"7"_s);
        QCOMPARE(L::format(u"%@"_s, "utf8 ✨"), u"utf8 ✨"_s);
        QCOMPARE(L::format(u"%@"_s, QStringView(u"view")), u"view"_s);
        QCOMPARE(L::format(u"%@ / %d"_s, {u"a"_s, 3}), u"a / 3"_s);
        QCOMPARE(L::format(u"%d"_s, {}), u"%d"_s);
    }
};

QTEST_GUILESS_MAIN(TestStringsFormat)
#include "tst_strings_format.moc"
