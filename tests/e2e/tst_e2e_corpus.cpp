// The persona corpus through the real `orlune` binary: with years of dictation in the corpus file
// (written as the previous release did), a dictation's text goes to the server first and the
// corpus is credited after it, by adding to the end of the same file rather than rewriting it.
#include "CorpusSeed.h"
#include "E2eTestCase.h"
#include "SmallDisk.h"

#include "persona/ASRCorpusStore.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <sys/stat.h>

namespace {
constexpr int kResultTimeoutMs = E2eSession::kResultTimeoutMs;
constexpr int kEntries = 65000;

quint64 inodeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? quint64(st.st_ino) : 0;
}
}  // namespace

class TestE2ECorpus : public E2eTestCase {
    Q_OBJECT

    QString corpusPath() const { return session->env().dataHome() + "/ORLUNE/kestrin_twin/asr_corpus.json"; }

    // 100 dictations a day for under two years, in the previous release's format.
    QByteArray writeBigCorpus() { return writeCorpus(corpusPath(), kEntries, kEntries / 2); }

    QByteArray fileEnd() const
    {
        QFile f(corpusPath());
        if (!f.open(QIODevice::ReadOnly) || !f.seek(qMax<qint64>(0, f.size() - 4096)))
            return {};
        return f.readAll();
    }

private Q_SLOTS:
    // A dictation while the persona's disk is full: the log says the disk is full, and its
    // corpus entry and experience are written once there is room, without another dictation.
    void creditOfAFullDiskIsWrittenOnceThereIsRoom()
    {
        SmallDisk disk;
        SMALL_DISK_OR_SKIP(disk);
        const QString folder = QFileInfo(corpusPath()).absolutePath();
        QVERIFY(QDir().mkpath(QFileInfo(folder).absolutePath()));
        QVERIFY(QFile::link(disk.path(), folder));
        session->recognisedText = QStringLiteral("a dictation made while the disk was full");
        session->startApp();
        disk.fill();
        session->focusWindow();
        session->dictate();
        QTRY_COMPARE_WITH_TIMEOUT(session->window().toPlainText(), session->recognisedText, kResultTimeoutMs);
        QTRY_VERIFY2_WITH_TIMEOUT(session->appLog().contains("Persona credit not saved"),
                                  session->appLog().right(3000).constData(), kResultTimeoutMs);
        QVERIFY(session->appLog().contains("保存语料失败: the disk is full"));
        QVERIFY(!session->appLog().contains("Unknown error"));
        QVERIFY(!fileEnd().contains(session->recognisedText.toUtf8()));

        disk.drain();
        QTRY_VERIFY2_WITH_TIMEOUT(fileEnd().contains(session->recognisedText.toUtf8()),
                                  session->appLog().right(3000).constData(), kResultTimeoutMs);
        const auto totalXP = [&folder] {
            QFile profile(folder + "/profile.json");
            return profile.open(QIODevice::ReadOnly)
                       ? QJsonDocument::fromJson(profile.readAll()).object().value("totalXP").toInteger()
                       : qint64(0);
        };
        QTRY_VERIFY_WITH_TIMEOUT(totalXP() > 0, kResultTimeoutMs);
        session->quitApp();
    }

    void textGoesOutBeforeTheCorpusIsCredited()
    {
        session->env().defaults().set("enableAIPolish", true);
        session->recognisedText = QStringLiteral("this is a test of the dictation pipeline from start to end");
        const QString polished = QStringLiteral("This is a test of the dictation pipeline, from start to end.");
        session->product().on("POST", "/api/v1/llm/chat", E2eSession::reply(polished));
        const QByteArray before = writeBigCorpus();
        QVERIFY(!before.isEmpty());
        const quint64 inode = inodeOf(corpusPath());
        session->startApp();
        session->focusWindow();
        session->dictate();

        QTRY_COMPARE_WITH_TIMEOUT(session->window().toPlainText(), polished, kResultTimeoutMs);
        QTRY_VERIFY2_WITH_TIMEOUT(fileEnd().contains(session->recognisedText.toUtf8()),
                                  session->appLog().right(3000).constData(), 10000);

        // The same file, grown at its end: the entries before were not rewritten.
        QCOMPARE(inodeOf(corpusPath()), inode);
        const QList<ASRCorpusEntry> all = ASRCorpusStore(corpusPath(), nullptr).loadAll();
        QCOMPARE(all.size(), kEntries + 1);
        QCOMPARE(all.last().text, session->recognisedText);
        QFile f(corpusPath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().startsWith(before.left(before.size() - 3)));  // all but "\n]\n"

        // The polish request was on its way before the persona's files were touched.
        QTRY_VERIFY2_WITH_TIMEOUT(session->appLog().contains("[VIC] Persona credited:"),
                                  session->appLog().right(3000).constData(), 10000);
        const QByteArray log = session->appLog();
        const qsizetype polish = log.indexOf("[Polish] Starting AI polish");
        QVERIFY2(polish >= 0, log.right(3000).constData());
        QVERIFY2(polish < log.indexOf("[VIC] Persona credited:"), log.right(3000).constData());
    }
};

QTEST_MAIN(TestE2ECorpus)
#include "tst_e2e_corpus.moc"
