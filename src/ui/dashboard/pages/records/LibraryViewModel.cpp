#include "LibraryViewModel.h"

#include "RecordLooks.h"
#include "RecordText.h"

#include "core/Log.h"
#include "records/PersistenceController.h"
#include "settings/DeviceIdManager.h"
#include "skills/SkillManager.h"
#include "strings/L.h"

#include <QDebug>
#include <QTimer>

#include <utility>

SkillTab SkillTab::allTab()
{
    return {QString::fromLatin1(allTabId), L::Library::all(), QStringLiteral("square.grid.2x2"),
            QStringLiteral("#8E8E93"), false};
}

LibraryViewModel::LibraryViewModel(PersistenceController& persistenceController, DeviceIdManager& deviceIdManager,
                                   SkillManager* skills, QObject* parent)
    : QObject(parent),
      m_store(persistenceController),
      m_deviceIds(deviceIdManager),
      m_skills(skills),
      m_chunkTimer(new QTimer(this))
{
    // One chunk per turn of the event loop, so the page stays responsive while it reads.
    m_chunkTimer->setInterval(0);
    connect(m_chunkTimer, &QTimer::timeout, this, &LibraryViewModel::readNextChunk);
    loadRecords();
}

const SkillManager& LibraryViewModel::skills() const
{
    return m_skills ? *m_skills : SkillManager::shared();
}

void LibraryViewModel::setSearchText(const QString& text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    invalidateFilter();
    Q_EMIT searchTextChanged();
}

const QList<UsageRecord>& LibraryViewModel::allRecords() const
{
    finishReading();
    return m_allRecords;
}

bool LibraryViewModel::isUnfiltered() const
{
    return m_selectedTabId == QLatin1String(SkillTab::allTabId) && RecordText::trimmedQuery(m_searchText).isEmpty();
}

LibraryViewModel::Cursor LibraryViewModel::cursorAfter(const QList<UsageRecord>& records)
{
    Cursor c;
    if (records.isEmpty())
        return c;
    c.timestamp = records.last().timestamp;
    for (qsizetype i = records.size() - 1; i >= 0 && records.at(i).timestamp == c.timestamp; --i)
        ++c.atTimestamp;
    return c;
}

bool LibraryViewModel::readChunk(int limit, QList<UsageRecord>* into)
{
    UsageRecordFetchRequest request;
    request.deviceId = m_readingDevice;
    request.limit = limit;
    // After the last record read: no later than its timestamp, past the ones read with it (the
    // store orders equal timestamps the same way at every read).
    if (m_cursor.timestamp.isValid()) {
        request.through = m_cursor.timestamp;
        request.offset = m_cursor.atTimestamp;
    }
    QString error;
    QList<UsageRecord> chunk = m_store.fetch(request, &error);
    if (!error.isEmpty()) {
        qCWarning(lcUi).noquote() << "Fetch error: " + error;
        return false;
    }
    const bool complete = chunk.size() < limit;
    into->append(std::move(chunk));
    m_cursor = cursorAfter(*into);
    return !complete;
}

void LibraryViewModel::loadRecords()
{
    // A reading still running starts over.
    m_chunkTimer->stop();
    m_reading = false;
    m_incoming.clear();
    m_cursor = {};
    m_readingDevice = m_deviceIds.deviceId();
    // Unsaved changes of the store would shift the pages; read everything in one go then.
    if (m_store.hasChanges()) {
        m_appending = false;
        replaceRecords(m_store.fetchUsageRecords(m_readingDevice));
        return;
    }
    QList<UsageRecord> first;
    const bool more = readChunk(firstPageSize, &first);
    if (!more) {
        m_appending = false;
        replaceRecords(std::move(first));
        return;
    }
    if (m_allRecords.isEmpty() || m_appending) {
        // Nothing shown yet (or only part of it): show the first page now and let the rest follow it.
        UsageRecordFetchRequest count;
        count.deviceId = m_readingDevice;
        m_storedCount = m_store.count(count).value_or(0);
        m_appending = true;
        replaceRecords(std::move(first));
        m_cursor = cursorAfter(m_allRecords);
        reserveForStored();
    } else {
        // What is shown stays until the new reading is complete.
        m_appending = false;
        m_incoming = std::move(first);
    }
    m_reading = true;
    m_chunkTimer->start();
}

void LibraryViewModel::reserveForStored()
{
    const qsizetype read = m_allRecords.size();
    if (read == 0 || m_storedCount <= read)
        return;
    // The texts of the first page as the measure of the rest, with a margin for longer ones.
    constexpr double kMargin = 1.25;
    const double perRecord = double(m_search.bytes()) / double(read);
    m_allRecords.reserve(m_storedCount);
    m_tabOf.reserve(m_storedCount);
    m_search.reserve(m_storedCount, qsizetype(perRecord * double(m_storedCount) * kMargin));
}

void LibraryViewModel::readNextChunk()
{
    if (!m_reading) {
        m_chunkTimer->stop();
        return;
    }
    if (!m_appending) {
        if (!readChunk(loadChunkSize, &m_incoming)) {
            m_reading = false;
            m_chunkTimer->stop();
            replaceRecords(std::exchange(m_incoming, {}));
        }
        return;
    }
    const qsizetype before = m_allRecords.size();
    const bool more = readChunk(loadChunkSize, &m_allRecords);
    appendIndexes(before);
    if (!more) {
        m_reading = false;
        m_appending = false;
        m_chunkTimer->stop();
    }
    invalidateFilter();
    Q_EMIT recordsAppended(int(before));
}

void LibraryViewModel::finishReading() const
{
    auto* self = const_cast<LibraryViewModel*>(this);
    while (self->m_reading && self->m_appending)
        self->readNextChunk();
}

void LibraryViewModel::replaceRecords(QList<UsageRecord> records)
{
    if (records == m_allRecords)
        return;
    m_allRecords = std::move(records);
    rebuildIndexes();
    invalidateFilter();
    Q_EMIT recordsChanged();
}

void LibraryViewModel::appendIndexes(qsizetype from)
{
    for (qsizetype i = from; i < m_allRecords.size(); ++i) {
        const UsageRecord& r = m_allRecords.at(i);
        const QString id = RecordLooks::tabId(r);
        auto it = m_tabIndex.constFind(id);
        if (it == m_tabIndex.constEnd()) {
            it = m_tabIndex.insert(id, int(m_tabIds.size()));
            m_tabIds.append(id);
            m_tabNewest.append(int(i));
        }
        m_tabOf.append(*it);
        m_search.append(r);
    }
}

void LibraryViewModel::rebuildIndexes()
{
    // The texts took about as much before (a deletion shortens them a little).
    const qsizetype bytes = m_search.bytes();
    m_tabOf.clear();
    m_tabIds.clear();
    m_tabNewest.clear();
    m_tabIndex.clear();
    m_search.clear();
    m_tabOf.reserve(m_allRecords.size());
    m_search.reserve(m_allRecords.size(), bytes);
    appendIndexes(0);
}

void LibraryViewModel::selectTab(const QString& tabId)
{
    if (tabId == m_selectedTabId)
        return;
    m_selectedTabId = tabId;
    invalidateFilter();
    Q_EMIT selectedTabIdChanged();
}

void LibraryViewModel::clearSearch()
{
    setSearchText(QString());
}

void LibraryViewModel::selectRecord(const std::optional<UsageRecord>& record)
{
    if (record == m_selectedRecord)
        return;
    m_selectedRecord = record;
    Q_EMIT selectedRecordChanged();
}

bool LibraryViewModel::deleteRecord(const UsageRecord& record)
{
    const QUuid id = record.id;
    // The store first: a deletion it refuses leaves the record where the user sees it.
    if (!m_store.deleteUsageRecord(id))
        return false;
    if (m_selectedRecord && m_selectedRecord->id == id)
        selectRecord(std::nullopt);
    const auto sameId = [&id](const UsageRecord& r) { return r.id == id; };
    if (m_reading && !m_appending) {
        m_incoming.removeIf(sameId);
        m_cursor = cursorAfter(m_incoming);
    }
    const qsizetype before = m_allRecords.size();
    m_allRecords.removeIf(sameId);
    const qsizetype removed = before - m_allRecords.size();
    if (removed > 0) {
        if (m_appending) {
            m_cursor = cursorAfter(m_allRecords);
            m_storedCount -= removed;
        }
        rebuildIndexes();
        invalidateFilter();
        Q_EMIT recordsChanged();
    }
    return true;
}

QList<SkillTab> LibraryViewModel::availableTabs() const
{
    QList<SkillTab> tabs{SkillTab::allTab()};
    const SkillManager& registry = skills();
    for (qsizetype t = 0; t < m_tabIds.size(); ++t) {
        const UsageRecord& r = m_allRecords.at(m_tabNewest.at(t));
        const QString& id = m_tabIds.at(t);
        if (RecordLooks::hasSkillId(r)) {
            const RecordLook look = RecordLooks::lookFor(r, registry);
            tabs.append({id, r.skillName ? *r.skillName : id, look.glyph, look.colorHex, look.isDeleted});
        } else {
            const RecordLook look = RecordLooks::legacyLook(r.category);
            tabs.append({id, RecordLooks::legacyDisplayName(r.category), look.glyph, look.colorHex, false});
        }
    }
    return tabs;
}

QList<UsageRecord> LibraryViewModel::filterByTab(const QList<UsageRecord>& records) const
{
    if (m_selectedTabId == QLatin1String(SkillTab::allTabId))
        return records;
    QList<UsageRecord> out;
    for (const UsageRecord& r : records)
        if (RecordLooks::tabId(r) == m_selectedTabId)
            out.append(r);
    return out;
}

QList<UsageRecord> LibraryViewModel::filterBySearchText(const QList<UsageRecord>& records) const
{
    const QString query = RecordText::trimmedQuery(m_searchText);
    if (query.isEmpty())
        return records;
    QList<UsageRecord> out;
    for (const UsageRecord& r : records)
        if (r.content.contains(query, Qt::CaseInsensitive) ||
            (r.originalContent && r.originalContent->contains(query, Qt::CaseInsensitive)))
            out.append(r);
    return out;
}

const QList<int>& LibraryViewModel::filteredRows() const
{
    const QString query = RecordText::trimmedQuery(m_searchText);
    const bool allTab = m_selectedTabId == QLatin1String(SkillTab::allTabId);
    if (!allTab || !query.isEmpty())
        finishReading();
    if (m_filterValid)
        return m_filtered;
    m_filtered.clear();
    // The tab's index; a tab no record has any more matches nothing.
    const int tab = allTab ? -1 : m_tabIndex.value(m_selectedTabId, -2);
    const auto inTab = [&](int row) { return allTab || m_tabOf.at(row) == tab; };
    if (query.isEmpty()) {
        if (tab != -2) {
            m_filtered.reserve(allTab ? m_allRecords.size() : 0);
            for (int row = 0; row < int(m_allRecords.size()); ++row)
                if (inTab(row))
                    m_filtered.append(row);
        }
    } else if (const std::optional<QList<int>> found = m_search.find(query)) {
        // The same result as filterBySearchText(filterByTab(...)), from one scan of the folded texts.
        for (int row : *found)
            if (inTab(row))
                m_filtered.append(row);
    } else {
        const QString folded = query.toCaseFolded();
        for (int row = 0; row < int(m_allRecords.size()); ++row) {
            const UsageRecord& r = m_allRecords.at(row);
            if (inTab(row) && (r.content.toCaseFolded().contains(folded) ||
                               (r.originalContent && r.originalContent->toCaseFolded().contains(folded))))
                m_filtered.append(row);
        }
    }
    m_filterValid = true;
    return m_filtered;
}

QList<UsageRecord> LibraryViewModel::filteredRecords() const
{
    const QList<int>& rows = filteredRows();
    QList<UsageRecord> out;
    out.reserve(rows.size());
    for (int row : rows)
        out.append(m_allRecords.at(row));
    return out;
}

int LibraryViewModel::filteredCount() const
{
    if (m_appending && isUnfiltered())
        return int(qMax<qint64>(m_storedCount, m_allRecords.size()));
    return int(filteredRows().size());
}
