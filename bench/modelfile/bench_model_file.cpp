// Cost of the model file check on a file of ggml-medium's size (1.5 GiB, written by the bench
// with random weights): time with the file's pages dropped from the page cache and with them
// cached, and the bytes read through the file (the tables, and the file's 16 KiB read buffer
// refilled after each skipped tensor). Targets: under 1 % of the file read, cached under 50 ms,
// uncached under 1 s.
//
// Usage: bench_model_file [folder=a temporary one] [runs=5]
#include "GgmlTestModel.h"
#include "speech/GgmlModelFile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

class CountingFile : public QFile {
public:
    using QFile::QFile;
    qint64 bytesRead = 0;

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 n = QFile::readData(data, maxSize);
        bytesRead += std::max<qint64>(n, 0);
        return n;
    }
};

// Drops this one file's pages (and no one else's) from the page cache.
bool dropFromCache(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return false;
    ::fdatasync(fd);
    const bool ok = ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    ::close(fd);
    return ok;
}

struct Run {
    double ms;
    qint64 bytes;
};

Run checkOnce(const QString& path)
{
    CountingFile f(path);
    QElapsedTimer t;
    t.start();
    if (!f.open(QIODevice::ReadOnly))
        std::exit(1);
    const GgmlModelFile::Check c = GgmlModelFile::check(f);
    const double ms = t.nsecsElapsed() / 1e6;
    if (!c.ok) {
        std::fprintf(stderr, "refused: %s\n", qPrintable(c.message));
        std::exit(1);
    }
    return {ms, f.bytesRead};
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    QTemporaryDir temp;
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temp.path();
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    GgmlTestModel medium;
    medium.nAudioState = medium.nTextState = 1024;
    medium.nAudioHead = medium.nTextHead = 16;
    medium.nAudioLayer = medium.nTextLayer = 24;
    const QString path = folder + QStringLiteral("/ggml-medium-random.bin");
    QElapsedTimer t;
    t.start();
    QString error;
    if (!medium.write(path, &error)) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(path), qPrintable(error));
        return 1;
    }
    std::printf("wrote %lld bytes, %d tensors, in %.1f s\n", medium.fileSize(), medium.tensorCount(),
                t.elapsed() / 1e3);

    std::vector<double> cold, warm;
    qint64 bytes = 0;
    for (int i = 0; i < runs; ++i) {
        if (!dropFromCache(path))
            std::fprintf(stderr, "could not drop the file from the page cache\n");
        const Run c = checkOnce(path);
        const Run w = checkOnce(path);
        cold.push_back(c.ms);
        warm.push_back(w.ms);
        bytes = std::max(c.bytes, w.bytes);
        std::printf("run %d: uncached %.2f ms, cached %.2f ms, %lld bytes read\n", i + 1, c.ms, w.ms, c.bytes);
    }
    const double coldMs = median(cold), warmMs = median(warm);
    std::printf("median: uncached %.2f ms, cached %.2f ms; %lld bytes read of %lld\n", coldMs, warmMs, bytes,
                medium.fileSize());
    std::printf("target bytes read < 1 %% of the file: %s\n", bytes * 100 < medium.fileSize() ? "met" : "MISSED");
    std::printf("target cached < 50 ms: %s\n", warmMs < 50 ? "met" : "MISSED");
    std::printf("target uncached < 1 s: %s\n", coldMs < 1000 ? "met" : "MISSED");
    QFile::remove(path);
    return 0;
}
