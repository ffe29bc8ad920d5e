#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>

class ModelDownloadJob;
class ModelRepositoryClient;

struct WhisperModelInfo {
    QString id;  // also the folder name; stored settings name it
    QString displayName;
    QString sizeEstimate;
    QString qualityNote;  // Chinese, not translated
    QString fileName;  // the ggml file, at the top of the model repository
    qint64 sizeBytes = 0;  // published
    QByteArray sha1;  // published, lower-case hex
};

using ModelCatalogue = QList<WhisperModelInfo>;

struct ModelLoadState {
    Q_GADGET
public:
    enum class Kind { Idle, Loading, Ready, Failed };
    Q_ENUM(Kind)

    Kind kind = Kind::Idle;
    QString value;  // model id, or the error text when failed
    QString failedModelId;  // when failed: the model that failed, empty when not known

    static ModelLoadState idle() { return {}; }
    static ModelLoadState loading(const QString& modelId) { return {Kind::Loading, modelId, {}}; }
    static ModelLoadState ready(const QString& modelId) { return {Kind::Ready, modelId, {}}; }
    static ModelLoadState failed(const QString& error, const QString& modelId = QString())
    {
        return {Kind::Failed, error, modelId};
    }
    // The model the state is about; empty for idle and for a failure of an unknown model.
    QString modelId() const { return kind == Kind::Failed ? failedModelId : value; }

    friend bool operator==(const ModelLoadState& a, const ModelLoadState& b)
    {
        return a.kind == b.kind && a.value == b.value && a.failedModelId == b.failedModelId;
    }
    friend bool operator!=(const ModelLoadState& a, const ModelLoadState& b) { return !(a == b); }
};

struct ModelDownloadStatus {
    Q_GADGET
public:
    enum class Kind { NotDownloaded, Downloading, Downloaded, Error };
    Q_ENUM(Kind)

    Kind kind = Kind::NotDownloaded;
    double progress = 0.0;  // 0.0 to 1.0
    QString error;
    bool diskFull = false;  // with Error: the disk had no room for the model
    bool notPublished = false;  // with Error: the file's size or SHA-1 is not the catalogue's

    static ModelDownloadStatus notDownloaded() { return {}; }
    static ModelDownloadStatus downloaded() { return {Kind::Downloaded, 0.0, {}}; }
    static ModelDownloadStatus downloading(double progress) { return {Kind::Downloading, progress, {}}; }
    static ModelDownloadStatus failed(const QString& error, bool diskFull = false, bool notPublished = false)
    {
        return {Kind::Error, 0.0, error, diskFull, notPublished};
    }

    friend bool operator==(const ModelDownloadStatus& a, const ModelDownloadStatus& b)
    {
        return a.kind == b.kind && a.progress == b.progress && a.error == b.error && a.diskFull == b.diskFull &&
               a.notPublished == b.notPublished;
    }
    friend bool operator!=(const ModelDownloadStatus& a, const ModelDownloadStatus& b) { return !(a == b); }
};

using ModelStatusMap = QHash<QString, ModelDownloadStatus>;

// The on-device models: catalogue, downloads and load state. Main thread only.
// Only catalogue ids are accepted, because ids become folder names. Each download carries a
// token, so a cancelled download's late events never touch a newer download of the same variant.
// A variant is downloaded when its folder holds its ggml file with the catalogue's size and
// SHA-1. A file's hash is taken on a worker thread and remembered with its size and modification
// time ("checked-models.json"), so a start re-hashes only files that are new or changed.
class WhisperModelManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(ModelLoadState loadState READ loadState WRITE setLoadState NOTIFY loadStateChanged)
    Q_PROPERTY(ModelStatusMap statuses READ statuses NOTIFY statusesChanged)
    Q_PROPERTY(QStringList activeDownloads READ activeDownloads NOTIFY downloadTasksChanged)
public:
    // The `whisperMirrorEndpoint` value for the hub; any other value picks the mirror.
    static constexpr const char* kHubEndpointSetting = "huggingface";
    // Under "ORLUNE" in Application Support.
    static constexpr const char* kModelsFolder = "whisper-models";
    // In the models directory: the hashes taken, by file, with the size and time they were taken at.
    static constexpr const char* kCheckedFile = "checked-models.json";

    static WhisperModelManager& shared();

    explicit WhisperModelManager(const QString& modelsDirectory = QString(),
                                 const ModelCatalogue& catalogue = supportedModels(), QObject* parent = nullptr);
    ~WhisperModelManager() override;

    // The shipped catalogue: whisper.cpp's own ggml files, with their published sizes and SHA-1s.
    static const ModelCatalogue& supportedModels();
    // The shipped catalogue with the sizes and checksums of `json` (an array of objects with "id",
    // "file", "size" and "sha1"), for a hub that serves other files; nullopt, with `error`, when any
    // entry is not one of the shipped ids or not well formed.
    static std::optional<ModelCatalogue> catalogueFromJson(const QByteArray& json, QString* error);
    // Size with its unit, e.g. "77.7 MB".
    static QString sizeText(qint64 bytes);

    const ModelCatalogue& catalogue() const { return m_catalogue; }
    const WhisperModelInfo* modelInfo(const QString& modelId) const;
    bool isSupportedModel(const QString& modelId) const { return modelInfo(modelId) != nullptr; }

    QString modelsDirectory() const { return m_modelsDirectory; }
    // Empty for an id outside the catalogue or a repository not of the form "owner/name".
    QString variantFolder(const QString& modelId) const;
    // The ggml file in the variant folder; empty as for variantFolder().
    QString modelFile(const QString& modelId) const;
    // A file is where the model's file goes, whole or not, published or not.
    bool hasModelFile(const QString& modelId) const;
    // A file there that is not the published one (put there by hand): it is used as it is, and
    // a download would replace it.
    bool hasOwnFile(const QString& modelId) const;
    // Some model has a file that dictation can use (downloaded, or the user's own).
    bool hasAnyUsableFile() const;
    // Why the engine refused the file now in the model's folder; empty when it did not, or when
    // the file has changed since.
    QString refusal(const QString& modelId) const;

    ModelLoadState loadState() const { return m_loadState; }
    void setLoadState(const ModelLoadState& state);

    ModelStatusMap statuses() const { return m_statuses; }
    ModelDownloadStatus status(const QString& modelId) const { return m_statuses.value(modelId); }
    bool isDownloaded(const QString& modelId) const;
    QStringList activeDownloads() const { return m_tasks.keys(); }

    // No-op while a download of the id runs.
    void download(const QString& modelId);
    // A copy of a file the user has, taken in place of a download: read on a worker thread into
    // a temporary file in the model's folder while its SHA-1 is taken, and renamed into place only
    // once its size and SHA-1 are the catalogue's, so the folder never holds half of it. The
    // status is "downloading" with the share copied meanwhile, then downloaded or the error;
    // cancelDownload() stops it. No-op while a download or copy of the id runs.
    void importFile(const QString& modelId, const QString& sourcePath);
    // The status becomes "not downloaded" at once.
    void cancelDownload(const QString& modelId);
    // On failure the status is unchanged.
    bool deleteModel(const QString& modelId, QString* error = nullptr);
    // From the disk; a file that is new or changed since its last check is hashed first and
    // counts as not downloaded until the hash is in.
    void refreshStatuses();
    // A check of a file is running.
    bool isChecking(const QString& modelId) const { return m_checks.contains(modelId); }

    static QString currentEndpoint();

Q_SIGNALS:
    void loadStateChanged(const ModelLoadState& state);
    void statusesChanged();
    void statusChanged(const QString& modelId, const ModelDownloadStatus& status);
    void downloadTasksChanged();
    void checkingChanged();

private:
    struct Task {
        quint64 token = 0;
        QPointer<ModelDownloadJob> job;  // null for a copy
        std::shared_ptr<std::atomic_bool> stop;  // a copy's
    };
    void finishImport(const QString& modelId, quint64 token, const QString& part, const QString& error, bool diskFull,
                      bool notPublished);
    struct Checked {
        qint64 size = -1;
        qint64 mtimeMs = 0;
        QByteArray sha1;
    };
    struct Refusal {
        qint64 size = -1;
        qint64 mtimeMs = 0;
        QString error;
    };
    void setStatus(const QString& modelId, const ModelDownloadStatus& status);
    bool isCurrent(const QString& modelId, quint64 token) const;
    void endTask(const QString& modelId);
    ModelDownloadStatus statusFromDisk(const WhisperModelInfo& model);
    void startCheck(const WhisperModelInfo& model, qint64 size, qint64 mtimeMs);
    void remember(const QString& modelId, const Checked& checked);
    void loadChecked();
    void saveChecked() const;

    QString m_modelsDirectory;
    ModelCatalogue m_catalogue;
    ModelLoadState m_loadState;
    ModelStatusMap m_statuses;
    QHash<QString, Task> m_tasks;
    QHash<QString, quint64> m_checks;  // model id -> token of the running check
    QHash<QString, Checked> m_checked;  // by file name relative to the models directory
    QHash<QString, Refusal> m_refusals;  // by model id
    quint64 m_nextToken = 1;
    ModelRepositoryClient* m_client;
};

Q_DECLARE_METATYPE(ModelLoadState)
Q_DECLARE_METATYPE(ModelDownloadStatus)
