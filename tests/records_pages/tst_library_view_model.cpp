#include "RecordFixture.h"

#include "records/SearchFolding.h"

#include "skills/SkillManager.h"
#include "strings/L.h"
#include "ui/dashboard/pages/records/LibraryViewModel.h"
#include "ui/dashboard/pages/records/RecordSearchIndex.h"

#include <QSignalSpy>
#include <QProcess>
#include <QtTest>

#include <cstring>

namespace {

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

// What the folded texts of the records the store holds give (the page's own matching before it
// asked the store): the records, newest first, whose folded content or original contains the
// folded query.
QStringList matchedInMemory(const QList<UsageRecord>& stored, const QString& query)
{
    RecordSearchIndex index;
    for (const UsageRecord& r : stored)
        index.append(r);
    QStringList out;
    if (const std::optional<QList<int>> found = index.find(query)) {
        for (int i : *found)
            out << stored.at(i).content;
        return out;
    }
    const QString folded = query.toCaseFolded();
    for (const UsageRecord& r : stored)
        if (r.content.toCaseFolded().contains(folded) ||
            (r.originalContent && r.originalContent->toCaseFolded().contains(folded)))
            out << r.content;
    return out;
}

// The same from the store's own search, in the store's order.
QStringList matchedInStore(RecordFixture& f, const QString& query)
{
    const std::optional<QList<qint64>> rows = f.store->searchRows(query);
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
        return std::make_unique<LibraryViewModel>(*f->store, f->deviceIds, skills.get());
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

    // More records than the first page: that page at once, the rest on later turns of the event
    // loop, in the store's order also where equal timestamps straddle the page's edge. A search
    // meanwhile, a deletion or a reload still end with exactly what the store holds.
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
        QTRY_VERIFY(vm->isFullyLoaded());
        QCOMPARE(vm->loadedRecords(), f->stored());
        vm->clearSearch();
        QCOMPARE(vm->filteredCount(), int(f->stored().size()));
        if (meanwhile == "nothing")
            QCOMPARE(appended.count(), 1);
    }

    // The index's fast folding assumes these code units have no case mapping.
    void searchIndexFoldsLikeQt()
    {
        for (char32_t c = 0x80; c <= 0xFFFF; ++c) {
            const char16_t u = char16_t(c);
            if (RecordSearchIndex::foldsToItself(u))
                QVERIFY2(QString(QChar(u)).toCaseFolded() == QString(QChar(u)), qPrintable(QString::number(c, 16)));
        }
    }

    // The index finds exactly the records whose folded texts contain the folded query.
    void searchIndexMatchesFoldedStrings_data()
    {
        QTest::addColumn<QString>("query");
        for (const char* q :
             {"straße", "STRASSE", "é", "É", "😀", "中文", "a", "ab", "b\nc", "ΣΑΣ", "σας", "ﬀ", "x", "\u00e9t\u00e9"})
            QTest::newRow(q) << QString::fromUtf8(q);
        QTest::newRow("a lone surrogate") << QString(QChar(0xD800));
        QTest::newRow("a NUL") << QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    }
    void searchIndexMatchesFoldedStrings()
    {
        QFETCH(QString, query);
        QList<UsageRecord> records;
        const QStringList texts{"Straße",
                                "STRASSE ahead",
                                "Été",
                                "e\u0301te\u0301",
                                "😀 smile",
                                "中文ABC",
                                "ΣΑΣ",
                                "ﬀ ligature",
                                "",
                                "AB",
                                "a",
                                "b\nc",
                                QStringLiteral("lone ") + QChar(0xD800) + "x",
                                QStringLiteral("a") + QChar(0) + "b"};
        for (const QString& t : texts) {
            records << RecordFixture::record(t, QDateTime::currentDateTimeUtc());
            UsageRecord withOriginal = RecordFixture::record("zz", QDateTime::currentDateTimeUtc());
            withOriginal.originalContent = t;
            records << withOriginal;
        }
        RecordSearchIndex index;
        for (const UsageRecord& r : records)
            index.append(r);
        QList<int> expected;
        const QString folded = query.toCaseFolded();
        for (int i = 0; i < records.size(); ++i)
            if (records[i].content.toCaseFolded().contains(folded) ||
                (records[i].originalContent && records[i].originalContent->toCaseFolded().contains(folded)))
                expected << i;
        const std::optional<QList<int>> found = index.find(query);
        if (!found)
            QVERIFY(query.contains(QChar(0)) || !query.isValidUtf16());  // answered as strings instead
        else
            QCOMPARE(*found, expected);
        // Removing a record shifts the rest.
        index.removeAt(0);
        if (const std::optional<QList<int>> after = index.find(query)) {
            QList<int> shifted;
            for (int i : expected)
                if (i > 0)
                    shifted << i - 1;
            QCOMPARE(*after, shifted);
        }
    }

    // The store's search finds exactly what the page's in-memory matching found, whoever wrote
    // the records: this controller, or another connection without the store's own code (an older
    // build, a tool) that inserts, edits and deletes; before this controller saves again, after
    // its next save folds what was logged, and after the store is opened again.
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
        QVERIFY(f->scalar("SELECT COUNT(*) FROM UsageRecordFoldLog").toInt() > 0);

        const auto check = [&](const char* when) {
            const QList<UsageRecord> stored = f->stored();
            const QStringList expected = matchedInMemory(stored, query);
            QVERIFY2(matchedInStore(*f, query) == expected, when);
            // A query that grew, looked for among every other row only: the hits among them.
            const std::optional<QList<qint64>> hits = f->store->searchRows(query);
            const std::optional<QList<UsageRecordRow>> every = f->store->rows(UsageRecordFetchRequest());
            QVERIFY(hits && every);
            QList<qint64> within, expectedWithin;
            for (qsizetype i = 0; i < every->size(); i += 2)
                within.append(every->at(i).row);
            std::sort(within.begin(), within.end());
            for (qint64 row : *hits)
                if (std::binary_search(within.cbegin(), within.cend(), row))
                    expectedWithin.append(row);
            const std::optional<QList<qint64>> refined = f->store->searchRows(query, &within);
            QVERIFY2(refined && *refined == expectedWithin, when);
            // And through the page's model, which trims what was typed.
            auto vm = model();
            vm->setSearchText(query);
            const QString trimmed = query.trimmed();
            QCOMPARE(contents(vm->filteredRecords()),
                     trimmed.isEmpty() ? contents(stored) : matchedInMemory(stored, trimmed));
        };
        check("before this controller saves again");
        // The log is folded in with this controller's next save.
        QVERIFY(f->add(RecordFixture::record("one more", now.addSecs(-100))));
        QCOMPARE(f->scalar("SELECT COUNT(*) FROM UsageRecordFoldLog").toInt(), 0);
        check("after its save");
        QVERIFY(f->otherWriter({"DELETE FROM UsageRecord WHERE content = 'one more'"}));
        f->store = std::make_unique<PersistenceController>(f->store->storePath(), nullptr);
        QCOMPARE(f->scalar("SELECT COUNT(*) FROM UsageRecordFoldLog").toInt(), 0);
        check("after opening the store again");
    }

    // While a page searches, a query that grows is answered from what the store kept of the last
    // one's hits; whatever changes the file between two keys (another writer, this controller's
    // own saves, edits and deletions) is in the next answer, and so is a query that shrinks or
    // changes. Each key is asked the way the page asks it: among the last key's hits, or among
    // all rows once records came.
    void growingQueriesSeeEveryChangeToTheFile_data()
    {
        QTest::addColumn<QString>("change");
        for (const char* c : {"nothing", "first asked among the oldest rows", "another writer adds a hit",
                              "another writer edits a hit away", "another writer deletes a hit",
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
        // Enough records after them for the store to keep its folded texts in several pieces.
        for (int i = 0; i < 1000; ++i)
            f->store->insert(RecordFixture::record(
                QStringLiteral("filler record %1 with a few words %2").arg(i).arg(i % 100 == 7 ? "quarterly" : "more"),
                now.addSecs(-100 - i)));
        QVERIFY(f->store->save());
        f->store->holdSearchPages(true);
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
        std::optional<QList<qint64>> last;
        QString lastQuery;
        if (change == "first asked among the oldest rows") {
            QList<qint64> some;
            const std::optional<QList<UsageRecordRow>> every = f->store->rows(UsageRecordFetchRequest());
            for (const UsageRecordRow& r : *every)
                some.append(r.row);
            std::sort(some.begin(), some.end());
            last = some.mid(0, 12);
        }
        for (int k = 0; k < keys.size(); ++k) {
            const QString& query = keys.at(k);
            // Then among all rows, which the hits among some do not answer.
            if (k == 4 && change == "first asked among the oldest rows")
                last.reset();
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
                // A record that came is among no earlier hits: the page asks all rows again then.
                if (change.endsWith("adds a hit") || change.endsWith("saves a hit"))
                    last.reset();
            }
            // The page narrows a query only to one that contains the last one.
            const bool grew = last && query.contains(lastQuery);
            const std::optional<QList<qint64>> hits = f->store->searchRows(query, grew ? &*last : nullptr);
            QVERIFY(hits);
            QVERIFY(std::is_sorted(hits->cbegin(), hits->cend()));
            QStringList among = expected(query);
            if (grew) {
                const QStringList within = contentsOf(*last);
                among.removeIf([&within](const QString& c) { return !within.contains(c); });
            }
            QCOMPARE(contentsOf(*hits), among);
            last = hits;
            lastQuery = query;
        }
        f->store->holdSearchPages(false);
        QCOMPARE(contentsOf(*f->store->searchRows("quarterly")), expected("quarterly"));
    }

    // Queries with more hits than the store keeps the texts of are answered from the file, key
    // after key, and still see what another writer changed; the query that then narrows to few
    // hits is kept again.
    void queriesWithManyHitsAreAnsweredFromTheFile()
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const QString filler = QString(200, u'x');
        const int count = 16000;
        for (int i = 0; i < count; ++i)
            f->store->insert(RecordFixture::record(
                QStringLiteral("record %1 text %2 %3").arg(i).arg(i % 5 == 0 ? "quarterly" : "monthly", filler),
                now.addSecs(-i)));
        QVERIFY(f->store->save());
        QVERIFY(qsizetype(count) * filler.size() > PersistenceController::keptSearchTextBytes);
        f->store->holdSearchPages(true);
        std::optional<QList<qint64>> last;
        QString lastQuery;
        const auto type = [&](const QString& query) -> qsizetype {
            const bool grew = last && query.contains(lastQuery);
            last = f->store->searchRows(query, grew ? &*last : nullptr);
            lastQuery = query;
            return last ? last->size() : -1;
        };
        // Once before reading ahead as the page does, to the end, and then after it.
        QCOMPARE(type("x"), qsizetype(count));
        qint64 cursor = 0;
        int turns = 0;
        while (f->store->readAheadSearchTexts(&cursor, 8) && ++turns < 1000) {}
        QVERIFY(turns > 4 && turns < 1000);
        last.reset();
        QCOMPARE(type("t"), qsizetype(count));
        QCOMPARE(type("te"), qsizetype(count));
        QCOMPARE(type("text"), qsizetype(count));
        QVERIFY(f->otherWriter({"DELETE FROM UsageRecord WHERE content LIKE 'record 7 text %'"}));
        last.reset();
        QCOMPARE(type("text "), qsizetype(count - 1));
        QCOMPARE(type("text m"), qsizetype(count - count / 5 - 1));
        QCOMPARE(type("text mo"), qsizetype(count - count / 5 - 1));
        QCOMPARE(type("text q"), qsizetype(count / 5));
        QCOMPARE(type("text qu"), qsizetype(count / 5));
        QCOMPARE(type("text quarterly"), qsizetype(count / 5));
        QVERIFY(f->otherWriter({"DELETE FROM UsageRecord WHERE content LIKE 'record 10 text %'"}));
        QCOMPARE(type("text quarterly "), qsizetype(count / 5 - 1));
        QCOMPARE(type("text quarterly x"), qsizetype(count / 5 - 1));
        QCOMPARE(type("record 15 text"), qsizetype(1));
    }

    // A store from before the folded texts opens with them built once, and so does one whose
    // rows another tool renumbered; one where they cannot be built (another writer took their
    // table's name) still opens, and searches read the records themselves.
    void storesWithoutFoldedTextsStillSearch_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("from before the folded texts: built at open") << "dropped";
        QTest::newRow("rows renumbered: built again at open") << "renumbered";
        QTest::newRow("cannot be built: searched record by record") << "blocked";
    }
    void storesWithoutFoldedTextsStillSearch()
    {
        QFETCH(QString, change);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < kSearchTexts.size(); ++i)
            f->store->insert(RecordFixture::record(kSearchTexts.at(i), now.addSecs(-i)));
        QVERIFY(f->store->save());
        const QString path = f->store->storePath();
        if (change == "renumbered") {
            QVERIFY(f->otherWriter({"UPDATE UsageRecord SET rowid = rowid + 1000"}));
        } else {
            QVERIFY(f->otherWriter({"DROP TRIGGER UsageRecordFolded_insert", "DROP TRIGGER UsageRecordFolded_delete",
                                    "DROP TRIGGER UsageRecordFolded_update", "DROP TABLE UsageRecordFoldedChunk",
                                    "DROP TABLE UsageRecordFoldLog", "DROP TABLE UsageRecordFoldRule"}));
        }
        if (change == "blocked")
            QVERIFY(f->otherWriter({"CREATE VIEW UsageRecordFoldedChunk AS SELECT 1 AS chunk"}));
        f->store = std::make_unique<PersistenceController>(path, nullptr);
        QVERIFY(f->store->isStoreLoaded());
        QCOMPARE(
            f->scalar("SELECT COUNT(*) FROM sqlite_master WHERE name = 'UsageRecordFoldedChunk' AND type = 'table'")
                .toInt(),
            change == "blocked" ? 0 : 1);
        for (const QString& query : {QStringLiteral("strasse"), QStringLiteral("😀"), QStringLiteral("ａｂｃ")})
            QCOMPARE(matchedInStore(*f, query), matchedInMemory(f->stored(), query));
        // New records are found too.
        QVERIFY(f->add(RecordFixture::record("a later STRASSE", now)));
        QCOMPARE(matchedInStore(*f, "strasse"), matchedInMemory(f->stored(), "strasse"));
    }

    // The store's byte search answers as memmem does, wherever the needle stands: at every offset
    // around its blocks (of sixteen or thirty-two bytes, as the processor has them), at the very
    // end, and beside near misses (first and last bytes right, the middle wrong).
    void byteSearchFindsWhatMemmemFinds_data()
    {
        QTest::addColumn<QByteArray>("needle");
        QTest::addColumn<int>("blocks");
        for (int blocks : {0, 16, 32})
            for (const char* n : {"m", "me", "meeting", "项目", "😀", "deadline review", "aaaaaaaaaaaaaaaaaaab"})
                QTest::addRow("%s, blocks of %d", n, blocks) << QByteArray(n) << blocks;
    }
    void byteSearchFindsWhatMemmemFinds()
    {
        QFETCH(QByteArray, needle);
        QFETCH(int, blocks);
        if (!SearchFolding::hasBlocksOf(blocks))
            QSKIP("this processor has no such blocks");
        const auto find = [blocks](const char* text, qsizetype size, const char* n, qsizetype nSize) {
            return SearchFolding::findWithBlocks(blocks, text, size, n, nSize);
        };
        QByteArray miss = needle;
        if (miss.size() >= 3)
            miss[miss.size() / 2] = char(miss[miss.size() / 2] ^ 0x01);
        for (int at = 0; at < 80; ++at) {
            for (int tail = 0; tail < 3; ++tail) {
                QByteArray text = QByteArray(at, 'a') + (needle.size() >= 3 ? miss : QByteArray("x")) + "a";
                const qsizetype where = text.size();
                text += needle + QByteArray(tail, 'a');
                for (qsizetype from = 0; from <= text.size(); from += 7) {
                    const char* expected =
                        static_cast<const char*>(memmem(text.constData() + from, size_t(text.size() - from),
                                                        needle.constData(), size_t(needle.size())));
                    const char* found =
                        find(text.constData() + from, text.size() - from, needle.constData(), needle.size());
                    QVERIFY2(found == expected,
                             qPrintable(QStringLiteral("at %1, from %2, tail %3").arg(at).arg(from).arg(tail)));
                }
                QCOMPARE(find(text.constData(), text.size(), needle.constData(), needle.size()) - text.constData(),
                         needle.size() >= 3 ? where : qsizetype(text.indexOf(needle)));
            }
        }
    }

    // The model knows every row but holds only the records of those drawn and around them: its
    // count is the store's while at most keptRecords records are in memory, however far the list
    // is scrolled, searched or laid out.
    void holdsOnlyAWindowOfRecords()
    {
        const int total = LibraryViewModel::keptRecords * 4;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < total; ++i)
            f->store->insert(RecordFixture::record(QStringLiteral("record %1%2").arg(i).arg(i % 5 ? "" : " Needle"),
                                                   now.addSecs(-i)));
        QVERIFY(f->store->save());
        auto vm = model();
        QTRY_VERIFY(vm->isFullyLoaded());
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
    // Another process deletes the newest record and stores one more, which SQLite files under the
    // row number the deleted one had: the list never shows it where the deleted record stood, and
    // reads itself again, with the new record where its time puts it.
    void reusedRowShowsNoOtherRecord()
    {
        QFETCH(bool, oneAtATime);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (const auto& [text, secondsAgo] : {std::pair{"oldest", 20}, {"middle", 10}, {"newest", 0}})
            QVERIFY(f->add(RecordFixture::record(QString::fromLatin1(text), now.addSecs(-secondsAgo))));
        const qint64 newestRow = f->scalar("SELECT rowid FROM UsageRecord WHERE content = 'newest'").toLongLong();
        auto vm = model();
        QTRY_VERIFY(vm->isFullyLoaded());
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
        QTRY_COMPARE(contents(vm->loadedRecords()), (QStringList{"middle", "oldest", "stored later, older"}));
        QCOMPARE(vm->recordAt(2).content, QStringLiteral("stored later, older"));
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
