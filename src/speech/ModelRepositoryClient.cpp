#include "core/Log.h"
#include "speech/ModelRepositoryClient.h"

#include "api/NetworkFailure.h"
#include "core/AtomicFile.h"
#include "core/OutsideText.h"
#include "core/SystemProxy.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStorageInfo>
#include <QThreadPool>
#include <QTimer>

#include <cerrno>

namespace {

constexpr qint64 kHashBlockBytes = 1 << 20;

// Worker thread.
bool verifyFile(const QString& path, const ModelFileEntry& entry, QByteArray* sha1, QString* why)
{
    const qint64 size = QFileInfo(path).size();
    if (entry.size >= 0 && size != entry.size) {
        *why = QStringLiteral("%1: %2 bytes, the published file has %3").arg(entry.path).arg(size).arg(entry.size);
        return false;
    }
    *sha1 = ModelRepositoryClient::sha1OfFile(path, why);
    if (sha1->isEmpty())
        return false;
    if (*sha1 != entry.sha1.toLower()) {
        *why = QStringLiteral("%1: the SHA-1 does not match the published file").arg(entry.path);
        return false;
    }
    return true;
}

QString joinPath(const QString& basePath, const QString& tail)
{
    QString p = basePath;
    while (p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p + QLatin1Char('/') + tail;
}

}  // namespace

// --- ModelRepositoryClient ---

ModelRepositoryClient::ModelRepositoryClient(QObject* parent) : QObject(parent) {}

bool ModelRepositoryClient::isSafeRelativePath(const QString& path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QLatin1Char('\\')) ||
        path.contains(QChar(0)))
        return false;
    const QStringList segments = path.split(QLatin1Char('/'));
    for (const QString& s : segments) {
        if (s.isEmpty() || s == QLatin1String(".") || s == QLatin1String(".."))
            return false;
    }
    return true;
}

bool ModelRepositoryClient::isSafeRepo(const QString& repo)
{
    return isSafeRelativePath(repo) && repo.count(QLatin1Char('/')) == 1;
}

QString ModelRepositoryClient::variantFolder(const QString& downloadBase, const QString& repo, const QString& variant)
{
    if (downloadBase.isEmpty() || !isSafeRepo(repo) || !isSafeRelativePath(variant) ||
        variant.contains(QLatin1Char('/')))
        return {};
    return QDir::cleanPath(downloadBase + QStringLiteral("/models/") + repo + QLatin1Char('/') + variant);
}

bool ModelRepositoryClient::isSafeFileName(const QString& name)
{
    return isSafeRelativePath(name) && !name.contains(QLatin1Char('/'));
}

QByteArray ModelRepositoryClient::sha1OfFile(const QString& path, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1").arg(path);
        return {};
    }
    QCryptographicHash sha1(QCryptographicHash::Sha1);
    while (!f.atEnd()) {
        const QByteArray block = f.read(kHashBlockBytes);
        if (block.isEmpty() && f.error() != QFileDevice::NoError) {
            *error = QStringLiteral("cannot read %1").arg(path);
            return {};
        }
        sha1.addData(block);
    }
    return sha1.result().toHex();
}

ModelDownloadJob* ModelRepositoryClient::download(const QString& variant, const ModelFileEntry& file,
                                                  const QString& downloadBase, const QString& repo,
                                                  const QString& endpoint)
{
    auto* job =
        new ModelDownloadJob(QUrl(endpoint), repo, variant, variantFolder(downloadBase, repo, variant), file, this);
    QTimer::singleShot(0, job, &ModelDownloadJob::begin);
    return job;
}

// --- ModelDownloadJob ---

ModelDownloadJob::ModelDownloadJob(const QUrl& endpoint, const QString& repo, const QString& variant,
                                   const QString& variantFolder, const ModelFileEntry& file, QObject* parent)
    : QObject(parent),
      m_nam(new QNetworkAccessManager(this)),
      m_endpoint(endpoint),
      m_repo(repo),
      m_variant(variant),
      m_variantFolder(variantFolder),
      m_files{file}
{}

void ModelDownloadJob::cancel()
{
    if (m_ended || m_cancelled)
        return;
    m_cancelled = true;
    if (m_reply)
        m_reply->abort();  // its finished() runs and ends the job
    else
        QTimer::singleShot(0, this, [this] { fail(QStringLiteral("download cancelled")); });
}

void ModelDownloadJob::begin()
{
    if (m_ended)
        return;
    if (m_cancelled)
        return fail(QStringLiteral("download cancelled"));
    const QString scheme = m_endpoint.scheme();
    if (!m_endpoint.isValid() || m_endpoint.host().isEmpty() ||
        (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return fail(QStringLiteral("the model repository address is not configured or not valid"));
    if (m_variantFolder.isEmpty())
        return fail(QStringLiteral("the model repository or variant name is not valid"));
    const ModelFileEntry& file = m_files.constFirst();
    if (!ModelRepositoryClient::isSafeFileName(file.path) || file.size < 0 || file.sha1.size() != 40)
        return fail(QStringLiteral("the model catalogue entry of \"%1\" is not valid").arg(m_variant));
    if (!AtomicFile::ensureDir(m_variantFolder))
        return fail(QStringLiteral("cannot create %1").arg(m_variantFolder));
    m_totalBytes = file.size;
    reportProgress();
    nextFile();
}

QString ModelDownloadJob::targetPath(const ModelFileEntry& entry) const
{
    // The entry was checked already; this is the last guard.
    const QString target = QDir::cleanPath(m_variantFolder + QLatin1Char('/') + entry.path);
    if (!target.startsWith(m_variantFolder + QLatin1Char('/')))
        return {};
    return target;
}

QUrl ModelDownloadJob::fileUrl(const QString& path) const
{
    QUrl url = m_endpoint;
    url.setPath(joinPath(
        m_endpoint.path(),
        QStringLiteral("%1/resolve/%2/%3").arg(m_repo, QString::fromLatin1(ModelRepositoryClient::kRevision), path)));
    return url;
}

void ModelDownloadJob::nextFile()
{
    if (m_ended)
        return;
    if (m_cancelled)
        return fail(QStringLiteral("download cancelled"));
    ++m_index;
    m_currentBytes = 0;
    m_retriedFromStart = false;
    if (m_index >= m_files.size())
        return succeed();
    const ModelFileEntry& e = m_files.at(m_index);
    const QString target = targetPath(e);
    if (!AtomicFile::ensureDir(QFileInfo(target).absolutePath()))
        return fail(QStringLiteral("cannot create the folder of %1").arg(e.path));
    if (QFileInfo(target).isFile() && QFileInfo(target).size() == e.size) {
        // Kept from an earlier download, once its checksum is confirmed.
        return verifyAndKeep(QString(), false);
    }
    const QString part = target + QLatin1String(ModelRepositoryClient::kPartSuffix);
    if (QFileInfo(part).isFile() && QFileInfo(part).size() >= e.size)
        return verifyAndKeep(part, false);  // fetched whole before an interruption
    startTransfer();
}

void ModelDownloadJob::startTransfer()
{
    const ModelFileEntry& e = m_files.at(m_index);
    const QString part = targetPath(e) + QLatin1String(ModelRepositoryClient::kPartSuffix);
    delete m_part;
    m_part = new QFile(part, this);
    // Unbuffered: a write that the disk refuses fails here, not silently at close.
    if (!m_part->open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        return fail(QStringLiteral("cannot write %1").arg(part));
    const qint64 have = m_part->size();
    m_part->seek(have);
    m_currentBytes = have;
    m_responseChecked = false;
    m_notTheFile = false;
    m_writeError.clear();
    m_diskFull = false;

    QNetworkRequest req(fileUrl(e.path));
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    req.setTransferTimeout(ModelRepositoryClient::kTransferTimeoutMs);
    if (have > 0)
        req.setRawHeader("Range", QByteArray("bytes=") + QByteArray::number(have) + '-');
    m_reply = m_nam->get(req);
    connect(m_reply, &QNetworkReply::readyRead, this, &ModelDownloadJob::onTransferData);
    connect(m_reply, &QNetworkReply::finished, this, &ModelDownloadJob::onTransferFinished);
    reportProgress();
}

void ModelDownloadJob::onTransferData()
{
    if (!m_reply || !m_part || m_cancelled)
        return;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200 && status != 206)
        return;  // the body of an error; finished() reports it
    if (!m_responseChecked) {
        m_responseChecked = true;
        // A captive portal or a hub's error page: not a byte of it may land in the file, nor
        // take the place of a partial file that a later try resumes.
        if (m_reply->header(QNetworkRequest::ContentTypeHeader)
                .toString()
                .trimmed()
                .toLower()
                .startsWith(QLatin1String("text/html"))) {
            m_notTheFile = true;
            m_reply->abort();
            return;
        }
        if (status == 200 && m_part->pos() > 0) {
            // The server ignored the range and sends the whole file.
            m_part->resize(0);
            m_part->seek(0);
            m_currentBytes = 0;
        }
    }
    const QByteArray data = m_reply->readAll();
    const qint64 wrote = m_part->write(data);
    if (wrote != data.size()) {
        const int code = errno;
        m_writeError = m_part->errorString();
        // A short write with room left is some other failure; without room it is the disk.
        m_diskFull = code == ENOSPC || code == EDQUOT ||
                     QStorageInfo(QFileInfo(m_part->fileName()).absolutePath()).bytesAvailable() < data.size();
        m_reply->abort();
        return;
    }
    m_currentBytes += data.size();
    const ModelFileEntry& e = m_files.at(m_index);
    if (m_currentBytes > e.size) {
        m_reply->abort();  // more than listed: never kept
        return;
    }
    reportProgress();
}

void ModelDownloadJob::onTransferFinished()
{
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const ModelFileEntry& e = m_files.at(m_index);
    if (!m_cancelled && reply->error() == QNetworkReply::NoError && (status == 200 || status == 206))
        onTransferData();
    const qint64 written = m_part ? m_part->size() : 0;
    const QString partPath = m_part ? m_part->fileName() : QString();
    if (m_part) {
        m_part->close();
        delete m_part;
        m_part = nullptr;
    }
    if (m_cancelled)
        return fail(QStringLiteral("download cancelled"));
    if (m_notTheFile) {
        if (written == 0)
            QFile::remove(partPath);
        return fail(
            QStringLiteral("downloading %1 failed: the server sent a web page, not the model file").arg(e.path));
    }
    if (status == 416 && !m_retriedFromStart) {
        // The partial file does not fit the server's file: start again.
        QFile::remove(partPath);
        m_retriedFromStart = true;
        return startTransfer();
    }
    if (written > e.size) {
        QFile::remove(partPath);
        m_notPublished = true;
        return fail(QStringLiteral("%1: the server kept sending past the listed %2 bytes, so the download was stopped")
                        .arg(e.path)
                        .arg(e.size));
    }
    const bool transferFailed =
        reply->error() != QNetworkReply::NoError || (status != 200 && status != 206) || !m_writeError.isEmpty();
    // A later try starts from zero where the server takes no ranges, so the part would only hold
    // the space, or be resumed on top of what another answer left.
    if ((transferFailed || written < e.size) && !canResume(reply, written))
        QFile::remove(partPath);
    if (!m_writeError.isEmpty()) {
        if (m_diskFull) {
            return fail(QStringLiteral("downloading %1 failed: the disk is full (%2 of %3 bytes written)")
                            .arg(e.path)
                            .arg(written)
                            .arg(e.size));
        }
        return fail(QStringLiteral("downloading %1 failed: cannot write %2: %3").arg(e.path, partPath, m_writeError));
    }
    if (transferFailed && (status == 200 || status == 206))
        return fail(cutTransferText(reply, written));
    if (transferFailed) {
        return fail(QStringLiteral("downloading %1 failed: %2")
                        .arg(e.path, status && !SystemProxy::refusalOf(reply->error())
                                         ? QStringLiteral("HTTP %1").arg(status)
                                         : NetworkFailure::text(*reply)));
    }
    if (written < e.size)
        return fail(cutTransferText(reply, written));
    verifyAndKeep(partPath, true);
}

bool ModelDownloadJob::canResume(QNetworkReply* reply, qint64 written) const
{
    // A range request continues it only when the server takes ranges.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool ranges =
        status == 206 || reply->rawHeader("Accept-Ranges").trimmed().toLower() == QByteArrayLiteral("bytes");
    return written > 0 && ranges;
}

QString ModelDownloadJob::cutTransferText(QNetworkReply* reply, qint64 written) const
{
    const ModelFileEntry& e = m_files.at(m_index);
    QString text = QStringLiteral("downloading %1 failed: the transfer was cut after %2 of %3 bytes")
                       .arg(e.path)
                       .arg(written)
                       .arg(e.size);
    if (reply->error() != QNetworkReply::NoError)
        text += QStringLiteral(" (%1)").arg(NetworkFailure::text(*reply));
    if (!canResume(reply, written))
        text += QStringLiteral("; the server cannot resume it, so the next try starts again");
    return text;
}

void ModelDownloadJob::verifyAndKeep(const QString& partPath, bool downloadedNow)
{
    const ModelFileEntry entry = m_files.at(m_index);
    const QString path = partPath.isEmpty() ? targetPath(entry) : partPath;
    QPointer<ModelDownloadJob> self(this);
    QThreadPool::globalInstance()->start([self, path, entry, partPath, downloadedNow] {
        QString why;
        QByteArray sha1;
        const bool ok = verifyFile(path, entry, &sha1, &why);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, partPath, ok, sha1, why, downloadedNow] {
                if (self)
                    self->onVerified(partPath, ok, sha1, why, downloadedNow);
            },
            Qt::QueuedConnection);
    });
}

void ModelDownloadJob::onVerified(const QString& partPath, bool ok, const QByteArray& sha1, const QString& why,
                                  bool downloadedNow)
{
    if (m_ended)
        return;
    const ModelFileEntry& e = m_files.at(m_index);
    const QString target = targetPath(e);
    if (!ok) {
        QFile::remove(partPath.isEmpty() ? target : partPath);
        if (downloadedNow) {
            m_notPublished = !sha1.isEmpty();
            return fail(why);
        }
        if (m_cancelled)
            return fail(QStringLiteral("download cancelled"));
        return startTransfer();
    }
    if (!partPath.isEmpty()) {
        QFile::remove(target);
        if (!QFile::rename(partPath, target))
            return fail(QStringLiteral("cannot move %1 into place").arg(e.path));
    }
    m_sha1 = sha1;
    fileDone();
}

void ModelDownloadJob::fileDone()
{
    const ModelFileEntry& e = m_files.at(m_index);
    m_doneBytes += qMax<qint64>(e.size, 0);
    m_currentBytes = 0;
    reportProgress();
    nextFile();
}

void ModelDownloadJob::reportProgress()
{
    double fraction = 0.0;
    if (m_totalBytes > 0)
        fraction = double(m_doneBytes + m_currentBytes) / double(m_totalBytes);
    fraction = qBound(0.0, fraction, 1.0);
    if (fraction == m_lastProgress)
        return;
    m_lastProgress = fraction;
    Q_EMIT progress(fraction);
}

void ModelDownloadJob::fail(const QString& error)
{
    if (m_ended)
        return;
    m_ended = true;
    if (m_reply) {
        QNetworkReply* r = m_reply;
        m_reply = nullptr;
        r->disconnect(this);
        r->abort();
        r->deleteLater();
    }
    delete m_part;
    m_part = nullptr;
    // Escaped: server text ends up in the log and a tooltip.
    Q_EMIT failed(m_cancelled ? QStringLiteral("download cancelled") : OutsideText::escaped(error), m_cancelled);
    deleteLater();
}

void ModelDownloadJob::succeed()
{
    if (m_ended)
        return;
    m_ended = true;
    if (m_lastProgress < 1.0) {
        m_lastProgress = 1.0;
        Q_EMIT progress(1.0);
    }
    Q_EMIT finished(targetPath(m_files.constFirst()), m_sha1);
    deleteLater();
}
