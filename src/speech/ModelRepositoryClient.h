#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <optional>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;

// One file of a model variant as the repository lists it. `size` is -1 when the listing gives
// none; the checksums are empty when it gives none.
struct ModelFileEntry {
    QString path;  // repository-relative, e.g. "openai_whisper-tiny/AudioEncoder.mlmodelc/coremldata.bin"
    qint64 size = -1;
    QByteArray sha256;  // hex, from the large-file record
    QByteArray gitBlobSha1;  // hex, the git object id of a file stored in git itself
};

// A running download of one variant. Emits progress while it runs and exactly one of
// finished() or failed() at the end, then deletes itself.
class ModelDownloadJob : public QObject {
    Q_OBJECT
public:
    QString variant() const { return m_variant; }
    QString variantFolder() const { return m_variantFolder; }
    bool isCancelled() const { return m_cancelled; }

    // Stops the transfer; failed(…, true) follows from the event loop. Files already verified stay.
    void cancel();

Q_SIGNALS:
    // Fraction completed, 0.0 to 1.0, by bytes where the listing gives sizes.
    void progress(double fraction);
    void finished(const QString& variantFolder);
    void failed(const QString& error, bool cancelled);

private:
    friend class ModelRepositoryClient;
    ModelDownloadJob(QNetworkAccessManager* nam, const QUrl& endpoint, const QString& repo, const QString& variant,
                     const QString& downloadBase, QObject* parent);
    void begin();
    void requestListing(const QUrl& url);
    void onListingFinished();
    void nextFile();
    void startTransfer();
    void onTransferData();
    void onTransferFinished();
    void verifyAndKeep(const QString& partPath, bool downloadedNow);
    void onVerified(const QString& partPath, bool ok, const QString& why, bool downloadedNow);
    void fileDone();
    void fail(const QString& error);
    void succeed();
    void reportProgress();
    QUrl fileUrl(const QString& path) const;
    QString targetPath(const ModelFileEntry& entry) const;

    QNetworkAccessManager* m_nam;
    QUrl m_endpoint;
    QString m_repo;
    QString m_variant;
    QString m_downloadBase;
    QString m_repoFolder;
    QString m_variantFolder;
    QList<ModelFileEntry> m_files;
    int m_listingPages = 0;
    int m_index = -1;
    qint64 m_totalBytes = 0;
    qint64 m_doneBytes = 0;  // of the files finished so far
    qint64 m_currentBytes = 0;  // of the file being fetched, including a resumed part
    bool m_sizesKnown = true;
    bool m_retriedFromStart = false;
    bool m_responseChecked = false;  // the status of the current transfer has been looked at
    QPointer<QNetworkReply> m_reply;
    QFile* m_part = nullptr;
    bool m_cancelled = false;
    bool m_ended = false;
    double m_lastProgress = -1.0;
};

// Client of a model repository service with the public model hub's HTTP interface (the hub
// itself or a mirror of it):
//   listing   GET {endpoint}/api/models/{owner}/{repo}/tree/main/{variant}?recursive=true
//             (a JSON array of {type, path, size, oid, lfs: {oid, size}}; further pages through
//             the Link header's rel="next" on the same origin)
//   file      GET {endpoint}/{owner}/{repo}/resolve/main/{path}   (redirects are followed;
//             "Range" resumes a partial file)
// Files land in {downloadBase}/models/{owner}/{repo}/{path}. Each is fetched into "<name>.part"
// and renamed only once its size and checksum match the listing, so a partial file never carries
// the real name. The listing is outside input: paths that are absolute or hold "..", "." or
// empty segments or backslashes, or that lie outside the variant folder, refuse the whole listing.
class ModelRepositoryClient : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kRevision = "main";
    // A transfer that receives nothing for this long fails.
    static constexpr int kTransferTimeoutMs = 60000;
    // A listing longer than this many pages is refused.
    static constexpr int kMaxListingPages = 50;
    static constexpr const char* kPartSuffix = ".part";
    // Present in a variant folder from the first file fetched until the whole listing is in
    // place: an interrupted download never looks complete, even when some components are there.
    static constexpr const char* kIncompleteMarker = ".download-incomplete";

    explicit ModelRepositoryClient(QObject* parent = nullptr);

    // Starts downloading `variant` of `repo` ("owner/name") from `endpoint` (the hub's or a
    // mirror's origin). Never null; a bad argument ends the job with failed() from the event loop.
    ModelDownloadJob* download(const QString& variant, const QString& downloadBase, const QString& repo,
                               const QString& endpoint);

    // {downloadBase}/models/{owner}/{repo}/{variant}, or empty when repo or variant is unsafe.
    static QString variantFolder(const QString& downloadBase, const QString& repo, const QString& variant);

    // A relative path of plain segments: no leading "/", no backslash, no empty, "." or ".." segment.
    static bool isSafeRelativePath(const QString& path);
    static bool isSafeRepo(const QString& repo);

    // Parses one listing page and checks every file path (see the class comment). Directory rows
    // are skipped. Empty with `error` set when the page is refused.
    static std::optional<QList<ModelFileEntry>> parseListing(const QByteArray& json, const QString& variant,
                                                             QString* error);

private:
    QNetworkAccessManager* m_nam;
};
