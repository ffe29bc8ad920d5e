#include "TestEnv.h"

#include "ui/dashboard/pages/records/RecordDrag.h"
#include "ui/dashboard/pages/records/RecordFormat.h"
#include "ui/dashboard/pages/records/RecordText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <QtTest>

#include <sys/stat.h>

namespace {
int mode(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}
}  // namespace

class TestRecordFormat : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void preview_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("expected");
        QTest::newRow("lines joined, ends trimmed") << "  first line\nsecond line\n"
                                                    << "first line second line";
        QTest::newRow("CR LF gives two spaces") << "one\r\ntwo"
                                                << "one  two";
        QTest::newRow("blank line gives two spaces") << "one\n\ntwo"
                                                     << "one  two";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("exactly 100") << QString(100, u'a') << QString(100, u'a');
        QTest::newRow("101 cut to 100 and an ellipsis") << QString(101, u'a') << QString(100, u'a') + QChar(0x2026);
        QTest::newRow("emoji count as one") << QString("👨‍👩‍👧").repeated(101)
                                            << QString("👨‍👩‍👧").repeated(100) + QChar(0x2026);
    }
    void preview()
    {
        QFETCH(QString, content);
        QFETCH(QString, expected);
        QCOMPARE(RecordText::previewLine(content, 100), expected);
    }

    void duration_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("chinese");
        QTest::newRow("59") << 59 << "59s"
                            << "59秒";
        QTest::newRow("60") << 60 << "1min"
                            << "1分钟";
        QTest::newRow("61") << 61 << "1m 1s"
                            << "1分1秒";
        QTest::newRow("3600") << 3600 << "60min"
                              << "60分钟";
    }
    void duration()
    {
        QFETCH(int, seconds);
        QFETCH(QString, english);
        QFETCH(QString, chinese);
        TestEnv env;
        env.localization().setCurrentLanguage(AppLanguage::english);
        QCOMPARE(RecordFormat::durationText(seconds), english);
        env.localization().setCurrentLanguage(AppLanguage::chinese);
        QCOMPARE(RecordFormat::durationText(seconds), chinese);
    }

    void dates()
    {
        const QDateTime t(QDate(2025, 3, 7), QTime(9, 5, 30));  // local time
        QCOMPARE(RecordFormat::detailTimestamp(t, AppLanguage::chinese), QStringLiteral("2025年3月7日 09:05"));
        QCOMPARE(RecordFormat::detailTimestamp(t, AppLanguage::english), QStringLiteral("Mar 7, 2025 09:05"));
        QCOMPARE(RecordFormat::memoCardDate(t), QStringLiteral("03/07 09:05"));
        QCOMPARE(RecordFormat::memoCardDate(std::nullopt), QStringLiteral("--"));
        QCOMPARE(RecordFormat::memoSheetDate(t, AppLanguage::chinese), QStringLiteral("2025年03月07日 09:05"));
        TestEnv env;
        env.localization().setCurrentLanguage(AppLanguage::english);
        QCOMPARE(RecordFormat::exportFileName(t), QStringLiteral("ORLUNE_Record_20250307_090530.txt"));
    }

    void relativeTime_data()
    {
        QTest::addColumn<int>("secondsAgo");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("chinese");
        QTest::newRow("just now") << 0 << "0 sec. ago"
                                  << "0秒钟前";
        QTest::newRow("five minutes") << 5 * 60 + 20 << "5 min. ago"
                                      << "5分钟前";
        QTest::newRow("two hours") << 2 * 3600 << "2 hr. ago"
                                   << "2小时前";
        QTest::newRow("one day") << 86400 << "1 day ago"
                                 << "1天前";
        QTest::newRow("three days") << 3 * 86400 << "3 days ago"
                                    << "3天前";
        QTest::newRow("two weeks") << 15 * 86400 << "2 wk. ago"
                                   << "2周前";
        QTest::newRow("future") << -120 << "in 2 min."
                                << "2分钟后";
    }
    void relativeTime()
    {
        QFETCH(int, secondsAgo);
        QFETCH(QString, english);
        QFETCH(QString, chinese);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const QDateTime date = now.addSecs(-secondsAgo);
        QCOMPARE(RecordFormat::relativeTime(date, now, AppLanguage::english), english);
        QCOMPARE(RecordFormat::relativeTime(date, now, AppLanguage::chinese), chinese);
    }

    // The dragged file lives in a folder only this user can enter and is readable by this user
    // only; a second drag of the same second replaces it whole.
    void dragFileIsPrivate()
    {
        TestEnv env;
        UsageRecord r;
        r.content = QStringLiteral("dragged 文本");
        r.timestamp = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5));
        // A folder left with wider rights is narrowed.
        QVERIFY(QDir().mkpath(RecordDrag::exportFolder()));
        ::chmod(QFile::encodeName(RecordDrag::exportFolder()).constData(), 0755);
        std::unique_ptr<QMimeData> data(RecordDrag::mimeData(r));
        QCOMPARE(data->text(), r.content);
        QCOMPARE(data->urls().size(), 1);
        const QString path = data->urls().first().toLocalFile();
        QVERIFY2(path.startsWith(env.root()), qPrintable(path));
        QCOMPARE(QFileInfo(path).fileName(), RecordFormat::exportFileName(r.timestamp));
        QCOMPARE(mode(QFileInfo(path).absolutePath()), 0700);
        QCOMPARE(mode(path), 0600);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(f.readAll()), r.content);
        f.close();

        r.content = QString();
        std::unique_ptr<QMimeData> empty(RecordDrag::mimeData(r));
        QCOMPARE(empty->urls().first().toLocalFile(), path);
        QCOMPARE(QFileInfo(path).size(), 0);
        QVERIFY(!RecordDrag::writeExportFile("x", "../escape.txt"));
    }
};

QTEST_GUILESS_MAIN(TestRecordFormat)
#include "tst_record_format.moc"
