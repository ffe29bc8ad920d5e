#include "RecordFixture.h"

#include "ui/dashboard/pages/records/MemoListModel.h"

#include <QHash>
#include <QTimeZone>
#include <QtTest>

namespace {

// Memo n is n minutes old, so memo 1 is the newest.
UsageRecord memo(int n, const QDateTime& base)
{
    return RecordFixture::record(QStringLiteral("memo %1").arg(n), base.addSecs(-60 * n), "memo");
}

QList<int> numbers(const QList<UsageRecord>& memos)
{
    QList<int> out;
    for (const UsageRecord& m : memos)
        out << m.content.section(' ', 1).toInt();
    return out;
}

QList<int> range(int from, int to)
{
    QList<int> out;
    for (int i = from; i <= to; ++i)
        out << i;
    return out;
}

}  // namespace

class TestMemoListModel : public QObject {
    Q_OBJECT

    std::unique_ptr<RecordFixture> f;
    QDateTime base = QDateTime::currentDateTimeUtc();
    QList<UsageRecord> stored;

    void seed(int count)
    {
        for (int n = 1; n <= count; ++n) {
            stored << memo(n, base);
            f->store->insert(stored.last());
        }
        // Neither another category nor another device's memos ever show.
        f->store->insert(RecordFixture::record("polished", base, "polish"));
        f->store->insert(RecordFixture::record("memo 0", base.addSecs(30), "memo", "DEVICE-B"));
        QVERIFY(f->store->save());
    }

private Q_SLOTS:
    void init()
    {
        f = std::make_unique<RecordFixture>();
        stored.clear();
    }
    void cleanup() { f.reset(); }

    void paging_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("sizes");  // after the first load, then each card-driven load
        QTest::addColumn<QList<bool>>("more");
        QTest::newRow("none") << 0 << QList<int>{0} << QList<bool>{false};
        QTest::newRow("exactly one page") << 20 << QList<int>{20} << QList<bool>{false};
        QTest::newRow("45") << 45 << QList<int>{20, 40, 45} << QList<bool>{true, true, false};
    }
    void paging()
    {
        QFETCH(int, count);
        QFETCH(QList<int>, sizes);
        QFETCH(QList<bool>, more);
        seed(count);
        MemoListModel m(*f->store, f->deviceIds);
        m.loadMemos(true);
        for (int step = 0; step < sizes.size(); ++step) {
            QCOMPARE(m.memos().size(), sizes[step]);
            QCOMPARE(m.hasMoreData(), more[step]);
            if (!m.memos().isEmpty()) {
                m.cardAppeared(m.memos().first().id);  // not the last card: nothing
                QCOMPARE(m.memos().size(), sizes[step]);
                m.cardAppeared(m.memos().last().id);
            }
        }
        QCOMPARE(numbers(m.memos()), range(1, count));
    }

    // A page continues after the last listed memo: a deletion skips nothing, a memo saved in
    // between is not repeated.
    void pagingAfterChanges_data()
    {
        QTest::addColumn<bool>("deleteOne");
        QTest::addColumn<bool>("insertOne");
        QTest::newRow("a listed memo deleted") << true << false;
        QTest::newRow("a memo saved meanwhile") << false << true;
        QTest::newRow("both") << true << true;
    }
    void pagingAfterChanges()
    {
        QFETCH(bool, deleteOne);
        QFETCH(bool, insertOne);
        seed(45);
        MemoListModel m(*f->store, f->deviceIds);
        m.loadMemos(true);
        QList<int> expected = range(1, 45);
        if (deleteOne) {
            QVERIFY(m.deleteMemo(m.memos().at(4).id));
            expected.removeOne(5);
        }
        if (insertOne)
            QVERIFY(f->add(memo(-1, base)));  // newer than every listed memo
        m.cardAppeared(m.memos().last().id);
        m.cardAppeared(m.memos().last().id);
        QCOMPARE(numbers(m.memos()), expected);
        QVERIFY(!m.hasMoreData());
        m.loadMemos(true);  // a reset starts at the newest again
        QCOMPARE(m.memos().first().content, insertOne ? QStringLiteral("memo -1") : QStringLiteral("memo 1"));
    }

    void search_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("capitals and a trailing space") << "MEMO 1 " << QList<int>{1, 10, 11, 12};
        QTest::newRow("only spaces") << "   " << range(1, 12);
        QTest::newRow("no match") << "nothing" << QList<int>{};
    }
    void search()
    {
        QFETCH(QString, typed);
        QFETCH(QList<int>, expected);
        seed(12);
        MemoListModel m(*f->store, f->deviceIds);
        m.loadMemos(true);
        m.setSearchText(typed);
        QCOMPARE(numbers(m.filteredMemos()), expected);
        m.setSearchText({});
        QCOMPARE(m.filteredMemos().size(), 12);
    }

    // The last matching card brings the next page, only while a page may follow.
    void searchDrivesPaging()
    {
        seed(30);
        MemoListModel m(*f->store, f->deviceIds);
        m.loadMemos(true);
        m.setSearchText("memo 2");
        QCOMPARE(numbers(m.filteredMemos()), (QList<int>{2, 20}));
        m.cardAppeared(m.filteredMemos().last().id);
        QCOMPARE(numbers(m.filteredMemos()), (QList<int>{2, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29}));
        QVERIFY(!m.hasMoreData());
    }

    void editsAndDeletes()
    {
        seed(25);
        MemoListModel m(*f->store, f->deviceIds);
        m.loadMemos(true);
        m.cardAppeared(m.memos().last().id);
        QCOMPARE(m.memos().size(), 25);
        const UsageRecord third = m.memos().at(2);
        m.select(third.id);
        QVERIFY(m.saveEdit(third.id, "  edited text \n"));
        QCOMPARE(m.memos().size(), 20);  // back to the first page
        QCOMPARE(m.memos().at(2).content, QStringLiteral("  edited text \n"));
        QCOMPARE(m.memos().at(2).timestamp, third.timestamp);
        QCOMPARE(m.selectedMemo()->id, third.id);

        QVERIFY(m.deleteMemo(third.id));
        QCOMPARE(m.memos().size(), 19);
        QVERIFY(!m.selectedMemo());
        QCOMPARE(f->stored().size(), 24 + 1);  // and the polish record
    }

    // A store that refuses the write keeps the memo and its text as they were.
    void refusedWrites_data()
    {
        QTest::addColumn<bool>("isDelete");
        QTest::newRow("delete") << true;
        QTest::newRow("edit") << false;
    }
    void refusedWrites()
    {
        QFETCH(bool, isDelete);
        seed(3);
        MemoListModel m(*f->store, f->deviceIds);
        m.loadMemos(true);
        const UsageRecord first = m.memos().first();
        QVERIFY(f->refuse(isDelete ? "DELETE" : "UPDATE"));
        if (isDelete)
            QVERIFY(!m.deleteMemo(first.id));
        else
            QVERIFY(!m.saveEdit(first.id, "lost?"));
        QCOMPARE(m.memos().size(), 3);
        QCOMPARE(m.memos().first().content, first.content);
        m.loadMemos(true);
        QCOMPARE(m.memos().first().content, first.content);
        QCOMPARE(f->stored().size(), 4);
    }

    // The memo page finds a memo's sync status by the timestamp it was saved with.
    void timestampsRoundTripTheStore_data()
    {
        QTest::addColumn<QDateTime>("written");
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QTest::newRow("utc with milliseconds") << QDateTime(now.date(), QTime(9, 41, 7, 123), Qt::UTC);
        QTest::newRow("local time") << now.toLocalTime();
        QTest::newRow("offset zone") << QDateTime(now.date(), QTime(23, 59, 59, 999), QTimeZone(8 * 3600));
    }
    void timestampsRoundTripTheStore()
    {
        QFETCH(QDateTime, written);
        QVERIFY(f->add(RecordFixture::record("synced memo", written, "memo")));
        QHash<QDateTime, int> statusByTimestamp{{written, 1}};
        MemoListModel m(*f->store, f->deviceIds);
        m.loadMemos(true);
        QCOMPARE(m.memos().size(), 1);
        QCOMPARE(m.memos().first().timestamp, written);
        QCOMPARE(statusByTimestamp.value(m.memos().first().timestamp), 1);
    }
};

QTEST_GUILESS_MAIN(TestMemoListModel)
#include "tst_memo_list_model.moc"
