#include "speech/AudioCapture.h"
#include "speech/PcmResampler.h"

#include <QSignalSpy>
#include <QtTest>

#include <cmath>

namespace {
QAudioFormat format(int rate, int channels, QAudioFormat::SampleFormat sf)
{
    QAudioFormat f;
    f.setSampleRate(rate);
    f.setChannelCount(channels);
    f.setSampleFormat(sf);
    return f;
}

// A 440 Hz tone of `seconds`, interleaved over `channels`, in the given sample format.
QByteArray tone(const QAudioFormat& f, double seconds, double amplitude = 0.5)
{
    const int frames = int(f.sampleRate() * seconds);
    QByteArray out;
    out.reserve(frames * f.bytesPerFrame());
    for (int i = 0; i < frames; ++i) {
        const double x = amplitude * std::sin(2 * M_PI * 440.0 * i / f.sampleRate());
        for (int c = 0; c < f.channelCount(); ++c) {
            if (f.sampleFormat() == QAudioFormat::Int16) {
                const qint16 v = qint16(x * 32767);
                out.append(reinterpret_cast<const char*>(&v), 2);
            } else if (f.sampleFormat() == QAudioFormat::Float) {
                const float v = float(x);
                out.append(reinterpret_cast<const char*>(&v), 4);
            } else if (f.sampleFormat() == QAudioFormat::Int32) {
                const qint32 v = qint32(x * 2147483647.0);
                out.append(reinterpret_cast<const char*>(&v), 4);
            } else {
                out.append(char(quint8(128 + x * 127)));
            }
        }
    }
    return out;
}

double rms(const QVector<float>& s)
{
    double sum = 0;
    for (float x : s)
        sum += double(x) * x;
    return s.isEmpty() ? 0 : std::sqrt(sum / s.size());
}
}  // namespace

class TestPcmResampler : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void floatToInt16_data();
    void floatToInt16();
    void lengthAndLevel_data();
    void lengthAndLevel();
    void chunkedEqualsWhole();
    void eachInputConsumedOnce();
    void invalidFormats();
    void captureRebuildsOnFormatChange();
};

void TestPcmResampler::floatToInt16_data()
{
    QTest::addColumn<float>("x");
    QTest::addColumn<int>("expected");
    QTest::newRow("-1.0") << -1.0f << -32767;
    QTest::newRow("below -1") << -3.0f << -32767;
    QTest::newRow("0.5") << 0.5f << 16383;
    QTest::newRow("-0.5") << -0.5f << -16383;
    QTest::newRow("0") << 0.0f << 0;
    QTest::newRow("1.0") << 1.0f << 32767;
    QTest::newRow("above 1") << 2.0f << 32767;
    QTest::newRow("NaN") << std::nanf("") << 32767;
}

void TestPcmResampler::floatToInt16()
{
    QFETCH(float, x);
    QFETCH(int, expected);
    QCOMPARE(int(PcmResampler::floatToInt16(x)), expected);
    const QByteArray bytes = PcmResampler::floatsToInt16Bytes({x});
    QCOMPARE(bytes.size(), 2);
    QCOMPARE(int(qint16(quint16(quint8(bytes[0])) | quint16(quint8(bytes[1])) << 8)), expected);
}

void TestPcmResampler::lengthAndLevel_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("sampleFormat");
    QTest::newRow("48 kHz mono int16") << 48000 << 1 << int(QAudioFormat::Int16);
    QTest::newRow("44.1 kHz stereo float") << 44100 << 2 << int(QAudioFormat::Float);
    QTest::newRow("16 kHz mono int32") << 16000 << 1 << int(QAudioFormat::Int32);
    QTest::newRow("8 kHz mono uint8") << 8000 << 1 << int(QAudioFormat::UInt8);
    QTest::newRow("96 kHz 6 channels float") << 96000 << 6 << int(QAudioFormat::Float);
}

void TestPcmResampler::lengthAndLevel()
{
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(int, sampleFormat);
    const QAudioFormat f = format(rate, channels, QAudioFormat::SampleFormat(sampleFormat));
    PcmResampler r(f);
    QVERIFY(r.isValid());
    const QByteArray in = tone(f, 2.0);
    QVector<float> out;
    r.process(in.constData(), in.size(), out);
    r.flush(out);
    // Two seconds in give two seconds out, within a few samples.
    QVERIFY2(std::abs(out.size() - 32000) <= 4, qPrintable(QString::number(out.size())));
    // A 0.5 tone keeps its level (RMS 0.354) through channel averaging and resampling.
    QVERIFY2(std::abs(rms(out) - 0.3536) < 0.02, qPrintable(QString::number(rms(out))));
}

void TestPcmResampler::chunkedEqualsWhole()
{
    const QAudioFormat f = format(48000, 2, QAudioFormat::Int16);
    const QByteArray in = tone(f, 1.0);
    PcmResampler whole(f), chunked(f);
    QVector<float> a, b;
    whole.process(in.constData(), in.size(), a);
    whole.flush(a);
    // Odd chunk sizes split frames and even samples across calls.
    const int sizes[] = {1, 3, 777, 4096, 5, 10000};
    qsizetype pos = 0;
    for (int i = 0; pos < in.size(); ++i) {
        const qsizetype n = qMin<qsizetype>(sizes[i % 6], in.size() - pos);
        chunked.process(in.constData() + pos, n, b);
        pos += n;
    }
    chunked.flush(b);
    QCOMPARE(b.size(), a.size());
    for (qsizetype i = 0; i < a.size(); ++i)
        QVERIFY(std::abs(a[i] - b[i]) < 1e-6f);
}

void TestPcmResampler::eachInputConsumedOnce()
{
    // 100 buffers of 4,096 frames at 48 kHz: the output is 100 × 4,096 / 3 samples long, not more
    // (a converter fed the same buffer twice would give about twice as many).
    const QAudioFormat f = format(48000, 1, QAudioFormat::Float);
    const QByteArray buffer = tone(f, 4096.0 / 48000.0);
    PcmResampler r(f);
    QVector<float> out;
    for (int i = 0; i < 100; ++i)
        r.process(buffer.constData(), buffer.size(), out);
    r.flush(out);
    QVERIFY(std::abs(out.size() - 100 * 4096 / 3) <= 2);
}

void TestPcmResampler::invalidFormats()
{
    QVERIFY(!PcmResampler(QAudioFormat()).isValid());
    QVERIFY(!PcmResampler(format(0, 1, QAudioFormat::Int16)).isValid());
    QVERIFY(!PcmResampler(format(48000, 0, QAudioFormat::Int16)).isValid());
    PcmResampler bad(QAudioFormat{});
    QVector<float> out;
    bad.process("abcd", 4, out);
    QVERIFY(out.isEmpty());
}

void TestPcmResampler::captureRebuildsOnFormatChange()
{
    AudioCapture capture;
    QSignalSpy available(&capture, &AudioCapture::audioAvailable);
    const QAudioFormat a = format(48000, 1, QAudioFormat::Int16);
    const QAudioFormat b = format(44100, 2, QAudioFormat::Float);
    const QByteArray first = tone(a, 0.5), second = tone(b, 0.5);
    capture.processInput(first.constData(), first.size(), a);
    capture.processInput(second.constData(), second.size(), b);
    QVERIFY(available.count() >= 2);
    const QByteArray pcm = capture.takePcm16();
    // 0.5 s + 0.5 s at 16 kHz, 2 bytes a sample: the first converter's tail was drained, the
    // second still holds its filter delay (a few dozen samples) until the capture stops.
    const qsizetype samples = pcm.size() / 2;
    QVERIFY2(samples > 16000 - 64 && samples <= 16000, qPrintable(QString::number(samples)));
    QCOMPARE(capture.takePcm16().size(), 0);
}

QTEST_GUILESS_MAIN(TestPcmResampler)
#include "tst_pcm_resampler.moc"
