#include "SmallDisk.h"
#include "TestEnv.h"

#include "core/SharedInstance.h"
#include "persona/ASRCorpusStore.h"
#include "persona/CalibrationRecordStore.h"
#include "persona/KestrinTwinProfileStore.h"
#include "persona/PersonaCredits.h"
#include "persona/PersonaPaths.h"
#include "persona/RecoveryManager.h"
#include "platform/fake/FakeFrontmostApplication.h"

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
QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QJsonDocument readDoc(const QString& path)
{
    return QJsonDocument::fromJson(readBytes(path));
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The keys as they appear in the file text, in order (one object per file or per entry).
QStringList keysInTextOrder(const QByteArray& text, const QStringList& keys)
{
    QList<QPair<qsizetype, QString>> found;
    for (const QString& k : keys) {
        const qsizetype at = text.indexOf("\"" + k.toUtf8() + "\":");
        if (at >= 0)
            found.append({at, k});
    }
    std::sort(found.begin(), found.end());
    QStringList out;
    for (const auto& p : found)
        out << p.second;
    return out;
}

QStringList asideFiles(const QString& path)
{
    const QFileInfo info(path);
    return info.dir().entryList({info.fileName() + ".unreadable-*"}, QDir::Files);
}

int mode(const QString& path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return int(st.st_mode & 0777);
}

QDateTime utc(const QString& iso)
{
    return QDateTime::fromString(iso, Qt::ISODate).toUTC();
}

std::optional<RunningApplication> noFrontmost()
{
    return std::nullopt;
}

CalibrationRecord record(const QString& scenario, const QDateTime& createdAt)
{
    CalibrationRecord r;
    r.id = QUuid::createUuid();
    r.scenario = scenario;
    r.options = {"A", "B", "C"};
    r.selectedOption = 1;
    r.xpEarned = 300;
    r.kestrinResponse = "ok";
    r.createdAt = createdAt;
    return r;
}
}  // namespace

class TestPersonaStores : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // --- profile -------------------------------------------------------------------------

    void newInstallationReadsInitialAndCreatesFoldersOnFirstSave()
    {
        TestEnv env;
        KestrinTwinProfileStore store;
        QCOMPARE(store.filePath(), env.dataHome() + "/ORLUNE/kestrin_twin/profile.json");
        QCOMPARE(store.load(), KestrinTwinProfile::initial());
        QVERIFY(!QFileInfo::exists(env.dataHome() + "/ORLUNE"));

        QString error;
        QVERIFY2(store.save(KestrinTwinProfile::initial(), &error), qPrintable(error));
        QVERIFY(QFileInfo::exists(store.filePath()));
        QCOMPARE(mode(PersonaPaths::folder()), 0700);
        QCOMPARE(mode(store.filePath()), 0600);
    }

    void profileRoundTripsWithExactKeys()
    {
        TestEnv env;
        KestrinTwinProfileStore store;
        KestrinTwinProfile p;
        p.version = 3;
        p.level = 2;
        p.totalXP = 12345;
        p.summary = "安静的观察者";
        p.profileText = "第一行\n第二行";
        p.createdAt = QDateTime(QDate(2024, 5, 1), QTime(8, 30, 15, 789), QTimeZone::utc());
        p.updatedAt = QDateTime(QDate(2024, 5, 2), QTime(23, 59, 59, 999), QTimeZone::utc());
        QVERIFY(store.save(p));

        const QByteArray text = readBytes(store.filePath());
        const QStringList keys{"createdAt", "level", "profileText", "summary", "totalXP", "updatedAt", "version"};
        QCOMPARE(readDoc(store.filePath()).object().keys(), keys);
        QCOMPARE(keysInTextOrder(text, keys), keys);
        QVERIFY(text.contains("\n    \"level\": 2"));  // pretty printed
        QCOMPARE(readDoc(store.filePath()).object().value("createdAt").toString(), QString("2024-05-01T08:30:15Z"));

        KestrinTwinProfile expected = p;
        expected.createdAt = utc("2024-05-01T08:30:15Z");
        expected.updatedAt = utc("2024-05-02T23:59:59Z");
        QCOMPARE(store.load(), expected);
    }

    void profileWithoutSummaryKeepsItsValues()
    {
        TestEnv env;
        KestrinTwinProfileStore store;
        writeBytes(store.filePath(), R"({"createdAt":"2024-01-01T00:00:00Z","level":1,"profileText":"t",
            "totalXP":2500,"updatedAt":"2024-01-02T00:00:00+08:00","version":1})");
        const KestrinTwinProfile p = store.load();
        QCOMPARE(p.summary, QString());
        QCOMPARE(p.totalXP, qint64(2500));
        QCOMPARE(p.level, 1);
        QCOMPARE(p.updatedAt, utc("2024-01-01T16:00:00Z"));
    }

    void unreadableProfileReadsInitialAndIsKeptAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("updatedAt a number") << QByteArray(R"({"createdAt":"2024-01-01T00:00:00Z","level":1,
            "profileText":"","summary":"","totalXP":2500,"updatedAt":17,"version":1})");
        QTest::newRow("not JSON") << QByteArray("{\"level\": 1,");
        QTest::newRow("missing level") << QByteArray(R"({"createdAt":"2024-01-01T00:00:00Z",
            "profileText":"","totalXP":2500,"updatedAt":"2024-01-01T00:00:00Z","version":1})");
        QTest::newRow("date only") << QByteArray(R"({"createdAt":"2024-01-01","level":1,
            "profileText":"","totalXP":2500,"updatedAt":"2024-01-01T00:00:00Z","version":1})");
    }
    void unreadableProfileReadsInitialAndIsKeptAside()
    {
        QFETCH(QByteArray, content);
        TestEnv env;
        KestrinTwinProfileStore store;
        writeBytes(store.filePath(), content);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^\\[KestrinTwinProfileStore\\] 加载档案失败，返回初始档案: "));
        QCOMPARE(store.load(), KestrinTwinProfile::initial());
        QCOMPARE(readBytes(store.filePath()), content);  // reading never touches it

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[KestrinTwinProfileStore\\] 加载档案失败"));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^\\[KestrinTwinProfileStore\\] ⚠️ unreadable file kept"));
        const ExperienceAward award = store.awardExperience(12);
        QVERIFY(award.saved);
        QCOMPARE(store.load().totalXP, qint64(12));
        const QStringList aside = asideFiles(store.filePath());
        QCOMPARE(aside.size(), 1);
        QCOMPARE(readBytes(QFileInfo(store.filePath()).dir().filePath(aside.first())), content);
    }

    void experienceAwardSetsLevelAndReportsLevelUp()
    {
        TestEnv env;
        KestrinTwinProfileStore store;
        KestrinTwinProfile p = KestrinTwinProfile::initial();
        p.totalXP = 1990;
        p.summary = "keep me";
        QVERIFY(store.save(p));

        ExperienceAward none = store.awardExperience(0);
        QVERIFY(!none.saved);
        QVERIFY(none.error.isEmpty());
        QCOMPARE(store.load().totalXP, qint64(1990));

        ExperienceAward award = store.awardExperience(12);
        QVERIFY(award.saved);
        QCOMPARE(award.levelUp, (LevelUpResult{true, 0, 1}));
        const KestrinTwinProfile stored = store.load();
        QCOMPARE(stored.totalXP, qint64(2002));
        QCOMPARE(stored.level, 1);
        QCOMPARE(stored.summary, QString("keep me"));
        QCOMPARE(stored, award.profile);

        // The calibration answer: 300 points and one more version, in one write.
        award = store.awardExperience(KestrinTwinXP::calibrationAnswerXP, [](KestrinTwinProfile& q) { ++q.version; });
        QCOMPARE(store.load().version, 1);
        QCOMPARE(store.load().totalXP, qint64(2302));
    }

    // On a full disk an award and an appended utterance fail and say so; the profile and the
    // corpus keep every byte they had, and the next write with space again builds on them.
    void fullDiskKeepsProfileAndCorpus()
    {
        SmallDisk disk;
        SMALL_DISK_OR_SKIP(disk);
        const QString profilePath = disk.filePath("kestrin_twin/profile.json");
        const QString corpusPath = disk.filePath("kestrin_twin/asr_corpus.json");
        KestrinTwinProfileStore profiles(profilePath);
        ASRCorpusStore corpus(corpusPath, noFrontmost);
        KestrinTwinProfile p = KestrinTwinProfile::initial();
        p.totalXP = 5000;
        p.profileText = QString(3000, u'p');
        QVERIFY(profiles.save(p));
        for (int i = 0; i < 8; ++i)
            QVERIFY(corpus.append(QStringLiteral("utterance %1 ").arg(i) + QString(400, u'u'), {}, {}));
        const QByteArray profileBefore = readBytes(profilePath), corpusBefore = readBytes(corpusPath);
        disk.fill();

        const ExperienceAward award = profiles.awardExperience(40);
        QVERIFY(!award.saved);
        QVERIFY(!award.error.isEmpty());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[ASRCorpusStore\\] 保存语料失败: "));
        // Longer than a block: an append may fill the free end of the file's last one in place.
        QVERIFY(!corpus.append(QStringLiteral("lost on a full disk ") + QString(20000, u'l'), {}, {}));
        QCOMPARE(readBytes(profilePath), profileBefore);
        QCOMPARE(readBytes(corpusPath), corpusBefore);

        disk.drain();
        QVERIFY(profiles.awardExperience(40).saved);
        QCOMPARE(profiles.load().totalXP, qint64(5040));
        QCOMPARE(profiles.load().profileText, p.profileText);
        QVERIFY(corpus.append(QStringLiteral("after"), {}, {}));
        QCOMPARE(corpus.loadAll().size(), 9);
    }

    // Dictations credited while the disk is full: the log names the full disk, and once there is
    // room again each corpus entry (in order) and all the points are written.
    void creditsWaitForRoomOnAFullDisk()
    {
        SmallDisk disk;
        SMALL_DISK_OR_SKIP(disk);
        const QString corpusPath = disk.filePath("kestrin_twin/asr_corpus.json");
        KestrinTwinProfileStore profiles(disk.filePath("kestrin_twin/profile.json"));
        ASRCorpusStore corpus(corpusPath, noFrontmost);
        PersonaCredits credits(corpus, profiles);
        QVERIFY(credits.credit("before", {}, 10).error.isEmpty());
        const QByteArray corpusBefore = readBytes(corpusPath);
        disk.fill();

        const QString longText = QString(20000, u'l');  // more than the free end of a block
        for (const QString& text : {"first " + longText, "second " + longText}) {
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression("^\\[ASRCorpusStore\\] 保存语料失败: the disk is full"));
            const PersonaCredits::Result r = credits.credit(text, {}, 30);
            QVERIFY(!r.award);
            QVERIFY(!r.error.isEmpty());
        }
        QVERIFY(credits.hasWaiting());
        QCOMPARE(readBytes(corpusPath), corpusBefore);

        disk.drain();
        QCOMPARE(credits.retry(), QString());
        QVERIFY(!credits.hasWaiting());
        const QList<ASRCorpusEntry> all = corpus.loadAll();
        QCOMPARE(all.size(), 3);
        QCOMPARE(all.at(1).text, "first " + longText);
        QCOMPARE(all.at(2).text, "second " + longText);
        QCOMPARE(profiles.load().totalXP, qint64(70));
    }

    // A refused write names the full disk, not "Unknown error".
    void fullDiskMessageSaysSo()
    {
        SmallDisk disk;
        SMALL_DISK_OR_SKIP(disk);
        KestrinTwinProfileStore profiles(disk.filePath("profile.json"));
        KestrinTwinProfile p = KestrinTwinProfile::initial();
        p.profileText = QString(3000, u'p');
        QVERIFY(profiles.save(p));
        disk.fill();
        const ExperienceAward award = profiles.awardExperience(40);
        QVERIFY(!award.saved);
        QVERIFY2(award.error.startsWith("the disk is full"), qPrintable(award.error));
    }

    // A profiling run or a calibration answer that waits for the server, while the dictation
    // pipeline keeps adding points through another store object on the same file.
    void updateWhileThePipelineAwardsKeepsBoth()
    {
        TestEnv env;
        KestrinTwinProfileStore pipeline;
        KestrinTwinProfileStore incubator;
        QVERIFY(pipeline.awardExperience(2500).saved);

        const KestrinTwinProfile seenBeforeRequest = incubator.load();
        QCOMPARE(seenBeforeRequest.totalXP, qint64(2500));
        QVERIFY(pipeline.awardExperience(40).saved);  // dictation during the wait
        QVERIFY(pipeline.awardExperience(2).saved);

        const auto saved = incubator.update([](KestrinTwinProfile& p) {
            p.summary = "summary";
            p.profileText = "report";
        });
        QVERIFY(saved);
        const KestrinTwinProfile stored = pipeline.load();
        QCOMPARE(stored.totalXP, qint64(2542));
        QCOMPARE(stored.summary, QString("summary"));
        QCOMPARE(stored.profileText, QString("report"));
    }

    void concurrentWritersLoseNothing()
    {
        TestEnv env;
        const QString corpusPath = PersonaPaths::corpusFile();
        constexpr int perThread = 25;
        auto dictate = [corpusPath](int n) {
            ASRCorpusStore corpus(corpusPath, noFrontmost);
            KestrinTwinProfileStore profile;
            for (int i = 0; i < perThread; ++i) {
                corpus.append(QString("utterance %1-%2").arg(n).arg(i), QString("app"), QString("App"));
                profile.awardExperience(10);
            }
        };
        auto profile = [] {
            KestrinTwinProfileStore store;
            for (int i = 0; i < perThread; ++i)
                store.update([i](KestrinTwinProfile& p) { p.summary = QString::number(i); });
        };
        QList<QFuture<void>> jobs{QtConcurrent::run(dictate, 1), QtConcurrent::run(dictate, 2),
                                  QtConcurrent::run(profile)};
        for (auto& j : jobs)
            j.waitForFinished();
        QCOMPARE(ASRCorpusStore(corpusPath, noFrontmost).loadAll().size(), 2 * perThread);
        const KestrinTwinProfile p = KestrinTwinProfileStore().load();
        QCOMPARE(p.totalXP, qint64(2 * perThread * 10));
        QCOMPARE(p.summary, QString::number(perThread - 1));
    }

    // --- corpus --------------------------------------------------------------------------

    void firstDictationCreatesTheCorpus()
    {
        TestEnv env;
        RunningApplication app;
        app.bundleId = "org.gnome.TextEditor";
        app.localizedName = "Text Editor";
        ASRCorpusStore store({}, [app] { return std::optional<RunningApplication>(app); });
        QCOMPARE(store.filePath(), env.dataHome() + "/ORLUNE/kestrin_twin/asr_corpus.json");
        const auto entry = store.append("  你好 世界\n");
        QVERIFY(entry);

        const QByteArray text = readBytes(store.filePath());
        const QJsonArray a = readDoc(store.filePath()).array();
        QCOMPARE(a.size(), 1);
        const QStringList keys{"appBundleId", "appName", "createdAt", "id", "text"};
        QCOMPARE(a.at(0).toObject().keys(), keys);
        QCOMPARE(keysInTextOrder(text, keys), keys);
        QCOMPARE(a.at(0).toObject().value("text").toString(), QString("  你好 世界\n"));
        QCOMPARE(a.at(0).toObject().value("appBundleId").toString(), QString("org.gnome.TextEditor"));
        QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$")
                    .match(a.at(0).toObject().value("createdAt").toString())
                    .hasMatch());
        QVERIFY(QUuid::fromString(a.at(0).toObject().value("id").toString()) == entry->id);
        QCOMPARE(store.loadAll(), QList<ASRCorpusEntry>{*entry});
        QCOMPARE(mode(store.filePath()), 0600);
    }

    void defaultStoreAsksThePlatformForTheFrontmostApp()
    {
        TestEnv env;
        FakeFrontmostApplication front;
        RunningApplication app;
        app.bundleId = "org.kde.kate";
        app.localizedName = "Kate";
        front.setCurrent(app);
        ASRCorpusStore store({}, front);
        store.append("one");
        front.setCurrent(std::nullopt);
        store.append("two");
        const QList<ASRCorpusEntry> all = store.loadAll();
        QCOMPARE(all.size(), 2);
        QCOMPARE(all.at(0).appBundleId, std::optional<QString>("org.kde.kate"));
        QCOMPARE(all.at(0).appName, std::optional<QString>("Kate"));
        QVERIFY(!all.at(1).appBundleId && !all.at(1).appName);
    }

    void appFieldsComeFromTheFrontmostAppOnlyWhenAbsent_data()
    {
        QTest::addColumn<bool>("hasFront");
        QTest::addColumn<QVariant>("givenBundle");
        QTest::addColumn<QVariant>("givenName");
        QTest::addColumn<QVariant>("bundle");
        QTest::addColumn<QVariant>("name");
        const QVariant none;
        QTest::newRow("nothing in front") << false << none << none << none << none;
        QTest::newRow("taken from the front") << true << none << none << QVariant("front.id") << QVariant("Front");
        QTest::newRow("given empty stays empty")
            << true << QVariant("") << QVariant("") << QVariant("") << QVariant("");
        QTest::newRow("given name, front id")
            << true << none << QVariant("Mine") << QVariant("front.id") << QVariant("Mine");
    }
    void appFieldsComeFromTheFrontmostAppOnlyWhenAbsent()
    {
        QFETCH(bool, hasFront);
        QFETCH(QVariant, givenBundle);
        QFETCH(QVariant, givenName);
        QFETCH(QVariant, bundle);
        QFETCH(QVariant, name);
        TestEnv env;
        ASRCorpusStore store({}, [hasFront]() -> std::optional<RunningApplication> {
            if (!hasFront)
                return std::nullopt;
            RunningApplication app;
            app.bundleId = "front.id";
            app.localizedName = "Front";
            return app;
        });
        auto opt = [](const QVariant& v) { return v.isValid() ? std::optional<QString>(v.toString()) : std::nullopt; };
        store.append("text", opt(givenBundle), opt(givenName));
        const ASRCorpusEntry e = store.loadAll().value(0);
        QCOMPARE(e.appBundleId, opt(bundle));
        QCOMPARE(e.appName, opt(name));
    }

    void unconsumedAndMarkConsumed()
    {
        TestEnv env;
        ASRCorpusStore store({}, noFrontmost);
        const auto a = store.append("a");
        const auto b = store.append("b");
        const auto c = store.append("c");
        store.markConsumed({b->id}, 2);
        QCOMPARE(store.unconsumed().size(), 2);
        QCOMPARE(store.unconsumed().at(0).text, QString("a"));
        QCOMPARE(store.unconsumed().at(1).text, QString("c"));

        store.markConsumed({b->id, a->id, QUuid::createUuid()}, 4);  // later level replaces
        QCOMPARE(store.loadAll().at(1).consumedAtLevel, std::optional<int>(4));
        QCOMPARE(store.loadAll().at(0).consumedAtLevel, std::optional<int>(4));
        QCOMPARE(store.unconsumed().size(), 1);
        QCOMPARE(store.unconsumed().first().id, c->id);
        QVERIFY(readBytes(store.filePath()).contains("\"consumedAtLevel\": 4"));
    }

    void markConsumedWithNoIdsRewritesOrCreates()
    {
        TestEnv env;
        ASRCorpusStore store({}, noFrontmost);
        store.markConsumed({}, 3);
        QVERIFY(QFileInfo::exists(store.filePath()));
        QCOMPARE(readDoc(store.filePath()).array().size(), 0);
        QVERIFY(readDoc(store.filePath()).isArray());
        store.append("x");
        const QList<ASRCorpusEntry> before = store.loadAll();
        store.markConsumed({}, 3);
        QCOMPARE(store.loadAll(), before);
    }

    void nullAndAbsentOptionalsReadAsAbsent()
    {
        TestEnv env;
        ASRCorpusStore store({}, noFrontmost);
        writeBytes(store.filePath(), R"([{"appBundleId":"x.y","consumedAtLevel":null,"createdAt":"2024-03-01T10:00:00Z",
            "id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","text":"hi"}])");
        const ASRCorpusEntry e = store.loadAll().value(0);
        QCOMPARE(e.text, QString("hi"));
        QVERIFY(!e.appName);
        QVERIFY(!e.consumedAtLevel);
        QCOMPARE(e.appBundleId, std::optional<QString>("x.y"));
    }

    void unreadableCorpusIsKeptAsideBeforeTheNextAppend_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("object instead of array") << QByteArray(R"({"text":"old"})");
        QTest::newRow("one bad entry") << QByteArray(R"([{"createdAt":"2024-03-01T10:00:00Z",
            "id":"6f9619ff-8b86-d011-b42d-00c04fc964ff","text":"kept"},{"id":"x","text":"bad"}])");
        QTest::newRow("truncated") << QByteArray("[{\"text\":");
    }
    void unreadableCorpusIsKeptAsideBeforeTheNextAppend()
    {
        QFETCH(QByteArray, content);
        TestEnv env;
        ASRCorpusStore store({}, noFrontmost);
        writeBytes(store.filePath(), content);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[ASRCorpusStore\\] 加载语料失败，返回空数组: "));
        QVERIFY(store.loadAll().isEmpty());

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[ASRCorpusStore\\] 加载语料失败"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[ASRCorpusStore\\] ⚠️ unreadable file kept"));
        QVERIFY(store.append("new"));
        QCOMPARE(store.loadAll().size(), 1);
        const QStringList aside = asideFiles(store.filePath());
        QCOMPARE(aside.size(), 1);
        QCOMPARE(readBytes(QFileInfo(store.filePath()).dir().filePath(aside.first())), content);

        // Once replaced, the store is healthy again: no further copies are made.
        QVERIFY(store.append("more"));
        QCOMPARE(asideFiles(store.filePath()).size(), 1);
    }

    void failedAppendKeepsTheFile()
    {
        TestEnv env;
        const QString blocker = env.root() + "/blocker";
        writeBytes(blocker, "not a folder");
        ASRCorpusStore store(blocker + "/asr_corpus.json", noFrontmost);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[ASRCorpusStore\\] 保存语料失败: "));
        QVERIFY(!store.append("lost"));
        QString error;
        QVERIFY(!store.save({}, &error));
        QVERIFY(!error.isEmpty());
    }

    // --- calibration records -------------------------------------------------------------

    void recordRoundTripAndAbsentKeys()
    {
        TestEnv env;
        CalibrationRecordStore store;
        QCOMPARE(store.filePath(), env.dataHome() + "/ORLUNE/kestrin_twin/calibration_records.json");
        CalibrationRecord custom = record("周末", utc("2024-06-01T12:00:00Z"));
        custom.selectedOption = -1;
        custom.customAnswer = "我自己的回答";
        custom.analysis = "分析";
        custom.profileDiff = R"({"layer":"神","description":"d"})";
        custom.consumedAtLevel = 2;
        CalibrationRecord plain = record("工作", utc("2024-06-01T13:00:00Z"));
        QVERIFY(store.append(custom));
        QVERIFY(store.append(plain));

        QCOMPARE(store.loadAll(), (QList<CalibrationRecord>{custom, plain}));
        const QJsonArray a = readDoc(store.filePath()).array();
        const QStringList all{"analysis", "consumedAtLevel", "createdAt", "customAnswer",
                              "id",       "kestrinResponse", "options",   "profileDiff",
                              "scenario", "selectedOption",  "xpEarned"};
        QCOMPARE(a.at(0).toObject().keys(), all);
        QCOMPARE(a.at(1).toObject().keys(), (QStringList{"createdAt", "id", "kestrinResponse", "options", "scenario",
                                                         "selectedOption", "xpEarned"}));
        QCOMPARE(a.at(0).toObject().value("selectedOption").toInt(), -1);
    }

    void appendKeepsTheNewest20()
    {
        TestEnv env;
        CalibrationRecordStore store;
        QList<CalibrationRecord> all;
        for (int i = 1; i <= 21; ++i) {
            all << record(QString::number(i), utc("2024-06-01T00:00:00Z").addSecs(i));
            QVERIFY(store.append(all.last()));
        }
        QCOMPARE(store.loadAll(), all.mid(1));
        QCOMPARE(store.loadAll().first().scenario, QString("2"));
    }

    void todayCountTurnsAtMidnightUtc_data()
    {
        QTest::addColumn<QStringList>("createdAt");
        QTest::addColumn<QString>("now");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("remaining");
        QTest::newRow("none") << QStringList{} << "2024-06-02T10:00:00Z" << 0 << 3;
        QTest::newRow("23:59:59 is yesterday")
            << QStringList{"2024-06-01T23:59:59Z"} << "2024-06-02T00:00:00Z" << 0 << 3;
        QTest::newRow("00:00:00 is today") << QStringList{"2024-06-02T00:00:00Z"} << "2024-06-02T00:00:00Z" << 1 << 2;
        QTest::newRow("three today") << QStringList{"2024-06-02T01:00:00Z", "2024-06-02T02:00:00Z",
                                                    "2024-06-02T03:00:00Z"}
                                     << "2024-06-02T23:00:00Z" << 3 << 0;
        QTest::newRow("four never negative") << QStringList{"2024-06-02T01:00:00Z", "2024-06-02T02:00:00Z",
                                                            "2024-06-02T03:00:00Z", "2024-06-02T04:00:00Z"}
                                             << "2024-06-02T05:00:00Z" << 4 << 0;
        QTest::newRow("future counts") << QStringList{"2030-01-01T00:00:00Z"} << "2024-06-02T05:00:00Z" << 1 << 2;
        // 07:30 in China is still the previous UTC day.
        QTest::newRow("local time does not matter")
            << QStringList{"2024-06-01T23:30:00Z"} << "2024-06-02T07:30:00+08:00" << 1 << 2;
    }
    void todayCountTurnsAtMidnightUtc()
    {
        QFETCH(QStringList, createdAt);
        QFETCH(QString, now);
        QFETCH(int, count);
        QFETCH(int, remaining);
        TestEnv env;
        CalibrationRecordStore store;
        for (const QString& at : createdAt)
            store.append(record("s", utc(at)));
        const QDateTime when = QDateTime::fromString(now, Qt::ISODate);
        QCOMPARE(store.todayCount(when), count);
        QCOMPARE(store.challengesRemainingToday(when), remaining);
    }

    void recordsMarkConsumedAndUnconsumed()
    {
        TestEnv env;
        CalibrationRecordStore store;
        const CalibrationRecord a = record("a", utc("2024-06-01T00:00:00Z"));
        const CalibrationRecord b = record("b", utc("2024-06-01T00:00:01Z"));
        store.append(a);
        store.append(b);
        const QByteArray before = readBytes(store.filePath());
        store.markConsumed({QUuid::createUuid()}, 1);
        QCOMPARE(readBytes(store.filePath()), before);
        store.markConsumed({a.id}, 3);
        QCOMPARE(store.unconsumed(), QList<CalibrationRecord>{b});
        QCOMPARE(store.loadAll().first().consumedAtLevel, std::optional<int>(3));
    }

    void unreadableRecordsAreKeptAside()
    {
        TestEnv env;
        CalibrationRecordStore store;
        const QByteArray content = R"([{"createdAt":"2024-06-01T00:00:00Z","id":"6f9619ff-8b86-d011-b42d-00c04fc964ff",
            "kestrinResponse":"r","options":["A"],"scenario":"s","selectedOption":"zero","xpEarned":300}])";
        writeBytes(store.filePath(), content);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^\\[CalibrationRecordStore\\] 加载记录失败，返回空数组: "));
        QCOMPARE(store.challengesRemainingToday(), 3);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[CalibrationRecordStore\\] 加载记录失败"));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^\\[CalibrationRecordStore\\] ⚠️ unreadable file kept"));
        QVERIFY(store.append(record("new", PersonaFileNow())));
        QCOMPARE(store.loadAll().size(), 1);
        QCOMPARE(asideFiles(store.filePath()).size(), 1);
    }

    void challengeWithoutTargetFieldIsRejected()
    {
        QString error;
        QVERIFY(!LocalCalibrationChallenge::fromJson(
            QJsonDocument::fromJson(R"({"scenario":"s","options":["A"]})").object(), &error));
        QVERIFY(error.contains("targetField"));
        QVERIFY(LocalCalibrationChallenge::fromJson(
            QJsonDocument::fromJson(R"({"scenario":"s","options":["A"],"targetField":"t"})").object()));
    }

    // --- recovery ------------------------------------------------------------------------

    void missingFlowFilesGiveNothingSilently()
    {
        TestEnv env;
        RecoveryManager rm;
        QCOMPARE(rm.basePath(), env.dataHome() + "/ORLUNE/kestrin_twin");
        QVERIFY(!rm.loadProfilingFlowState());
        QVERIFY(!rm.loadCalibrationFlowState());
        rm.clearProfilingFlowState();
        rm.clearProfilingFlowState();
        rm.clearCalibrationFlowState();
    }

    void unknownPhaseDeletesTheFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("unknown phase") << QByteArray(R"({"maxRetries":3,"phase":"waiting","retryCount":0,
            "updatedAt":"2024-06-01T00:00:00Z"})");
        QTest::newRow("bad uuid") << QByteArray(R"({"corpusIds":["nope"],"maxRetries":3,"phase":"running",
            "retryCount":0,"updatedAt":"2024-06-01T00:00:00Z"})");
        QTest::newRow("no maxRetries") << QByteArray(R"({"phase":"running","retryCount":0,
            "updatedAt":"2024-06-01T00:00:00Z"})");
    }
    void unknownPhaseDeletesTheFile()
    {
        QFETCH(QByteArray, content);
        TestEnv env;
        RecoveryManager rm;
        writeBytes(PersonaPaths::profilingFlowFile(), content);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^\\[RecoveryManager\\] ProfilingFlowState 反序列化失败，丢弃数据: "));
        QVERIFY(!rm.loadProfilingFlowState());
        QVERIFY(!QFileInfo::exists(PersonaPaths::profilingFlowFile()));
    }

    void challengingStateWritesOnlyItsKeys()
    {
        TestEnv env;
        RecoveryManager rm;
        CalibrationFlowState s;
        s.phase = CalibrationPhase::challenging;
        s.challenge = LocalCalibrationChallenge{"场景", {"A", "B"}, "形"};
        s.updatedAt = QDateTime(QDate(2024, 6, 1), QTime(10, 0, 0, 450), QTimeZone::utc());
        rm.saveCalibrationFlowState(s);  // creates ORLUNE and the persona folder
        QCOMPARE(mode(PersonaPaths::folder()), 0700);

        const QJsonObject o = readDoc(PersonaPaths::calibrationFlowFile()).object();
        QCOMPARE(o.keys(), (QStringList{"challenge", "phase", "retryCount", "updatedAt"}));
        QCOMPARE(o.value("challenge").toObject().keys(), (QStringList{"options", "scenario", "targetField"}));
        QCOMPARE(o.value("phase").toString(), QString("challenging"));

        CalibrationFlowState expected = s;
        expected.updatedAt = utc("2024-06-01T10:00:00Z");
        QCOMPARE(rm.loadCalibrationFlowState(), std::optional<CalibrationFlowState>(expected));
        rm.clearCalibrationFlowState();
        QVERIFY(!QFileInfo::exists(PersonaPaths::calibrationFlowFile()));
    }

    void profilingStateRoundTrips()
    {
        TestEnv env;
        RecoveryManager rm;
        ProfilingFlowState s;
        s.phase = ProfilingPhase::pending;
        s.triggerLevel = 2;
        s.corpusIds = QList<QUuid>{QUuid::createUuid(), QUuid::createUuid()};
        s.retryCount = 1;
        s.maxRetries = 3;
        s.updatedAt = utc("2024-06-01T10:00:00Z");
        rm.saveProfilingFlowState(s);
        const QJsonObject o = readDoc(PersonaPaths::profilingFlowFile()).object();
        QCOMPARE(o.keys(),
                 (QStringList{"corpusIds", "maxRetries", "phase", "retryCount", "triggerLevel", "updatedAt"}));
        QCOMPARE(rm.loadProfilingFlowState(), std::optional<ProfilingFlowState>(s));
    }

private:
    static QDateTime PersonaFileNow() { return QDateTime::currentDateTimeUtc(); }
};

QTEST_GUILESS_MAIN(TestPersonaStores)
#include "tst_persona_stores.moc"
