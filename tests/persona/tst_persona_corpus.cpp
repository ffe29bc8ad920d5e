// The recognised-speech corpus at the size years of dictation give it: a file in the format the
// previous release wrote, appended to without reading or rewriting what is there, read back an
// entry at a time, kept whole through a torn append, and bounded by cutting consumed entries.
#include "TestEnv.h"

#include "persona/ASRCorpusStore.h"
#include "persona/MessageBuilder.h"
#include "persona/PersonaPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimeZone>
#include <QtConcurrent>
#include <QtTest>

#include <sys/stat.h>

namespace {
const ASRCorpusStore::FrontmostProvider noFrontmost = [] { return std::nullopt; };

QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// As the previous release saved the corpus: the whole list through the JSON writer, indented.
QByteArray todaysFile(const QList<ASRCorpusEntry>& entries)
{
    QJsonArray a;
    for (const ASRCorpusEntry& e : entries)
        a.append(e.toJson());
    return QJsonDocument(a).toJson(QJsonDocument::Indented);
}

// A dictation's worth of text, Chinese and English by turns, with the odd app missing.
QList<ASRCorpusEntry> makeEntries(int count, int consumedFirst = 0, int textLength = 40)
{
    QList<ASRCorpusEntry> out;
    out.reserve(count);
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1700000000, QTimeZone::utc());
    for (int i = 0; i < count; ++i) {
        ASRCorpusEntry e;
        e.id = QUuid::createUuid();
        const QString words = i % 2 ? QStringLiteral("今天下午三点开会讨论预算 ") : QStringLiteral("meet at three ");
        e.text = QStringLiteral("%1 ").arg(i) + words.repeated(textLength / words.size() + 1).left(textLength);
        e.createdAt = start.addSecs(i * 60);
        if (i % 7) {
            e.appBundleId = QStringLiteral("org.example.App%1").arg(i % 3);
            e.appName = QStringLiteral("App %1").arg(i % 3);
        }
        if (i < consumedFirst)
            e.consumedAtLevel = 1 + i % 3;
        out.append(e);
    }
    return out;
}

// Bytes this process has read through read(2) and its kin so far.
qint64 bytesRead()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

quint64 inodeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? quint64(st.st_ino) : 0;
}

QStringList asideFiles(const QString& path)
{
    return QFileInfo(path).dir().entryList({QFileInfo(path).fileName() + ".unreadable-*"}, QDir::Files);
}
}  // namespace

class TestPersonaCorpus : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // 65 000 entries, 100 dictations a day for under two years, in the previous release's file.
    void bigCorpusFromTheLastReleaseLoadsAppendsAndReadsABoundedTail()
    {
        TestEnv env;
        const QList<ASRCorpusEntry> old = makeEntries(65000, 20000);
        const QByteArray before = todaysFile(old);
        writeBytes(PersonaPaths::corpusFile(), before);
        ASRCorpusStore store({}, noFrontmost);

        QCOMPARE(store.loadAll(), old);
        // The first write of a process reads an unknown file through once; later ones do not.
        QVERIFY(store.append(QStringLiteral("first of this run")));
        const quint64 inode = inodeOf(store.filePath());
        const qint64 readBefore = bytesRead();
        for (int i = 0; i < 20; ++i)
            QVERIFY(
                store.append(QStringLiteral("dictation %1").arg(i), QString("org.example.Editor"), QString("Editor")));
        const qint64 read = bytesRead() - readBefore;
        QVERIFY2(read >= 0 && read < 64 * 1024, qPrintable(QStringLiteral("20 appends read %1 bytes").arg(read)));
        // The same file, grown at its end: the entries before were not rewritten.
        QCOMPARE(inodeOf(store.filePath()), inode);
        const QByteArray after = readBytes(store.filePath());
        QVERIFY(after.startsWith(before.left(before.size() - 3)));  // all but "\n]\n"

        // Still the previous release's format, byte for byte, and every entry is there.
        const QList<ASRCorpusEntry> all = store.loadAll();
        QCOMPARE(all.size(), 65021);
        QCOMPARE(all.mid(0, 65000), old);
        QCOMPARE(todaysFile(all), after);
        QCOMPARE(all.last().text, QStringLiteral("dictation 19"));
        QCOMPARE(all.last().appName, std::optional<QString>("Editor"));

        // What profiling reads: only what its message can carry, and the same message.
        const ASRCorpusTail tail = store.unconsumedTail(MessageBuilder::corpusBudget, MessageBuilder::corpusLineLength);
        QCOMPARE(tail.unconsumedCount, qsizetype(45021));
        QCOMPARE(tail.newestUnconsumed, all.last().id);
        qsizetype weight = 0;
        for (const ASRCorpusEntry& e : tail.entries)
            weight += MessageBuilder::corpusLineLength(e);
        QVERIFY(weight <= MessageBuilder::corpusBudget);
        QVERIFY(tail.entries.size() < 200);
        QCOMPARE(tail.entries.last(), all.last());
        const KestrinTwinProfile profile = KestrinTwinProfile::initial();
        QCOMPARE(
            MessageBuilder::buildProfilingUserMessage(profile, std::nullopt, tail.entries, {}, tail.unconsumedCount),
            MessageBuilder::buildProfilingUserMessage(profile, std::nullopt, store.unconsumed(), {}));
    }

    // A crash while an append writes leaves the array unclosed, cut anywhere in the new entry, or
    // with its blocks zeroed. Only that entry is lost; the next append closes the file again.
    void tornAppendLosesOnlyThatEntry_data()
    {
        QTest::addColumn<int>("cut");  // bytes of the torn append that reached the disk; -1: zeroed
        QTest::addColumn<int>("kept");
        QTest::newRow("only the comma") << 1 << 3;
        QTest::newRow("inside the new entry") << 40 << 3;
        QTest::newRow("inside a string, after its brace") << -3 << 3;
        QTest::newRow("entry whole, array open") << -2 << 4;
        QTest::newRow("zeroed blocks") << -1 << 3;
    }
    void tornAppendLosesOnlyThatEntry()
    {
        QFETCH(int, cut);
        QFETCH(int, kept);
        TestEnv env;
        ASRCorpusStore store({}, noFrontmost);
        for (int i = 0; i < 3; ++i)
            QVERIFY(store.append(QStringLiteral("entry %1").arg(i)));
        const QByteArray whole = readBytes(store.filePath());
        QVERIFY(store.append(QStringLiteral("torn {\"text\": \"x\"}, and more words"), QString("a"), QString("A")));
        const QByteArray full = readBytes(store.filePath());
        const qsizetype at = whole.size() - 3;  // where the append began writing
        QByteArray torn;
        if (cut == -1)
            torn = full.left(at) + QByteArray(full.size() - at, '\0');
        else if (cut == -2)
            torn = full.left(full.size() - 3);
        else if (cut == -3)
            torn = full.left(full.indexOf("\\\"text\\\": \\\"x") + 4);
        else
            torn = full.left(at + cut);
        writeBytes(store.filePath(), torn);

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[ASRCorpusStore\\] ⚠️ the last entry was torn"));
        const QList<ASRCorpusEntry> read = store.loadAll();
        QCOMPARE(read.size(), kept);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(read.at(i).text, QStringLiteral("entry %1").arg(i));

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[ASRCorpusStore\\] ⚠️ the last entry was torn"));
        QVERIFY(store.append(QStringLiteral("after the crash")));
        const QList<ASRCorpusEntry> after = store.loadAll();
        QCOMPARE(after.size(), kept + 1);
        QCOMPARE(after.last().text, QStringLiteral("after the crash"));
        QCOMPARE(todaysFile(after), readBytes(store.filePath()));
        QVERIFY(asideFiles(store.filePath()).isEmpty());
    }

    // A file of the previous release keeps every entry and field through appends and a marking,
    // and its consumed entries beyond the bound go, oldest first, said in the log; unconsumed
    // entries are never cut.
    void markingKeepsEveryEntryAndCutsOnlyOldConsumedOnes()
    {
        TestEnv env;
        // Consumed entries well over the bound, then unconsumed ones.
        const QList<ASRCorpusEntry> old = makeEntries(24000, 22000, 300);
        writeBytes(PersonaPaths::corpusFile(), todaysFile(old));
        ASRCorpusStore store({}, noFrontmost);
        const auto added = store.append(QStringLiteral("new"));
        QVERIFY(added);

        QTest::ignoreMessage(QtInfoMsg,
                             QRegularExpression("^\\[ASRCorpusStore\\] Consumed entries over the corpus bound of "
                                                "4194304 bytes: cut the \\d+ oldest consumed entries"));
        store.markConsumed({old.at(22000).id}, 5);
        const QByteArray text = readBytes(store.filePath());
        const QList<ASRCorpusEntry> all = store.loadAll();
        QCOMPARE(todaysFile(all), text);

        qint64 consumedBytes = 0;
        for (const ASRCorpusEntry& e : all) {
            if (e.consumedAtLevel)
                consumedBytes += todaysFile({e}).size() - 5 + 2;  // the entry and its separator
        }
        QVERIFY(consumedBytes <= ASRCorpusStore::consumedKeepBytes);
        QVERIFY(consumedBytes > ASRCorpusStore::consumedKeepBytes / 2);
        // The newest consumed ones stay, unchanged, in order; then everything after them.
        const qsizetype cut = old.size() - (all.size() - 1);
        QVERIFY(cut > 0);
        QCOMPARE(all.mid(0, 22000 - cut), old.mid(cut, 22000 - cut));
        ASRCorpusEntry marked = old.at(22000);
        marked.consumedAtLevel = 5;
        QCOMPARE(all.at(22000 - cut), marked);
        QCOMPARE(all.mid(22000 - cut + 1, 1999), old.mid(22001));
        QCOMPARE(all.last(), *added);
        QCOMPARE(store.unconsumed().size(), 2000);
    }

    // A run consumes every entry up to the newest it read, also those its message left out; an
    // entry dictated while it waited stays for the next.
    void markingThroughTheNewestReadConsumesTheOlderOnes()
    {
        TestEnv env;
        ASRCorpusStore store({}, noFrontmost);
        QList<QUuid> ids;
        for (int i = 0; i < 5; ++i)
            ids.append(store.append(QStringLiteral("entry %1").arg(i))->id);
        store.markConsumed({ids.at(1)}, 2);
        const ASRCorpusTail tail = store.unconsumedTail(12, [](const ASRCorpusEntry&) { return qsizetype(5); });
        QCOMPARE(tail.unconsumedCount, qsizetype(4));
        QCOMPARE(tail.entries.size(), qsizetype(2));  // the newest two of weight 5 fit 12
        QCOMPARE(tail.entries.at(0).id, ids.at(3));
        const auto later = store.append(QStringLiteral("while the run waited"));

        store.markConsumed({ids.at(3), ids.at(4)}, 3, tail.newestUnconsumed);
        const QList<ASRCorpusEntry> all = store.loadAll();
        QCOMPARE(all.at(0).consumedAtLevel, std::optional<int>(3));
        QCOMPARE(all.at(1).consumedAtLevel, std::optional<int>(2));  // already consumed: kept
        QCOMPARE(all.at(2).consumedAtLevel, std::optional<int>(3));
        QCOMPARE(all.at(4).consumedAtLevel, std::optional<int>(3));
        QCOMPARE(store.unconsumed(), QList<ASRCorpusEntry>{*later});
    }

    // The skill context reads the corpus on a pool thread while dictations add to it on the
    // persona's: a reader never meets an append half done.
    void readersNeverSeeAnAppendHalfDone()
    {
        TestEnv env;
        QTest::failOnWarning(QRegularExpression("torn|加载语料失败"));
        const QString path = PersonaPaths::corpusFile();
        ASRCorpusStore(path, noFrontmost).append(QStringLiteral("first"));
        QFuture<void> writer = QtConcurrent::run([path] {
            ASRCorpusStore store(path, noFrontmost);
            for (int i = 0; i < 300; ++i)
                store.append(QStringLiteral("utterance %1 ").arg(i) + QString(i % 50, u'x'));
        });
        ASRCorpusStore reader(path, noFrontmost);
        qsizetype seen = 1;
        while (!writer.isFinished()) {
            const ASRCorpusTail tail =
                reader.unconsumedTail(MessageBuilder::corpusBudget, MessageBuilder::corpusLineLength);
            QVERIFY(tail.unconsumedCount >= seen);
            seen = tail.unconsumedCount;
        }
        writer.waitForFinished();
        QCOMPARE(reader.loadAll().size(), qsizetype(301));
    }

    // A file changed behind the store's back is read through again before the next append, so
    // a damaged one is still kept aside, never appended to.
    void fileChangedElsewhereIsCheckedBeforeAppending()
    {
        TestEnv env;
        ASRCorpusStore store({}, noFrontmost);
        QVERIFY(store.append(QStringLiteral("one")));
        const QByteArray damaged = R"([{"createdAt":"2024-03-01T10:00:00Z","id":"x","text":"bad"}])";
        writeBytes(store.filePath(), damaged);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[ASRCorpusStore\\] 加载语料失败，返回空数组: "));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[ASRCorpusStore\\] ⚠️ unreadable file kept"));
        QVERIFY(store.append(QStringLiteral("two")));
        QCOMPARE(store.loadAll().size(), 1);
        QCOMPARE(asideFiles(store.filePath()).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestPersonaCorpus)
#include "tst_persona_corpus.moc"
