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

// One row of the fixed catalogue of on-device model variants.
struct WhisperModelInfo {
    QString id;  // variant id and the name of its folder
    QString displayName;
    QString sizeEstimate;
    QString qualityNote;  // a fixed Chinese text, not translated
};

// Load state of the recogniser's model.
struct ModelLoadState {
    Q_GADGET
public:
    enum class Kind { Idle, Loading, Ready, Failed };
    Q_ENUM(Kind)

    Kind kind = Kind::Idle;
    QString value;  // the model id (loading, ready) or the error text (failed)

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

// Download status of one variant.
struct ModelDownloadStatus {
    Q_GADGET
public:
    enum class Kind { NotDownloaded, Downloading, Downloaded, Error };
    Q_ENUM(Kind)

    Kind kind = Kind::NotDownloaded;
    double progress = 0.0;  // downloading: 0.0 to 1.0
    QString error;  // error: the description

    static ModelDownloadStatus notDownloaded() { return {}; }
    static ModelDownloadStatus downloaded() { return {Kind::Downloaded, 0.0, {}}; }
    static ModelDownloadStatus downloading(double progress) { return {Kind::Downloading, progress, {}}; }
    static ModelDownloadStatus failed(const QString& error) { return {Kind::Error, 0.0, error}; }

    friend bool operator==(const ModelDownloadStatus& a, const ModelDownloadStatus& b)
    {
        return a.kind == b.kind && a.progress == b.progress && a.error == b.error;
    }
    friend bool operator!=(const ModelDownloadStatus& a, const ModelDownloadStatus& b) { return !(a == b); }
};

using ModelStatusMap = QHash<QString, ModelDownloadStatus>;

// The on-device models on disk: the fixed catalogue, each variant's download status and
// progress, downloads from the model hub or its mirror, cancel and delete, and the load state of
// the recogniser's model. Main thread only. Notifies only on real changes.
//
// Only catalogue ids are accepted for download, cancel, delete and loading: ids become folder
// names. Each download carries a token, so a cancelled download's late progress or end never
// touches the status or the task of a newer download of the same variant.
class WhisperModelManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(ModelLoadState loadState READ loadState WRITE setLoadState NOTIFY loadStateChanged)
    Q_PROPERTY(ModelStatusMap statuses READ statuses NOTIFY statusesChanged)
    Q_PROPERTY(QStringList activeDownloads READ activeDownloads NOTIFY downloadTasksChanged)
public:
    // The value of `whisperMirrorEndpoint` that picks the hub; every other value picks the mirror.
    static constexpr const char* kHubEndpointSetting = "huggingface";
    // Relative to the Application Support folder "ORLUNE".
    static constexpr const char* kModelsFolder = "whisper-models";

    static WhisperModelManager& shared();
    // Tests install their own instance; nullptr returns to the process-wide one.
    static void setSharedForTesting(WhisperModelManager* instance);

    // `modelsDirectory` empty: "ORLUNE/whisper-models" in the Application Support folder.
    explicit WhisperModelManager(const QString& modelsDirectory = QString(), QObject* parent = nullptr);
    ~WhisperModelManager() override;

    static const QList<WhisperModelInfo>& supportedModels();
    static bool isSupportedModel(const QString& modelId);

    QString modelsDirectory() const { return m_modelsDirectory; }
    // {modelsDirectory}/models/{owner}/{repo}/{modelId}; empty for an id outside the catalogue
    // or when the configured repository is not of the form "owner/name".
    QString variantFolder(const QString& modelId) const;
    // True when each of the three component folders holds "coremldata.bin" or "weights/weight.bin".
    static bool isFolderComplete(const QString& folder);
    bool isVariantComplete(const QString& modelId) const;

    ModelLoadState loadState() const { return m_loadState; }
    void setLoadState(const ModelLoadState& state);

    ModelStatusMap statuses() const { return m_statuses; }
    // A variant without an entry counts as not downloaded.
    ModelDownloadStatus status(const QString& modelId) const { return m_statuses.value(modelId); }
    bool isDownloaded(const QString& modelId) const;
    QStringList activeDownloads() const { return m_tasks.keys(); }

    // Starts a download unless one is running for the id. Ids outside the catalogue are refused.
    void download(const QString& modelId);
    // Cancels a running download; the status is "not downloaded" at once.
    void cancelDownload(const QString& modelId);
    // Removes the variant folder. False with `error` when the id is not in the catalogue or the
    // removal fails (the status is then unchanged).
    bool deleteModel(const QString& modelId, QString* error = nullptr);
    // Recomputes the status of every catalogue variant that is not downloading from the disk.
    void refreshStatuses();

    // The endpoint a download would use now, from `whisperMirrorEndpoint`.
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
