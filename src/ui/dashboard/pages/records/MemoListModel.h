#pragma once

#include "records/UsageRecord.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

class PersistenceController;
class DeviceIdManager;

// A page continues after the last memo loaded, not at a fixed offset, so deleting a loaded memo
// skips nothing and a memo saved between two loads is neither repeated nor slipped into the
// middle (it shows at the next reset). Main thread; every load completes inside the call.
class MemoListModel : public QObject {
    Q_OBJECT
public:
    static constexpr int pageSize = 20;

    MemoListModel(PersistenceController& persistenceController, DeviceIdManager& deviceIdManager,
                  QObject* parent = nullptr);

    const QList<UsageRecord>& memos() const { return m_memos; }
    QList<UsageRecord> filteredMemos() const;
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    bool hasMoreData() const { return m_hasMoreData; }
    bool isLoading() const { return m_isLoading; }
    int currentPage() const { return m_currentPage; }
    std::optional<QUuid> selectedMemoId() const { return m_selectedMemoId; }
    std::optional<UsageRecord> selectedMemo() const;

    // `reset` starts over from the newest memo.
    void loadMemos(bool reset);
    // Loads the next page when the card is the filtered list's last.
    void cardAppeared(const QUuid& memoId);
    void select(const QUuid& memoId);
    // False when the store refused; the memo stays listed.
    bool deleteMemo(const QUuid& memoId);
    // False when the store refused: nothing changes, and the editor keeps what was typed.
    bool saveEdit(const QUuid& memoId, const QString& text);

Q_SIGNALS:
    void memosChanged();
    void searchTextChanged();
    void selectionChanged();
    void loadingChanged();

private:
    void setLoading(bool loading);

    PersistenceController& m_store;
    DeviceIdManager& m_deviceIds;
    QList<UsageRecord> m_memos;
    QSet<QUuid> m_loadedIds;
    QString m_searchText;
    std::optional<QUuid> m_selectedMemoId;
    bool m_isLoading = false;
    int m_currentPage = 0;
    bool m_hasMoreData = true;
};
