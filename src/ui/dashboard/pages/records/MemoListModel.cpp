#include "MemoListModel.h"

#include "RecordText.h"

#include "core/Log.h"
#include "records/PersistenceController.h"
#include "settings/DeviceIdManager.h"

#include <QDebug>

#include <algorithm>

namespace {
const QString kMemoCategory = QStringLiteral("memo");
}

MemoListModel::MemoListModel(PersistenceController& persistenceController, DeviceIdManager& deviceIdManager,
                             QObject* parent)
    : QObject(parent), m_store(persistenceController), m_deviceIds(deviceIdManager)
{}

void MemoListModel::setSearchText(const QString& text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    Q_EMIT searchTextChanged();
}

QList<UsageRecord> MemoListModel::filteredMemos() const
{
    const QString query = RecordText::trimmedQuery(m_searchText);
    if (query.isEmpty())
        return m_memos;
    QList<UsageRecord> out;
    for (const UsageRecord& m : m_memos)
        if (m.content.contains(query, Qt::CaseInsensitive))
            out.append(m);
    return out;
}

std::optional<UsageRecord> MemoListModel::selectedMemo() const
{
    if (!m_selectedMemoId)
        return std::nullopt;
    for (const UsageRecord& m : m_memos)
        if (m.id == *m_selectedMemoId)
            return m;
    return std::nullopt;
}

void MemoListModel::setLoading(bool loading)
{
    m_isLoading = loading;
    Q_EMIT loadingChanged();
}

void MemoListModel::loadMemos(bool reset)
{
    if (reset) {
        m_currentPage = 0;
        m_memos.clear();
        m_loadedIds.clear();
        m_hasMoreData = true;
    }
    if (!m_hasMoreData || m_isLoading) {
        if (reset)
            Q_EMIT memosChanged();
        return;
    }
    setLoading(true);
    UsageRecordFetchRequest request;
    request.deviceId = m_deviceIds.deviceId();
    request.category = kMemoCategory;
    QString error;
    QList<UsageRecord> all = m_store.fetch(request, &error);
    if (!error.isEmpty())
        qCWarning(lcUi).noquote() << "Fetch error: " + error;
    std::stable_sort(all.begin(), all.end(),
                     [](const UsageRecord& a, const UsageRecord& b) { return b.timestamp < a.timestamp; });

    // Continue after the last position that holds a memo already listed.
    qsizetype start = 0;
    for (qsizetype i = all.size() - 1; i >= 0 && !m_loadedIds.isEmpty(); --i) {
        if (m_loadedIds.contains(all.at(i).id)) {
            start = i + 1;
            break;
        }
    }
    int appended = 0;
    qsizetype i = start;
    for (; i < all.size() && appended < pageSize; ++i) {
        const UsageRecord& m = all.at(i);
        if (m_loadedIds.contains(m.id))
            continue;
        m_memos.append(m);
        m_loadedIds.insert(m.id);
        ++appended;
    }
    bool more = false;
    for (; i < all.size() && !more; ++i)
        more = !m_loadedIds.contains(all.at(i).id);
    if (appended > 0)
        ++m_currentPage;
    m_hasMoreData = more;
    setLoading(false);
    if (appended > 0 || reset)
        Q_EMIT memosChanged();
}

void MemoListModel::cardAppeared(const QUuid& memoId)
{
    const QList<UsageRecord> shown = filteredMemos();
    if (shown.isEmpty() || shown.last().id != memoId || !m_hasMoreData || m_isLoading)
        return;
    loadMemos(false);
}

void MemoListModel::select(const QUuid& memoId)
{
    if (m_selectedMemoId == memoId)
        return;
    m_selectedMemoId = memoId;
    Q_EMIT selectionChanged();
}

bool MemoListModel::deleteMemo(const QUuid& memoId)
{
    if (!m_store.deleteUsageRecord(memoId))
        return false;
    const qsizetype before = m_memos.size();
    m_memos.removeIf([&memoId](const UsageRecord& m) { return m.id == memoId; });
    // The id stays in m_loadedIds: the memo is gone, and must not come back from a stale read.
    if (m_memos.size() != before)
        Q_EMIT memosChanged();
    return true;
}

bool MemoListModel::saveEdit(const QUuid& memoId, const QString& text)
{
    if (!m_store.updateUsageRecord(memoId, text))
        return false;
    loadMemos(true);
    return true;
}
