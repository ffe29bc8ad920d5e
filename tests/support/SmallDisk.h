#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <sys/mount.h>
#include <unistd.h>

// A tiny tmpfs mounted on a temporary folder, to meet a full disk for real. Needs root (CI runs
// as root); where it cannot mount, mounted() is false and the test skips. fill() takes every
// free block, so the next write that needs one fails the way it does on a full disk.
class SmallDisk {
public:
    explicit SmallDisk(const char* size = "256k")
    {
        if (!m_dir.isValid())
            return;
        const QByteArray options = QByteArray("size=") + size + ",mode=0755";
        m_mounted = ::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return m_mounted; }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.path() + u'/' + name; }

    // Writes a filler file until the disk refuses another byte.
    void fill()
    {
        QFile filler(filePath(QStringLiteral(".filler")));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            return;
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size()) {}
        while (filler.write(block.constData(), 1) == 1) {}
    }
    // Gives the space back.
    void drain() { QFile::remove(filePath(QStringLiteral(".filler"))); }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
};

#define SMALL_DISK_OR_SKIP(disk)                                                             \
    do {                                                                                     \
        if (!(disk).mounted())                                                               \
            QSKIP("a small tmpfs cannot be mounted here (needs root); full disk not tried"); \
    } while (false)
