#include "core/AtomicFile.h"
#include "core/FileReader.h"

#include "SmallDisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <sys/types.h>

namespace {
QByteArray contentOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

bool writePlain(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size() && f.flush();
}
}  // namespace

class TestFiles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // On a full disk every size of write fails and leaves the old file exactly as it was: the
    // small ones only fail at the buffer's flush, the large ones at the first write.
    void fullDiskKeepsTheOldFile_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("a few bytes") << 20;
        QTest::newRow("less than the write buffer") << 3000;
        QTest::newRow("more than the write buffer") << 40000;
        QTest::newRow("more than the disk") << 400000;
    }
    void fullDiskKeepsTheOldFile()
    {
        QFETCH(int, size);
        SmallDisk disk;
        SMALL_DISK_OR_SKIP(disk);
        const QString path = disk.filePath(QStringLiteral("profile.json"));
        const QByteArray old(5000, 'o');
        QVERIFY(writePlain(path, old));
        disk.fill();

        QString error;
        QVERIFY(!AtomicFile::write(path, QByteArray(size, 'n'), &error, 0600));
        QVERIFY(!error.isEmpty());
        QCOMPARE(contentOf(path), old);
        // No temporary file is left behind to take what little space there is.
        QCOMPARE(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);

        disk.drain();
        QVERIFY(AtomicFile::write(path, QByteArray(size < 100000 ? size : 1000, 'n'), &error, 0600));
        QCOMPARE(contentOf(path).size(), size < 100000 ? size : 1000);
        QCOMPARE(QFileInfo(path).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
    }

    void writeCreatesFoldersAndReplaces()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("a/b/c.json");
        QVERIFY(AtomicFile::write(path, "one"));
        QVERIFY(AtomicFile::write(path, "two"));
        QCOMPARE(contentOf(path), QByteArray("two"));
    }

    // Every folder the application makes holds the user's data: the missing parents are made
    // private too, and a folder that was there keeps the mode its owner gave it.
    void foldersMadeArePrivate_data()
    {
        QTest::addColumn<bool>("byWrite");
        QTest::newRow("a folder made for itself") << false;
        QTest::newRow("the folders of a file written") << true;
    }
    void foldersMadeArePrivate()
    {
        QFETCH(bool, byWrite);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("shared")));
        QVERIFY(QFile::setPermissions(dir.filePath(QStringLiteral("shared")),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                          QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
        const QString leaf = dir.filePath(QStringLiteral("shared/ORLUNE/whisper-models/models"));
        if (byWrite)
            QVERIFY(AtomicFile::write(leaf + QStringLiteral("/list.json"), "[]"));
        else
            QVERIFY(AtomicFile::ensureDir(leaf));
        auto mode = [](const QString& path) {
            struct stat st {};
            return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
        };
        QCOMPARE(mode(dir.filePath(QStringLiteral("shared"))), 0755);
        QCOMPARE(mode(dir.filePath(QStringLiteral("shared/ORLUNE"))), 0700);
        QCOMPARE(mode(dir.filePath(QStringLiteral("shared/ORLUNE/whisper-models"))), 0700);
        QCOMPARE(mode(leaf), 0700);
    }

    // What the reader refuses: anything but a regular file, and anything beyond the bound. None
    // of these blocks or reads without end.
    void readerRefusesSpecialFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("status");
        QTest::newRow("regular") << "regular" << int(FileReader::Status::ok);
        QTest::newRow("missing") << "missing" << int(FileReader::Status::missing);
        QTest::newRow("dangling link") << "dangling" << int(FileReader::Status::missing);
        QTest::newRow("FIFO without a writer") << "fifo" << int(FileReader::Status::notRegular);
        QTest::newRow("link to /dev/zero") << "zero" << int(FileReader::Status::notRegular);
        QTest::newRow("folder") << "folder" << int(FileReader::Status::notRegular);
        QTest::newRow("larger than the bound") << "large" << int(FileReader::Status::tooLarge);
        QTest::newRow("link to a regular file") << "link" << int(FileReader::Status::ok);
    }
    void readerRefusesSpecialFiles()
    {
        QFETCH(QString, kind);
        QFETCH(int, status);
        QTemporaryDir dir;
        const QString path = dir.filePath("SKILL.md");
        const QByteArray text("---\nname: n\n---\n");
        if (kind == "regular") {
            QVERIFY(writePlain(path, text));
        } else if (kind == "dangling") {
            QVERIFY(QFile::link(dir.filePath("gone"), path));
        } else if (kind == "fifo") {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == "zero") {
            QVERIFY(QFile::link("/dev/zero", path));
        } else if (kind == "folder") {
            QVERIFY(QDir().mkpath(path));
        } else if (kind == "large") {
            QVERIFY(writePlain(path, QByteArray(2000, 'x')));
        } else if (kind == "link") {
            QVERIFY(writePlain(dir.filePath("real.md"), text));
            QVERIFY(QFile::link(dir.filePath("real.md"), path));
        }
        const FileReader::Result r = FileReader::read(path, 1000);
        QCOMPARE(int(r.status), status);
        QCOMPARE(r.ok(), r.error.isEmpty());
        if (r.ok())
            QCOMPARE(r.data, text);
        else
            QVERIFY2(r.error.contains(path), qPrintable(r.error));
    }

    void readerTakesAFileAtTheBound()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("f");
        QVERIFY(writePlain(path, QByteArray(1000, 'x')));
        QCOMPARE(FileReader::read(path, 1000).data.size(), 1000);
        QCOMPARE(int(FileReader::read(path, 999).status), int(FileReader::Status::tooLarge));
        QVERIFY(writePlain(path, QByteArray()));
        QVERIFY(FileReader::read(path, 10).ok());
    }
};

QTEST_APPLESS_MAIN(TestFiles)
#include "tst_files.moc"
