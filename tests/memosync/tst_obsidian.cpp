// The Obsidian adapter on temporary vaults: folder bookmarks and their staleness, created and
// appended note files byte for byte, concurrent appends, titles that reach into sub-folders or
// out of the vault, and the failures that leave the files as they were.
#include "MemoSyncTestSupport.h"
#include "SmallDisk.h"
#include "TestEnv.h"

#include "memosync/TitleTemplateEngine.h"
#include "memosync/adapters/ObsidianAdapter.h"
#include "platform/FolderBookmarks.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

const QDateTime kMorning(QDate(2025, 3, 9), QTime(9, 5));
const QDateTime kEvening(QDate(2025, 3, 9), QTime(21, 30));

MemoSyncPayload memo(const QString& content, const QDateTime& at = kMorning)
{
    return {content, at, QUuid::createUuid()};
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

}  // namespace

class TestObsidian : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    std::unique_ptr<QTemporaryDir> vault;

    SyncAdapterConfig configFor(const QString& path, const QString& tmpl = QString())
    {
        SyncAdapterConfig c = SyncAdapterConfig::makeDefault();
        c.titleTemplate = tmpl;
        c.obsidianVaultBookmark = FolderBookmarks::shared().create(path);
        return c;
    }
    QString dayFile() const { return vault->path() + QStringLiteral("/ORLUNE Memo 2025-03-09.md"); }

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<TestEnv>();
        vault = std::make_unique<QTemporaryDir>();
    }
    void cleanup()
    {
        vault.reset();
        env.reset();
    }

    void bookmarkIdentity()
    {
        auto& b = FolderBookmarks::shared();
        const QString path = vault->path() + QStringLiteral("/v");
        QVERIFY(QDir().mkpath(path));
        const auto data = b.create(path);
        QVERIFY(data);
        auto r = b.resolve(*data);
        QVERIFY(r && !r->stale);
        QCOMPARE(r->path, path);

        // Moved away, then replaced by another folder of the same name: stale both times.
        QVERIFY(QDir().rename(path, path + QStringLiteral("-moved")));
        r = b.resolve(*data);
        QVERIFY(r && r->stale);
        QVERIFY(QDir().mkpath(path));
        r = b.resolve(*data);
        QVERIFY(r && r->stale);

        QString error;
        QVERIFY(!b.resolve(QByteArray("not a bookmark"), &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!b.create(vault->path() + QStringLiteral("/missing"), &error));
    }

    void createThenAppend()
    {
        ObsidianAdapter adapter;
        const SyncAdapterConfig c = configFor(vault->path());
        QCOMPARE(ObsidianAdapter::syncNow(memo(QStringLiteral("first\n# *kept*")), c), SyncResult::success());
        QCOMPARE(readAll(dayFile()), QByteArray("**09:05**\n\nfirst\n# *kept*\n\n"));

        // perNote with a per-day template still lands in the day's file.
        SyncAdapterConfig perNote = c;
        perNote.groupingMode = GroupingMode::perNote;
        std::optional<SyncResult> result;
        adapter.sync(memo(QStringLiteral("second"), kEvening), perNote, [&](const SyncResult& r) { result = r; });
        QTRY_VERIFY(result);
        QCOMPARE(*result, SyncResult::success());
        QCOMPARE(readAll(dayFile()), QByteArray("**09:05**\n\nfirst\n# *kept*\n\n\n**21:30**\n\nsecond\n\n"));
        QCOMPARE(QDir(vault->path()).entryList(QDir::Files), QStringList{"ORLUNE Memo 2025-03-09.md"});
    }

    void fileWithoutFinalLineBreak()
    {
        writeFile(dayFile(), "notes");
        QCOMPARE(ObsidianAdapter::syncNow(memo(QStringLiteral("x")), configFor(vault->path())), SyncResult::success());
        QCOMPARE(readAll(dayFile()), QByteArray("notes\n**09:05**\n\nx\n\n"));
    }

    void concurrentAppendsKeepEveryEntry()
    {
        ObsidianAdapter adapter;
        const SyncAdapterConfig c = configFor(vault->path(), QStringLiteral("Inbox"));
        constexpr int kMemos = 24;
        int answered = 0;
        for (int i = 0; i < kMemos; ++i)
            adapter.sync(memo(QStringLiteral("memo %1").arg(i)), c, [&](const SyncResult& r) {
                QVERIFY(r.isSuccess());
                ++answered;
            });
        QTRY_COMPARE(answered, kMemos);
        const QByteArray text = readAll(vault->path() + QStringLiteral("/Inbox.md"));
        for (int i = 0; i < kMemos; ++i)
            QVERIFY2(text.contains(QStringLiteral("\n\nmemo %1\n\n").arg(i).toUtf8()), qPrintable(QString::number(i)));
        QCOMPARE(text.count("**09:05**"), kMemos);
    }

    void titlesAndFolders_data()
    {
        QTest::addColumn<QString>("tmpl");
        QTest::addColumn<QString>("expectedFile");  // relative to the vault; empty = refused
        QTest::newRow("sub-folder that exists")
            << QStringLiteral("daily/{date}") << QStringLiteral("daily/2025-03-09.md");
        QTest::newRow("sub-folder that does not") << QStringLiteral("nowhere/{date}") << QString();
        QTest::newRow("out of the vault") << QStringLiteral("../escaped") << QString();
        QTest::newRow("in and out again") << QStringLiteral("daily/../../escaped") << QString();
        QTest::newRow("dots that stay inside") << QStringLiteral("daily/../{date}") << QStringLiteral("2025-03-09.md");
    }
    void titlesAndFolders()
    {
        QFETCH(QString, tmpl);
        QFETCH(QString, expectedFile);
        const QString root = vault->path() + QStringLiteral("/vault");
        QVERIFY(QDir().mkpath(root + QStringLiteral("/daily")));
        const SyncResult r = ObsidianAdapter::syncNow(memo(QStringLiteral("x")), configFor(root, tmpl));
        if (expectedFile.isEmpty()) {
            QCOMPARE(r, SyncResult(SyncError::noWritePermission(
                            root + u'/' + TitleTemplateEngine::renderTitle(tmpl, kMorning) + ".md")));
            QVERIFY(!QFile::exists(vault->path() + QStringLiteral("/escaped.md")));
            QVERIFY(!QDir(root + QStringLiteral("/nowhere")).exists());
        } else {
            QCOMPARE(r, SyncResult::success());
            QVERIFY(QFile::exists(root + u'/' + expectedFile));
        }
    }

    void failuresLeaveFilesAlone()
    {
        // A bookmark of a regular file: that path is not a folder.
        const QString file = vault->path() + QStringLiteral("/plain.txt");
        writeFile(file, "x");
        QCOMPARE(ObsidianAdapter::syncNow(memo("m"), configFor(file)), SyncResult(SyncError::pathNotFound(file)));
        QCOMPARE(ObsidianAdapter::validateNow(configFor(file)), SyncResult(SyncError::pathNotFound(file)));

        // A note file that is not UTF-8 stays as it was.
        const QByteArray latin1("caf\xe9\n");
        writeFile(dayFile(), latin1);
        QCOMPARE(ObsidianAdapter::syncNow(memo("m"), configFor(vault->path())),
                 SyncResult(SyncError::noWritePermission(dayFile())));
        QCOMPARE(readAll(dayFile()), latin1);

        // No bookmark, or a stale one: nothing touches the disk.
        SyncAdapterConfig none = SyncAdapterConfig::makeDefault();
        QCOMPARE(ObsidianAdapter::syncNow(memo("m"), none), SyncResult(SyncError::bookmarkExpired()));
        QCOMPARE(ObsidianAdapter::validateNow(none), SyncResult(SyncError::bookmarkExpired()));
        const QString moved = vault->path() + QStringLiteral("/sub");
        QVERIFY(QDir().mkpath(moved));
        const SyncAdapterConfig stale = configFor(moved);
        QVERIFY(QDir().rename(moved, moved + QStringLiteral("2")));
        QVERIFY(QDir().mkpath(moved));
        QCOMPARE(ObsidianAdapter::syncNow(memo("m"), stale), SyncResult(SyncError::bookmarkExpired()));
        QVERIFY(QDir(moved).isEmpty());
    }

    // On a full disk the note keeps every byte it had and the sync fails; with space again the
    // next memo is appended to the note as it was.
    void fullDiskKeepsTheNote()
    {
        SmallDisk disk;
        SMALL_DISK_OR_SKIP(disk);
        const QString note = disk.filePath(QStringLiteral("Inbox.md"));
        const QByteArray old = QByteArray("**08:00**\n\n") + QByteArray(6000, 'n') + "\n\n";
        writeFile(note, old);
        disk.fill();
        const SyncAdapterConfig c = configFor(disk.path(), QStringLiteral("Inbox"));
        QCOMPARE(ObsidianAdapter::syncNow(memo(QStringLiteral("lost?")), c),
                 SyncResult(SyncError::noWritePermission(note)));
        QCOMPARE(readAll(note), old);
        QCOMPARE(ObsidianAdapter::syncNow(memo(QStringLiteral("new")), configFor(disk.path(), QStringLiteral("Fresh"))),
                 SyncResult(SyncError::noWritePermission(disk.filePath(QStringLiteral("Fresh.md")))));
        disk.drain();
        QCOMPARE(ObsidianAdapter::syncNow(memo(QStringLiteral("kept")), c), SyncResult::success());
        QCOMPARE(readAll(note), old + "\n**09:05**\n\nkept\n\n");
    }

    // Links inside the vault may not carry a memo out of it: a linked folder, a linked note and
    // a dangling link are refused and nothing outside changes; a link to a note inside the vault
    // is followed and stays a link.
    void linksThatLeadOut_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("linked folder") << "folder" << false;
        QTest::newRow("linked note") << "note" << false;
        QTest::newRow("dangling link") << "dangling" << false;
        QTest::newRow("link to a note inside") << "inside" << true;
    }
    void linksThatLeadOut()
    {
        QFETCH(QString, kind);
        QFETCH(bool, accepted);
        const QString root = vault->path() + QStringLiteral("/vault");
        const QString outside = vault->path() + QStringLiteral("/outside");
        QVERIFY(QDir().mkpath(root));
        QVERIFY(QDir().mkpath(outside));
        writeFile(outside + QStringLiteral("/secret.md"), "outside\n");
        QString tmpl = QStringLiteral("Inbox");
        if (kind == "folder") {
            QVERIFY(QFile::link(outside, root + QStringLiteral("/linked")));
            tmpl = QStringLiteral("linked/Inbox");
        } else if (kind == "note") {
            QVERIFY(QFile::link(outside + QStringLiteral("/secret.md"), root + QStringLiteral("/Inbox.md")));
        } else if (kind == "dangling") {
            QVERIFY(QFile::link(outside + QStringLiteral("/new.md"), root + QStringLiteral("/Inbox.md")));
        } else {
            writeFile(root + QStringLiteral("/Real.md"), "real\n");
            QVERIFY(QFile::link(root + QStringLiteral("/Real.md"), root + QStringLiteral("/Inbox.md")));
        }
        const SyncResult r = ObsidianAdapter::syncNow(memo(QStringLiteral("x")), configFor(root, tmpl));
        QCOMPARE(readAll(outside + QStringLiteral("/secret.md")), QByteArray("outside\n"));
        QCOMPARE(QDir(outside).entryList(QDir::Files), QStringList{"secret.md"});
        if (accepted) {
            QCOMPARE(r, SyncResult::success());
            QCOMPARE(readAll(root + QStringLiteral("/Real.md")), QByteArray("real\n\n**09:05**\n\nx\n\n"));
            QVERIFY(QFileInfo(root + QStringLiteral("/Inbox.md")).isSymLink());
        } else {
            QCOMPARE(r, SyncResult(SyncError::noWritePermission(root + u'/' + tmpl + ".md")));
        }
    }

    // A title with a NUL or another control character is refused whole; no shorter file name
    // ("memo" without ".md") is ever written.
    void controlCharactersInTitles_data()
    {
        QTest::addColumn<QString>("tmpl");
        QTest::newRow("NUL") << QStringLiteral("memo") + QChar(0) + QStringLiteral("x");
        QTest::newRow("line feed") << QStringLiteral("memo\nx");
        QTest::newRow("escape") << QStringLiteral("memo\x1b[2J");
        QTest::newRow("delete") << QStringLiteral("memo\x7f");
    }
    void controlCharactersInTitles()
    {
        QFETCH(QString, tmpl);
        const SyncResult r = ObsidianAdapter::syncNow(memo(QStringLiteral("x")), configFor(vault->path(), tmpl));
        QCOMPARE(r, SyncResult(SyncError::noWritePermission(vault->path() + u'/' + tmpl + ".md")));
        QVERIFY(QDir(vault->path()).isEmpty());
    }

    void validateWritesNothing()
    {
        ObsidianAdapter adapter;
        std::optional<SyncResult> result;
        adapter.validateConnection(configFor(vault->path()), [&](const SyncResult& r) { result = r; });
        QTRY_VERIFY(result);
        QCOMPARE(*result, SyncResult::success());
        QVERIFY(QDir(vault->path()).isEmpty());
    }

    // The folder check needs an unprivileged user: root writes anywhere. As root the case runs
    // again in a child process as "nobody".
    void folderNotWritable()
    {
        if (::geteuid() == 0) {
            const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
            if (setpriv.isEmpty())
                QSKIP("running as root without setpriv to drop to an unprivileged user");
            QProcess child;
            child.setProcessChannelMode(QProcess::MergedChannels);
            // Its vault goes under the shared temporary folder: a private TMPDIR is not its to enter.
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("TMPDIR"), QStringLiteral("/tmp"));
            child.setProcessEnvironment(environment);
            child.start(setpriv, {"--reuid=65534", "--regid=65534", "--clear-groups", "--inh-caps=-all",
                                  QCoreApplication::applicationFilePath(), "folderNotWritable"});
            QVERIFY(child.waitForFinished(30000));
            QVERIFY2(child.exitCode() == 0, child.readAll().constData());
            return;
        }
        const QString folder = vault->path() + QStringLiteral("/readonly");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        const SyncAdapterConfig c = configFor(folder);
        QCOMPARE(ObsidianAdapter::syncNow(memo("m"), c), SyncResult(SyncError::noWritePermission(folder)));
        QCOMPARE(ObsidianAdapter::validateNow(c), SyncResult(SyncError::noWritePermission(folder)));
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
};

QTEST_GUILESS_MAIN(TestObsidian)
#include "tst_obsidian.moc"
