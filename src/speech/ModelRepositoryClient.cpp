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
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QThreadPool>
#include <QTimer>
#include <QUrlQuery>

#include <cerrno>

namespace {

constexpr qint64 kHashBlockBytes = 1 << 20;

bool isHex(const QByteArray& s, int length)
{
    if (s.size() != length)
        return false;
    for (char c : s) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

// Worker thread.
bool verifyFile(const QString& path, const ModelFileEntry& entry, QString* why)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("cannot read %1").arg(path);
        return false;
    }
    const qint64 size = f.size();
    if (entry.size >= 0 && size != entry.size) {
        *why = QStringLiteral("%1: %2 bytes, the repository lists %3").arg(entry.path).arg(size).arg(entry.size);
        return false;
    }
    if (entry.sha256.isEmpty() && entry.gitBlobSha1.isEmpty())
        return true;
    QCryptographicHash sha256(QCryptographicHash::Sha256);
    QCryptographicHash blob(QCryptographicHash::Sha1);
    // A git object id is the SHA-1 of "blob <size>\0" followed by the content.
    blob.addData(QByteArray("blob ") + QByteArray::number(size) + QByteArray(1, '\0'));
    while (!f.atEnd()) {
        const QByteArray block = f.read(kHashBlockBytes);
        if (block.isEmpty() && f.error() != QFileDevice::NoError) {
            *why = QStringLiteral("cannot read %1").arg(path);
            return false;
        }
        if (!entry.sha256.isEmpty())
            sha256.addData(block);
        if (!entry.gitBlobSha1.isEmpty())
            blob.addData(block);
    }
    if (!entry.sha256.isEmpty() && sha256.result().toHex() != entry.sha256.toLower()) {
        *why = QStringLiteral("%1: SHA-256 does not match the repository").arg(entry.path);
        return false;
    }
    if (!entry.gitBlobSha1.isEmpty() && blob.result().toHex() != entry.gitBlobSha1.toLower()) {
        *why = QStringLiteral("%1: checksum does not match the repository").arg(entry.path);
        return false;
    }
    return true;
}

QUrl nextLink(const QByteArray& header)
{
    static const QRegularExpression re(QStringLiteral("<([^>]*)>\\s*;[^,]*rel\\s*=\\s*\"?next\"?"));
    const QRegularExpressionMatch m = re.match(QString::fromLatin1(header));
    return m.hasMatch() ? QUrl(m.captured(1)) : QUrl();
}

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port(-1) == b.port(-1);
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

ModelRepositoryClient::ModelRepositoryClient(QObject* parent) : QObject(parent), m_nam(new QNetworkAccessManager(this))
{}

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

std::optional<QList<ModelFileEntry>> ModelRepositoryClient::parseListing(const QByteArray& json, const QString& variant,
                                                                         QString* error)
{
    QJsonParseError pe{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &pe);
    if (pe.error != QJsonParseError::NoError || !doc.isArray()) {
        *error = QStringLiteral("the repository's file listing is not a JSON array");
        return std::nullopt;
    }
    const QString prefix = variant + QLatin1Char('/');
    QList<ModelFileEntry> out;
    for (const QJsonValue& v : doc.array()) {
        const QJsonObject o = v.toObject();
        const QString type = o.value(QStringLiteral("type")).toString();
        if (type == QLatin1String("directory"))
            continue;
        if (type != QLatin1String("file")) {
            *error = QStringLiteral("the repository's file listing has an entry of unknown type");
            return std::nullopt;
        }
        ModelFileEntry e;
        e.path = o.value(QStringLiteral("path")).toString();
        if (!isSafeRelativePath(e.path) || !e.path.startsWith(prefix)) {
            *error = QStringLiteral("the repository's file listing names an unsafe path: \"%1\"").arg(e.path);
            return std::nullopt;
        }
        const QJsonValue size = o.value(QStringLiteral("size"));
        if (size.isDouble()) {
            if (size.toDouble() < 0) {
                *error = QStringLiteral("the repository's file listing gives a negative size");
                return std::nullopt;
            }
            e.size = qint64(size.toDouble());
        }
        const QJsonObject lfs = o.value(QStringLiteral("lfs")).toObject();
        if (!lfs.isEmpty()) {
            // The git oid of a large file is that of its pointer file; only the LFS oid hashes the content.
            QByteArray sha = lfs.value(QStringLiteral("oid")).toString().toLatin1();
            if (sha.isEmpty())
                sha = lfs.value(QStringLiteral("sha256")).toString().toLatin1();
            if (isHex(sha, 64))
                e.sha256 = sha.toLower();
            if (e.size < 0 && lfs.value(QStringLiteral("size")).isDouble())
                e.size = qint64(lfs.value(QStringLiteral("size")).toDouble());
        } else {
            const QByteArray oid = o.value(QStringLiteral("oid")).toString().toLatin1();
            if (isHex(oid, 40))
                e.gitBlobSha1 = oid.toLower();
        }
        out.append(e);
    }
    return out;
}

ModelDownloadJob* ModelRepositoryClient::download(const QString& variant, const QString& downloadBase,
                                                  const QString& repo, const QString& endpoint)
{
    auto* job = new ModelDownloadJob(m_nam, QUrl(endpoint), repo, variant, downloadBase, this);
    QTimer::singleShot(0, job, &ModelDownloadJob::begin);
    return job;
}

// --- ModelDownloadJob ---

ModelDownloadJob::ModelDownloadJob(QNetworkAccessManager* nam, const QUrl& endpoint, const QString& repo,
                                   const QString& variant, const QString& downloadBase, QObject* parent)
    : QObject(parent), m_nam(nam), m_endpoint(endpoint), m_repo(repo), m_variant(variant), m_downloadBase(downloadBase)
{
    m_variantFolder = ModelRepositoryClient::variantFolder(downloadBase, repo, variant);
    if (!m_variantFolder.isEmpty())
        m_repoFolder = QDir::cleanPath(downloadBase + QStringLiteral("/models/") + repo);
}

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
    if (!AtomicFile::ensureDir(m_variantFolder))
        return fail(QStringLiteral("cannot create %1").arg(m_variantFolder));

    QUrl url = m_endpoint;
    url.setPath(joinPath(m_endpoint.path(),
                         QStringLiteral("api/models/%1/tree/%2/%3")
                             .arg(m_repo, QString::fromLatin1(ModelRepositoryClient::kRevision), m_variant)));
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("recursive"), QStringLiteral("true"));
    url.setQuery(q);
    requestListing(url);
}

void ModelDownloadJob::requestListing(const QUrl& url)
{
    QNetworkRequest req(url);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    req.setTransferTimeout(ModelRepositoryClient::kTransferTimeoutMs);
    req.setRawHeader("Accept", "application/json");
    ++m_listingPages;
    m_reply = m_nam->get(req);
    connect(m_reply, &QNetworkReply::finished, this, &ModelDownloadJob::onListingFinished);
}

void ModelDownloadJob::onListingFinished()
{
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    reply->deleteLater();
    if (m_cancelled)
        return fail(QStringLiteral("download cancelled"));
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status != 200) {
        if (status == 404)
            return fail(QStringLiteral("the model repository has no variant \"%1\"").arg(m_variant));
        return fail(QStringLiteral("listing the model files failed: %1")
                        .arg(status && !SystemProxy::refusalOf(reply->error()) ? QStringLiteral("HTTP %1").arg(status)
                                                                               : NetworkFailure::text(*reply)));
    }
    QString error;
    const auto page = ModelRepositoryClient::parseListing(reply->readAll(), m_variant, &error);
    if (!page)
        return fail(error);
    m_files += *page;

    const QUrl next = nextLink(reply->rawHeader("Link"));
    if (next.isValid() && !next.isEmpty()) {
        const QUrl resolved = reply->url().resolved(next);
        if (!sameOrigin(resolved, reply->url()))
            return fail(QStringLiteral("the file listing continues on another host"));
        if (m_listingPages >= ModelRepositoryClient::kMaxListingPages)
            return fail(QStringLiteral("the file listing is too long"));
        return requestListing(resolved);
    }

    if (m_files.isEmpty())
        return fail(QStringLiteral("the model repository lists no files for \"%1\"").arg(m_variant));
    for (const ModelFileEntry& e : std::as_const(m_files)) {
        if (targetPath(e).isEmpty())
            return fail(QStringLiteral("the repository's file listing names an unsafe path: \"%1\"").arg(e.path));
        if (e.size < 0)
            m_sizesKnown = false;
        else
            m_totalBytes += e.size;
    }
    qCInfo(lcSpeech).noquote() << "[ModelRepository] listing of" << m_variant << ":" << m_files.size() << "files,"
                               << m_totalBytes << "bytes";
    const QString marker = QDir(m_variantFolder).filePath(QLatin1String(ModelRepositoryClient::kIncompleteMarker));
    if (!AtomicFile::write(marker, QByteArray()))
        return fail(QStringLiteral("cannot write in %1").arg(m_variantFolder));
    reportProgress();
    nextFile();
}

QString ModelDownloadJob::targetPath(const ModelFileEntry& entry) const
{
    // The listing was checked already; this is the last guard.
    const QString target = QDir::cleanPath(m_repoFolder + QLatin1Char('/') + entry.path);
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
    if (QFileInfo(target).isFile() && (e.size < 0 || QFileInfo(target).size() == e.size)) {
        // Kept from an earlier download, once its checksum is confirmed.
        return verifyAndKeep(QString(), false);
    }
    const QString part = target + QLatin1String(ModelRepositoryClient::kPartSuffix);
    if (e.size >= 0 && QFileInfo(part).isFile() && QFileInfo(part).size() >= e.size)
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
    if (e.size >= 0 && m_currentBytes > e.size) {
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
    if (status == 416 && !m_retriedFromStart) {
        // The partial file does not fit the server's file: start again.
        QFile::remove(partPath);
        m_retriedFromStart = true;
        return startTransfer();
    }
    if (e.size >= 0 && written > e.size) {
        QFile::remove(partPath);
        return fail(QStringLiteral("%1: the server sent more than the listed %2 bytes").arg(e.path).arg(e.size));
    }
    const bool transferFailed =
        reply->error() != QNetworkReply::NoError || (status != 200 && status != 206) || !m_writeError.isEmpty();
    if (transferFailed && !canResume(reply, written))
        QFile::remove(partPath);  // a later try starts from zero, so it would only hold the space
    if (!m_writeError.isEmpty()) {
        if (m_diskFull) {
            return fail(QStringLiteral("downloading %1 failed: the disk is full (%2 of %3 bytes written)")
                            .arg(e.path)
                            .arg(written)
                            .arg(e.size >= 0 ? QString::number(e.size) : QStringLiteral("?")));
        }
        return fail(QStringLiteral("downloading %1 failed: cannot write %2: %3").arg(e.path, partPath, m_writeError));
    }
    if (transferFailed) {
        return fail(QStringLiteral("downloading %1 failed: %2")
                        .arg(e.path, status && !SystemProxy::refusalOf(reply->error())
                                         ? QStringLiteral("HTTP %1").arg(status)
                                         : NetworkFailure::text(*reply)));
    }
    if (e.size >= 0 && written < e.size)
        return fail(QStringLiteral("%1: the transfer ended after %2 of %3 bytes").arg(e.path).arg(written).arg(e.size));
    verifyAndKeep(partPath, true);
}

bool ModelDownloadJob::canResume(QNetworkReply* reply, qint64 written) const
{
    // A range request continues it only when the server takes ranges and the listing gives the
    // size the finished file is checked against.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool ranges =
        status == 206 || reply->rawHeader("Accept-Ranges").trimmed().toLower() == QByteArrayLiteral("bytes");
    return written > 0 && ranges && m_files.at(m_index).size >= 0;
}

void ModelDownloadJob::verifyAndKeep(const QString& partPath, bool downloadedNow)
{
    const ModelFileEntry entry = m_files.at(m_index);
    const QString path = partPath.isEmpty() ? targetPath(entry) : partPath;
    QPointer<ModelDownloadJob> self(this);
    QThreadPool::globalInstance()->start([self, path, entry, partPath, downloadedNow] {
        QString why;
        const bool ok = verifyFile(path, entry, &why);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, partPath, ok, why, downloadedNow] {
                if (self)
                    self->onVerified(partPath, ok, why, downloadedNow);
            },
            Qt::QueuedConnection);
    });
}

void ModelDownloadJob::onVerified(const QString& partPath, bool ok, const QString& why, bool downloadedNow)
{
    if (m_ended)
        return;
    const ModelFileEntry& e = m_files.at(m_index);
    const QString target = targetPath(e);
    if (!ok) {
        QFile::remove(partPath.isEmpty() ? target : partPath);
        if (downloadedNow)
            return fail(why);
        if (m_cancelled)
            return fail(QStringLiteral("download cancelled"));
        return startTransfer();
    }
    if (!partPath.isEmpty()) {
        QFile::remove(target);
        if (!QFile::rename(partPath, target))
            return fail(QStringLiteral("cannot move %1 into place").arg(e.path));
    }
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
    if (m_sizesKnown && m_totalBytes > 0)
        fraction = double(m_doneBytes + m_currentBytes) / double(m_totalBytes);
    else if (!m_files.isEmpty())
        fraction = double(qMax(m_index, 0)) / double(m_files.size());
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
    if (!QFile::remove(QDir(m_variantFolder).filePath(QLatin1String(ModelRepositoryClient::kIncompleteMarker)))) {
        return fail(QStringLiteral("cannot finish the download in %1").arg(m_variantFolder));
    }
    m_ended = true;
    if (m_lastProgress < 1.0) {
        m_lastProgress = 1.0;
        Q_EMIT progress(1.0);
    }
    Q_EMIT finished(m_variantFolder);
    deleteLater();
}
