#include "platform/DesktopEntries.h"
#include "platform/UrlSchemeHandlers.h"
#include "platform/linux/X11FrontmostApplication.h"

#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using Outcome = UrlSchemeHandlers::Registration::Outcome;

// Program paths a user's folders can hold, each with a character the desktop-entry format
// treats specially somewhere along its two layers of escaping.
void addHostilePaths()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "orlune";
    QTest::newRow("space") << "my build/orlune";
    QTest::newRow("double quote") << "say \"hi\"/orlune";
    QTest::newRow("single quote") << "it's/orlune";
    QTest::newRow("backslash") << "back\\slash/orlune";
    QTest::newRow("two backslashes") << "a\\\\b/orlune";
    QTest::newRow("backslash n") << "new\\nline/orlune";
    QTest::newRow("dollar") << "$HOME/orlune";
    QTest::newRow("backtick") << "`id`/orlune";
    QTest::newRow("percent field code") << "100%u/%%orlune";
    QTest::newRow("shell operators") << "a;b&c|d>e<f/orlune";
    QTest::newRow("glob and comment") << "*?#~/(x)/orlune";
    QTest::newRow("tab") << "tab\there/orlune";
    QTest::newRow("line feed") << "line\nfeed/orlune";
    QTest::newRow("non-Latin") << "语音 输入/orlune";
}

QString readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// A program at `path` that writes the arguments it was started with, one per NUL, to `out`.
bool makeRecorder(const QString& path, const QString& out)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QString quotedOut = out;
    quotedOut.replace(u'\'', QStringLiteral("'\\''"));
    f.write(QStringLiteral("#!/bin/sh\nprintf '%s\\0' \"$0\" \"$@\" > '%1'\n").arg(quotedOut).toUtf8());
    f.close();
    return f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
}

}  // namespace

class TestDesktopEntries : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void execValueReadsBackAsItsArguments_data() { addHostilePaths(); }
    void execValueReadsBackAsItsArguments()
    {
        QFETCH(QString, name);
        const QStringList args{QStringLiteral("/opt/") + name, QStringLiteral("--flag=%1").arg(name)};
        const QString value = DesktopEntries::execValue(args, QStringLiteral("%u"));
        QVERIFY2(!value.contains(u'\n') && !value.contains(u'\t'), qPrintable(value));
        QCOMPARE(DesktopEntries::execArguments(value), args + QStringList{QStringLiteral("%u")});
    }

    void plainPathsStayUnquoted()
    {
        // What simple launchers (xdg-open without a desktop environment) can still split.
        QCOMPARE(DesktopEntries::execValue({QStringLiteral("/usr/bin/orlune")}, QStringLiteral("%u")),
                 QStringLiteral("/usr/bin/orlune %u"));
        QCOMPARE(DesktopEntries::execValue({QStringLiteral("/a b/orlune")}), QStringLiteral("\"/a b/orlune\""));
        QCOMPARE(DesktopEntries::execValue({QStringLiteral("/a\\b")}), QStringLiteral("\"/a\\\\\\\\b\""));
    }

    // GLib's launcher, which desktops use to start entries, runs the program at the hostile path
    // with the link as its argument.
    void theDesktopsLauncherStartsTheProgram_data() { addHostilePaths(); }
    void theDesktopsLauncherStartsTheProgram()
    {
        QFETCH(QString, name);
        const QString python = QStringLiteral("/usr/bin/python3");
        if (!QFileInfo(python).isExecutable())
            QSKIP("no /usr/bin/python3 with GLib's bindings");
        if (name.contains(u'%'))
            QSKIP(
                "GLib looks the program up before it undoes \"%%\", so it refuses any entry whose program path holds "
                "a '%', however it is written");
        QTemporaryDir dir;
        const QString program = dir.path() + QStringLiteral("/bin/") + name;
        const QString out = dir.path() + QStringLiteral("/argv");
        QVERIFY(makeRecorder(program, out));
        const QString entry = dir.path() + QStringLiteral("/t.desktop");
        QString error;
        QVERIFY2(
            DesktopEntries::write(entry,
                                  {{QStringLiteral("Type"), QStringLiteral("Application")},
                                   {QStringLiteral("Name"), QStringLiteral("T")},
                                   {QStringLiteral("Exec"),
                                    DesktopEntries::execValue({program, QStringLiteral("-x")}, QStringLiteral("%u"))}},
                                  &error),
            qPrintable(error));
        const QString link = QStringLiteral("orlune://auth?token=a%20b&x=1");
        QProcess launcher;
        launcher.start(python,
                       {QStringLiteral("-c"),
                        QStringLiteral("import sys, gi\n"
                                       "gi.require_version('Gio', '2.0')\n"
                                       "from gi.repository import Gio\n"
                                       "info = Gio.DesktopAppInfo.new_from_filename(sys.argv[1])\n"
                                       "sys.exit(0 if info and info.launch_uris([sys.argv[2]], None) else 3)\n"),
                        entry, link});
        QVERIFY(launcher.waitForFinished(10000));
        if (launcher.exitCode() == 1 && launcher.readAllStandardError().contains("ModuleNotFoundError"))
            QSKIP("GLib's Python bindings are not installed");
        QCOMPARE(launcher.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(out).size() > 0, 10000);
        const QStringList argv = readAll(out).split(QChar(0), Qt::SkipEmptyParts);
        QCOMPARE(argv, (QStringList{program, QStringLiteral("-x"), link}));
    }

    // An entry's values are escaped as the desktop entry format asks, so a name or command
    // holding a backslash or a line break cannot add a key of its own.
    void entryValuesAreEscaped()
    {
        const QByteArray text = DesktopEntries::entryText(
            {{QStringLiteral("Name"), QStringLiteral("a\\b\nc")}, {QStringLiteral("Exec"), QStringLiteral("x %u")}});
        QCOMPARE(text, QByteArray("[Desktop Entry]\nName=a\\\\b\\nc\nExec=x %u\n"));
    }

    // The desktop hands links of the scheme to this program when nothing else takes them, and
    // leaves a handler that starts another existing copy alone.
    void schemeHandlerIsRegisteredOnlyWhereNeeded()
    {
        TestEnv env;
        const QString apps = env.dataHome() + QStringLiteral("/applications");
        const QString mimeapps = env.configHome() + QStringLiteral("/mimeapps.list");
        const QString program = env.dataHome() + QStringLiteral("/build dir/orlune");
        QVERIFY(makeRecorder(program, env.dataHome() + QStringLiteral("/argv")));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(env.dataHome() + QStringLiteral("/system")));
        UrlSchemeHandlers& handlers = UrlSchemeHandlers::shared();

        // A list the user already has keeps every other line.
        QVERIFY(QDir().mkpath(env.configHome()));
        {
            QFile f(mimeapps);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(
                "[Added Associations]\ntext/plain=editor.desktop;\n\n[Default Applications]\n"
                "text/html=browser.desktop;\n");
        }
        QVERIFY(!handlers.hasHandler(QStringLiteral("orlune")));
        UrlSchemeHandlers::Registration r = handlers.ensureHandler(QStringLiteral("orlune"), program);
        QCOMPARE(r.outcome, Outcome::registered);
        const QString entry = apps + QStringLiteral("/orlune-url-handler.desktop");
        QCOMPARE(r.detail, entry);
        const std::optional<DesktopEntry> written = DesktopEntries::read(entry, QStringLiteral("orlune-url-handler"));
        QVERIFY(written);
        QCOMPARE(DesktopEntries::execArguments(written->exec), (QStringList{program, QStringLiteral("%u")}));
        QCOMPARE(written->mimeTypes, QStringList{QStringLiteral("x-scheme-handler/orlune")});
        QCOMPARE(readAll(mimeapps), QStringLiteral("[Added Associations]\ntext/plain=editor.desktop;\n\n"
                                                   "[Default Applications]\n"
                                                   "x-scheme-handler/orlune=orlune-url-handler.desktop;\n"
                                                   "text/html=browser.desktop;\n"));
        QVERIFY(handlers.hasHandler(QStringLiteral("orlune")));
        const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
        if (!xdgMime.isEmpty()) {
            QProcess query;
            query.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"),
                                  QStringLiteral("x-scheme-handler/orlune")});
            QVERIFY(query.waitForFinished(10000));
            QCOMPARE(query.readAllStandardOutput().trimmed(), QByteArray("orlune-url-handler.desktop"));
        }

        // Once registered, later launches find it and write nothing.
        const QDateTime before = QFileInfo(entry).lastModified();
        r = handlers.ensureHandler(QStringLiteral("orlune"), program);
        QCOMPARE(r.outcome, Outcome::alreadyThisProgram);
        QCOMPARE(QFileInfo(entry).lastModified(), before);

        // Another installed copy that exists keeps the links (it hands them to this instance).
        const QString other = env.dataHome() + QStringLiteral("/usr/bin/orlune");
        QVERIFY(makeRecorder(other, env.dataHome() + QStringLiteral("/argv2")));
        QVERIFY(
            DesktopEntries::write(apps + QStringLiteral("/orlune-url-handler.desktop"),
                                  {{QStringLiteral("Type"), QStringLiteral("Application")},
                                   {QStringLiteral("Name"), QStringLiteral("ORLUNE")},
                                   {QStringLiteral("Exec"), DesktopEntries::execValue({other}, QStringLiteral("%u"))},
                                   {QStringLiteral("MimeType"), QStringLiteral("x-scheme-handler/orlune;")}}));
        r = handlers.ensureHandler(QStringLiteral("orlune"), program);
        QCOMPARE(r.outcome, Outcome::anotherCopy);
        QVERIFY(r.detail.contains(other));

        // One whose program is gone (a deleted build tree) is replaced.
        QVERIFY(QFile::remove(other));
        r = handlers.ensureHandler(QStringLiteral("orlune"), program);
        QCOMPARE(r.outcome, Outcome::registered);
        QVERIFY(readAll(entry).contains(QStringLiteral("build dir")));
        QCOMPARE(readAll(mimeapps).count(QStringLiteral("x-scheme-handler/orlune=")), 1);
        qunsetenv("XDG_DATA_DIRS");
    }

    // Many installed entries, one matched only through its StartupWMClass. The index is built on
    // a thread of its own: with the global pool's only thread taken by a lookup that waits for it
    // (as focus reads do), and for a class no entry has, the lookup still returns. The GUI thread
    // answers at once, at first only from a file named for the class.
    void frontmostIndexNeverWaitsOnThePool()
    {
        QTemporaryDir home, system;
        const QString apps = home.path() + "/applications";
        QVERIFY(QDir().mkpath(apps));
        for (int i = 0; i < 2000; ++i)
            QVERIFY(DesktopEntries::write(apps + QStringLiteral("/org.example.App%1.desktop").arg(i),
                                          {{"Type", "Application"},
                                           {"Name", QStringLiteral("App %1").arg(i)},
                                           {"Exec", "true"},
                                           {"StartupWMClass", QStringLiteral("AppWindow%1").arg(i)}}));
        QVERIFY(DesktopEntries::write(
            apps + "/org.example.Target.desktop",
            {{"Type", "Application"}, {"Name", "Target"}, {"Exec", "true"}, {"StartupWMClass", "TargetWindow"}}));
        QVERIFY(DesktopEntries::write(apps + "/plainapp.desktop",
                                      {{"Type", "Application"}, {"Name", "Plain"}, {"Exec", "true"}}));
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(system.path()));
        const QByteArray display = qgetenv("DISPLAY");
        auto restore = qScopeGuard([&] {
            qunsetenv("XDG_DATA_HOME");
            qunsetenv("XDG_DATA_DIRS");
        });
        const auto lookUp = [](const X11FrontmostApplication& f, const QString& wmClass) {
            const auto e = f.desktopEntryForClass(wmClass, wmClass.toLower());
            return e ? e->id : QString();
        };

        // The window list is not what this is about: no display.
        qunsetenv("DISPLAY");
        auto restoreDisplay = qScopeGuard([&] { qputenv("DISPLAY", display); });
        QTest::ignoreMessage(QtWarningMsg, "[Frontmost] no X display: the frontmost application is unknown");
        std::unique_ptr<X11FrontmostApplication> front;

        QThreadPool* pool = QThreadPool::globalInstance();
        const int threads = pool->maxThreadCount();
        auto restorePool = qScopeGuard([&] { pool->setMaxThreadCount(threads); });
        pool->setMaxThreadCount(1);
        QSemaphore made;
        QFuture<QStringList> fromPool = QtConcurrent::run(pool, [&] {
            made.acquire();
            return QStringList{lookUp(*front, "Tk"), lookUp(*front, "TargetWindow")};
        });
        front = std::make_unique<X11FrontmostApplication>();
        QCOMPARE(lookUp(*front, "plainapp"), QString("plainapp"));
        made.release();
        QTRY_VERIFY_WITH_TIMEOUT(fromPool.isFinished(), 20000);
        QCOMPARE(fromPool.result(), (QStringList{QString(), QString("org.example.Target")}));
        QCOMPARE(lookUp(*front, "TargetWindow"), QString("org.example.Target"));

        // An install is seen once the folder changes, not through a miss.
        QCOMPARE(lookUp(*front, "NewWindow"), QString());
        QVERIFY(DesktopEntries::write(
            apps + "/org.example.New.desktop",
            {{"Type", "Application"}, {"Name", "New"}, {"Exec", "true"}, {"StartupWMClass", "NewWindow"}}));
        QTRY_COMPARE_WITH_TIMEOUT(lookUp(*front, "NewWindow"), QString("org.example.New"), 20000);
    }
};

QTEST_GUILESS_MAIN(TestDesktopEntries)
#include "tst_desktop_entries.moc"
