#include "AtomicFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace AtomicFile {

namespace {

// QDir::mkpath makes every folder with the umask's mode (0755 as a rule); each missing one is
// made here with `mode` instead.
bool makePath(const QString& path, mode_t mode)
{
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (QFileInfo(clean).isDir())
        return true;
    qsizetype at = 0;
    while (at >= 0) {
        at = clean.indexOf(QLatin1Char('/'), at + 1);
        const QByteArray part = QFile::encodeName(at < 0 ? clean : clean.left(at));
        if (::mkdir(part.constData(), mode) != 0 && errno != EEXIST)
            return false;
    }
    return QFileInfo(clean).isDir();
}

}  // namespace

bool ensureDir(const QString& path, int permissions)
{
    if (!makePath(path, static_cast<mode_t>(permissions ? permissions : 0700)))
        return false;
    if (permissions)
        ::chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(permissions));
    return true;
}

QString failureText(int errnum, const QString& reported)
{
    if (errnum == ENOSPC || errnum == EDQUOT)
        return QStringLiteral("the disk is full (%1)").arg(QString::fromLocal8Bit(std::strerror(errnum)));
    if (errnum != 0 && (reported.isEmpty() || reported == QLatin1String("Unknown error")))
        return QString::fromLocal8Bit(std::strerror(errnum));
    return reported;
}

bool ensurePrivateDir(const QString& path)
{
    if (QFileInfo(path).isDir())
        return true;
    return ensureDir(path, 0700);
}

bool write(const QString& path, const QByteArray& data, QString* error, int permissions)
{
    const QFileInfo info(path);
    if (!makePath(info.absolutePath(), 0700)) {
        if (error)
            *error = QStringLiteral("cannot create folder %1").arg(info.absolutePath());
        return false;
    }
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    if (permissions)
        ::fchmod(f.handle(), static_cast<mode_t>(permissions));
    // A full disk may show only at the flush, delayed allocation only at the sync.
    errno = 0;
    if (f.write(data) != data.size() || !f.flush()) {
        const int failed = errno;
        if (error)
            *error = failureText(failed, f.errorString());
        f.cancelWriting();
        return false;
    }
    if (::fsync(f.handle()) != 0) {
        if (error)
            *error = failureText(errno, QString());
        f.cancelWriting();
        return false;
    }
    errno = 0;
    if (!f.commit()) {
        const int failed = errno;
        if (error)
            *error = failureText(failed, f.errorString());
        return false;
    }
    return true;
}

QString moveAside(const QString& path, const QString& label)
{
    if (!QFile::exists(path))
        return {};
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString base = path + u'.' + label + u'-' + stamp;
    QString target = base;
    for (int n = 1; QFile::exists(target); ++n)
        target = base + QStringLiteral("-%1").arg(n);
    return QFile::rename(path, target) ? target : QString();
}

}  // namespace AtomicFile
