#include "FakeModelHub.h"
#include "FloodServer.h"
#include "SmallDisk.h"
#include "TestEnv.h"

#include "speech/ModelRepositoryClient.h"
#include "speech/WhisperModelManager.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <sys/stat.h>

namespace {

const QString kRepo = QStringLiteral("testorg/whisper.test");
const QString kTiny = QStringLiteral("openai_whisper-tiny");
const QString kTinyFile = QStringLiteral("ggml-tiny.bin");
constexpr int kSettleMs = 2000;

QByteArray pattern(int size, char seed)
{
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        b[i] = char(seed + (i * 7) % 61);
    return b;
}

}  // namespace

class TestModelManager : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<QTemporaryDir> m_models;
    std::unique_ptr<FakeModelHub> m_hub;
    std::unique_ptr<FakeModelHub> m_mirror;

    // The hub's file with its size and SHA-1, as a catalogue of the tests' own.
    ModelCatalogue catalogue() const
    {
        QString error;
        const auto c = WhisperModelManager::catalogueFromJson(
            QJsonDocument(QJsonArray{m_hub->catalogueEntry(kTiny, kTinyFile)}).toJson(), &error);
        return c.value_or(ModelCatalogue{});
    }
    QString variantFolder() const { return ModelRepositoryClient::variantFolder(m_models->path(), kRepo, kTiny); }
    QString modelFile() const { return variantFolder() + "/" + kTinyFile; }
    std::unique_ptr<WhisperModelManager> makeManager(const QString& dir = QString())
    {
        return std::make_unique<WhisperModelManager>(dir.isEmpty() ? m_models->path() : dir, catalogue());
    }
    static void writeFile(const QString& path, const QByteArray& data)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    static QStringList filesUnder(const QString& dir)
    {
        QStringList out;
        QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << QDir(dir).relativeFilePath(it.next());
        out.sort();
        return out;
    }
    static bool waitForEnd(WhisperModelManager& m, const QString& id = kTiny)
    {
        return QTest::qWaitFor(
            [&] {
                const auto k = m.status(id).kind;
                return m.activeDownloads().isEmpty() && !m.isChecking(id) &&
                       k != ModelDownloadStatus::Kind::Downloading;
            },
            10000);
    }

private Q_SLOTS:
    void init()
    {
        m_env = std::make_unique<TestEnv>();
        m_models = std::make_unique<QTemporaryDir>();
        m_hub = std::make_unique<FakeModelHub>(kRepo);
        m_mirror = std::make_unique<FakeModelHub>(kRepo);
        m_hub->files[kTinyFile].content = pattern(50000, 'a');
        m_mirror->files[kTinyFile].content = m_hub->files[kTinyFile].content;
        qputenv("ORLUNE_MODEL_HUB_URL", m_hub->server.origin().toUtf8());
        qputenv("ORLUNE_MODEL_MIRROR_URL", m_mirror->server.origin().toUtf8());
        qputenv("ORLUNE_MODEL_REPO", kRepo.toUtf8());
        m_env->settings().setWhisperMirrorEndpoint(QStringLiteral("huggingface"));
    }

    void cleanup()
    {
        QThreadPool::globalInstance()->waitForDone(kSettleMs);
        m_hub.reset();
        m_mirror.reset();
        m_models.reset();
        m_env.reset();
    }

    void shippedCatalogueIsPinned()
    {
        const ModelCatalogue& models = WhisperModelManager::supportedModels();
        QStringList ids, files;
        for (const auto& m : models) {
            ids << m.id;
            files << m.fileName;
            QCOMPARE(m.sha1.size(), 40);
        }
        // Stored settings name these ids.
        QCOMPARE(ids, (QStringList{"openai_whisper-tiny", "openai_whisper-small", "openai_whisper-medium",
                                   "openai_whisper-large-v3_turbo"}));
        QCOMPARE(files, (QStringList{"ggml-tiny.bin", "ggml-small.bin", "ggml-medium.bin", "ggml-large-v3-turbo.bin"}));
        QCOMPARE(models.at(0).sizeBytes, 77691713);
        QCOMPARE(models.at(0).sha1, QByteArray("bd577a113a864445d4c299885e0cb97d4ba92b5f"));
        QCOMPARE(models.at(3).sha1, QByteArray("4af2b29d7ec73d781377bfd1758ca957a807e941"));
        QCOMPARE(models.at(0).sizeEstimate, QStringLiteral("77.7 MB"));
        QCOMPARE(models.at(1).sizeEstimate, QStringLiteral("487.6 MB"));
        QCOMPARE(models.at(3).sizeEstimate, QStringLiteral("1.62 GB"));
        QCOMPARE(models.at(3).displayName, QStringLiteral("Large v3 Turbo"));
        QCOMPARE(models.at(1).qualityNote, QStringLiteral("均衡，推荐默认"));
        auto m = makeManager();
        QCOMPARE(m->variantFolder(kTiny), m_models->path() + "/models/testorg/whisper.test/openai_whisper-tiny");
        QCOMPARE(m->modelFile(kTiny), modelFile());
        QCOMPARE(m->variantFolder(QStringLiteral("../x")), QString());
        QCOMPARE(m->modelFile(QStringLiteral("../x")), QString());
    }

    void catalogueFromJson_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("errorPart");
        const QString sha(40, QLatin1Char('a'));
        auto entries = [](const QJsonObject& o) { return QJsonDocument(QJsonArray{o}).toJson(); };
        const QJsonObject good{{"id", kTiny}, {"file", "ggml-t.bin"}, {"size", 5}, {"sha1", sha}};
        auto with = [&](const char* key, const QJsonValue& v) {
            QJsonObject o = good;
            if (v.isUndefined())
                o.remove(QLatin1String(key));
            else
                o[QLatin1String(key)] = v;
            return entries(o);
        };
        QTest::newRow("an entry of a shipped id") << entries(good) << QString();
        QTest::newRow("an id of its own") << with("id", "x") << "unknown model";
        QTest::newRow("a path for a file name") << with("file", "../a.bin") << "not valid";
        QTest::newRow("no size") << with("size", QJsonValue::Undefined) << "not valid";
        QTest::newRow("a short checksum") << with("sha1", "abc") << "not valid";
        QTest::newRow("not an array") << QByteArray("{}") << "not a JSON array";
    }
    void catalogueFromJson()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, errorPart);
        QString error;
        const auto c = WhisperModelManager::catalogueFromJson(json, &error);
        QCOMPARE(c.has_value(), errorPart.isEmpty());
        if (!c) {
            QVERIFY2(error.contains(errorPart), qPrintable(error));
            return;
        }
        QCOMPARE(c->size(), 4);  // the other variants keep their published files
        QCOMPARE(c->at(0).fileName, QStringLiteral("ggml-t.bin"));
        QCOMPARE(c->at(0).sizeBytes, 5);
        QCOMPARE(c->at(1).sha1, WhisperModelManager::supportedModels().at(1).sha1);
    }

    void downloadedMeansTheWholePublishedFile_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<ModelDownloadStatus::Kind>("kind");
        QTest::newRow("the file whole") << "whole" << ModelDownloadStatus::Kind::Downloaded;
        QTest::newRow("a truncated file") << "truncated" << ModelDownloadStatus::Kind::NotDownloaded;
        QTest::newRow("another file of the same size") << "other" << ModelDownloadStatus::Kind::Error;
        QTest::newRow("only a partial download") << "part" << ModelDownloadStatus::Kind::NotDownloaded;
        QTest::newRow("Core ML folders of the old layout") << "coreml" << ModelDownloadStatus::Kind::NotDownloaded;
        QTest::newRow("nothing") << "" << ModelDownloadStatus::Kind::NotDownloaded;
    }
    void downloadedMeansTheWholePublishedFile()
    {
        QFETCH(QString, what);
        QFETCH(ModelDownloadStatus::Kind, kind);
        const QByteArray content = m_hub->files[kTinyFile].content;
        if (what == "whole")
            writeFile(modelFile(), content);
        else if (what == "truncated")
            writeFile(modelFile(), content.left(content.size() - 1));
        else if (what == "other")
            writeFile(modelFile(), QByteArray(content.size(), 'z'));
        else if (what == "part")
            writeFile(modelFile() + ".part", content);
        else if (what == "coreml")
            for (const char* c : {"AudioEncoder", "MelSpectrogram", "TextDecoder"})
                writeFile(variantFolder() + "/" + c + ".mlmodelc/coremldata.bin", "x");
        const QStringList before = filesUnder(variantFolder());
        auto m = makeManager();
        QVERIFY(waitForEnd(*m));
        QCOMPARE(m->status(kTiny).kind, kind);
        QCOMPARE(m->isDownloaded(kTiny), kind == ModelDownloadStatus::Kind::Downloaded);
        QCOMPARE(filesUnder(variantFolder()), before);  // nothing on disk is touched
        QCOMPARE(m->status(QStringLiteral("openai_whisper-small")).kind, ModelDownloadStatus::Kind::NotDownloaded);
    }

    // A hash is taken once per file: a later start trusts it while size and time stay, and a
    // file changed in place is hashed again.
    void checkedFileRememberedUntilItChanges()
    {
        writeFile(modelFile(), m_hub->files[kTinyFile].content);
        {
            auto first = makeManager();
            QVERIFY(first->isChecking(kTiny));
            QCOMPARE(first->status(kTiny).kind, ModelDownloadStatus::Kind::NotDownloaded);
            QVERIFY(waitForEnd(*first));
            QVERIFY(first->isDownloaded(kTiny));
        }
        auto second = makeManager();
        QVERIFY(!second->isChecking(kTiny));
        QVERIFY(second->isDownloaded(kTiny));

        QFile f(modelFile());
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.seek(100));
        f.write("changed");
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
        f.close();
        auto third = makeManager();
        QVERIFY(third->isChecking(kTiny));
        QVERIFY(waitForEnd(*third));
        QCOMPARE(third->status(kTiny).kind, ModelDownloadStatus::Kind::Error);
        QVERIFY2(third->status(kTiny).error.contains("SHA-1"), qPrintable(third->status(kTiny).error));
    }

    void downloadFromHubWithProgress()
    {
        m_hub->files[kTinyFile].content = pattern(1024 * 1024, 'a');
        m_hub->files[kTinyFile].chunkBytes = 128 * 1024;
        auto m = makeManager();
        QList<double> progress;
        QList<ModelDownloadStatus::Kind> kinds;
        connect(m.get(), &WhisperModelManager::statusChanged, this,
                [&](const QString& id, const ModelDownloadStatus& s) {
                    QCOMPARE(id, kTiny);
                    kinds << s.kind;
                    if (s.kind == ModelDownloadStatus::Kind::Downloading)
                        progress << s.progress;
                });
        m->download(kTiny);
        QCOMPARE(m->status(kTiny), ModelDownloadStatus::downloading(0.0));
        QCOMPARE(m->activeDownloads(), QStringList{kTiny});
        QVERIFY(waitForEnd(*m));
        QCOMPARE(m->status(kTiny), ModelDownloadStatus::downloaded());
        QCOMPARE(kinds.last(), ModelDownloadStatus::Kind::Downloaded);
        QVERIFY(progress.size() >= 3);
        for (int i = 1; i < progress.size(); ++i)
            QVERIFY(progress.at(i) >= progress.at(i - 1));
        QVERIFY(std::any_of(progress.cbegin(), progress.cend(), [](double p) { return p > 0.0 && p < 1.0; }));
        QCOMPARE(progress.last(), 1.0);

        QCOMPARE(m_mirror->server.requests().size(), 0);
        QCOMPARE(m_hub->server.requests().size(), 1);
        QCOMPARE(m_hub->server.requests().first().path, m_hub->resolvePath(kTinyFile));
        QVERIFY(!m_hub->server.requests().first().hasHeader("Authorization"));
        QFile f(modelFile());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), m_hub->files[kTinyFile].content);
        QCOMPARE(filesUnder(variantFolder()), QStringList{kTinyFile});  // no partial file left behind
        // The download's own check is remembered: the next start hashes nothing.
        auto next = makeManager();
        QVERIFY(!next->isChecking(kTiny));
        QVERIFY(next->isDownloaded(kTiny));
    }

    void endpointChoice_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<bool>("hub");
        QTest::newRow("huggingface picks the hub") << "huggingface" << true;
        QTest::newRow("a mirror name") << "hf-mirror" << false;
        QTest::newRow("empty picks the mirror") << "" << false;
        QTest::newRow("other spelling picks the mirror") << "HuggingFace" << false;
    }
    void endpointChoice()
    {
        QFETCH(QString, setting);
        QFETCH(bool, hub);
        m_env->settings().setWhisperMirrorEndpoint(setting);
        auto m = makeManager();
        QCOMPARE(WhisperModelManager::currentEndpoint(), (hub ? m_hub : m_mirror)->server.origin());
        m->download(kTiny);
        QVERIFY(waitForEnd(*m));
        QCOMPARE(m->status(kTiny), ModelDownloadStatus::downloaded());
        FakeModelHub& used = hub ? *m_hub : *m_mirror;
        FakeModelHub& unused = hub ? *m_mirror : *m_hub;
        QCOMPARE(used.fileRequests(), 1);
        QCOMPARE(unused.server.requests().size(), 0);
    }

    // The checksum is the catalogue's, not the server's: a mirror cannot hand over another file.
    void otherFileFromTheServerRefused_data()
    {
        QTest::addColumn<bool>("shippedCatalogue");
        QTest::addColumn<QString>("errorPart");
        QTest::newRow("same size, other content") << false << "does not match";
        QTest::newRow("the published catalogue, a file of the server's own") << true << "of 77691713 bytes";
    }
    void otherFileFromTheServerRefused()
    {
        QFETCH(bool, shippedCatalogue);
        QFETCH(QString, errorPart);
        m_env->settings().setWhisperMirrorEndpoint(QStringLiteral("hf-mirror"));
        m_mirror->files[kTinyFile].serveInstead = QByteArray(m_hub->files[kTinyFile].content.size(), 'z');
        auto m = shippedCatalogue ? std::make_unique<WhisperModelManager>(m_models->path()) : makeManager();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Download failed: .*" + errorPart));
        m->download(kTiny);
        QVERIFY(waitForEnd(*m));
        QCOMPARE(m->status(kTiny).kind, ModelDownloadStatus::Kind::Error);
        QVERIFY2(m->status(kTiny).error.contains(errorPart), qPrintable(m->status(kTiny).error));
        QVERIFY(!m->isDownloaded(kTiny));
        QVERIFY(!QFileInfo::exists(modelFile()));
        if (!shippedCatalogue)
            QVERIFY(!QFileInfo::exists(modelFile() + ".part"));
        QVERIFY(!makeManager()->isDownloaded(kTiny));
    }

    // A transfer cut short is resumed only from a server that takes ranges; from one that does
    // not, the part is dropped, so that a later try cannot put the rest on top of another answer.
    void truncatedTransferResumedOnlyWhereTheServerTakesRanges_data()
    {
        QTest::addColumn<bool>("acceptRanges");
        QTest::newRow("server takes ranges: the rest is fetched") << true;
        QTest::newRow("server takes no ranges: the next try starts again") << false;
    }
    void truncatedTransferResumedOnlyWhereTheServerTakesRanges()
    {
        QFETCH(bool, acceptRanges);
        m_hub->acceptRanges = acceptRanges;
        m_hub->files[kTinyFile].serveBytes = 12000;
        auto m = makeManager();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Download failed: .*cut after 12000 of 50000 bytes"));
        m->download(kTiny);
        QVERIFY(waitForEnd(*m));
        QCOMPARE(m->status(kTiny).kind, ModelDownloadStatus::Kind::Error);
        QVERIFY2(!m->status(kTiny).error.contains("HTTP 200"), qPrintable(m->status(kTiny).error));
        QVERIFY(!m->isDownloaded(kTiny));
        QVERIFY(!QFileInfo::exists(modelFile()));
        QCOMPARE(QFileInfo::exists(modelFile() + ".part"), acceptRanges);
        if (acceptRanges)
            QCOMPARE(QFileInfo(modelFile() + ".part").size(), 12000);
        // What a fresh start would see on disk: not downloaded either.
        auto fresh = makeManager();
        QVERIFY(waitForEnd(*fresh));
        QVERIFY(!fresh->isDownloaded(kTiny));

        m_hub->files[kTinyFile].serveBytes = -1;
        m_hub->server.clearRequests();
        m->download(kTiny);
        QVERIFY(waitForEnd(*m));
        QCOMPARE(m->status(kTiny), ModelDownloadStatus::downloaded());
        const auto requests = m_hub->server.requestsTo(m_hub->resolvePath(kTinyFile));
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().header("Range"), acceptRanges ? QByteArray("bytes=12000-") : QByteArray());
        QFile f(modelFile());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), m_hub->files[kTinyFile].content);
        QVERIFY(!QFileInfo::exists(modelFile() + ".part"));
    }

    // A captive portal's or a hub's error page with status 200 is named, and neither lands in
    // the file nor replaces the part an earlier try left to be resumed.
    void webPageInsteadOfTheFileKeepsThePart()
    {
        m_hub->acceptRanges = true;
        writeFile(modelFile() + ".part", m_hub->files[kTinyFile].content.left(12000));
        m_hub->server.on(
            "GET", m_hub->resolvePath(kTinyFile),
            FakeResponse::text("<html><body>Sign in to the network</body></html>", 200, "text/html; charset=utf-8"));
        auto m = makeManager();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Download failed: .*a web page, not the model file"));
        m->download(kTiny);
        QVERIFY(waitForEnd(*m));
        QCOMPARE(m->status(kTiny).kind, ModelDownloadStatus::Kind::Error);
        QCOMPARE(QFileInfo(modelFile() + ".part").size(), 12000);
    }

    // A body past the listed size is refused and its connection closed with it: it is not left
    // to go on sending, and the next download from the same server is not held up behind it.
    void serverThatKeepsSendingIsCutOff()
    {
        FloodServer flood(FloodServer::Mode::closeDelimited, qint64(4) << 30);
        QVERIFY(flood.start() != 0);
        qputenv("ORLUNE_MODEL_HUB_URL", flood.origin().toUtf8());
        auto m = makeManager();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Download failed: .*kept sending"));
        m->download(kTiny);
        QVERIFY(waitForEnd(*m));
        QCOMPARE(m->status(kTiny).kind, ModelDownloadStatus::Kind::Error);
        QVERIFY(!QFileInfo::exists(modelFile() + ".part"));
        QTRY_VERIFY_WITH_TIMEOUT(flood.clientHungUp(), 10000);
        const qint64 sent = flood.bodyBytesSent();
        QTest::qWait(200);
        QCOMPARE(flood.bodyBytesSent(), sent);
    }

    // A disk that fills up during a file is named as such, and the partial file stays only
    // where a range request could continue it; otherwise it would hold the space for nothing.
    void fullDiskNamedAndPartialKeptOnlyWhenResumable_data()
    {
        QTest::addColumn<bool>("acceptRanges");
        QTest::newRow("server takes ranges: partial kept") << true;
        QTest::newRow("server takes no ranges: partial removed") << false;
    }
    void fullDiskNamedAndPartialKeptOnlyWhenResumable()
    {
        QFETCH(bool, acceptRanges);
        SmallDisk disk("512k");
        SMALL_DISK_OR_SKIP(disk);
        m_hub->files[kTinyFile].content = pattern(1024 * 1024, 'e');
        m_hub->acceptRanges = acceptRanges;
        auto m = makeManager(disk.path());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Download failed: .*the disk is full"));
        m->download(kTiny);
        QVERIFY(waitForEnd(*m));
        const ModelDownloadStatus status = m->status(kTiny);
        QCOMPARE(status.kind, ModelDownloadStatus::Kind::Error);
        QVERIFY2(status.diskFull, qPrintable(status.error));
        QVERIFY2(status.error.contains("the disk is full"), qPrintable(status.error));
        QVERIFY2(!status.error.contains("HTTP"), qPrintable(status.error));
        const QString file = m->modelFile(kTiny);
        QVERIFY(!QFileInfo::exists(file));
        if (acceptRanges) {
            QVERIFY(QFileInfo(file + ".part").size() > 0);
        } else {
            QVERIFY(!QFileInfo::exists(file + ".part"));
            // The space is free again: a file of half the disk fits.
            QFile probe(disk.filePath("probe"));
            QVERIFY(probe.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            QCOMPARE(probe.write(QByteArray(256 * 1024, 'p')), 256 * 1024);
        }
        QVERIFY(!m->isDownloaded(kTiny));
    }

    // A file the user has, copied in place of a download: it counts once the copy has the
    // published size and SHA-1; anything else is refused and leaves nothing in the folder, and
    // the file chosen stays as it was.
    void fileOfTheUserCopiedAndChecked_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("accepted");
        const QByteArray published = pattern(50000, 'a');
        QTest::newRow("the published file") << published << true;
        QTest::newRow("cut short") << published.left(20000) << false;
        QByteArray changed = published;
        changed[100] = 'X';
        QTest::newRow("same size, other bytes") << changed << false;
    }
    void fileOfTheUserCopiedAndChecked()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, accepted);
        QTemporaryDir elsewhere;
        const QString chosen = elsewhere.filePath(QStringLiteral("my-model.bin"));
        writeFile(chosen, content);
        auto m = makeManager();
        if (!accepted)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Copy refused"));
        m->importFile(kTiny, chosen);
        QCOMPARE(m->status(kTiny).kind, ModelDownloadStatus::Kind::Downloading);
        m->importFile(kTiny, chosen);  // a second while it runs changes nothing
        QCOMPARE(m->activeDownloads(), QStringList{kTiny});
        QVERIFY(waitForEnd(*m));
        QCOMPARE(m->isDownloaded(kTiny), accepted);
        if (accepted) {
            QFile f(modelFile());
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), content);
            QCOMPARE(filesUnder(variantFolder()), QStringList{kTinyFile});
            // Remembered as checked: a new manager finds it downloaded without hashing it again.
            auto again = makeManager();
            QVERIFY(again->isDownloaded(kTiny));
            QVERIFY(!again->isChecking(kTiny));
        } else {
            QCOMPARE(m->status(kTiny).kind, ModelDownloadStatus::Kind::Error);
            QVERIFY(m->status(kTiny).notPublished);
            QVERIFY(filesUnder(variantFolder()).isEmpty());
        }
        QFile original(chosen);
        QVERIFY(original.open(QIODevice::ReadOnly));
        QCOMPARE(original.readAll(), content);
    }

    // What is no file to copy: a device, a pipe, nothing there.
    void specialFileRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a link to /dev/zero") << "device";
        QTest::newRow("a pipe") << "fifo";
        QTest::newRow("nothing") << "missing";
    }
    void specialFileRefused()
    {
        QFETCH(QString, kind);
        QTemporaryDir elsewhere;
        const QString chosen = elsewhere.filePath(QStringLiteral("ggml-tiny.bin"));
        if (kind == "device")
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), chosen));
        else if (kind == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(chosen).constData(), 0600), 0);
        auto m = makeManager();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Copy refused"));
        m->importFile(kTiny, chosen);
        QVERIFY(waitForEnd(*m));
        QCOMPARE(m->status(kTiny).kind, ModelDownloadStatus::Kind::Error);
        QVERIFY(filesUnder(variantFolder()).isEmpty());
    }

    // A copy onto a disk with no room for it says so and leaves no part behind.
    void fileCopyOntoAFullDiskNamed()
    {
        SmallDisk disk("512k");
        SMALL_DISK_OR_SKIP(disk);
        const QByteArray big = pattern(1024 * 1024, 'e');
        m_hub->files[kTinyFile].content = big;
        QTemporaryDir elsewhere;
        const QString chosen = elsewhere.filePath(QStringLiteral("ggml-tiny.bin"));
        writeFile(chosen, big);
        auto m = makeManager(disk.path());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Copy refused: .*the disk is full"));
        m->importFile(kTiny, chosen);
        QVERIFY(waitForEnd(*m));
        QCOMPARE(m->status(kTiny).kind, ModelDownloadStatus::Kind::Error);
        QVERIFY(m->status(kTiny).diskFull);
        QVERIFY(filesUnder(disk.path()).filter(kTinyFile).isEmpty());
    }

    void cancelledCopyLeavesNothing()
    {
        const QByteArray big = pattern(8 * 1024 * 1024, 'c');
        m_hub->files[kTinyFile].content = big;
        QTemporaryDir elsewhere;
        const QString chosen = elsewhere.filePath(QStringLiteral("ggml-tiny.bin"));
        writeFile(chosen, big);
        auto m = makeManager();
        m->importFile(kTiny, chosen);
        m->cancelDownload(kTiny);
        QCOMPARE(m->status(kTiny).kind, ModelDownloadStatus::Kind::NotDownloaded);
        QVERIFY(m->activeDownloads().isEmpty());
        QThreadPool::globalInstance()->waitForDone(kSettleMs);
        QCoreApplication::processEvents();
        QVERIFY(filesUnder(variantFolder()).isEmpty());
        QVERIFY(!m->isDownloaded(kTiny));
    }

    void serverErrorsReported_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("errorPart");
        QTest::newRow("not there") << 404 << "HTTP 404";
        QTest::newRow("server error") << 500 << "HTTP 500";
    }
    void serverErrorsReported()
    {
        QFETCH(int, status);
        QFETCH(QString, errorPart);
        m_hub->server.on("GET", m_hub->resolvePath(kTinyFile), FakeResponse::text("no", status));
        auto m = makeManager();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Download failed: "));
        m->download(kTiny);
        QVERIFY(waitForEnd(*m));
        QCOMPARE(m->status(kTiny).kind, ModelDownloadStatus::Kind::Error);
        QVERIFY2(m->status(kTiny).error.contains(errorPart), qPrintable(m->status(kTiny).error));
        QVERIFY(!QFileInfo::exists(modelFile()));
        // A look at the disk (the page does one when it opens) keeps the failure told.
        m->refreshStatuses();
        QCOMPARE(m->status(kTiny).kind, ModelDownloadStatus::Kind::Error);
        // From an error a new download may start.
        m_hub = std::make_unique<FakeModelHub>(kRepo);
        m_hub->files[kTinyFile].content = m_mirror->files[kTinyFile].content;
        qputenv("ORLUNE_MODEL_HUB_URL", m_hub->server.origin().toUtf8());
        m->download(kTiny);
        QVERIFY(waitForEnd(*m));
        QCOMPARE(m->status(kTiny), ModelDownloadStatus::downloaded());
    }

    void cancelMidDownloadThenDownloadAgain()
    {
        m_hub->files[kTinyFile].hang = true;
        auto m = makeManager();
        QTest::failOnWarning(QRegularExpression("Download failed"));
        m->download(kTiny);
        QTRY_COMPARE(m_hub->server.countTo(m_hub->resolvePath(kTinyFile)), 1);
        m->cancelDownload(kTiny);
        QCOMPARE(m->status(kTiny), ModelDownloadStatus::notDownloaded());  // at once
        QVERIFY(m->activeDownloads().isEmpty());

        // A new download straight away: nothing of the cancelled one may reach its state.
        m_hub->files[kTinyFile].hang = false;
        QList<ModelDownloadStatus> seen;
        connect(m.get(), &WhisperModelManager::statusChanged, this,
                [&](const QString&, const ModelDownloadStatus& s) { seen << s; });
        m->download(kTiny);
        QVERIFY(waitForEnd(*m));
        QCOMPARE(m->status(kTiny), ModelDownloadStatus::downloaded());
        for (const ModelDownloadStatus& s : std::as_const(seen))
            QVERIFY(s.kind == ModelDownloadStatus::Kind::Downloading ||
                    s.kind == ModelDownloadStatus::Kind::Downloaded);
        QCOMPARE(m_hub->server.countTo(m_hub->resolvePath(kTinyFile)), 2);
    }

    void cancelledDownloadStaysNotDownloaded()
    {
        m_hub->files[kTinyFile].hang = true;
        auto m = makeManager();
        QTest::failOnWarning(QRegularExpression("Download failed"));
        m->download(kTiny);
        QTRY_VERIFY(m_hub->server.countTo(m_hub->resolvePath(kTinyFile)) == 1);
        m->cancelDownload(kTiny);
        QThreadPool::globalInstance()->waitForDone(kSettleMs);
        QCoreApplication::processEvents();
        QCOMPARE(m->status(kTiny), ModelDownloadStatus::notDownloaded());
        QVERIFY(!m->isDownloaded(kTiny));
    }

    void secondDownloadWhileRunningIgnored()
    {
        auto m = makeManager();
        m->download(kTiny);
        m->download(kTiny);
        QCOMPARE(m->activeDownloads().size(), 1);
        QVERIFY(waitForEnd(*m));
        QCOMPARE(m->status(kTiny), ModelDownloadStatus::downloaded());
        QCOMPARE(m_hub->fileRequests(), 1);
    }

    void deleteModel()
    {
        auto m = makeManager();
        m->download(kTiny);
        QVERIFY(waitForEnd(*m));
        QVERIFY(m->isDownloaded(kTiny));
        QString error;
        QVERIFY(m->deleteModel(kTiny, &error));
        QVERIFY(!QFileInfo::exists(variantFolder()));
        QCOMPARE(m->status(kTiny), ModelDownloadStatus::notDownloaded());

        // A variant that is not on disk is simply not downloaded afterwards.
        QVERIFY(m->deleteModel(QStringLiteral("openai_whisper-medium"), &error));
        QCOMPARE(m->status(QStringLiteral("openai_whisper-medium")), ModelDownloadStatus::notDownloaded());
    }

    void idsOutsideTheCatalogueRefused_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("traversal") << "../../outside";
        QTest::newRow("unknown") << "openai_whisper-huge";
        QTest::newRow("empty") << "";
    }
    void idsOutsideTheCatalogueRefused()
    {
        QFETCH(QString, id);
        writeFile(m_models->path() + "/outside/keep.txt", "keep");
        auto m = makeManager();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Refused download"));
        m->download(id);
        QVERIFY(m->activeDownloads().isEmpty());
        QVERIFY(!m->statuses().contains(id));
        m->cancelDownload(id);
        QString error;
        QVERIFY(!m->deleteModel(id, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(QFileInfo::exists(m_models->path() + "/outside/keep.txt"));
        QCOMPARE(m_hub->server.requests().size(), 0);
        QVERIFY(!m->isDownloaded(id));
    }

    void loadStateNotifiesOnlyOnChange()
    {
        auto m = makeManager();
        QSignalSpy spy(m.get(), &WhisperModelManager::loadStateChanged);
        QCOMPARE(m->loadState(), ModelLoadState::idle());
        m->setLoadState(ModelLoadState::loading(kTiny));
        m->setLoadState(ModelLoadState::loading(kTiny));
        m->setLoadState(ModelLoadState::ready(kTiny));
        m->setLoadState(ModelLoadState::failed(QStringLiteral("x")));
        m->setLoadState(ModelLoadState::failed(QStringLiteral("x")));
        QCOMPARE(spy.count(), 3);
    }
};

QTEST_GUILESS_MAIN(TestModelManager)
#include "tst_model_manager.moc"
