#include "FakeHttpServer.h"
#include "SmallDisk.h"
#include "TestEnv.h"

#include "speech/ModelRepositoryClient.h"
#include "speech/WhisperModelManager.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

namespace {

const QString kRepo = QStringLiteral("testorg/whisper-test");
const QString kTiny = QStringLiteral("openai_whisper-tiny");
constexpr int kSettleMs = 2000;

QByteArray pattern(int size, char seed)
{
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        b[i] = char(seed + (i * 7) % 61);
    return b;
}

// A model hub (or mirror) serving one generated variant with the hub's listing and file routes.
class FakeModelHub {
public:
    struct File {
        QByteArray content;
        bool lfs = false;
        int serveBytes = -1;  // answer with only this many bytes (a truncated transfer)
        QByteArray serveInstead;  // answer with other content of the same size
        bool hang = false;  // never answer
    };

    FakeHttpServer server;
    QMap<QString, File> files;  // repository-relative path -> file
    QStringList extraListedPaths;  // listed although not served (unsafe paths)
    QStringList unlisted;  // served but left out of the listing
    QString nextPage;  // a Link rel="next" to send with the first page
    bool acceptRanges = false;  // say so in every file reply, as the hub does

    FakeModelHub()
    {
        const QString p = kTiny + QLatin1Char('/');
        files[p + "AudioEncoder.mlmodelc/coremldata.bin"] = File{pattern(300, 'a'), false, -1, {}, false};
        files[p + "AudioEncoder.mlmodelc/weights/weight.bin"] = File{pattern(20000, 'b'), true, -1, {}, false};
        files[p + "MelSpectrogram.mlmodelc/coremldata.bin"] = File{pattern(200, 'c'), false, -1, {}, false};
        files[p + "TextDecoder.mlmodelc/coremldata.bin"] = File{pattern(250, 'd'), false, -1, {}, false};
        files[p + "TextDecoder.mlmodelc/weights/weight.bin"] = File{pattern(30000, 'e'), true, -1, {}, false};
        files[p + "config.json"] = File{QByteArray("{\"n\":1}"), false, -1, {}, false};
        server.start();
        server.on("GET", listingPath(), [this](const RecordedRequest& r) { return listing(r); });
        server.onPrefix("GET", QStringLiteral("/%1/resolve/main/").arg(kRepo),
                        [this](const RecordedRequest& r) { return serve(r); });
    }

    static QString listingPath() { return QStringLiteral("/api/models/%1/tree/main/%2").arg(kRepo, kTiny); }
    static QString resolvePath(const QString& file) { return QStringLiteral("/%1/resolve/main/%2").arg(kRepo, file); }
    int fileRequests() const
    {
        int n = 0;
        for (const RecordedRequest& r : server.requests())
            n += r.path.contains(QStringLiteral("/resolve/")) ? 1 : 0;
        return n;
    }

    static QJsonObject entry(const QString& path, const File& f)
    {
        QJsonObject o{{"type", "file"}, {"path", path}, {"size", f.content.size()}};
        if (f.lfs) {
            o["oid"] = QString::fromLatin1(QCryptographicHash::hash("pointer", QCryptographicHash::Sha1).toHex());
            o["lfs"] = QJsonObject{
                {"oid", QString::fromLatin1(QCryptographicHash::hash(f.content, QCryptographicHash::Sha256).toHex())},
                {"size", f.content.size()},
                {"pointerSize", 134}};
        } else {
            const QByteArray blob = "blob " + QByteArray::number(f.content.size()) + '\0' + f.content;
            o["oid"] = QString::fromLatin1(QCryptographicHash::hash(blob, QCryptographicHash::Sha1).toHex());
        }
        return o;
    }

    FakeResponse listing(const RecordedRequest& r)
    {
        QJsonArray a;
        const bool second = r.query.queryItemValue(QStringLiteral("cursor")) == QLatin1String("2");
        a.append(
            QJsonObject{{"type", "directory"}, {"path", kTiny + "/AudioEncoder.mlmodelc"}, {"oid", "x"}, {"size", 0}});
        int i = 0;
        for (auto it = files.cbegin(); it != files.cend(); ++it, ++i) {
            if (unlisted.contains(it.key()))
                continue;
            // With a second page, the odd files are listed there.
            if (!nextPage.isEmpty() && (i % 2 == 1) != second)
                continue;
            a.append(entry(it.key(), it.value()));
        }
        if (!second) {
            for (const QString& p : extraListedPaths)
                a.append(QJsonObject{{"type", "file"}, {"path", p}, {"size", 4}, {"oid", "0"}});
        }
        FakeResponse resp = FakeResponse::json(a);
        if (!nextPage.isEmpty() && !second)
            resp.headers.append({"Link", ("<" + nextPage + ">; rel=\"next\"").toUtf8()});
        return resp;
    }

    FakeResponse serve(const RecordedRequest& r)
    {
        const QString path = r.path.mid(QStringLiteral("/%1/resolve/main/").arg(kRepo).size());
        if (!files.contains(path))
            return FakeResponse::text("missing", 404);
        const File& f = files[path];
        FakeResponse resp;
        if (f.hang) {
            resp.noAnswer = true;
            return resp;
        }
        QByteArray body = f.serveInstead.isEmpty() ? f.content : f.serveInstead;
        if (f.serveBytes >= 0)
            body = body.left(f.serveBytes);
        resp.contentType = "application/octet-stream";
        if (acceptRanges)
            resp.headers.append({QByteArrayLiteral("Accept-Ranges"), QByteArrayLiteral("bytes")});
        const QByteArray range = r.header("Range");
        if (range.startsWith("bytes=") && range.endsWith('-')) {
            const qint64 from = range.mid(6, range.size() - 7).toLongLong();
            if (from >= body.size())
                return FakeResponse::text("", 416);
            resp.status = 206;
            resp.headers.append({"Content-Range", "bytes " + QByteArray::number(from) + "-" +
                                                      QByteArray::number(body.size() - 1) + "/" +
                                                      QByteArray::number(body.size())});
            body = body.mid(from);
        }
        resp.body = body;
        return resp;
    }
};

}  // namespace

class TestModelManager : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<QTemporaryDir> m_models;
    std::unique_ptr<FakeModelHub> m_hub;
    std::unique_ptr<FakeModelHub> m_mirror;

    QString variantFolder() const { return ModelRepositoryClient::variantFolder(m_models->path(), kRepo, kTiny); }
    std::unique_ptr<WhisperModelManager> makeManager()
    {
        return std::make_unique<WhisperModelManager>(m_models->path());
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
                return m.activeDownloads().isEmpty() && k != ModelDownloadStatus::Kind::Downloading;
            },
            10000);
    }

private Q_SLOTS:
    void init()
    {
        m_env = std::make_unique<TestEnv>();
        m_models = std::make_unique<QTemporaryDir>();
        m_hub = std::make_unique<FakeModelHub>();
        m_mirror = std::make_unique<FakeModelHub>();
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

    void catalogue()
    {
        const auto& models = WhisperModelManager::supportedModels();
        QCOMPARE(models.size(), 4);
        QStringList ids;
        for (const auto& m : models)
            ids << m.id;
        QCOMPARE(ids, (QStringList{"openai_whisper-tiny", "openai_whisper-small", "openai_whisper-medium",
                                   "openai_whisper-large-v3_turbo"}));
        QCOMPARE(models.at(3).displayName, QStringLiteral("Large v3 Turbo"));
        QCOMPARE(models.at(1).sizeEstimate, QStringLiteral("~500 MB"));
        QCOMPARE(models.at(1).qualityNote, QStringLiteral("均衡，推荐默认"));
        auto m = makeManager();
        QCOMPARE(m->variantFolder(kTiny), m_models->path() + "/models/testorg/whisper-test/openai_whisper-tiny");
        QCOMPARE(m->variantFolder(QStringLiteral("../x")), QString());
    }

    void completeness_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("complete");
        const QStringList core{"AudioEncoder.mlmodelc/coremldata.bin", "MelSpectrogram.mlmodelc/coremldata.bin",
                               "TextDecoder.mlmodelc/coremldata.bin"};
        QTest::newRow("coremldata in each") << core << true;
        QTest::newRow("only weights in each")
            << QStringList{"AudioEncoder.mlmodelc/weights/weight.bin", "MelSpectrogram.mlmodelc/weights/weight.bin",
                           "TextDecoder.mlmodelc/weights/weight.bin"}
            << true;
        QTest::newRow("no text decoder") << core.mid(0, 2) << false;
        QTest::newRow("text decoder without its files")
            << (core.mid(0, 2) << "TextDecoder.mlmodelc/other.bin") << false;
        QTest::newRow("a partial file is not the file")
            << (core.mid(0, 2) << "TextDecoder.mlmodelc/coremldata.bin.part") << false;
        QTest::newRow("an interrupted download") << (QStringList(core) << ".download-incomplete") << false;
        QTest::newRow("nothing") << QStringList{} << false;
    }
    void completeness()
    {
        QFETCH(QStringList, files);
        QFETCH(bool, complete);
        for (const QString& f : files)
            writeFile(variantFolder() + "/" + f, "x");
        auto m = makeManager();
        QCOMPARE(WhisperModelManager::isFolderComplete(variantFolder()), complete);
        QCOMPARE(m->isDownloaded(kTiny), complete);
        QCOMPARE(m->status(QStringLiteral("openai_whisper-small")).kind, ModelDownloadStatus::Kind::NotDownloaded);
    }

    void downloadFromHubWithProgress()
    {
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
        QVERIFY(m->isDownloaded(kTiny));
        QCOMPARE(kinds.last(), ModelDownloadStatus::Kind::Downloaded);
        QVERIFY(progress.size() >= 3);
        for (int i = 1; i < progress.size(); ++i)
            QVERIFY(progress.at(i) >= progress.at(i - 1));
        QVERIFY(std::any_of(progress.cbegin(), progress.cend(), [](double p) { return p > 0.0 && p < 1.0; }));
        QCOMPARE(progress.last(), 1.0);

        QCOMPARE(m_mirror->server.requests().size(), 0);
        QCOMPARE(m_hub->server.countTo(FakeModelHub::listingPath()), 1);
        QCOMPARE(m_hub->server.requestsTo(FakeModelHub::listingPath()).first().query.queryItemValue("recursive"),
                 QStringLiteral("true"));
        QStringList expected;
        for (auto it = m_hub->files.cbegin(); it != m_hub->files.cend(); ++it) {
            expected << it.key().mid(kTiny.size() + 1);
            QFile f(m_models->path() + "/models/" + kRepo + "/" + it.key());
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), it.value().content);
        }
        expected.sort();
        QCOMPARE(filesUnder(variantFolder()), expected);  // no partial files left behind
        QVERIFY(!m_hub->server.requests().first().hasHeader("Authorization"));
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
        QCOMPARE(used.fileRequests(), int(used.files.size()));
        QCOMPARE(unused.server.requests().size(), 0);
    }

    void unsafeListingRefused_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("parent segment") << kTiny + "/../../../escaped.bin";
        QTest::newRow("leading parent") << "../escaped.bin";
        QTest::newRow("absolute") << "/tmp/escaped.bin";
        QTest::newRow("backslash") << kTiny + "\\..\\escaped.bin";
        QTest::newRow("empty segment") << kTiny + "//escaped.bin";
        QTest::newRow("dot segment") << kTiny + "/./escaped.bin";
        QTest::newRow("another variant") << "openai_whisper-small/escaped.bin";
        QTest::newRow("the variant folder itself") << kTiny;
    }
    void unsafeListingRefused()
    {
        QFETCH(QString, path);
        m_hub->extraListedPaths << path;
        auto m = makeManager();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Download failed: openai_whisper-tiny — .*unsafe path"));
        m->download(kTiny);
        QVERIFY(waitForEnd(*m));
        QCOMPARE(m->status(kTiny).kind, ModelDownloadStatus::Kind::Error);
        QVERIFY(m->status(kTiny).error.contains(QStringLiteral("unsafe path")));
        QVERIFY(!m->isDownloaded(kTiny));
        QCOMPARE(m_hub->fileRequests(), 0);  // nothing fetched from a refused listing
        QCOMPARE(filesUnder(m_models->path()), QStringList{});
    }

    void truncatedTransferNotCompleteThenResumed()
    {
        const QString decoder = kTiny + "/TextDecoder.mlmodelc/weights/weight.bin";
        m_hub->files[decoder].serveBytes = 12000;
        auto m = makeManager();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Download failed: .*12000 of 30000 bytes"));
        m->download(kTiny);
        QVERIFY(waitForEnd(*m));
        QCOMPARE(m->status(kTiny).kind, ModelDownloadStatus::Kind::Error);
        QVERIFY(!m->isDownloaded(kTiny));
        const QString target = m_models->path() + "/models/" + kRepo + "/" + decoder;
        QVERIFY(!QFileInfo::exists(target));
        QCOMPARE(QFileInfo(target + ".part").size(), 12000);
        // What a fresh start would see on disk: not complete either.
        QVERIFY(!makeManager()->isDownloaded(kTiny));

        // Downloading again fetches only the rest of the partial file.
        m_hub->files[decoder].serveBytes = -1;
        m_hub->server.clearRequests();
        m->download(kTiny);
        QVERIFY(waitForEnd(*m));
        QCOMPARE(m->status(kTiny), ModelDownloadStatus::downloaded());
        const auto requests = m_hub->server.requestsTo(FakeModelHub::resolvePath(decoder));
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().header("Range"), QByteArray("bytes=12000-"));
        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), m_hub->files[decoder].content);
        QVERIFY(!QFileInfo::exists(target + ".part"));
        // Files verified by the first attempt are not fetched again; only the one listed after
        // the failed file is new.
        QCOMPARE(m_hub->fileRequests(), 2);
        QCOMPARE(m_hub->server.countTo(FakeModelHub::resolvePath(kTiny + "/config.json")), 1);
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
        const QString decoder = kTiny + "/TextDecoder.mlmodelc/weights/weight.bin";
        m_hub->files[decoder].content = pattern(1024 * 1024, 'e');
        m_hub->acceptRanges = acceptRanges;
        auto m = std::make_unique<WhisperModelManager>(disk.path());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Download failed: .*the disk is full"));
        m->download(kTiny);
        QVERIFY(waitForEnd(*m));
        const ModelDownloadStatus status = m->status(kTiny);
        QCOMPARE(status.kind, ModelDownloadStatus::Kind::Error);
        QVERIFY2(status.diskFull, qPrintable(status.error));
        QVERIFY2(status.error.contains("the disk is full"), qPrintable(status.error));
        QVERIFY2(!status.error.contains("HTTP"), qPrintable(status.error));
        const QString part = disk.path() + "/models/" + kRepo + "/" + decoder + ".part";
        QVERIFY(!QFileInfo::exists(disk.path() + "/models/" + kRepo + "/" + decoder));
        if (acceptRanges) {
            QVERIFY(QFileInfo(part).size() > 0);
        } else {
            QVERIFY(!QFileInfo::exists(part));
            // The space is free again: a file of half the disk fits.
            QFile probe(disk.filePath("probe"));
            QVERIFY(probe.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            QCOMPARE(probe.write(QByteArray(256 * 1024, 'p')), 256 * 1024);
        }
        QVERIFY(!m->isDownloaded(kTiny));
    }

    void checksumMismatchRefused_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("large file, SHA-256") << kTiny + "/AudioEncoder.mlmodelc/weights/weight.bin";
        QTest::newRow("git file, object id") << kTiny + "/MelSpectrogram.mlmodelc/coremldata.bin";
    }
    void checksumMismatchRefused()
    {
        QFETCH(QString, file);
        FakeModelHub::File& f = m_hub->files[file];
        f.serveInstead = QByteArray(f.content.size(), 'z');
        auto m = makeManager();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Download failed: .*does not match"));
        m->download(kTiny);
        QVERIFY(waitForEnd(*m));
        QCOMPARE(m->status(kTiny).kind, ModelDownloadStatus::Kind::Error);
        const QString target = m_models->path() + "/models/" + kRepo + "/" + file;
        QVERIFY(!QFileInfo::exists(target));
        QVERIFY(!QFileInfo::exists(target + ".part"));
    }

    void successWithFilesMissingIsNotDownloaded()
    {
        m_hub->unlisted << kTiny + "/TextDecoder.mlmodelc/coremldata.bin"
                        << kTiny + "/TextDecoder.mlmodelc/weights/weight.bin";
        auto m = makeManager();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Download failed: .*incomplete"));
        m->download(kTiny);
        QVERIFY(waitForEnd(*m));
        QCOMPARE(m->status(kTiny).kind, ModelDownloadStatus::Kind::Error);
        QVERIFY(!m->isDownloaded(kTiny));
    }

    void listingOverSeveralPages()
    {
        m_hub->nextPage = m_hub->server.origin() + FakeModelHub::listingPath() + "?recursive=true&cursor=2";
        auto m = makeManager();
        m->download(kTiny);
        QVERIFY(waitForEnd(*m));
        QCOMPARE(m->status(kTiny), ModelDownloadStatus::downloaded());
        QCOMPARE(m_hub->server.countTo(FakeModelHub::listingPath()), 2);
        QCOMPARE(m_hub->fileRequests(), int(m_hub->files.size()));
    }

    void listingContinuingElsewhereRefused()
    {
        m_hub->nextPage = m_mirror->server.origin() + FakeModelHub::listingPath() + "?cursor=2";
        auto m = makeManager();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Download failed: .*another host"));
        m->download(kTiny);
        QVERIFY(waitForEnd(*m));
        QCOMPARE(m->status(kTiny).kind, ModelDownloadStatus::Kind::Error);
        QCOMPARE(m_mirror->server.requests().size(), 0);
    }

    void listingErrorsReported_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("errorPart");
        QTest::newRow("unknown variant") << 404 << QByteArray("{}") << "no variant";
        QTest::newRow("server error") << 500 << QByteArray("{}") << "HTTP 500";
        QTest::newRow("not an array") << 200 << QByteArray("{\"files\":[]}") << "not a JSON array";
        QTest::newRow("empty listing") << 200 << QByteArray("[]") << "lists no files";
    }
    void listingErrorsReported()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, errorPart);
        m_hub->server.on("GET", FakeModelHub::listingPath(), FakeResponse::text(body, status, "application/json"));
        auto m = makeManager();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Download failed: "));
        m->download(kTiny);
        QVERIFY(waitForEnd(*m));
        QCOMPARE(m->status(kTiny).kind, ModelDownloadStatus::Kind::Error);
        QVERIFY2(m->status(kTiny).error.contains(errorPart), qPrintable(m->status(kTiny).error));
        // From an error a new download may start.
        m_hub->server.on("GET", FakeModelHub::listingPath(),
                         [this](const RecordedRequest& r) { return m_hub->listing(r); });
        m->download(kTiny);
        QVERIFY(waitForEnd(*m));
        QCOMPARE(m->status(kTiny), ModelDownloadStatus::downloaded());
    }

    void cancelMidDownloadThenDownloadAgain()
    {
        const QString decoder = kTiny + "/TextDecoder.mlmodelc/weights/weight.bin";
        m_hub->files[decoder].hang = true;
        auto m = makeManager();
        QTest::failOnWarning(QRegularExpression("Download failed"));
        m->download(kTiny);
        QTRY_COMPARE(m_hub->server.countTo(FakeModelHub::resolvePath(decoder)), 1);
        QVERIFY(m->status(kTiny).progress > 0.0);
        m->cancelDownload(kTiny);
        QCOMPARE(m->status(kTiny), ModelDownloadStatus::notDownloaded());  // at once
        QVERIFY(m->activeDownloads().isEmpty());

        // A new download straight away: nothing of the cancelled one may reach its state.
        m_hub->files[decoder].hang = false;
        QList<ModelDownloadStatus> seen;
        connect(m.get(), &WhisperModelManager::statusChanged, this,
                [&](const QString&, const ModelDownloadStatus& s) { seen << s; });
        m->download(kTiny);
        QVERIFY(waitForEnd(*m));
        QCOMPARE(m->status(kTiny), ModelDownloadStatus::downloaded());
        for (const ModelDownloadStatus& s : std::as_const(seen))
            QVERIFY(s.kind == ModelDownloadStatus::Kind::Downloading ||
                    s.kind == ModelDownloadStatus::Kind::Downloaded);
        QCOMPARE(m_hub->server.countTo(FakeModelHub::listingPath()), 2);
    }

    void cancelledDownloadStaysNotDownloaded()
    {
        m_hub->files[kTiny + "/config.json"].hang = true;
        auto m = makeManager();
        QTest::failOnWarning(QRegularExpression("Download failed"));
        m->download(kTiny);
        QTRY_VERIFY(m_hub->server.countTo(FakeModelHub::resolvePath(kTiny + "/config.json")) == 1);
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
        QCOMPARE(m_hub->server.countTo(FakeModelHub::listingPath()), 1);
        QCOMPARE(m_hub->fileRequests(), int(m_hub->files.size()));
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
