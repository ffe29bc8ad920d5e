#include "core/FileReader.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace FileReader {

namespace {

Result failure(Status status, const QString& error)
{
    Result r;
    r.status = status;
    r.error = error;
    return r;
}

QString tooLarge(const QString& path, qint64 limit)
{
    return QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(limit);
}

Result readResource(const QString& path, qint64 limit)
{
    QFile f(path);
    if (!f.exists())
        return failure(Status::missing, path + QStringLiteral(": no such file"));
    if (!f.open(QIODevice::ReadOnly))
        return failure(Status::failed, path + QStringLiteral(": ") + f.errorString());
    if (f.size() > limit)
        return failure(Status::tooLarge, tooLarge(path, limit));
    Result r;
    r.data = f.readAll();
    r.status = Status::ok;
    return r;
}

}  // namespace

Result read(const QString& path, qint64 limit)
{
    if (path.startsWith(u':'))
        return readResource(path, limit);
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK: a FIFO with no writer would block the open before fstat.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int e = errno;
        return failure(e == ENOENT ? Status::missing : Status::failed,
                       path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(e)));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return failure(Status::failed, path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISREG(st.st_mode))
        return failure(Status::notRegular, path + QStringLiteral(" is not a regular file"));
    if (st.st_size > limit)
        return failure(Status::tooLarge, tooLarge(path, limit));

    // One byte past the bound catches a file that grows meanwhile.
    QByteArray data;
    data.resize(qsizetype(st.st_size) + 1);
    qint64 have = 0;
    for (;;) {
        if (have == data.size()) {
            if (have > limit)
                return failure(Status::tooLarge, tooLarge(path, limit));
            data.resize(qsizetype(std::min<qint64>(limit + 1, std::max<qint64>(have * 2, 4096))));
        }
        const ssize_t n = ::read(fd, data.data() + have, size_t(data.size() - have));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return failure(Status::failed, path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
        }
        if (n == 0)
            break;
        have += n;
    }
    if (have > limit)
        return failure(Status::tooLarge, tooLarge(path, limit));
    data.truncate(qsizetype(have));
    Result r;
    r.data = std::move(data);
    r.status = Status::ok;
    return r;
}

}  // namespace FileReader
