#include "core/Log.h"
#include "core/SharedInstance.h"
#include "speech/WhisperModelManager.h"

#include "core/AppPaths.h"
#include "settings/AppSettings.h"
#include "core/AtomicFile.h"
#include "core/ServiceEndpoints.h"
#include "speech/ModelRepositoryClient.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

namespace {

const QStringList& componentFolders()
{
    static const QStringList names{QStringLiteral("AudioEncoder.mlmodelc"), QStringLiteral("MelSpectrogram.mlmodelc"),
                                   QStringLiteral("TextDecoder.mlmodelc")};
    return names;
}
}  // namespace

WhisperModelManager& WhisperModelManager::shared()
{
    return SharedInstance<WhisperModelManager>::instance([] { return new WhisperModelManager(); });
}

const QList<WhisperModelInfo>& WhisperModelManager::supportedModels()
{
    static const QList<WhisperModelInfo> models{
        {QStringLiteral("openai_whisper-tiny"), QStringLiteral("Tiny"), QStringLiteral("~150 MB"),
         QStringLiteral("速度最快，英文效果好")},
        {QStringLiteral("openai_whisper-small"), QStringLiteral("Small"), QStringLiteral("~500 MB"),
         QStringLiteral("均衡，推荐默认")},
        {QStringLiteral("openai_whisper-medium"), QStringLiteral("Medium"), QStringLiteral("~1.5 GB"),
         QStringLiteral("准确率高，中文更优")},
        {QStringLiteral("openai_whisper-large-v3_turbo"), QStringLiteral("Large v3 Turbo"), QStringLiteral("~1.6 GB"),
         QStringLiteral("最高质量")},
    };
    return models;
}

bool WhisperModelManager::isSupportedModel(const QString& modelId)
{
    for (const WhisperModelInfo& m : supportedModels()) {
        if (m.id == modelId)
            return true;
    }
    return false;
}

WhisperModelManager::WhisperModelManager(const QString& modelsDirectory, QObject* parent)
    : QObject(parent),
      m_modelsDirectory(modelsDirectory.isEmpty() ? AppPaths::appSupportPath(QString::fromLatin1(kModelsFolder))
                                                  : modelsDirectory),
      m_client(new ModelRepositoryClient(this))
{
    AtomicFile::ensureDir(m_modelsDirectory);  // a failure shows later as nothing found
    refreshStatuses();
}

WhisperModelManager::~WhisperModelManager() {}

QString WhisperModelManager::variantFolder(const QString& modelId) const
{
    if (!isSupportedModel(modelId))
        return {};
    return ModelRepositoryClient::variantFolder(m_modelsDirectory, ServiceEndpoints::modelRepo(), modelId);
}

bool WhisperModelManager::isFolderComplete(const QString& folder)
{
    if (folder.isEmpty())
        return false;
    const QDir dir(folder);
    if (QFileInfo::exists(dir.filePath(QLatin1String(ModelRepositoryClient::kIncompleteMarker))))
        return false;  // a download into it was interrupted
    for (const QString& component : componentFolders()) {
        const QDir c(dir.filePath(component));
        if (!c.exists())
            return false;
        if (!QFileInfo(c.filePath(QStringLiteral("coremldata.bin"))).isFile() &&
            !QFileInfo(c.filePath(QStringLiteral("weights/weight.bin"))).isFile())
            return false;
    }
    return true;
}

bool WhisperModelManager::isVariantComplete(const QString& modelId) const
{
    return isFolderComplete(variantFolder(modelId));
}

void WhisperModelManager::setLoadState(const ModelLoadState& state)
{
    if (state == m_loadState)
        return;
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
    m_statuses.insert(modelId, status);
    Q_EMIT statusChanged(modelId, status);
    Q_EMIT statusesChanged();
}

void WhisperModelManager::refreshStatuses()
{
    for (const WhisperModelInfo& m : supportedModels()) {
        if (status(m.id).kind == ModelDownloadStatus::Kind::Downloading)
            continue;
        setStatus(m.id,
                  isVariantComplete(m.id) ? ModelDownloadStatus::downloaded() : ModelDownloadStatus::notDownloaded());
    }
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

    const quint64 token = m_nextToken++;
    ModelDownloadJob* job = m_client->download(modelId, m_modelsDirectory, repo, endpoint);
    m_tasks.insert(modelId, Task{token, job});
    Q_EMIT downloadTasksChanged();
    qCInfo(lcSpeech).noquote() << "[WhisperModelManager] Downloading " + modelId + " from" << QUrl(endpoint).host();

    connect(job, &ModelDownloadJob::progress, this, [this, modelId, token](double fraction) {
        if (isCurrent(modelId, token))
            setStatus(modelId, ModelDownloadStatus::downloading(fraction));
    });
    connect(job, &ModelDownloadJob::finished, this, [this, modelId, token](const QString&) {
        if (!isCurrent(modelId, token))
            return;
        endTask(modelId);
        // A download that ends without error but leaves a component missing is not a model.
        if (!isVariantComplete(modelId)) {
            const QString error = QStringLiteral("the download ended but the model files are incomplete");
            setStatus(modelId, ModelDownloadStatus::failed(error));
            qCWarning(lcSpeech).noquote() << "[WhisperModelManager] ❌ Download failed: " + modelId + " — " + error;
            return;
        }
        setStatus(modelId, ModelDownloadStatus::downloaded());
        qCInfo(lcSpeech).noquote() << "[WhisperModelManager] ✅ Downloaded: " + modelId;
    });
    connect(job, &ModelDownloadJob::failed, this, [this, job, modelId, token](const QString& error, bool cancelled) {
        if (!isCurrent(modelId, token))
            return;  // cancelled before, or replaced by a newer download
        endTask(modelId);
        if (cancelled) {
            setStatus(modelId, ModelDownloadStatus::notDownloaded());
            return;
        }
        setStatus(modelId, ModelDownloadStatus::failed(error, job->diskFull()));
        qCWarning(lcSpeech).noquote() << "[WhisperModelManager] ❌ Download failed: " + modelId + " — " + error;
    });
}

void WhisperModelManager::cancelDownload(const QString& modelId)
{
    if (!isSupportedModel(modelId))
        return;
    const auto it = m_tasks.constFind(modelId);
    if (it == m_tasks.constEnd())
        return;
    const QPointer<ModelDownloadJob> job = it->job;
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
    QDir dir(folder);
    if (dir.exists() && !dir.removeRecursively()) {
        if (error)
            *error = QStringLiteral("cannot remove %1").arg(folder);
        return false;
    }
    setStatus(modelId, ModelDownloadStatus::notDownloaded());
    qCInfo(lcSpeech).noquote() << "[WhisperModelManager] 🗑 Deleted: " + modelId;
    return true;
}
