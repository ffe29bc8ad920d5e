#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>


class QFile;
class QNetworkAccessManager;
class QNetworkReply;

// A file of the repository as the catalogue pins it: a hub or mirror cannot hand over another.
struct ModelFileEntry {
    QString path;  // a plain file name at the top of the repository
    qint64 size = -1;
    QByteArray sha1;  // lower-case hex, of the content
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
    // The last failure was a file whose size or SHA-1 is not the pinned one.
    bool notPublished() const { return m_notPublished; }

    // failed(…, true) follows from the event loop; files already verified stay.
    void cancel();

Q_SIGNALS:
    // 0.0 to 1.0
    void progress(double fraction);
    // `sha1` is the hash the file was checked with, so it need not be taken again.
    void finished(const QString& filePath, const QByteArray& sha1);
    void failed(const QString& error, bool cancelled);

private:
    friend class ModelRepositoryClient;
    ModelDownloadJob(const QUrl& endpoint, const QString& repo, const QString& variant, const QString& variantFolder,
                     const ModelFileEntry& file, QObject* parent);
    void begin();
    void nextFile();
    void startTransfer();
    void onTransferData();
    void onTransferFinished();
    bool canResume(QNetworkReply* reply, qint64 written) const;
    QString cutTransferText(QNetworkReply* reply, qint64 written) const;
    void verifyAndKeep(const QString& partPath, bool downloadedNow);
    void onVerified(const QString& partPath, bool ok, const QByteArray& sha1, const QString& why, bool downloadedNow);
    void fileDone();
    void fail(const QString& error);
    void succeed();
    void reportProgress();
    QUrl fileUrl(const QString& path) const;
    QString targetPath(const ModelFileEntry& entry) const;

    // The job's own: its connections end with it, so a server that kept sending, or a transfer
    // cancelled midway, leaves no connection behind for the next download to queue on.
    QNetworkAccessManager* m_nam;
    QUrl m_endpoint;
    QString m_repo;
    QString m_variant;
    QString m_variantFolder;
    QList<ModelFileEntry> m_files;
    int m_index = -1;
    qint64 m_totalBytes = 0;
    qint64 m_doneBytes = 0;
    qint64 m_currentBytes = 0;  // includes a resumed part
    QByteArray m_sha1;
    bool m_retriedFromStart = false;
    bool m_responseChecked = false;
    bool m_notTheFile = false;  // the server answered with a web page
    QString m_writeError;
    bool m_diskFull = false;
    bool m_notPublished = false;
    QPointer<QNetworkReply> m_reply;
    QFile* m_part = nullptr;
    bool m_cancelled = false;
    bool m_ended = false;
    double m_lastProgress = -1.0;
};

// Model hub (or mirror) downloads of one pinned file into a variant folder. The file loses its
// ".part" suffix only once its size and SHA-1 match the pinned ones; a partial file is resumed.
class ModelRepositoryClient : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kRevision = "main";
    // Without data for this long.
    static constexpr int kTransferTimeoutMs = 60000;
    static constexpr const char* kPartSuffix = ".part";

    explicit ModelRepositoryClient(QObject* parent = nullptr);

    // Never null; a bad argument ends the job with failed() from the event loop.
    ModelDownloadJob* download(const QString& variant, const ModelFileEntry& file, const QString& downloadBase,
                               const QString& repo, const QString& endpoint);

    // Empty when repo or variant is unsafe.
    static QString variantFolder(const QString& downloadBase, const QString& repo, const QString& variant);

    static bool isSafeRelativePath(const QString& path);
    static bool isSafeRepo(const QString& repo);
    static bool isSafeFileName(const QString& name);

    // Worker thread: the SHA-1 of a file, read in blocks; empty, with `error`, when it cannot be read.
    static QByteArray sha1OfFile(const QString& path, QString* error);
};
