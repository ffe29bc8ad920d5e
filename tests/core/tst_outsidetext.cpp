#include "core/OutsideText.h"

#include <QtTest>

using namespace Qt::StringLiterals;

class TestOutsideText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void escaped_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain text unchanged") << u"Invalid token"_s << u"Invalid token"_s;
        QTest::newRow("CJK and emoji unchanged") << u"服务器错误 ✨ 😀"_s << u"服务器错误 ✨ 😀"_s;
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("forged log line") << u"bad request\n[Auth] ✅ Signed in as admin"_s
                                         << u"bad request\\n[Auth] ✅ Signed in as admin"_s;
        QTest::newRow("CR LF") << u"a\r\nb"_s << u"a\\r\\nb"_s;
        QTest::newRow("tab") << u"a\tb"_s << u"a\\tb"_s;
        QTest::newRow("terminal escape sequence") << u"\x1b[2J\x1b[31mred"_s << u"\\x1b[2J\\x1b[31mred"_s;
        QTest::newRow("NUL and bell") << QString::fromUtf16(u"a\0b\a", 4) << u"a\\x00b\\x07"_s;
        QTest::newRow("DEL") << u"a\x7f"_s << u"a\\x7f"_s;
        QTest::newRow("C1 next line") << u"a\u0085b"_s << u"a\\x85b"_s;
        QTest::newRow("line separator") << u"a\u2028b\u2029"_s << u"a\\u2028b\\u2029"_s;
        QTest::newRow("bidi override") << u"abc\u202egnp.exe"_s << u"abc\\u202egnp.exe"_s;
        QTest::newRow("bidi isolate") << u"\u2066x\u2069"_s << u"\\u2066x\\u2069"_s;
        QTest::newRow("backslash kept") << u"C:\\path"_s << u"C:\\path"_s;
    }

    void escaped()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        const QString out = OutsideText::escaped(text);
        QCOMPARE(out, shown);
        for (QChar c : out)
            QVERIFY2(c.unicode() >= 0x20 && c.unicode() != 0x7f && !(c.unicode() >= 0x80 && c.unicode() <= 0x9f),
                     qPrintable(QString::number(c.unicode(), 16)));
    }
};

QTEST_APPLESS_MAIN(TestOutsideText)
#include "tst_outsidetext.moc"
