#pragma once

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class ModelDownloadJob;
class ModelRepositoryClient;

struct WhisperModelInfo {
    QString id;  // also the folder name
    QString displayName;
    QString sizeEstimate;
    QString qualityNote;  // Chinese, not translated
};

struct ModelLoadState {
    Q_GADGET
public:
    enum class Kind { Idle, Loading, Ready, Failed };
    Q_ENUM(Kind)

    Kind kind = Kind::Idle;
    QString value;  // model id, or the error text when failed

    static ModelLoadState idle() { return {}; }
    static ModelLoadState loading(const QString& modelId) { return {Kind::Loading, modelId}; }
    static ModelLoadState ready(const QString& modelId) { return {Kind::Ready, modelId}; }
    static ModelLoadState failed(const QString& error) { return {Kind::Failed, error}; }

    friend bool operator==(const ModelLoadState& a, const ModelLoadState& b)
    {
        return a.kind == b.kind && a.value == b.value;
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

    static ModelDownloadStatus notDownloaded() { return {}; }
    static ModelDownloadStatus downloaded() { return {Kind::Downloaded, 0.0, {}}; }
    static ModelDownloadStatus downloading(double progress) { return {Kind::Downloading, progress, {}}; }
    static ModelDownloadStatus failed(const QString& error, bool diskFull = false)
    {
        return {Kind::Error, 0.0, error, diskFull};
    }

    friend bool operator==(const ModelDownloadStatus& a, const ModelDownloadStatus& b)
    {
        return a.kind == b.kind && a.progress == b.progress && a.error == b.error && a.diskFull == b.diskFull;
    }
    friend bool operator!=(const ModelDownloadStatus& a, const ModelDownloadStatus& b) { return !(a == b); }
};

using ModelStatusMap = QHash<QString, ModelDownloadStatus>;

// The on-device models: catalogue, downloads and load state. Main thread only.
// Only catalogue ids are accepted, because ids become folder names. Each download carries a
// token, so a cancelled download's late events never touch a newer download of the same variant.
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

    static WhisperModelManager& shared();

    explicit WhisperModelManager(const QString& modelsDirectory = QString(), QObject* parent = nullptr);
    ~WhisperModelManager() override;

    static const QList<WhisperModelInfo>& supportedModels();
    static bool isSupportedModel(const QString& modelId);

    QString modelsDirectory() const { return m_modelsDirectory; }
    // Empty for an id outside the catalogue or a repository not of the form "owner/name".
    QString variantFolder(const QString& modelId) const;
    // Each of the three model components must be present.
    static bool isFolderComplete(const QString& folder);
    bool isVariantComplete(const QString& modelId) const;

    ModelLoadState loadState() const { return m_loadState; }
    void setLoadState(const ModelLoadState& state);

    ModelStatusMap statuses() const { return m_statuses; }
    ModelDownloadStatus status(const QString& modelId) const { return m_statuses.value(modelId); }
    bool isDownloaded(const QString& modelId) const;
    QStringList activeDownloads() const { return m_tasks.keys(); }

    // No-op while a download of the id runs.
    void download(const QString& modelId);
    // The status becomes "not downloaded" at once.
    void cancelDownload(const QString& modelId);
    // On failure the status is unchanged.
    bool deleteModel(const QString& modelId, QString* error = nullptr);
    void refreshStatuses();

    static QString currentEndpoint();

Q_SIGNALS:
    void loadStateChanged(const ModelLoadState& state);
    void statusesChanged();
    void statusChanged(const QString& modelId, const ModelDownloadStatus& status);
    void downloadTasksChanged();

private:
    struct Task {
        quint64 token = 0;
        QPointer<ModelDownloadJob> job;
    };
    void setStatus(const QString& modelId, const ModelDownloadStatus& status);
    bool isCurrent(const QString& modelId, quint64 token) const;
    void endTask(const QString& modelId);

    QString m_modelsDirectory;
    ModelLoadState m_loadState;
    ModelStatusMap m_statuses;
    QHash<QString, Task> m_tasks;
    quint64 m_nextToken = 1;
    ModelRepositoryClient* m_client;
};

Q_DECLARE_METATYPE(ModelLoadState)
Q_DECLARE_METATYPE(ModelDownloadStatus)
