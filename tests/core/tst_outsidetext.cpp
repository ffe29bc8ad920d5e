#include "core/OutsideText.h"

#include <QJsonArray>
#include <QJsonDocument>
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

    // What reaches another window: only line feeds and tabs of the control characters.
    void typeable_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("typed");
        QTest::newRow("plain text unchanged") << u"hello, 世界 😀"_s << u"hello, 世界 😀"_s;
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("line feed and tab kept") << u"a\n\tb\n"_s << u"a\n\tb\n"_s;
        QTest::newRow("CR LF becomes LF") << u"a\r\nb\r\n"_s << u"a\nb\n"_s;
        QTest::newRow("lone CR becomes LF") << u"a\rb\r"_s << u"a\nb\n"_s;
        QTest::newRow("escape sequence") << u"ls\x1b[2J\x1b]0;x\x07"_s << u"ls[2J]0;x"_s;
        QTest::newRow("interrupt and backspace") << u"rm -rf /tmp/x\x03\x08\x08y"_s << u"rm -rf /tmp/xy"_s;
        QTest::newRow("NUL and DEL") << QString::fromUtf16(u"a\0b\x7f", 4) << u"ab"_s;
        QTest::newRow("C1 controls") << u"a\u0085b\u009bc"_s << u"abc"_s;
        QTest::newRow("only controls") << u"\x1b\x07\x03"_s << QString();
        QTest::newRow("line separator is no control") << u"a\u2028b"_s << u"a\u2028b"_s;
    }
    void typeable()
    {
        QFETCH(QString, text);
        QFETCH(QString, typed);
        QCOMPARE(OutsideText::typeable(text), typed);
    }

    // Text as a JSON reply spells it: every unpaired surrogate becomes one U+FFFD and nothing
    // else moves, so what is stored is what is typed.
    void wellFormed_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("text");
        QTest::newRow("lone high, lone low, high before a letter")
            << QByteArray(R"("A\ud800B\udfffC\ud83dD")") << u"A\uFFFDB\uFFFDC\uFFFDD"_s;
        QTest::newRow("pair kept") << QByteArray(R"("a\ud83d\ude00b")") << u"a😀b"_s;
        QTest::newRow("pair reversed") << QByteArray(R"("\ude00\ud83d")") << u"\uFFFD\uFFFD"_s;
        QTest::newRow("high at the end") << QByteArray(R"("end\ud83d")") << u"end\uFFFD"_s;
        QTest::newRow("plain") << QByteArray(R"("hello, 世界")") << u"hello, 世界"_s;
    }
    void wellFormed()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, text);
        const QString parsed = QJsonDocument::fromJson("[" + json + "]").array().at(0).toString();
        const QString made = OutsideText::wellFormed(parsed);
        QCOMPARE(made, text);
        QVERIFY(QStringView(made).isValidUtf16());
    }
};

QTEST_APPLESS_MAIN(TestOutsideText)
#include "tst_outsidetext.moc"
