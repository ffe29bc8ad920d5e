#include "core/Log.h"
#include "core/SharedInstance.h"
#include "speech/WhisperModelManager.h"

#include "core/AppPaths.h"
#include "settings/AppSettings.h"
#include "core/AtomicFile.h"
#include "core/ServiceEndpoints.h"
#include "speech/ModelRepositoryClient.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QStorageInfo>
#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <filesystem>

namespace {

// whisper.cpp's models/README.md (v1.9.1) gives the SHA-1s; the byte counts are those the hub
// lists for the same files.
constexpr qint64 kTinyBytes = 77691713;
constexpr qint64 kSmallBytes = 487601967;
constexpr qint64 kMediumBytes = 1533763059;
constexpr qint64 kLargeV3TurboBytes = 1624555275;
// A catalogue handed in may name files up to this size.
constexpr qint64 kMaxModelBytes = qint64(8) << 30;
constexpr qint64 kMaxCatalogueBytes = 64 * 1024;
constexpr qint64 kMaxCheckedBytes = 256 * 1024;

bool isLowerHex(const QByteArray& s, int length)
{
    if (s.size() != length)
        return false;
    return std::all_of(s.cbegin(), s.cend(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

WhisperModelInfo model(const char* id, const char* name, const char* note, const char* file, qint64 bytes,
                       const char* sha1)
{
    return {QString::fromLatin1(id), QString::fromLatin1(name), WhisperModelManager::sizeText(bytes),
            QString::fromUtf8(note), QString::fromLatin1(file), bytes,
            QByteArray(sha1)};
}

// A hub of other files (a test's, a company's own) comes with a catalogue of their checksums,
// named by ORLUNE_MODEL_CATALOGUE; without one, or with a bad one, the pinned catalogue holds.
ModelCatalogue catalogueForProcess()
{
    const QString path = qEnvironmentVariable("ORLUNE_MODEL_CATALOGUE");
    if (path.isEmpty())
        return WhisperModelManager::supportedModels();
    QFile f(path);
    QString error = QStringLiteral("cannot read %1").arg(path);
    std::optional<ModelCatalogue> catalogue;
    if (f.open(QIODevice::ReadOnly))
        catalogue = WhisperModelManager::catalogueFromJson(f.read(kMaxCatalogueBytes + 1), &error);
    if (!catalogue) {
        qCWarning(lcSpeech).noquote()
            << "[WhisperModelManager] ⚠️ Model catalogue refused, the published one holds: " + error;
        return WhisperModelManager::supportedModels();
    }
    qCInfo(lcSpeech).noquote() << "[WhisperModelManager] Model catalogue from" << path;
    return *catalogue;
}

qint64 mtimeMs(const QFileInfo& info)
{
    return info.lastModified().toMSecsSinceEpoch();
}

}  // namespace

WhisperModelManager& WhisperModelManager::shared()
{
    return SharedInstance<WhisperModelManager>::instance(
        [] { return new WhisperModelManager(QString(), catalogueForProcess()); });
}

const ModelCatalogue& WhisperModelManager::supportedModels()
{
    static const ModelCatalogue models{
        model("openai_whisper-tiny", "Tiny", "速度最快，英文效果好", "ggml-tiny.bin", kTinyBytes,
              "bd577a113a864445d4c299885e0cb97d4ba92b5f"),
        model("openai_whisper-small", "Small", "均衡，推荐默认", "ggml-small.bin", kSmallBytes,
              "55356645c2b361a969dfd0ef2c5a50d530afd8d5"),
        model("openai_whisper-medium", "Medium", "准确率高，中文更优", "ggml-medium.bin", kMediumBytes,
              "fd9727b6e1217c2f614f9b698455c4ffd82463b4"),
        model("openai_whisper-large-v3_turbo", "Large v3 Turbo", "最高质量", "ggml-large-v3-turbo.bin",
              kLargeV3TurboBytes, "4af2b29d7ec73d781377bfd1758ca957a807e941"),
    };
    return models;
}

QString WhisperModelManager::sizeText(qint64 bytes)
{
    return QLocale::c().formattedDataSize(bytes, bytes >= 1000 * 1000 * 1000 ? 2 : 1, QLocale::DataSizeSIFormat);
}

std::optional<ModelCatalogue> WhisperModelManager::catalogueFromJson(const QByteArray& json, QString* error)
{
    if (json.size() > kMaxCatalogueBytes) {
        *error = QStringLiteral("the model catalogue is too large");
        return std::nullopt;
    }
    QJsonParseError pe{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &pe);
    if (pe.error != QJsonParseError::NoError || !doc.isArray()) {
        *error = QStringLiteral("the model catalogue is not a JSON array");
        return std::nullopt;
    }
    ModelCatalogue out = supportedModels();
    for (const QJsonValue& v : doc.array()) {
        const QJsonObject o = v.toObject();
        const QString id = o.value(QStringLiteral("id")).toString();
        auto it = std::find_if(out.begin(), out.end(), [&id](const WhisperModelInfo& m) { return m.id == id; });
        if (it == out.end()) {
            *error = QStringLiteral("the model catalogue names an unknown model \"%1\"").arg(id.left(64));
            return std::nullopt;
        }
        const QString file = o.value(QStringLiteral("file")).toString();
        const double size = o.value(QStringLiteral("size")).toDouble(-1);
        const QByteArray sha1 = o.value(QStringLiteral("sha1")).toString().toLatin1();
        if (!ModelRepositoryClient::isSafeFileName(file) || !(size > 0 && size <= double(kMaxModelBytes)) ||
            size != double(qint64(size)) || !isLowerHex(sha1, 40)) {
            *error = QStringLiteral("the model catalogue's entry of \"%1\" is not valid").arg(id);
            return std::nullopt;
        }
        it->fileName = file;
        it->sizeBytes = qint64(size);
        it->sizeEstimate = sizeText(it->sizeBytes);
        it->sha1 = sha1;
    }
    return out;
}

const WhisperModelInfo* WhisperModelManager::modelInfo(const QString& modelId) const
{
    for (const WhisperModelInfo& m : m_catalogue) {
        if (m.id == modelId)
            return &m;
    }
    return nullptr;
}

WhisperModelManager::WhisperModelManager(const QString& modelsDirectory, const ModelCatalogue& catalogue,
                                         QObject* parent)
    : QObject(parent),
      m_modelsDirectory(modelsDirectory.isEmpty() ? AppPaths::appSupportPath(QString::fromLatin1(kModelsFolder))
                                                  : modelsDirectory),
      m_catalogue(catalogue),
      m_client(new ModelRepositoryClient(this))
{
    AtomicFile::ensureDir(m_modelsDirectory);  // a failure shows later as nothing found
    loadChecked();
    refreshStatuses();
}

WhisperModelManager::~WhisperModelManager() {}

QString WhisperModelManager::variantFolder(const QString& modelId) const
{
    if (!isSupportedModel(modelId))
        return {};
    return ModelRepositoryClient::variantFolder(m_modelsDirectory, ServiceEndpoints::modelRepo(), modelId);
}

QString WhisperModelManager::modelFile(const QString& modelId) const
{
    const QString folder = variantFolder(modelId);
    if (folder.isEmpty())
        return {};
    return folder + QLatin1Char('/') + modelInfo(modelId)->fileName;
}

bool WhisperModelManager::hasModelFile(const QString& modelId) const
{
    const QString file = modelFile(modelId);
    return !file.isEmpty() && QFileInfo(file).isFile();
}

bool WhisperModelManager::hasOwnFile(const QString& modelId) const
{
    const ModelDownloadStatus::Kind kind = status(modelId).kind;
    return hasModelFile(modelId) && !isChecking(modelId) && kind != ModelDownloadStatus::Kind::Downloaded &&
           kind != ModelDownloadStatus::Kind::Downloading;
}

bool WhisperModelManager::hasAnyUsableFile() const
{
    return std::any_of(m_catalogue.cbegin(), m_catalogue.cend(),
                       [this](const WhisperModelInfo& m) { return isDownloaded(m.id) || hasOwnFile(m.id); });
}

QString WhisperModelManager::refusal(const QString& modelId) const
{
    const auto it = m_refusals.constFind(modelId);
    if (it == m_refusals.constEnd())
        return {};
    const QFileInfo info(modelFile(modelId));
    if (!info.isFile() || info.size() != it->size || mtimeMs(info) != it->mtimeMs)
        return {};
    return it->error;
}

void WhisperModelManager::setLoadState(const ModelLoadState& state)
{
    if (state == m_loadState)
        return;
    const QString id = state.modelId();
    if (state.kind == ModelLoadState::Kind::Failed && !id.isEmpty()) {
        // Kept with the file it is about: a download or another file put there is tried afresh.
        const QFileInfo info(modelFile(id));
        if (info.isFile())
            m_refusals.insert(id, Refusal{info.size(), mtimeMs(info), state.value});
        else
            m_refusals.remove(id);
    } else if (state.kind == ModelLoadState::Kind::Ready) {
        m_refusals.remove(id);
    }
    m_loadState = state;
    Q_EMIT loadStateChanged(m_loadState);
}

bool WhisperModelManager::isDownloaded(const QString& modelId) const
{
    return status(modelId).kind == ModelDownloadStatus::Kind::Downloaded;
}

void WhisperModelManager::setStatus(const QString& modelId, const ModelDownloadStatus& status)
{
    const auto it = m_statuses.constFind(modelId);
    if (it != m_statuses.constEnd() && *it == status)
        return;
    const bool kindChanged = it == m_statuses.constEnd() || it->kind != status.kind;
    m_statuses.insert(modelId, status);
    // A failure to load the model was about the file it had then; what is there now has not
    // been tried.
    if (kindChanged && m_loadState.kind == ModelLoadState::Kind::Failed && m_loadState.modelId() == modelId &&
        refusal(modelId).isEmpty())
        setLoadState(ModelLoadState::idle());
    Q_EMIT statusChanged(modelId, status);
    Q_EMIT statusesChanged();
}

void WhisperModelManager::refreshStatuses()
{
    for (const WhisperModelInfo& m : std::as_const(m_catalogue)) {
        const ModelDownloadStatus was = status(m.id);
        if (was.kind == ModelDownloadStatus::Kind::Downloading)
            continue;
        const ModelDownloadStatus now = statusFromDisk(m);
        // A failed download stays told until a whole file is there.
        if (was.kind == ModelDownloadStatus::Kind::Error && !was.notPublished &&
            now.kind == ModelDownloadStatus::Kind::NotDownloaded)
            continue;
        setStatus(m.id, now);
    }
}

ModelDownloadStatus WhisperModelManager::statusFromDisk(const WhisperModelInfo& model)
{
    const QString path = modelFile(model.id);
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile() || info.size() != model.sizeBytes) {
        if (m_checks.remove(model.id) > 0)  // no longer the file being hashed
            Q_EMIT checkingChanged();
        return ModelDownloadStatus::notDownloaded();
    }
    const auto known = m_checked.constFind(QDir(m_modelsDirectory).relativeFilePath(path));
    if (known != m_checked.constEnd() && known->size == info.size() && known->mtimeMs == mtimeMs(info)) {
        if (known->sha1 == model.sha1)
            return ModelDownloadStatus::downloaded();
        return ModelDownloadStatus::failed(
            QStringLiteral("%1 is not the published model: its SHA-1 differs").arg(model.fileName), false, true);
    }
    startCheck(model, info.size(), mtimeMs(info));
    return ModelDownloadStatus::notDownloaded();
}

void WhisperModelManager::startCheck(const WhisperModelInfo& model, qint64 size, qint64 mtime)
{
    if (m_checks.contains(model.id))
        return;
    const quint64 token = m_nextToken++;
    m_checks.insert(model.id, token);
    Q_EMIT checkingChanged();
    const QString path = modelFile(model.id);
    const QString id = model.id;
    qCInfo(lcSpeech).noquote() << "[WhisperModelManager] Checking " + model.fileName + " of " + id;
    QPointer<WhisperModelManager> self(this);
    QThreadPool::globalInstance()->start([self, path, id, size, mtime, token] {
        QString error;
        const QByteArray sha1 = ModelRepositoryClient::sha1OfFile(path, &error);
        // The file may have changed while it was read: the hash counts only for what was stat'ed.
        const QFileInfo after(path);
        const bool same = !sha1.isEmpty() && after.size() == size && mtimeMs(after) == mtime;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, id, sha1, size, mtime, token, same, error] {
                if (!self || self->m_checks.value(id) != token)
                    return;
                self->m_checks.remove(id);
                Q_EMIT self->checkingChanged();
                if (!error.isEmpty()) {
                    qCWarning(lcSpeech).noquote() << "[WhisperModelManager] ⚠️ " + error;
                    return;
                }
                if (same)
                    self->remember(id, Checked{size, mtime, sha1});
                // A file changed while it was read is checked again as it is now.
                if (self->status(id).kind != ModelDownloadStatus::Kind::Downloading)
                    self->setStatus(id, self->statusFromDisk(*self->modelInfo(id)));
            },
            Qt::QueuedConnection);
    });
}

void WhisperModelManager::remember(const QString& modelId, const Checked& checked)
{
    m_checked.insert(QDir(m_modelsDirectory).relativeFilePath(modelFile(modelId)), checked);
    saveChecked();
}

void WhisperModelManager::loadChecked()
{
    QFile f(QDir(m_modelsDirectory).filePath(QLatin1String(kCheckedFile)));
    if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxCheckedBytes)
        return;  // every file is hashed again
    const QJsonObject all = QJsonDocument::fromJson(f.read(kMaxCheckedBytes)).object();
    for (auto it = all.constBegin(); it != all.constEnd(); ++it) {
        const QJsonObject o = it.value().toObject();
        Checked c{qint64(o.value(QStringLiteral("size")).toDouble(-1)),
                  qint64(o.value(QStringLiteral("mtimeMs")).toDouble(0)),
                  o.value(QStringLiteral("sha1")).toString().toLatin1()};
        if (c.size >= 0 && isLowerHex(c.sha1, 40))
            m_checked.insert(it.key(), c);
    }
}

void WhisperModelManager::saveChecked() const
{
    QJsonObject all;
    for (auto it = m_checked.constBegin(); it != m_checked.constEnd(); ++it) {
        all.insert(it.key(), QJsonObject{{QStringLiteral("size"), double(it->size)},
                                         {QStringLiteral("mtimeMs"), double(it->mtimeMs)},
                                         {QStringLiteral("sha1"), QString::fromLatin1(it->sha1)}});
    }
    QString error;
    if (!AtomicFile::write(QDir(m_modelsDirectory).filePath(QLatin1String(kCheckedFile)),
                           QJsonDocument(all).toJson(QJsonDocument::Compact), &error))
        qCWarning(lcSpeech).noquote() << "[WhisperModelManager] ⚠️ Cannot remember checked models: " + error;
}

QString WhisperModelManager::currentEndpoint()
{
    return AppSettings::shared().whisperMirrorEndpoint() == QLatin1String(kHubEndpointSetting)
               ? ServiceEndpoints::modelHubUrl()
               : ServiceEndpoints::modelMirrorUrl();
}

bool WhisperModelManager::isCurrent(const QString& modelId, quint64 token) const
{
    const auto it = m_tasks.constFind(modelId);
    return it != m_tasks.constEnd() && it->token == token;
}

void WhisperModelManager::endTask(const QString& modelId)
{
    if (m_tasks.remove(modelId) > 0)
        Q_EMIT downloadTasksChanged();
}

void WhisperModelManager::download(const QString& modelId)
{
    if (!isSupportedModel(modelId)) {
        qCWarning(lcSpeech).noquote()
            << "[WhisperModelManager] ⚠️ Refused download of a model outside the catalogue";
        return;
    }
    if (m_tasks.contains(modelId))
        return;
    setStatus(modelId, ModelDownloadStatus::downloading(0.0));

    const bool hub = AppSettings::shared().whisperMirrorEndpoint() == QLatin1String(kHubEndpointSetting);
    const QString endpoint = hub ? ServiceEndpoints::modelHubUrl() : ServiceEndpoints::modelMirrorUrl();
    const QString repo = ServiceEndpoints::modelRepo();
    if (!ServiceEndpoints::isConfigured(endpoint) || !ServiceEndpoints::isConfigured(repo)) {
        const QString error = ServiceEndpoints::notConfiguredMessage(
            !ServiceEndpoints::isConfigured(repo) ? "ORLUNE_MODEL_REPO"
                                                  : (hub ? "ORLUNE_MODEL_HUB_URL" : "ORLUNE_MODEL_MIRROR_URL"));
        setStatus(modelId, ModelDownloadStatus::failed(error));
        qCWarning(lcSpeech).noquote() << "[WhisperModelManager] ❌ Download failed: " + modelId + " — " + error;
        return;
    }

    const WhisperModelInfo& info = *modelInfo(modelId);
    const quint64 token = m_nextToken++;
    if (m_checks.remove(modelId) > 0)  // the download checks the file it keeps
        Q_EMIT checkingChanged();
    ModelDownloadJob* job = m_client->download(modelId, ModelFileEntry{info.fileName, info.sizeBytes, info.sha1},
                                               m_modelsDirectory, repo, endpoint);
    m_tasks.insert(modelId, Task{token, job});
    Q_EMIT downloadTasksChanged();
    qCInfo(lcSpeech).noquote() << "[WhisperModelManager] Downloading " + modelId + " from" << QUrl(endpoint).host();

    connect(job, &ModelDownloadJob::progress, this, [this, modelId, token](double fraction) {
        if (isCurrent(modelId, token))
            setStatus(modelId, ModelDownloadStatus::downloading(fraction));
    });
    connect(job, &ModelDownloadJob::finished, this,
            [this, modelId, token](const QString& file, const QByteArray& sha1) {
                if (!isCurrent(modelId, token))
                    return;
                endTask(modelId);
                const QFileInfo info(file);
                remember(modelId, Checked{info.size(), mtimeMs(info), sha1});
                const ModelDownloadStatus now = statusFromDisk(*modelInfo(modelId));
                setStatus(modelId, now);
                if (now.kind == ModelDownloadStatus::Kind::Downloaded)
                    qCInfo(lcSpeech).noquote() << "[WhisperModelManager] ✅ Downloaded: " + modelId;
                else
                    qCWarning(lcSpeech).noquote() << "[WhisperModelManager] ❌ Download failed: " + modelId +
                                                         " — the file changed after it was checked";
            });
    connect(job, &ModelDownloadJob::failed, this, [this, job, modelId, token](const QString& error, bool cancelled) {
        if (!isCurrent(modelId, token))
            return;  // cancelled before, or replaced by a newer download
        endTask(modelId);
        if (cancelled) {
            setStatus(modelId, ModelDownloadStatus::notDownloaded());
            return;
        }
        setStatus(modelId, ModelDownloadStatus::failed(error, job->diskFull(), job->notPublished()));
        qCWarning(lcSpeech).noquote() << "[WhisperModelManager] ❌ Download failed: " + modelId + " — " + error;
    });
}

namespace {

struct ImportOutcome {
    QString error;
    bool diskFull = false;
    bool notPublished = false;
    bool stopped = false;
};

constexpr qint64 kImportChunkBytes = 1 << 20;
// Progress is told at most this many times over a copy.
constexpr int kImportProgressSteps = 100;

// Copies `source` to `part` while hashing it; the part is removed unless the copy is the model.
ImportOutcome copyChecked(const QString& source, const QString& part, const WhisperModelInfo& model,
                          const std::atomic_bool& stop, const std::function<void(double)>& progress)
{
    ImportOutcome out;
    const QFileInfo info(source);
    // Not a device or a pipe: those have no end to read to.
    if (!info.isFile()) {
        out.error = QStringLiteral("%1 is not a regular file").arg(info.fileName());
        return out;
    }
    if (info.size() != model.sizeBytes) {
        out.error = QStringLiteral("%1 has %2 bytes, the published %3 has %4")
                        .arg(info.fileName())
                        .arg(info.size())
                        .arg(model.fileName)
                        .arg(model.sizeBytes);
        out.notPublished = true;
        return out;
    }
    QFile in(source);
    QFile outFile(part);
    if (!in.open(QIODevice::ReadOnly)) {
        out.error = QStringLiteral("cannot read %1: %2").arg(info.fileName(), in.errorString());
        return out;
    }
    if (!outFile.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        out.error = QStringLiteral("cannot write into the model folder: %1").arg(outFile.errorString());
        return out;
    }
    QCryptographicHash sha1(QCryptographicHash::Sha1);
    qint64 copied = 0;
    int told = 0;
    QByteArray chunk;
    while (copied < model.sizeBytes) {
        if (stop) {
            out.stopped = true;
            break;
        }
        chunk = in.read(std::min(kImportChunkBytes, model.sizeBytes - copied));
        if (chunk.isEmpty()) {
            out.error = QStringLiteral("%1 ended early or could not be read").arg(info.fileName());
            break;
        }
        if (outFile.write(chunk) != chunk.size()) {
            const int code = errno;
            // A short write with room left is some other failure; without room it is the disk.
            out.diskFull = code == ENOSPC || code == EDQUOT ||
                           QStorageInfo(QFileInfo(part).absolutePath()).bytesAvailable() < chunk.size();
            out.error = out.diskFull
                            ? QStringLiteral("copying %1 failed: the disk is full").arg(info.fileName())
                            : QStringLiteral("cannot write into the model folder: %1").arg(outFile.errorString());
            break;
        }
        sha1.addData(chunk);
        copied += chunk.size();
        const int step = int(copied * kImportProgressSteps / model.sizeBytes);
        if (step > told) {
            told = step;
            progress(double(copied) / double(model.sizeBytes));
        }
    }
    outFile.close();
    if (out.error.isEmpty() && !out.stopped && sha1.result().toHex() != model.sha1) {
        out.error = QStringLiteral("%1 is not the published model: its SHA-1 differs").arg(info.fileName());
        out.notPublished = true;
    }
    if (!out.error.isEmpty() || out.stopped)
        QFile::remove(part);
    return out;
}

}  // namespace

void WhisperModelManager::importFile(const QString& modelId, const QString& sourcePath)
{
    const WhisperModelInfo* info = modelInfo(modelId);
    if (!info) {
        qCWarning(lcSpeech).noquote() << "[WhisperModelManager] ⚠️ Refused a copy of a model outside the catalogue";
        return;
    }
    if (m_tasks.contains(modelId))
        return;
    const QString target = modelFile(modelId);
    if (target.isEmpty() || !AtomicFile::ensureDir(QFileInfo(target).absolutePath())) {
        setStatus(modelId, ModelDownloadStatus::failed(QStringLiteral("cannot make the model folder")));
        return;
    }
    if (m_checks.remove(modelId) > 0)  // the copy checks the file it keeps
        Q_EMIT checkingChanged();
    const quint64 token = m_nextToken++;
    auto stop = std::make_shared<std::atomic_bool>(false);
    m_tasks.insert(modelId, Task{token, nullptr, stop});
    Q_EMIT downloadTasksChanged();
    setStatus(modelId, ModelDownloadStatus::downloading(0.0));
    qCInfo(lcSpeech).noquote() << "[WhisperModelManager] Copying a file the user chose as " + modelId;
    const QString part = target + QStringLiteral(".import");
    const WhisperModelInfo model = *info;
    QPointer<WhisperModelManager> self(this);
    QThreadPool::globalInstance()->start([self, modelId, token, sourcePath, part, model, stop] {
        const auto progress = [self, modelId, token](double fraction) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, modelId, token, fraction] {
                    if (self && self->isCurrent(modelId, token))
                        self->setStatus(modelId, ModelDownloadStatus::downloading(fraction));
                },
                Qt::QueuedConnection);
        };
        const ImportOutcome out = copyChecked(sourcePath, part, model, *stop, progress);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, modelId, token, part, out] {
                if (self)
                    self->finishImport(modelId, token, out.stopped ? QString() : part, out.error, out.diskFull,
                                       out.notPublished);
                else if (out.error.isEmpty())
                    QFile::remove(part);
            },
            Qt::QueuedConnection);
    });
}

void WhisperModelManager::finishImport(const QString& modelId, quint64 token, const QString& part, const QString& error,
                                       bool diskFull, bool notPublished)
{
    if (!isCurrent(modelId, token)) {
        if (!part.isEmpty())
            QFile::remove(part);  // cancelled meanwhile
        return;
    }
    endTask(modelId);
    if (!error.isEmpty() || part.isEmpty()) {
        setStatus(modelId, error.isEmpty() ? ModelDownloadStatus::notDownloaded()
                                           : ModelDownloadStatus::failed(error, diskFull, notPublished));
        if (!error.isEmpty())
            qCWarning(lcSpeech).noquote() << "[WhisperModelManager] ❌ Copy refused: " + modelId + " — " + error;
        return;
    }
    const QString target = modelFile(modelId);
    std::error_code ec;
    std::filesystem::rename(part.toStdString(), target.toStdString(), ec);
    if (ec) {
        QFile::remove(part);
        setStatus(modelId,
                  ModelDownloadStatus::failed(
                      QStringLiteral("cannot put the copy in place: %1").arg(QString::fromStdString(ec.message()))));
        return;
    }
    const QFileInfo info(target);
    remember(modelId, Checked{info.size(), mtimeMs(info), modelInfo(modelId)->sha1});
    setStatus(modelId, statusFromDisk(*modelInfo(modelId)));
    qCInfo(lcSpeech).noquote() << "[WhisperModelManager] ✅ Copied and checked: " + modelId;
}

void WhisperModelManager::cancelDownload(const QString& modelId)
{
    if (!isSupportedModel(modelId))
        return;
    const auto it = m_tasks.constFind(modelId);
    if (it == m_tasks.constEnd())
        return;
    const QPointer<ModelDownloadJob> job = it->job;
    if (it->stop)
        *it->stop = true;
    endTask(modelId);
    if (job)
        job->cancel();
    setStatus(modelId, ModelDownloadStatus::notDownloaded());
    qCInfo(lcSpeech).noquote() << "[WhisperModelManager] Download cancelled: " + modelId;
}

bool WhisperModelManager::deleteModel(const QString& modelId, QString* error)
{
    const QString folder = variantFolder(modelId);
    if (folder.isEmpty()) {
        if (error)
            *error = QStringLiteral("not a model of the catalogue");
        return false;
    }
    if (m_checks.remove(modelId) > 0)
        Q_EMIT checkingChanged();
    QDir dir(folder);
    if (dir.exists() && !dir.removeRecursively()) {
        if (error)
            *error = QStringLiteral("cannot remove %1").arg(folder);
        return false;
    }
    if (m_checked.remove(QDir(m_modelsDirectory).relativeFilePath(modelFile(modelId))) > 0)
        saveChecked();
    setStatus(modelId, ModelDownloadStatus::notDownloaded());
    qCInfo(lcSpeech).noquote() << "[WhisperModelManager] 🗑 Deleted: " + modelId;
    return true;
}
