// The memo sync manager with fake adapters: which services a memo goes to, the overall status,
// the cached results and the overlay's synced notice.
#include "MemoSyncTestSupport.h"
#include "TestEnv.h"

#include "core/SharedInstance.h"
#include "memosync/MemoSyncManager.h"
#include "memosync/SyncConfigStore.h"
#include "overlay/OverlayStateManager.h"

#include <QSignalSpy>
#include <QtTest>

#include <optional>

namespace {

// Answers with a preset result, at once (queued) or when the test releases it.
class FakeAdapter : public MemoSyncService {
public:
    FakeAdapter(QString name, SyncResult answer, bool manual = false)
        : m_name(std::move(name)), m_answer(std::move(answer)), m_manual(manual)
    {}
    QString serviceName() const override { return m_name; }
    void sync(const MemoSyncPayload& memo, const SyncAdapterConfig& config, Done done) override
    {
        memos.append(memo);
        configs.append(config);
        if (m_manual)
            pending.append(done);
        else
            deliver(std::move(done), m_answer);
    }
    void validateConnection(const SyncAdapterConfig&, Done done) override { deliver(std::move(done), m_answer); }
    void release()
    {
        for (const Done& d : std::exchange(pending, {}))
            d(m_answer);
    }

    QList<MemoSyncPayload> memos;
    QList<SyncAdapterConfig> configs;
    QList<Done> pending;

private:
    QString m_name;
    SyncResult m_answer;
    bool m_manual;
};

// Runs the queued work of a few hops (dispatch, adapter answer, overlay update).
void drainEvents()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

const SyncResult kOk = SyncResult::success();
const SyncResult kFail = SyncError::networkError(QStringLiteral("down"));

}  // namespace

class TestMemoSyncManager : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    std::unique_ptr<SyncConfigStore> store;
    std::unique_ptr<OverlayStateManager> overlay;
    std::optional<ScopedShared<OverlayStateManager>> overlayShared;
    std::shared_ptr<FakeAdapter> obsidian, notes, notion, bear;

    // Switched on an hour ago with the default configuration.
    void enable(SyncServiceType t)
    {
        store->setEnabled(true, t);
        env->defaults().set(SyncConfigStore::enabledSinceKey(t),
                            double(QDateTime::currentDateTime().addSecs(-3600).toMSecsSinceEpoch()) / 1000.0);
        store->save(SyncAdapterConfig::makeDefault(), t);
    }

    MemoSyncManager::AdapterMap adapters(bool withBear = true)
    {
        MemoSyncManager::AdapterMap m{{SyncServiceType::obsidian, obsidian},
                                      {SyncServiceType::appleNotes, notes},
                                      {SyncServiceType::notion, notion}};
        if (withBear)
            m.emplace(SyncServiceType::bear, bear);
        return m;
    }

    void showMemoSaved()
    {
        overlay->setCommitting(OverlayPhase::CommitType::memoSaved);
        QTRY_VERIFY(overlay->phase().has_value());
    }

    bool overlaySynced() const
    {
        return overlay->phase() == OverlayPhase::committing(OverlayPhase::CommitType::memoSavedAndSynced);
    }

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<TestEnv>();
        store = std::make_unique<SyncConfigStore>();
        overlay = std::make_unique<OverlayStateManager>();
        overlayShared.emplace(*overlay);
        obsidian = std::make_shared<FakeAdapter>("Obsidian", kOk);
        notes = std::make_shared<FakeAdapter>("Apple Notes", kOk);
        notion = std::make_shared<FakeAdapter>("Notion", kOk);
        bear = std::make_shared<FakeAdapter>("Bear", kOk);
    }
    void cleanup()
    {
        overlayShared.reset();
        overlay.reset();
        store.reset();
        env.reset();
    }

    void nothingEnabledSendsNothing()
    {
        MemoSyncManager manager(*store, adapters());
        QVERIFY(!manager.hasAnySyncServiceEnabled());
        showMemoSaved();
        const QDateTime ts = QDateTime::currentDateTime();
        manager.syncMemo(QStringLiteral("hello"), ts);
        drainEvents();
        QVERIFY(obsidian->memos.isEmpty() && bear->memos.isEmpty());
        QVERIFY(!manager.status(ts));
        QVERIFY(manager.syncResultCache().isEmpty());
        QCOMPARE(overlay->phase(), OverlayPhase::committing(OverlayPhase::CommitType::memoSaved));
    }

    void unreadableConfigIsLeftOut()
    {
        enable(SyncServiceType::obsidian);
        store->setEnabled(true, SyncServiceType::notion);
        env->defaults().set(SyncConfigStore::configKey(SyncServiceType::notion), QByteArray("{broken"));
        MemoSyncManager manager(*store, adapters());
        QVERIFY(manager.hasAnySyncServiceEnabled());
        showMemoSaved();
        const QDateTime ts = QDateTime::currentDateTime();
        manager.syncMemo(QStringLiteral("hello"), ts);
        QTRY_COMPARE(manager.status(ts), std::optional(SyncStatus::synced));
        QCOMPARE(obsidian->memos.size(), 1);
        QVERIFY(notion->memos.isEmpty());
        QCOMPARE(obsidian->memos[0].content, QStringLiteral("hello"));
        QCOMPARE(obsidian->memos[0].timestamp, ts);
        QTRY_VERIFY(overlaySynced());
    }

    void enabledSinceMustPrecedeTheMemo_data()
    {
        QTest::addColumn<int>("memoAfterMs");
        QTest::addColumn<bool>("sent");
        QTest::newRow("same moment") << 0 << false;
        QTest::newRow("earlier") << -1000 << false;
        QTest::newRow("a millisecond later") << 1 << true;
    }
    void enabledSinceMustPrecedeTheMemo()
    {
        QFETCH(int, memoAfterMs);
        QFETCH(bool, sent);
        enable(SyncServiceType::bear);
        const QDateTime since = QDateTime::fromMSecsSinceEpoch(1'750'000'000'123);
        env->defaults().set(SyncConfigStore::enabledSinceKey(SyncServiceType::bear),
                            double(since.toMSecsSinceEpoch()) / 1000.0);
        MemoSyncManager manager(*store, adapters());
        const QDateTime ts = since.addMSecs(memoAfterMs);
        manager.syncMemo(QStringLiteral("m"), ts);
        if (sent) {
            QTRY_COMPARE(manager.status(ts), std::optional(SyncStatus::synced));
        } else {
            drainEvents();
            QVERIFY(!manager.status(ts));
        }
        QCOMPARE(bear->memos.size(), sent ? 1 : 0);
    }

    void statusOverServices_data()
    {
        QTest::addColumn<bool>("obsidianOk");
        QTest::addColumn<bool>("notionOk");
        QTest::addColumn<SyncStatus>("status");
        QTest::newRow("all succeed") << true << true << SyncStatus::synced;
        QTest::newRow("one fails") << true << false << SyncStatus::partialFail;
        QTest::newRow("all fail") << false << false << SyncStatus::failed;
    }
    void statusOverServices()
    {
        QFETCH(bool, obsidianOk);
        QFETCH(bool, notionOk);
        QFETCH(SyncStatus, status);
        obsidian = std::make_shared<FakeAdapter>("Obsidian", obsidianOk ? kOk : kFail);
        notion = std::make_shared<FakeAdapter>("Notion", notionOk ? kOk : kFail);
        enable(SyncServiceType::obsidian);
        enable(SyncServiceType::notion);
        MemoSyncManager manager(*store, adapters());
        QSignalSpy recorded(&manager, &MemoSyncManager::syncStatusCacheChanged);
        showMemoSaved();
        const QDateTime ts = QDateTime::currentDateTime();
        manager.syncMemo(QStringLiteral("memo"), ts);
        QTRY_COMPARE(recorded.size(), 1);
        QCOMPARE(manager.status(ts), std::optional(status));

        const QUuid id = obsidian->memos[0].memoId;
        QCOMPARE(notion->memos[0].memoId, id);
        const auto results = manager.syncResultCache().value(id);
        QCOMPARE(results.size(), 2);
        QCOMPARE(results.value(SyncServiceType::obsidian, kFail), obsidianOk ? kOk : kFail);
        QCOMPARE(results.value(SyncServiceType::notion, kOk), notionOk ? kOk : kFail);
        drainEvents();
        QCOMPARE(overlaySynced(), status == SyncStatus::synced);
    }

    void slowServiceDelaysOnlyTheStatus()
    {
        notion = std::make_shared<FakeAdapter>("Notion", kOk, true);
        enable(SyncServiceType::notion);
        enable(SyncServiceType::bear);
        MemoSyncManager manager(*store, adapters());
        const QDateTime ts = QDateTime::currentDateTime();
        manager.syncMemo(QStringLiteral("memo"), ts);
        QTRY_COMPARE(bear->memos.size(), 1);
        QCOMPARE(notion->memos.size(), 1);
        QTRY_COMPARE(manager.syncResultCache().value(bear->memos[0].memoId).size(), 1);
        QVERIFY(!manager.status(ts));
        notion->release();
        QCOMPARE(manager.status(ts), std::optional(SyncStatus::synced));
    }

    void serviceWithoutAdapterIsNeverSent()
    {
        enable(SyncServiceType::bear);
        enable(SyncServiceType::obsidian);
        MemoSyncManager manager(*store, adapters(false));
        const QDateTime ts = QDateTime::currentDateTime();
        manager.syncMemo(QStringLiteral("memo"), ts);
        QTRY_VERIFY(manager.status(ts));
        QVERIFY(bear->memos.isEmpty());
        QCOMPARE(manager.syncResultCache().value(obsidian->memos[0].memoId).keys(), QList{SyncServiceType::obsidian});
    }

    void configIsReadWhenTheMemoIsSaved()
    {
        obsidian = std::make_shared<FakeAdapter>("Obsidian", kOk, true);
        enable(SyncServiceType::obsidian);
        MemoSyncManager manager(*store, adapters());
        manager.syncMemo(QStringLiteral("memo"), QDateTime::currentDateTime());
        SyncAdapterConfig changed = SyncAdapterConfig::makeDefault();
        changed.titleTemplate = QStringLiteral("changed");
        store->save(changed, SyncServiceType::obsidian);
        QTRY_COMPARE(obsidian->configs.size(), 1);
        QCOMPARE(obsidian->configs[0].titleTemplate, QStringLiteral("ORLUNE Memo {date}"));
    }
};

QTEST_MAIN(TestMemoSyncManager)
#include "tst_memosync_manager.moc"
