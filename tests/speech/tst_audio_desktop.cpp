// Real audio path: espeak-ng speech, converted by sox to s16le 48 kHz mono, is written into the
// PulseAudio pipe source of scripts/with-desktop; the cloud recogniser captures it from the
// default input and streams it to a fake service, which must receive 16 kHz mono PCM of the
// same duration.
#include "FakeCredentials.h"
#include "FakeDoubaoServer.h"
#include "TestEnv.h"

#include "speech/AudioCapture.h"
#include "speech/DoubaoSpeechService.h"
#include "speech/Gzip.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cmath>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {
qint64 pcmBytes(const QList<QByteArray>& frames, QByteArray* all = nullptr)
{
    qint64 n = 0;
    for (qsizetype i = 1; i < frames.size(); ++i) {  // frame 0 is the start request
        const QByteArray pcm = Gzip::decompress(frames[i].mid(8)).value_or(QByteArray());
        n += pcm.size();
        if (all)
            *all += pcm;
    }
    return n;
}
}  // namespace

class TestAudioDesktop : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void speechReachesServiceAt16kHz()
    {
        ORLUNE_REQUIRE_DESKTOP();
        const QByteArray fifo = qgetenv("ORLUNE_MIC_FIFO");
        QVERIFY(!fifo.isEmpty());
        TestEnv env;

        QTemporaryDir tmp;
        const QString wav = tmp.filePath("speech.wav"), raw = tmp.filePath("speech.raw");
        QCOMPARE(QProcess::execute("espeak-ng", {"-w", wav, "Hello, this is a test of the dictation microphone path."}),
                 0);
        QCOMPARE(
            QProcess::execute("sox", {wav, "-r", "48000", "-c", "1", "-b", "16", "-e", "signed", "-t", "raw", raw}), 0);
        QFile rawFile(raw);
        QVERIFY(rawFile.open(QIODevice::ReadOnly));
        const QByteArray speech = rawFile.readAll();
        const double fedSeconds = speech.size() / 2.0 / 48000.0;
        QVERIFY(fedSeconds > 1.0);

        // Holding the FIFO open keeps the pipe source from inventing silence between our writes.
        const int fd = ::open(fifo.constData(), O_WRONLY);
        QVERIFY(fd >= 0);

        FakeDoubaoServer server;
        FakeCredentials credentials;
        DoubaoSpeechService service(credentials);
        service.setEndpoint(server.url());
        service.setDeviceIdProvider([] { return QStringLiteral("DESKTOP"); });
        service.setHotwordProvider([] { return QStringList(); });
        service.startRecording();
        QTRY_VERIFY(service.isRecording());
        QTRY_VERIFY(service.audioCapture() && service.audioCapture()->isActive());
        QTRY_VERIFY(server.count() == 1 && !server.at(0).frames.isEmpty());

        std::atomic<bool> written{false};
        std::thread writer([&] {
            qsizetype pos = 0;
            while (pos < speech.size()) {
                const ssize_t n = ::write(fd, speech.constData() + pos, size_t(speech.size() - pos));
                if (n <= 0)
                    break;
                pos += n;
            }
            written = true;
        });

        const qint64 expectedBytes = qint64(fedSeconds * 16000) * 2;
        QTRY_VERIFY_WITH_TIMEOUT(written && pcmBytes(server.at(0).frames) >= expectedBytes * 9 / 10, 20000);
        // Let what the source still buffers arrive (the count stops growing), then stop.
        qint64 previous = -1;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const qint64 now = pcmBytes(server.at(0).frames);
                const bool settled = now == previous;
                previous = now;
                return settled;
            }(),
            5000);
        service.stopRecording();
        writer.join();
        ::close(fd);
        QTRY_VERIFY(quint8(server.at(0).frames.last()[1]) == 0x22);
        // Let the session end as it does in use (close 1001 after the last packet), so nothing is
        // still in flight when the service and the server go away.
        QTRY_VERIFY_WITH_TIMEOUT(server.at(0).disconnected, 5000);

        QByteArray all;
        const qint64 got = pcmBytes(server.at(0).frames, &all);
        const double gotSeconds = got / 2.0 / 16000.0;
        qInfo() << "fed" << fedSeconds << "s, received" << gotSeconds << "s of 16 kHz PCM in"
                << server.at(0).frames.size() - 1 << "audio frames";
        QVERIFY2(std::abs(gotSeconds - fedSeconds) <= 0.1 * fedSeconds,
                 qPrintable(QString("fed %1 s, received %2 s").arg(fedSeconds).arg(gotSeconds)));
        // It is speech, not silence.
        double sum = 0;
        for (qsizetype i = 0; i + 1 < all.size(); i += 2) {
            const qint16 v = qint16(quint16(quint8(all[i])) | quint16(quint8(all[i + 1])) << 8);
            sum += double(v) * v;
        }
        QVERIFY(std::sqrt(sum / (all.size() / 2)) > 300);
    }
};

QTEST_GUILESS_MAIN(TestAudioDesktop)
#include "tst_audio_desktop.moc"
