#include "RecordFixture.h"

#include "skills/SkillManager.h"
#include "strings/L.h"
#include "ui/dashboard/pages/records/LibraryViewModel.h"

#include <QSignalSpy>
#include <QProcess>
#include <QtTest>

#include <cstring>

namespace {
// What the store does on its worker (loading, upgrading, building the index): a bound that holds
// under the sanitizers on a heavily loaded machine.
constexpr int kStoreWorkMs = 60000;

UsageRecord skillRecord(const QString& content, int secondsAgo, const std::optional<QString>& skillId,
                        const std::optional<QString>& skillName, const QString& category = QStringLiteral("polish"))
{
    UsageRecord r = RecordFixture::record(content, QDateTime::currentDateTimeUtc().addSecs(-secondsAgo), category);
    r.skillId = skillId;
    r.skillName = skillName;
    return r;
}

QStringList contents(const QList<UsageRecord>& records)
{
    QStringList out;
    for (const UsageRecord& r : records)
        out << r.content;
    return out;
}

// The texts the search tables cover: case, width, composed and decomposed letters, CJK, emoji,
// and the original text beside the content.
const QStringList kSearchTexts{"Straße nach Köln",
                               "STRASSE ahead",
                               "Été à Paris",
                               "e\u0301te\u0301 décomposé",
                               "😀 smile, 👍🏽 thumbs",
                               "中文ABC混排",
                               "明天开会讨论项目进度",
                               "ＡＢＣ全角",
                               "ｶﾀｶﾅ half width",
                               "ΣΑΣ and σας",
                               "ﬀ ligature",
                               "İstanbul",
                               "line one\nline two",
                               ""};

// The records, newest first, whose folded content or original contains the folded query.
QStringList matchedInMemory(const QList<UsageRecord>& stored, const QString& query)
{
    QStringList out;
    const QString folded = query.toCaseFolded();
    for (const UsageRecord& r : stored)
        if (r.content.toCaseFolded().contains(folded) ||
            (r.originalContent && r.originalContent->toCaseFolded().contains(folded)))
            out << r.content;
    return out;
}

// The same from the store's search.
QStringList matchedInStore(RecordFixture& f, const QString& query)
{
    const std::optional<QList<qint64>> rows = f.store->search().matches(query);
    if (!rows)
        return {"(no answer)"};
    QStringList out;
    for (const UsageRecord& r : f.stored()) {
        UsageRecordFetchRequest byId;
        byId.id = r.id;
        const std::optional<QList<UsageRecordRow>> at = f.store->rows(byId);
        if (at && !at->isEmpty() && std::binary_search(rows->cbegin(), rows->cend(), at->first().row))
            out << r.content;
    }
    return out;
}

}  // namespace

class TestLibraryViewModel : public QObject {
    Q_OBJECT

    std::unique_ptr<RecordFixture> f;
    std::unique_ptr<SkillManager> skills;

    std::unique_ptr<LibraryViewModel> model()
    {
        return std::make_unique<LibraryViewModel>(*f->store, f->deviceIds, *skills);
    }

private Q_SLOTS:
    void init()
    {
        f = std::make_unique<RecordFixture>();
        skills = std::make_unique<SkillManager>(f->env.root() + "/skills");
        SkillModel a;
        a.id = "SKILL-A";
        a.name = "Current name of A";
        a.icon = "🦊";
        a.colorHex = "#123456";
        QVERIFY(!skills->createSkill(a));
    }
    void cleanup()
    {
        skills.reset();
        f.reset();
    }

    void noRecordsGiveTheAllTabAlone()
    {
        auto vm = model();
        QCOMPARE(vm->availableTabs(), QList<SkillTab>{SkillTab::allTab()});
        QVERIFY(vm->filteredRecords().isEmpty());
    }

    void tabsFollowTheNewestRecordOfEachProducer()
    {
        QVERIFY(f->add(skillRecord("a new", 1, "SKILL-A", "A newer name")));
        QVERIFY(f->add(skillRecord("b", 2, "SKILL-B", std::nullopt)));  // deleted skill, no stored name
        QVERIFY(f->add(skillRecord("a old", 3, "SKILL-A", "A older name")));
        QVERIFY(f->add(skillRecord("memo", 4, std::nullopt, std::nullopt, "memo")));
        QVERIFY(f->add(skillRecord("empty id", 5, QString(""), "ignored", "translate")));
        QVERIFY(f->add(skillRecord("odd case", 6, std::nullopt, std::nullopt, "Polish")));
        UsageRecord elsewhere = skillRecord("other device", 0, "SKILL-C", "C");
        elsewhere.deviceId = "DEVICE-B";
        QVERIFY(f->add(elsewhere));

        auto vm = model();
        const QList<SkillTab> tabs = vm->availableTabs();
        QCOMPARE(tabs.size(), 6);  // nothing of the other device
        QCOMPARE(tabs[1], (SkillTab{"SKILL-A", "A newer name", "🦊", "#123456", false}));
        QCOMPARE(tabs[2], (SkillTab{"SKILL-B", "SKILL-B", "⚠️", "#8E8E93", true}));
        QCOMPARE(tabs[3], (SkillTab{"__legacy_memo", L::Library::memo(), "📝", "#FF9500", false}));
        QCOMPARE(tabs[4], (SkillTab{"__legacy_translate", L::Library::translate(), "🌐", "#AF52DE", false}));
        QCOMPARE(tabs[5], (SkillTab{"__legacy_general", L::Library::categoryGeneral(), "⚡", "#007AFF", false}));

        vm->selectTab("SKILL-A");
        QCOMPARE(contents(vm->filteredRecords()), (QStringList{"a new", "a old"}));
        vm->selectTab("__legacy_translate");
        QCOMPARE(contents(vm->filteredRecords()), QStringList{"empty id"});
        vm->selectTab("SKILL-B");
        QCOMPARE(contents(vm->filteredRecords()), QStringList{"b"});
    }

    void search_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("nothing typed") << "all"
                                       << "" << QStringList{"Hello there", "second", "你好世界", "skill hello"};
        QTest::newRow("only blanks filter nothing") << "all"
                                                    << "   \n"
                                                    << QStringList{"Hello there", "second", "你好世界", "skill hello"};
        QTest::newRow("trimmed, any case") << "all"
                                           << "  hELLo\n"
                                           << QStringList{"Hello there", "skill hello"};
        QTest::newRow("the original text counts") << "all"
                                                  << "spoken" << QStringList{"second"};
        QTest::newRow("cjk") << "all"
                             << "世界" << QStringList{"你好世界"};
        QTest::newRow("tab first, then search") << "SKILL-A"
                                                << "hello" << QStringList{"skill hello"};
        QTest::newRow("no match") << "all"
                                  << "absent" << QStringList{};
        QTest::newRow("inner blanks are kept") << "all"
                                               << "hello  there" << QStringList{};
    }
    void search()
    {
        QFETCH(QString, tab);
        QFETCH(QString, typed);
        QFETCH(QStringList, expected);
        QVERIFY(f->add(skillRecord("Hello there", 1, std::nullopt, std::nullopt)));
        UsageRecord second = skillRecord("second", 2, std::nullopt, std::nullopt);
        second.originalContent = "what was SPOKEN";
        QVERIFY(f->add(second));
        QVERIFY(f->add(skillRecord("你好世界", 3, std::nullopt, std::nullopt)));
        QVERIFY(f->add(skillRecord("skill hello", 4, "SKILL-A", "A")));
        auto vm = model();
        vm->selectTab(tab);
        vm->setSearchText(typed);
        QCOMPARE(contents(vm->filteredRecords()), expected);
        // The kept folded texts give what the plain filters give.
        QCOMPARE(contents(vm->filterBySearchText(vm->filterByTab(vm->allRecords()))), expected);
    }

    void selectionSurvivesTabsSearchAndReload()
    {
        QVERIFY(f->add(skillRecord("a", 1, "SKILL-A", "A")));
        const UsageRecord b = skillRecord("b", 2, "SKILL-B", "B");
        QVERIFY(f->add(b));
        auto vm = model();
        vm->selectRecord(vm->allRecords().at(1));
        vm->selectTab("SKILL-A");
        vm->setSearchText("zzz");
        vm->loadRecords();
        QVERIFY(vm->filteredRecords().isEmpty());
        QCOMPARE(vm->selectedRecord()->id, b.id);
    }

    void deleting()
    {
        QVERIFY(f->add(skillRecord("a1", 1, "SKILL-A", "A")));
        QVERIFY(f->add(skillRecord("b1", 2, "SKILL-B", "B")));
        QVERIFY(f->add(skillRecord("b2", 3, "SKILL-B", "B")));
        auto vm = model();
        QSignalSpy recordsChanged(vm.get(), &LibraryViewModel::recordsChanged);
        const UsageRecord a1 = vm->allRecords().at(0);
        vm->selectRecord(vm->allRecords().at(1));
        QVERIFY(vm->deleteRecord(vm->allRecords().at(2)));  // another record: the selection stays
        QCOMPARE(vm->selectedRecord()->content, QStringLiteral("b1"));
        QVERIFY(vm->deleteRecord(*vm->selectedRecord()));
        QVERIFY(!vm->selectedRecord());
        QCOMPARE(recordsChanged.count(), 2);

        // The last record of the selected tab: the tab goes, the selection of it stays.
        vm->selectTab("SKILL-A");
        QVERIFY(vm->deleteRecord(a1));
        QCOMPARE(vm->availableTabs(), QList<SkillTab>{SkillTab::allTab()});
        QCOMPARE(vm->selectedTabId(), QStringLiteral("SKILL-A"));
        QVERIFY(vm->filteredRecords().isEmpty());
        QVERIFY(f->stored().isEmpty());
    }

    // The first page at once, the rest on later turns, in order across equal timestamps; a
    // search, deletion or reload meanwhile still ends with what the store holds.
    void readsInPages_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("nothing") << "nothing";
        QTest::newRow("a search") << "search";
        QTest::newRow("a deletion at the edge") << "delete";
        QTest::newRow("a reload") << "reload";
    }
    void readsInPages()
    {
        QFETCH(QString, meanwhile);
        const int total = LibraryViewModel::firstPageSize + 150;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const QDateTime tie = now.addSecs(-LibraryViewModel::firstPageSize);
        for (int i = 0; i < total; ++i) {
            const bool atEdge = qAbs(i - LibraryViewModel::firstPageSize) <= 5;
            f->store->insert(RecordFixture::record(
                QStringLiteral("record %1%2").arg(i).arg(i % 7 == 0 ? " Needle" : ""), atEdge ? tie : now.addSecs(-i)));
        }
        QVERIFY(f->store->save());
        auto vm = model();
        QSignalSpy appended(vm.get(), &LibraryViewModel::recordsAppended);
        QCOMPARE(vm->loadedRecords().size(), LibraryViewModel::firstPageSize);
        QVERIFY(!vm->isFullyLoaded());
        QCOMPARE(vm->filteredCount(), total);
        QCOMPARE(vm->availableTabs().size(), 2);

        if (meanwhile == "search") {
            vm->setSearchText("needle");
            QStringList expected;
            for (const UsageRecord& r : f->stored())
                if (r.content.contains("Needle"))
                    expected << r.content;
            QCOMPARE(contents(vm->filteredRecords()), expected);
            QVERIFY(vm->isFullyLoaded());
            QCOMPARE(vm->filteredCount(), int(expected.size()));
        } else if (meanwhile == "delete") {
            QVERIFY(vm->deleteRecord(vm->loadedRecords().last()));
            QCOMPARE(vm->filteredCount(), total - 1);
        } else if (meanwhile == "reload") {
            vm->loadRecords();
            QCOMPARE(vm->loadedRecords().size(), LibraryViewModel::firstPageSize);
        }
        QTRY_VERIFY_WITH_TIMEOUT(vm->isFullyLoaded(), kStoreWorkMs);
        QCOMPARE(vm->loadedRecords(), f->stored());
        vm->clearSearch();
        QCOMPARE(vm->filteredCount(), int(f->stored().size()));
        if (meanwhile == "nothing")
            QCOMPARE(appended.count(), 1);
    }

    // The store's search equals comparing folded strings, whoever wrote the records (also a
    // tool without our folding): before and after our next save, and after reopening.
    void storeSearchMatchesTheFoldedTexts_data()
    {
        QTest::addColumn<QString>("query");
        for (const char* q : {"straße",    "STRASSE",
                              "strasse",   "été",
                              "ÉTÉ",       "e\u0301",
                              "😀",         "👍🏽",
                              "中文",      "中文abc",
                              "项目",      "明天开会",
                              "ＡＢＣ",    "ａｂｃ",
                              "abc",       "ｶﾀｶﾅ",
                              "ΣΑΣ",       "σας",
                              "ﬀ",         "ff",
                              "i̇stanbul",  "İSTANBUL",
                              "one\nline", "a",
                              " ",         "spoken ORIGINAL",
                              "zzz"})
            QTest::newRow(q) << QString::fromUtf8(q);
        QTest::newRow("a lone surrogate") << QString(QChar(0xD800));
        QTest::newRow("a NUL") << QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    }
    void storeSearchMatchesTheFoldedTexts()
    {
        QFETCH(QString, query);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < kSearchTexts.size(); ++i) {
            UsageRecord r = RecordFixture::record(kSearchTexts.at(i), now.addSecs(-i));
            if (i % 3 == 1)
                r.originalContent = "the Spoken original of " + kSearchTexts.at((i + 5) % kSearchTexts.size());
            f->store->insert(r);
        }
        QVERIFY(f->store->save());
        // Another writer: a new record, an edited one and a deleted one.
        QVERIFY(f->otherWriter(
            {"INSERT INTO UsageRecord (id, content, category, sourceApp, sourceAppBundleId, timestamp, duration, deviceId,"
             " originalContent) VALUES ('00000000-0000-0000-0000-0000000000AA', 'Written elsewhere: ÉTÉ 😀 项目',"
             " 'polish', 'Unknown', '', 0, 0, 'DEVICE-A', 'spoken ORIGINAL elsewhere')",
             QStringLiteral("UPDATE UsageRecord SET content = 'edited elsewhere: STRASSE 中文abc' WHERE content = '%1'")
                 .arg(kSearchTexts.at(2)),
             QStringLiteral("DELETE FROM UsageRecord WHERE content = '%1'").arg(kSearchTexts.at(6))}));
        QVERIFY(f->scalar("SELECT COUNT(*) FROM RecordSearchPending").toInt() > 0);

        const auto check = [&](const char* when) {
            const QList<UsageRecord> stored = f->stored();
            const QStringList expected = matchedInMemory(stored, query);
            QVERIFY2(matchedInStore(*f, query) == expected, when);
            const std::optional<QList<qint64>> hits = f->store->search().matches(query);
            QVERIFY(hits && std::is_sorted(hits->cbegin(), hits->cend()));
            // And through the page's model, which trims what was typed.
            auto vm = model();
            vm->setSearchText(query);
            const QString trimmed = query.trimmed();
            QCOMPARE(contents(vm->filteredRecords()),
                     trimmed.isEmpty() ? contents(stored) : matchedInMemory(stored, trimmed));
        };
        check("before this controller saves again");
        // The log is indexed with this controller's next save.
        QVERIFY(f->add(RecordFixture::record("one more", now.addSecs(-100))));
        QCOMPARE(f->scalar("SELECT COUNT(*) FROM RecordSearchPending").toInt(), 0);
        check("after its save");
        QVERIFY(f->otherWriter({"DELETE FROM UsageRecord WHERE content = 'one more'"}));
        f->store = std::make_unique<PersistenceController>(f->store->storePath(), nullptr);
        QCOMPARE(f->scalar("SELECT COUNT(*) FROM RecordSearchPending").toInt(), 0);
        check("after opening the store again");
    }

    // Any change to the file between two keys is in the next answer, as is a query that shrinks.
    void growingQueriesSeeEveryChangeToTheFile_data()
    {
        QTest::addColumn<QString>("change");
        for (const char* c :
             {"nothing", "another writer adds a hit", "another writer edits a hit away", "another writer deletes a hit",
              "this store saves a hit", "this store edits a hit away", "this store deletes a hit"})
            QTest::newRow(c) << QString::fromLatin1(c);
    }
    void growingQueriesSeeEveryChangeToTheFile()
    {
        QFETCH(QString, change);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QStringList texts = kSearchTexts;
        texts << "Quarterly report"
              << "the QUARTERLY plan"
              << "quartz clock"
              << "quarter past"
              << "Straße quarterly";
        for (int i = 0; i < texts.size(); ++i) {
            UsageRecord r = RecordFixture::record(texts.at(i), now.addSecs(-i));
            if (i % 4 == 1)
                r.originalContent = "spoken quarterly original";
            f->store->insert(r);
        }
        for (int i = 0; i < 1000; ++i)
            f->store->insert(RecordFixture::record(
                QStringLiteral("filler record %1 with a few words %2").arg(i).arg(i % 100 == 7 ? "quarterly" : "more"),
                now.addSecs(-100 - i)));
        QVERIFY(f->store->save());
        const auto rowOf = [&](const QUuid& id) -> qint64 {
            UsageRecordFetchRequest byId;
            byId.id = id;
            const std::optional<QList<UsageRecordRow>> at = f->store->rows(byId);
            return at && !at->isEmpty() ? at->first().row : -1;
        };
        const auto contentsOf = [&](const QList<qint64>& rows) {
            const QHash<qint64, UsageRecord> found = f->store->recordsAtRows(rows);
            QStringList out;
            for (qint64 row : rows)
                out << found.value(row).content;
            out.sort();
            return out;
        };
        const auto expected = [&](const QString& query) {
            QStringList out = matchedInMemory(f->stored(), query);
            out.sort();
            return out;
        };
        const QStringList keys{"q",        "qu",        "qua",     "quar",   "quart", "quarte",   "quarter",
                               "quarterl", "quarterly", "quarter", "quartz", "e",     "quarterly"};
        for (int k = 0; k < keys.size(); ++k) {
            const QString& query = keys.at(k);
            if (k == 4) {
                const QUuid hit = f->stored().at(int(texts.indexOf("the QUARTERLY plan"))).id;
                const qint64 hitRow = rowOf(hit);
                QVERIFY(hitRow >= 0);
                if (change == "another writer adds a hit") {
                    QVERIFY(f->otherWriter(
                        {"INSERT INTO UsageRecord (id, content, category, sourceApp, sourceAppBundleId, timestamp,"
                         " duration, deviceId) VALUES ('00000000-0000-0000-0000-0000000000AB', 'QUARTERLY elsewhere',"
                         " 'polish', 'Unknown', '', 0, 0, 'DEVICE-A')"}));
                } else if (change == "another writer edits a hit away") {
                    QVERIFY(f->otherWriter({QStringLiteral("UPDATE UsageRecord SET content = 'edited elsewhere', "
                                                           "originalContent = NULL WHERE rowid = %1")
                                                .arg(hitRow)}));
                } else if (change == "another writer deletes a hit") {
                    QVERIFY(f->otherWriter({QStringLiteral("DELETE FROM UsageRecord WHERE rowid = %1").arg(hitRow)}));
                } else if (change == "this store saves a hit") {
                    QVERIFY(f->add(RecordFixture::record("one more quarterly", now.addSecs(-100))));
                } else if (change == "this store edits a hit away") {
                    QVERIFY(f->store->updateUsageRecord(f->stored().at(0).id, "edited here"));
                    QVERIFY(f->store->updateUsageRecord(hit, "edited here too"));
                } else if (change == "this store deletes a hit") {
                    QVERIFY(f->store->deleteUsageRecord(hit));
                }
            }
            const std::optional<QList<qint64>> hits = f->store->search().matches(query);
            QVERIFY(hits);
            QVERIFY(std::is_sorted(hits->cbegin(), hits->cend()));
            QCOMPARE(contentsOf(*hits), expected(query));
        }
    }

    // An older or renumbered store gets its index built in slices, searching the rest directly
    // meanwhile; one where it cannot be built still searches, folding every record.
    void storesWithoutTheIndexStillSearch_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("from an earlier build: built after open") << "earlier";
        QTest::newRow("rows renumbered: built again") << "renumbered";
        QTest::newRow("cannot be built: searched record by record") << "blocked";
    }
    void storesWithoutTheIndexStillSearch()
    {
        QFETCH(QString, change);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < 200; ++i)
            for (const QString& text : kSearchTexts)
                f->store->insert(RecordFixture::record(text + QString::number(i), now.addSecs(-i)));
        QVERIFY(f->store->save());
        if (change == "renumbered") {
            QVERIFY(
                f->otherWriter({"DELETE FROM UsageRecord WHERE rowid % 2 = 0",
                                "UPDATE UsageRecord SET rowid = rowid + 100000", "DELETE FROM RecordSearchPending"}));
        } else {
            QVERIFY(f->otherWriter({"DROP TRIGGER RecordSearch_insert", "DROP TRIGGER RecordSearch_update",
                                    "DROP TRIGGER RecordSearch_delete", "DROP TABLE RecordSearchIndex",
                                    "DROP TABLE RecordSearchPending", "DROP TABLE RecordSearchRule",
                                    "CREATE TABLE UsageRecordFoldedChunk (chunk INTEGER PRIMARY KEY)",
                                    "CREATE TABLE UsageRecordFoldLog (record INTEGER PRIMARY KEY)",
                                    "CREATE TRIGGER UsageRecordFolded_insert AFTER INSERT ON UsageRecord BEGIN"
                                    " INSERT OR IGNORE INTO UsageRecordFoldLog VALUES (new.rowid); END"}));
        }
        if (change == "blocked")
            QVERIFY(f->otherWriter({"CREATE VIEW RecordSearchIndex AS SELECT 1 AS content"}));
        f->store = std::make_unique<PersistenceController>(f->store->storePath(), nullptr);
        QVERIFY(f->store->isStoreLoaded());
        const auto searchesMatch = [&] {
            for (const QString& query : {QStringLiteral("strasse"), QStringLiteral("😀"), QStringLiteral("ａｂｃ1"),
                                         QStringLiteral("中文abc3"), QStringLiteral("9")})
                QCOMPARE(matchedInStore(*f, query), matchedInMemory(f->stored(), query));
        };
        // Rows numbered past the size of a large store are brought up to date in the background.
        QCOMPARE(f->store->search().isBuilding() || f->store->isUpgrading(), change != "blocked");
        searchesMatch();
        QTRY_VERIFY_WITH_TIMEOUT(!f->store->isUpgrading() && !f->store->search().isBuilding(), kStoreWorkMs);
        searchesMatch();
        if (change != "blocked") {
            QCOMPARE(f->scalar("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'UsageRecordFold%'").toInt(), 0);
            QCOMPARE(f->scalar("SELECT COUNT(*) FROM RecordSearchPending").toInt(), 0);
        }
        // New records are found too.
        QVERIFY(f->add(RecordFixture::record("a later STRASSE", now)));
        QCOMPARE(matchedInStore(*f, "strasse"), matchedInMemory(f->stored(), "strasse"));
    }

    // Every row is known, at most keptRecords records held, however far scrolled or searched.
    void holdsOnlyAWindowOfRecords()
    {
        const int total = LibraryViewModel::keptRecords * 4;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < total; ++i)
            f->store->insert(RecordFixture::record(QStringLiteral("record %1%2").arg(i).arg(i % 5 ? "" : " Needle"),
                                                   now.addSecs(-i)));
        QVERIFY(f->store->save());
        auto vm = model();
        QTRY_VERIFY_WITH_TIMEOUT(vm->isFullyLoaded(), kStoreWorkMs);
        QCOMPARE(vm->loadedCount(), total);
        QCOMPARE(vm->filteredCount(), total);
        QCOMPARE(vm->keptRecordCount(), 0);
        for (int p = 0; p < total; ++p) {
            QCOMPARE(vm->recordAt(p).content, QStringLiteral("record %1%2").arg(p).arg(p % 5 ? "" : " Needle"));
            QVERIFY2(vm->keptRecordCount() <= LibraryViewModel::keptRecords, qPrintable(QString::number(p)));
        }
        vm->setSearchText("needle");
        QCOMPARE(vm->filteredCount(), (total + 4) / 5);
        QVERIFY(vm->keptRecordCount() <= LibraryViewModel::keptRecords);
        QCOMPARE(vm->recordAt(vm->filteredRows().last()).content,
                 QStringLiteral("record %1 Needle").arg((total - 1) / 5 * 5));
    }

    void reusedRowShowsNoOtherRecord_data()
    {
        QTest::addColumn<bool>("oneAtATime");
        QTest::newRow("a row drawn") << true;
        QTest::newRow("the list as a whole") << false;
    }
    // Another process reuses a deleted record's row: the list never shows the new record in the
    // old one's place, and reads itself again.
    void reusedRowShowsNoOtherRecord()
    {
        QFETCH(bool, oneAtATime);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (const auto& [text, secondsAgo] : {std::pair{"oldest", 20}, {"middle", 10}, {"newest", 0}})
            QVERIFY(f->add(RecordFixture::record(QString::fromLatin1(text), now.addSecs(-secondsAgo))));
        const qint64 newestRow = f->scalar("SELECT rowid FROM UsageRecord WHERE content = 'newest'").toLongLong();
        auto vm = model();
        QTRY_VERIFY_WITH_TIMEOUT(vm->isFullyLoaded(), kStoreWorkMs);
        QCOMPARE(vm->loadedCount(), 3);
        QProcess other;
        other.start(QStringLiteral("sqlite3"),
                    {f->store->storePath(),
                     QStringLiteral("DELETE FROM UsageRecord WHERE content = 'newest'; INSERT INTO UsageRecord (id, "
                                    "content, category, sourceApp, sourceAppBundleId, timestamp, duration, deviceId) "
                                    "VALUES ('00000000-0000-0000-0000-0000000000CD', 'stored later, older', 'polish', "
                                    "'Unknown', '', %1, 0, 'DEVICE-A');")
                         .arg(now.addSecs(-30).toMSecsSinceEpoch())});
        QVERIFY(other.waitForFinished(10000));
        QCOMPARE(other.exitCode(), 0);
        QCOMPARE(f->scalar("SELECT rowid FROM UsageRecord WHERE content = 'stored later, older'").toLongLong(),
                 newestRow);
        if (oneAtATime) {
            QCOMPARE(vm->recordAt(0).content, QString());
            QCOMPARE(vm->recordAt(1).content, QStringLiteral("middle"));
        } else {
            QCOMPARE(contents(vm->loadedRecords()), (QStringList{"middle", "oldest"}));
        }
        QTRY_COMPARE_WITH_TIMEOUT(contents(vm->loadedRecords()),
                                  (QStringList{"middle", "oldest", "stored later, older"}), kStoreWorkMs);
        QCOMPARE(vm->recordAt(2).content, QStringLiteral("stored later, older"));
    }

    // A common query's first rows come first and lead the whole answer; a rare one is answered
    // whole; either way what filtering gives, also when the query changes meanwhile.
    void searchShowsItsFirstRowsFirst_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("leading");
        QTest::newRow("common, long") << "all"
                                      << "NEEDLE" << true;
        QTest::newRow("common, one letter") << "all"
                                            << "n" << true;
        QTest::newRow("common, two letters, cjk") << "all"
                                                  << "你好" << true;
        QTest::newRow("common, in a tab") << "SKILL-A"
                                          << "needle" << true;
        QTest::newRow("rare") << "all"
                              << "rarest" << false;
        QTest::newRow("none") << "all"
                              << "zzz" << false;
        QTest::newRow("a tab without records") << "SKILL-Z"
                                               << "needle" << false;
    }
    void searchShowsItsFirstRowsFirst()
    {
        QFETCH(QString, tab);
        QFETCH(QString, query);
        QFETCH(bool, leading);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < 6000; ++i) {
            const QString text = QStringLiteral("record %1%2%3")
                                     .arg(i)
                                     .arg(i % 3 == 0 ? QStringLiteral(" Needle 你好") : QString())
                                     .arg(i % 1000 == 999 ? QStringLiteral(" rarest") : QString());
            UsageRecord r = skillRecord(text, i, i % 2 ? std::optional<QString>("SKILL-A") : std::nullopt, "A");
            if (i % 7 == 0)
                r.deviceId = "DEVICE-B";
            f->store->insert(r);
        }
        QVERIFY(f->store->save());
        auto vm = model();
        QTRY_VERIFY_WITH_TIMEOUT(vm->isFullyLoaded(), kStoreWorkMs);
        // The leading rows are those of an indexed store; one still being indexed is searched on a
        // worker, which a slow (sanitizer) build can still be doing here.
        QTRY_VERIFY_WITH_TIMEOUT(f->store->search().answersFromIndex(), kStoreWorkMs);
        vm->selectTab(tab);
        vm->setSearchText(query);
        QSignalSpy completed(vm.get(), &LibraryViewModel::filterCompleted);
        const QList<int> first = vm->leadingFilteredRows();
        QCOMPARE(!vm->isFilterComplete(), leading);
        if (leading) {
            QVERIFY(first.size() >= LibraryViewModel::leadingRows);
            QVERIFY(completed.wait(5000));
            QCOMPARE(completed.count(), 1);
            QVERIFY(vm->isFilterComplete());
        }
        const QList<int> whole = vm->filteredRows();
        QVERIFY(whole.size() >= first.size());
        QCOMPARE(whole.mid(0, first.size()), first);
        QCOMPARE(contents(vm->filteredRecords()), contents(vm->filterBySearchText(vm->filterByTab(vm->allRecords()))));

        // Another key before the rest arrived: only the new search completes.
        vm->setSearchText(query + "x");
        vm->leadingFilteredRows();
        vm->setSearchText(query);
        vm->leadingFilteredRows();
        if (leading) {
            QVERIFY(completed.wait(5000));
            QCOMPARE(completed.count(), 2);
        }
        QCOMPARE(vm->filteredRows(), whole);
        QCoreApplication::processEvents();
        QCOMPARE(completed.count(), leading ? 2 : 0);
    }

    // A deletion the store refuses leaves the record listed, selected and stored.
    void refusedDeleteKeepsTheRecord()
    {
        QVERIFY(f->add(skillRecord("keep me", 1, std::nullopt, std::nullopt)));
        auto vm = model();
        const UsageRecord r = vm->allRecords().at(0);
        vm->selectRecord(r);
        QVERIFY(f->refuse("DELETE"));
        QSignalSpy recordsChanged(vm.get(), &LibraryViewModel::recordsChanged);
        QVERIFY(!vm->deleteRecord(r));
        QCOMPARE(vm->allRecords().size(), 1);
        QCOMPARE(vm->selectedRecord()->id, r.id);
        QCOMPARE(recordsChanged.count(), 0);
        vm->loadRecords();
        QCOMPARE(vm->allRecords().size(), 1);
        QCOMPARE(f->stored().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestLibraryViewModel)
#include "tst_library_view_model.moc"
