#include "speech/DoubaoProtocol.h"
#include "speech/Gzip.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <zlib.h>

using namespace DoubaoProtocol;

namespace {
QByteArray be32(quint32 v)
{
    QByteArray b;
    b.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
    return b;
}

QByteArray header(quint8 b0, quint8 b1, quint8 b2)
{
    return QByteArray().append(char(b0)).append(char(b1)).append(char(b2)).append('\0');
}

QByteArray textJson(const QString& text)
{
    return QJsonDocument(QJsonObject{{"result", QJsonObject{{"text", text}}}}).toJson(QJsonDocument::Compact);
}

// A gzip member written by zlib's own gzip writer, with a file name and comment in its header.
QByteArray zlibGzip(const QByteArray& data, bool withName)
{
    z_stream zs{};
    deflateInit2(&zs, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    gz_header h{};
    QByteArray name("speech.json"), comment("a comment");
    QByteArray extra("XYZW");
    if (withName) {
        h.name = reinterpret_cast<Bytef*>(name.data());
        h.comment = reinterpret_cast<Bytef*>(comment.data());
        h.extra = reinterpret_cast<Bytef*>(extra.data());
        h.extra_len = uInt(extra.size());
        h.hcrc = 1;
        deflateSetHeader(&zs, &h);
    }
    QByteArray out(int(deflateBound(&zs, uLong(data.size())) + 128), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(qsizetype(zs.total_out));
    deflateEnd(&zs);
    return out;
}

QByteArray serverFrame(quint8 flags, const QByteArray& payload, quint8 compression, std::optional<qint32> seq = {})
{
    QByteArray f = header(0x11, quint8(0x90 | flags), quint8(0x10 | compression));
    if (seq)
        f += be32(quint32(*seq));
    f += be32(quint32(payload.size()));
    f += payload;
    return f;
}
}  // namespace

class TestDoubaoProtocol : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void gzipRoundTrip_data();
    void gzipRoundTrip();
    void gzipHeaderIsFixed();
    void gzipReadsOtherWriters();
    void gzipReaderCases_data();
    void gzipReaderCases();
    void gzipLargeRatioIsNotCut();
    void gzipOutputCap();
    void crcMatchesStandard();
    void audioFrames_data();
    void audioFrames();
    void fullClientRequest();
    void startRequestJson_data();
    void startRequestJson();
    void parseServerFrames_data();
    void parseServerFrames();
    void parseErrorFrames_data();
    void parseErrorFrames();
    void hugeSizesAreSafe();
};

void TestDoubaoProtocol::gzipRoundTrip_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::newRow("one byte") << QByteArray("x");
    QTest::newRow("json") << textJson(QStringLiteral("你好，世界"));
    QTest::newRow("200 zero bytes") << QByteArray(200, '\0');
    QByteArray noise(100000, '\0');
    quint32 s = 1;
    for (char& c : noise) {
        s = s * 1103515245u + 12345u;
        c = char(s >> 16);
    }
    QTest::newRow("100 kB of noise") << noise;
}

void TestDoubaoProtocol::gzipRoundTrip()
{
    QFETCH(QByteArray, input);
    const auto gz = Gzip::compress(input);
    QVERIFY(gz);
    QCOMPARE(Gzip::decompress(*gz).value_or(QByteArray()), input);
    // Any standard gzip reader takes the member too.
    QByteArray out(input.size() + 16, '\0');
    z_stream zs{};
    inflateInit2(&zs, 15 + 16);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz->data()));
    zs.avail_in = uInt(gz->size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    QCOMPARE(inflate(&zs, Z_FINISH), Z_STREAM_END);  // checks CRC and length too
    out.resize(qsizetype(zs.total_out));
    inflateEnd(&zs);
    QCOMPARE(out, input);
}

void TestDoubaoProtocol::gzipHeaderIsFixed()
{
    const QByteArray input("hello hello hello");
    const QByteArray gz = Gzip::compress(input).value();
    QCOMPARE(gz.left(10), QByteArray::fromHex("1f8b0800000000000003"));
    const QByteArray trailer = gz.right(8);
    const quint32 crc = Gzip::crc32(input);
    QCOMPARE(trailer.left(4),
             QByteArray().append(char(crc)).append(char(crc >> 8)).append(char(crc >> 16)).append(char(crc >> 24)));
    QCOMPARE(trailer.mid(4), QByteArray::fromHex("11000000"));
    QVERIFY(!Gzip::compress(QByteArray()));
}

void TestDoubaoProtocol::gzipReadsOtherWriters()
{
    const QByteArray json = textJson("hello");
    QCOMPARE(Gzip::decompress(zlibGzip(json, false)).value_or(QByteArray()), json);
    // Extra field, file name, comment and header CRC are skipped, not inflated as data.
    QCOMPARE(Gzip::decompress(zlibGzip(json, true)).value_or(QByteArray()), json);
}

void TestDoubaoProtocol::gzipReaderCases_data()
{
    QTest::addColumn<QByteArray>("member");
    QTest::addColumn<bool>("readable");
    const QByteArray good = Gzip::compress("some text").value();
    QTest::newRow("10 bytes") << good.left(10) << false;
    QTest::newRow("empty") << QByteArray() << false;
    QByteArray nameNoZero = QByteArray::fromHex("1f8b0808000000000003") + QByteArray(20, 'a');
    QTest::newRow("FNAME without zero byte") << nameNoZero << false;
    QTest::newRow("no data before trailer")
        << (QByteArray::fromHex("1f8b0800000000000003") + QByteArray(8, '\0')) << false;
    QTest::newRow("garbage deflate") << (QByteArray::fromHex("1f8b0800000000000003") + QByteArray(4, '\xff') +
                                         QByteArray(8, '\0'))
                                     << false;
    QTest::newRow("plain json") << textJson("hi") << false;
    QTest::newRow("own member") << good << true;
    QByteArray badCrc = good;
    badCrc[badCrc.size() - 8] = char(badCrc.at(badCrc.size() - 8) ^ 0xFF);
    QTest::newRow("trailer not compared") << badCrc << true;
}

void TestDoubaoProtocol::gzipReaderCases()
{
    QFETCH(QByteArray, member);
    QFETCH(bool, readable);
    QCOMPARE(Gzip::decompress(member).has_value(), readable);
}

void TestDoubaoProtocol::gzipLargeRatioIsNotCut()
{
    // A long, very regular reply inflates far beyond 20 times its compressed size.
    const QByteArray big(4 * 1024 * 1024, 'a');
    const QByteArray gz = Gzip::compress(big, 9).value();
    QVERIFY(gz.size() * 20 < big.size());
    QCOMPARE(Gzip::decompress(gz).value_or(QByteArray()).size(), big.size());
}

void TestDoubaoProtocol::gzipOutputCap()
{
    const QByteArray big(1000, 'a');
    const QByteArray gz = Gzip::compress(big).value();
    QVERIFY(!Gzip::decompress(gz, 999));
    QCOMPARE(Gzip::decompress(gz, 1000).value_or(QByteArray()), big);
}

void TestDoubaoProtocol::crcMatchesStandard()
{
    QCOMPARE(Gzip::crc32("123456789"), 0xCBF43926u);
    QCOMPARE(Gzip::crc32(QByteArray()), 0u);
}

void TestDoubaoProtocol::audioFrames_data()
{
    QTest::addColumn<QByteArray>("pcm");
    QTest::addColumn<bool>("isLast");
    QTest::addColumn<QByteArray>("expectedHeader");
    QTest::addColumn<QByteArray>("expectedPayload");
    const QByteArray pcm = QByteArray::fromHex("0100ff7f0080");
    QTest::newRow("audio, more") << pcm << false << QByteArray::fromHex("11200100") << pcm;
    QTest::newRow("audio, last") << pcm << true << QByteArray::fromHex("11220100") << pcm;
    QTest::newRow("empty last is 200 zeros")
        << QByteArray() << true << QByteArray::fromHex("11220100") << QByteArray(200, '\0');
}

void TestDoubaoProtocol::audioFrames()
{
    QFETCH(QByteArray, pcm);
    QFETCH(bool, isLast);
    QFETCH(QByteArray, expectedHeader);
    QFETCH(QByteArray, expectedPayload);
    const QByteArray f = buildAudioPacket(pcm, isLast);
    QCOMPARE(f.left(4), expectedHeader);
    const QByteArray member = f.mid(8);
    QCOMPARE(f.mid(4, 4), be32(quint32(member.size())));
    QCOMPARE(Gzip::decompress(member).value_or(QByteArray()), expectedPayload);
    QVERIFY(buildAudioPacket(QByteArray(), false).isEmpty());
}

void TestDoubaoProtocol::fullClientRequest()
{
    const QByteArray json = buildStartRequestJson("UID", {});
    const QByteArray f = buildFullClientRequest(json);
    QCOMPARE(f.left(4), QByteArray::fromHex("11101100"));
    QCOMPARE(f.mid(4, 4), be32(quint32(f.size() - 8)));
    QCOMPARE(Gzip::decompress(f.mid(8)).value_or(QByteArray()), json);
}

void TestDoubaoProtocol::startRequestJson_data()
{
    QTest::addColumn<int>("names");
    QTest::addColumn<int>("expectedHotwords");
    QTest::newRow("no names: no corpus") << 0 << -1;
    QTest::newRow("three names") << 3 << 3;
    QTest::newRow("150 names: first 100") << 150 << 100;
}

void TestDoubaoProtocol::startRequestJson()
{
    QFETCH(int, names);
    QFETCH(int, expectedHotwords);
    QStringList list;
    for (int i = 0; i < names; ++i)
        list << QStringLiteral("名字\"%1").arg(i, 3, 10, QLatin1Char('0'));
    const QByteArray json = buildStartRequestJson("DEVICE-1", list);
    QVERIFY(!json.contains(' '));  // compact, and the names hold no spaces
    const QJsonObject root = QJsonDocument::fromJson(json).object();
    QCOMPARE(root.keys(), (QStringList{"audio", "request", "user"}));
    QCOMPARE(root["user"].toObject(), (QJsonObject{{"uid", "DEVICE-1"}}));
    QCOMPARE(root["audio"].toObject(), (QJsonObject{{"format", "pcm"}, {"rate", 16000}, {"bits", 16}, {"channel", 1}}));
    QJsonObject request = root["request"].toObject();
    const QJsonObject corpus = request.take("corpus").toObject();
    QCOMPARE(request, (QJsonObject{{"model_name", "bigmodel"},
                                   {"enable_itn", true},
                                   {"enable_punc", true},
                                   {"enable_ddc", true},
                                   {"show_utterances", true},
                                   {"enable_nonstream", true},
                                   {"enable_accelerate_text", true},
                                   {"accelerate_score", 8},
                                   {"end_window_size", 500}}));
    if (expectedHotwords < 0) {
        QVERIFY(corpus.isEmpty());
        return;
    }
    QCOMPARE(corpus.keys(), QStringList{"context"});
    QVERIFY(corpus["context"].isString());
    const QJsonObject doc = QJsonDocument::fromJson(corpus["context"].toString().toUtf8()).object();
    QCOMPARE(doc.keys(), QStringList{"hotwords"});
    const QJsonArray words = doc["hotwords"].toArray();
    QCOMPARE(words.size(), expectedHotwords);
    for (int i = 0; i < expectedHotwords; ++i)
        QCOMPARE(words[i].toObject(), (QJsonObject{{"word", list[i]}}));
}

void TestDoubaoProtocol::parseServerFrames_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("dropped");
    QTest::addColumn<QString>("text");  // null: no text
    QTest::addColumn<bool>("isLast");

    const QByteArray gzHello = Gzip::compress(textJson("hello")).value();
    QTest::newRow("gzip text") << serverFrame(0x0, gzHello, 1) << false << "hello" << false;
    QTest::newRow("last with text") << serverFrame(0x2, gzHello, 1) << false << "hello" << true;
    QTest::newRow("flags 0x3: sequence then size") << serverFrame(0x3, gzHello, 1, -7) << false << "hello" << true;
    QTest::newRow("lone surrogates become U+FFFD")
        << serverFrame(0x2, QByteArray(R"({"result":{"text":"A\ud800B\udfffC\ud83dD"}})"), 1) << false
        << QString::fromUtf16(u"A\uFFFDB\uFFFDC\uFFFDD") << true;
    QTest::newRow("plain json despite gzip nibble")
        << serverFrame(0x0, textJson("plain"), 1) << false << "plain" << false;
    QTest::newRow("uncompressed") << serverFrame(0x0, textJson("raw"), 0) << false << "raw" << false;
    QTest::newRow("bytes after payload ignored")
        << serverFrame(0x0, gzHello, 1) + "trailing" << false << "hello" << false;
    QTest::newRow("text not a string") << serverFrame(0x2, R"({"result":{"text":5}})", 0) << false << QString() << true;
    QTest::newRow("result not an object") << serverFrame(0x2, R"({"result":[]})", 0) << false << QString() << true;
    QTest::newRow("not json, last still counts") << serverFrame(0x2, "garbage", 1) << false << QString() << true;
    QTest::newRow("empty text") << serverFrame(0x0, textJson(""), 0) << false << "" << false;
    QTest::newRow("3 bytes") << QByteArray::fromHex("119011") << true << QString() << false;
    QTest::newRow("8 bytes, flags 0x2, no payload byte")
        << (header(0x11, 0x92, 0x11) + be32(0)) << true << QString() << false;
    QTest::newRow("size beyond frame") << (header(0x11, 0x92, 0x10) + be32(100) + "{}") << true << QString() << false;
    QTest::newRow("flags 0x1 with only sequence")
        << (header(0x11, 0x91, 0x10) + be32(1) + be32(2)) << true << QString() << false;
    QTest::newRow("other type") << (header(0x11, 0xB0, 0x10) + be32(2) + "{}") << true << QString() << false;
}

void TestDoubaoProtocol::parseServerFrames()
{
    QFETCH(QByteArray, frame);
    QFETCH(bool, dropped);
    QFETCH(QString, text);
    QFETCH(bool, isLast);
    const ParsedFrame p = parseResponse(frame);
    QCOMPARE(p.kind == ParsedFrame::Kind::Dropped, dropped);
    if (dropped)
        return;
    QCOMPARE(p.kind, ParsedFrame::Kind::Response);
    QCOMPARE(p.text.has_value(), !text.isNull());
    if (p.text)
        QCOMPARE(*p.text, text);
    QCOMPARE(p.isLast, isLast);
}

void TestDoubaoProtocol::parseErrorFrames_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("dropped");
    QTest::addColumn<QString>("message");
    const QByteArray msg("quota exhausted");
    const QByteArray head = header(0x11, 0xF0, 0x10) + be32(45000001);
    QTest::newRow("12 + n bytes, size n") << head + be32(quint32(msg.size())) + msg << false << QString::fromUtf8(msg);
    QTest::newRow("size n + 1") << head + be32(quint32(msg.size() + 1)) + msg << true << QString();
    QTest::newRow("11 bytes") << (head + be32(0)).left(11) << true << QString();
    QTest::newRow("empty message") << head + be32(0) << false << QString("");
    QTest::newRow("not UTF-8") << head + be32(3) + QByteArray("\xff\xfe\xfd") << false << QString("Unknown");
    QTest::newRow("utf-8 message") << head + be32(6) + QByteArray("错误") << false << QString("错误");
}

void TestDoubaoProtocol::parseErrorFrames()
{
    QFETCH(QByteArray, frame);
    QFETCH(bool, dropped);
    QFETCH(QString, message);
    const ParsedFrame p = parseResponse(frame);
    QCOMPARE(p.kind == ParsedFrame::Kind::Dropped, dropped);
    if (!dropped) {
        QCOMPARE(p.kind, ParsedFrame::Kind::Error);
        QCOMPARE(p.errorMessage, message);
        QCOMPARE(p.errorCode, 45000001u);
    }
}

void TestDoubaoProtocol::hugeSizesAreSafe()
{
    // Sizes near 2^32 must neither wrap around nor read past the frame.
    QCOMPARE(parseResponse(header(0x11, 0x92, 0x10) + be32(0xFFFFFFFF) + "{}").kind, ParsedFrame::Kind::Dropped);
    QCOMPARE(parseResponse(header(0x11, 0x93, 0x10) + be32(1) + be32(0xFFFFFFF8) + "{}").kind,
             ParsedFrame::Kind::Dropped);
    QCOMPARE(parseResponse(header(0x11, 0xF0, 0x10) + be32(1) + be32(0xFFFFFFF4) + "x").kind,
             ParsedFrame::Kind::Dropped);
    QByteArray extraLen = QByteArray::fromHex("1f8b0804000000000003ffff") + QByteArray(20, 'a');
    QVERIFY(!Gzip::decompress(extraLen));
}

QTEST_GUILESS_MAIN(TestDoubaoProtocol)
#include "tst_doubao_protocol.moc"
