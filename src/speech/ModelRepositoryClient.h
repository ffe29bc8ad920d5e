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

// `size` is -1 and the checksums empty when the listing gives none.
struct ModelFileEntry {
    QString path;
    qint64 size = -1;
    QByteArray sha256;  // hex, of a large (LFS) file
    QByteArray gitBlobSha1;  // hex, of a file stored in git itself
};

// Ends with exactly one of finished() or failed(), then deletes itself.
class ModelDownloadJob : public QObject {
    Q_OBJECT
public:
    QString variant() const { return m_variant; }
    QString variantFolder() const { return m_variantFolder; }
    bool isCancelled() const { return m_cancelled; }
    // The last failure was a write the disk had no room for.
    bool diskFull() const { return m_diskFull; }

    // failed(…, true) follows from the event loop; files already verified stay.
    void cancel();

Q_SIGNALS:
    // 0.0 to 1.0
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
    bool canResume(QNetworkReply* reply, qint64 written) const;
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
    qint64 m_doneBytes = 0;
    qint64 m_currentBytes = 0;  // includes a resumed part
    bool m_sizesKnown = true;
    bool m_retriedFromStart = false;
    bool m_responseChecked = false;
    QString m_writeError;
    bool m_diskFull = false;
    QPointer<QNetworkReply> m_reply;
    QFile* m_part = nullptr;
    bool m_cancelled = false;
    bool m_ended = false;
    double m_lastProgress = -1.0;
};

// Model hub (or mirror) downloads. A file loses its ".part" suffix only once size and checksum
// match. The listing is untrusted: one unsafe path refuses all of it.
class ModelRepositoryClient : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kRevision = "main";
    // Without data for this long.
    static constexpr int kTransferTimeoutMs = 60000;
    static constexpr int kMaxListingPages = 50;
    static constexpr const char* kPartSuffix = ".part";
    // Until every listed file is in place: an interrupted download never looks complete.
    static constexpr const char* kIncompleteMarker = ".download-incomplete";

    explicit ModelRepositoryClient(QObject* parent = nullptr);

    // Never null; a bad argument ends the job with failed() from the event loop.
    ModelDownloadJob* download(const QString& variant, const QString& downloadBase, const QString& repo,
                               const QString& endpoint);

    // Empty when repo or variant is unsafe.
    static QString variantFolder(const QString& downloadBase, const QString& repo, const QString& variant);

    static bool isSafeRelativePath(const QString& path);
    static bool isSafeRepo(const QString& repo);

    // nullopt, with `error`, when the page is refused.
    static std::optional<QList<ModelFileEntry>> parseListing(const QByteArray& json, const QString& variant,
                                                             QString* error);

private:
    QNetworkAccessManager* m_nam;
};
