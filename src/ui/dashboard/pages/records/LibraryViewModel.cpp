#include "LibraryViewModel.h"

#include "RecordLooks.h"
#include "RecordText.h"

#include "core/Log.h"
#include "records/PersistenceController.h"
#include "records/RecordSearch.h"
#include "settings/DeviceIdManager.h"
#include "skills/SkillManager.h"
#include "strings/L.h"

#include <QBitArray>
#include <QDebug>
#include <QElapsedTimer>
#include <QTimer>
#include <QtConcurrent>

#include <algorithm>
#include <utility>

namespace {
// Records read from the store in one statement when a caller wants many at once.
constexpr int kRecordsPerRead = 2000;
// Rows read after the first one asked for, for the rows drawn next.
constexpr int kReadAhead = 64;
// Rows a search looks up a statement at a time, and at most before it asks the whole index.
constexpr int kRowsPerProbe = 512;
constexpr int kLeadingProbe = 4096;
constexpr int kFrameMs = 16;
constexpr int kSliceMs = 8;
}  // namespace

SkillTab SkillTab::allTab()
{
    return {QString::fromLatin1(allTabId), L::Library::all(), QStringLiteral("square.grid.2x2"),
            QStringLiteral("#8E8E93"), false};
}

void LibraryViewModel::Listing::clear()
{
    rows.clear();
    stamps.clear();
    tabOf.clear();
    tabIds.clear();
    tabNewest.clear();
    tabIndex.clear();
}

void LibraryViewModel::Listing::reserve(qsizetype count)
{
    rows.reserve(count);
    stamps.reserve(count);
    tabOf.reserve(count);
}

void LibraryViewModel::Listing::append(qint64 row, quint32 stamp, const QString& tabId)
{
    auto it = tabIndex.constFind(tabId);
    if (it == tabIndex.constEnd()) {
        it = tabIndex.insert(tabId, int(tabIds.size()));
        tabIds.append(tabId);
        tabNewest.append(int(rows.size()));
    }
    rows.append(row);
    stamps.append(stamp);
    tabOf.append(*it);
}

bool LibraryViewModel::isStoreNewer() const
{
    return m_store.isNewerStore();
}

QString LibraryViewModel::storePath() const
{
    return m_store.storePath();
}

LibraryViewModel::LibraryViewModel(PersistenceController& persistenceController, DeviceIdManager& deviceIdManager,
                                   const SkillManager& skills, QObject* parent)
    : QObject(parent),
      m_store(persistenceController),
      m_deviceIds(deviceIdManager),
      m_skills(skills),
      m_chunkTimer(new QTimer(this)),
      m_completeTimer(new QTimer(this))
{
    // One chunk per turn of the event loop, so the page stays responsive while it reads.
    m_chunkTimer->setInterval(0);
    connect(m_chunkTimer, &QTimer::timeout, this, &LibraryViewModel::readNextChunk);
    m_completeTimer->setSingleShot(true);
    connect(m_completeTimer, &QTimer::timeout, this, &LibraryViewModel::completeFilter);
    loadRecords();
}

LibraryViewModel::~LibraryViewModel()
{
    // Stopped within a few SQLite steps; none may post to this object once it is gone.
    ++*m_searchSerial;
    for (QFuture<void>& search : m_workerSearches)
        search.waitForFinished();
}

void LibraryViewModel::setSearchText(const QString& text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    invalidateFilter();
    Q_EMIT searchTextChanged();
}

bool LibraryViewModel::isUnfiltered() const
{
    return m_selectedTabId == QLatin1String(SkillTab::allTabId) && RecordText::trimmedQuery(m_searchText).isEmpty();
}

QList<UsageRecord> LibraryViewModel::recordsOfRows(const QList<qint64>& rows, const QList<quint32>& stamps) const
{
    QList<UsageRecord> out;
    out.reserve(rows.size());
    if (m_holding) {
        for (qint64 row : rows)
            out.append(m_held.at(row));
        return out;
    }
    for (qsizetype from = 0; from < rows.size(); from += kRecordsPerRead) {
        const QList<qint64> part = rows.mid(from, kRecordsPerRead);
        QString error;
        const QHash<qint64, UsageRecord> found = m_store.recordsAtRows(part, &error);
        if (!error.isEmpty())
            qCWarning(lcUi).noquote() << "Fetch error: " + error;
        for (qsizetype i = 0; i < part.size(); ++i) {
            const auto it = found.constFind(part.at(i));
            if (it == found.constEnd() || stampOf(*it) != stamps.at(from + i)) {
                queueReread();
                continue;
            }
            out.append(*it);
        }
    }
    return out;
}

QList<UsageRecord> LibraryViewModel::allRecords() const
{
    finishReading();
    return recordsOfRows(m_list.rows, m_list.stamps);
}

QList<UsageRecord> LibraryViewModel::loadedRecords() const
{
    return recordsOfRows(m_list.rows, m_list.stamps);
}

bool LibraryViewModel::isKept(int position) const
{
    return m_holding || m_kept.contains(m_list.rows.at(position));
}

int LibraryViewModel::keptRecordCount() const
{
    return m_holding ? int(m_held.size()) : int(m_kept.size());
}

void LibraryViewModel::dropKeptRecords() const
{
    m_kept.clear();
    m_keptOrder.clear();
}

void LibraryViewModel::prefetch(const QList<int>& positions) const
{
    if (m_holding)
        return;
    QList<qint64> wanted;
    QHash<qint64, quint32> stamps;
    for (int p : positions) {
        if (p < 0 || p >= m_list.rows.size())
            continue;
        const qint64 row = m_list.rows.at(p);
        if (!m_kept.contains(row) && !stamps.contains(row)) {
            wanted.append(row);
            stamps.insert(row, m_list.stamps.at(p));
        }
    }
    if (wanted.isEmpty())
        return;
    QString error;
    QHash<qint64, UsageRecord> found = m_store.recordsAtRows(wanted, &error);
    if (!error.isEmpty()) {
        qCWarning(lcUi).noquote() << "Fetch error: " + error;
        return;
    }
    // A row that holds another record than when it was read counts as gone.
    for (auto it = found.begin(); it != found.end();)
        it = stampOf(*it) == stamps.value(it.key()) ? std::next(it) : found.erase(it);
    if (found.size() < wanted.size())
        queueReread();  // another writer took records away since the rows were read
    for (auto it = found.begin(); it != found.end(); ++it) {
        m_kept.insert(it.key(), std::move(it.value()));
        m_keptOrder.append(it.key());
    }
    // The oldest reads go first; what was just read stays.
    while (m_kept.size() > keptRecords && m_keptOrder.size() > found.size())
        m_kept.remove(m_keptOrder.takeFirst());
}

void LibraryViewModel::queueReread() const
{
    if (m_rereadQueued)
        return;
    m_rereadQueued = true;
    QTimer::singleShot(0, const_cast<LibraryViewModel*>(this), [this] {
        m_rereadQueued = false;
        const_cast<LibraryViewModel*>(this)->loadRecords();
    });
}

UsageRecord LibraryViewModel::recordAt(int position) const
{
    if (position < 0 || position >= m_list.rows.size())
        return {};
    const qint64 row = m_list.rows.at(position);
    if (m_holding)
        return m_held.at(row);
    if (const auto it = m_kept.constFind(row); it != m_kept.constEnd())
        return *it;
    QList<int> ahead;
    for (int p = position; p < qMin<qsizetype>(position + kReadAhead, m_list.rows.size()); ++p)
        ahead.append(p);
    prefetch(ahead);
    return m_kept.value(row);
}

bool LibraryViewModel::readChunk(int limit, Listing* into)
{
    UsageRecordFetchRequest request;
    request.deviceId = m_readingDevice;
    request.limit = limit;
    // After the last row read: no later than its timestamp, past the ones read with it (the
    // store orders equal timestamps the same way at every read).
    if (m_cursor.valid) {
        request.through = QDateTime::fromMSecsSinceEpoch(m_cursor.timestamp, Qt::UTC);
        request.offset = m_cursor.atTimestamp;
    }
    QString error;
    const std::optional<QList<UsageRecordRow>> chunk = m_store.rows(request, &error);
    if (!chunk) {
        if (!error.isEmpty())
            qCWarning(lcUi).noquote() << "Fetch error: " + error;
        return false;
    }
    for (const UsageRecordRow& r : *chunk)
        into->append(r.row, stampOf(r.timestamp), RecordLooks::tabId(r.skillId, r.category));
    if (!chunk->isEmpty()) {
        const qint64 last = chunk->constLast().timestamp;
        int trailing = 0;
        for (qsizetype i = chunk->size() - 1; i >= 0 && chunk->at(i).timestamp == last; --i)
            ++trailing;
        if (trailing == chunk->size() && m_cursor.valid && m_cursor.timestamp == last)
            m_cursor.atTimestamp += trailing;
        else
            m_cursor = {true, last, trailing};
    }
    return chunk->size() == limit;
}

void LibraryViewModel::holdAllRecords()
{
    m_holding = true;
    m_held = m_store.fetchUsageRecords(m_readingDevice);
    Listing listing;
    for (qsizetype i = 0; i < m_held.size(); ++i)
        listing.append(i, stampOf(m_held.at(i)), RecordLooks::tabId(m_held.at(i)));
    m_list.clear();  // the positions now mean other records
    replaceListing(std::move(listing));
}

void LibraryViewModel::loadRecords()
{
    // A reading still running starts over.
    m_chunkTimer->stop();
    m_reading = false;
    m_incoming.clear();
    m_cursor = {};
    m_readingDevice = m_deviceIds.deviceId();
    // Unsaved changes of the store have no rows in the file; read everything in one go then.
    if (m_store.hasChanges()) {
        m_appending = false;
        holdAllRecords();
        return;
    }
    if (m_holding) {
        m_holding = false;
        m_held.clear();
        m_list.clear();
    }
    Listing first;
    const bool more = readChunk(firstPageSize, &first);
    if (!more) {
        m_appending = false;
        replaceListing(std::move(first));
        return;
    }
    if (m_list.rows.isEmpty() || m_appending) {
        // Nothing shown yet (or only part of it): show the first page now and let the rest follow it.
        UsageRecordFetchRequest count;
        count.deviceId = m_readingDevice;
        m_storedCount = m_store.count(count).value_or(0);
        m_appending = true;
        first.reserve(m_storedCount);
        replaceListing(std::move(first));
    } else {
        // What is shown stays until the new reading is complete.
        m_appending = false;
        m_incoming = std::move(first);
        m_incoming.reserve(m_list.rows.size() + loadChunkSize);
    }
    m_reading = true;
    m_chunkTimer->start();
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
            replaceListing(std::exchange(m_incoming, {}));
        }
        return;
    }
    const qsizetype before = m_list.rows.size();
    const bool more = readChunk(loadChunkSize, &m_list);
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

void LibraryViewModel::replaceListing(Listing listing)
{
    // Read again: what a record says may have changed (a memo edited) while its row stayed.
    dropKeptRecords();
    if (listing == m_list)
        return;
    m_list = std::move(listing);
    invalidateFilter();
    Q_EMIT recordsChanged();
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
    // The rows the id has, read before they go (ids are not unique in the store).
    std::optional<QList<UsageRecordRow>> victims;
    if (!m_holding) {
        UsageRecordFetchRequest byId;
        byId.id = id;
        victims = m_store.rows(byId);
    }
    // The store first: a deletion it refuses leaves the record where the user sees it.
    if (!m_store.deleteUsageRecord(id))
        return false;
    if (m_selectedRecord && m_selectedRecord->id == id)
        selectRecord(std::nullopt);
    if (m_holding || !victims) {
        // Read afresh: the store decides what is left (and whether it still has unsaved changes).
        loadRecords();
        return true;
    }
    QHash<qint64, qint64> gone;  // row -> timestamp
    for (const UsageRecordRow& r : std::as_const(*victims))
        gone.insert(r.row, r.timestamp);
    // The listing without those rows; the cursor of a reading still running counts the rows
    // read at its timestamp, and loses the ones that went.
    const auto without = [&](const Listing& from, bool reading) {
        Listing out;
        int removed = 0;
        for (qsizetype p = 0; p < from.rows.size(); ++p) {
            const qint64 row = from.rows.at(p);
            if (const auto it = gone.constFind(row); it != gone.constEnd()) {
                ++removed;
                if (reading && m_cursor.valid && *it == m_cursor.timestamp)
                    --m_cursor.atTimestamp;
                continue;
            }
            out.append(row, from.stamps.at(p), from.tabIds.at(from.tabOf.at(p)));
        }
        return std::make_pair(out, removed);
    };
    if (m_reading && !m_appending)
        m_incoming = without(m_incoming, true).first;
    auto [listing, removed] = without(m_list, m_reading && m_appending);
    for (auto it = gone.constBegin(); it != gone.constEnd(); ++it)
        m_kept.remove(it.key());
    if (removed > 0) {
        if (m_appending)
            m_storedCount -= removed;
        replaceListing(std::move(listing));
    }
    return true;
}

QList<SkillTab> LibraryViewModel::availableTabs() const
{
    QList<SkillTab> tabs{SkillTab::allTab()};
    prefetch(m_list.tabNewest);
    for (qsizetype t = 0; t < m_list.tabIds.size(); ++t) {
        const UsageRecord r = recordAt(m_list.tabNewest.at(t));
        const QString& id = m_list.tabIds.at(t);
        if (RecordLooks::hasSkillId(r)) {
            const RecordLook look = RecordLooks::lookFor(r, m_skills);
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
    const RecordMatch matches(query);
    QList<UsageRecord> out;
    for (const UsageRecord& r : records)
        if (matches(r))
            out.append(r);
    return out;
}

QList<qint64> LibraryViewModel::searchHits(const QString& query) const
{
    QList<qint64> out;
    if (m_holding) {
        // Unsaved records have no rows in the file: the same rule, record by record.
        const RecordMatch matches(query);
        for (qsizetype i = 0; i < m_held.size(); ++i)
            if (matches(m_held.at(i)))
                out.append(i);
        return out;
    }
    QString error;
    std::optional<QList<qint64>> hits = m_store.search().matches(query, &error);
    if (!hits)
        qCWarning(lcUi).noquote() << "Search error: " + error;
    return hits ? std::move(*hits) : out;
}

const QList<int>& LibraryViewModel::filteredRows() const
{
    const QString query = RecordText::trimmedQuery(m_searchText);
    const bool allTab = m_selectedTabId == QLatin1String(SkillTab::allTabId);
    if (!allTab || !query.isEmpty())
        finishReading();
    if (m_filterValid)
        return m_filtered;
    if (std::exchange(m_workerSearching, false))
        ++*m_searchSerial;  // answered here instead
    m_filtered.clear();
    m_filterLeading = false;
    const int tab = selectedTabIndex();
    const auto inTab = [&](int position) { return tab == kAllTabIndex || m_list.tabOf.at(position) == tab; };
    const int count = int(m_list.rows.size());
    if (tab == kGoneTabIndex) {
        // Nothing to list.
    } else if (query.isEmpty()) {
        m_filtered.reserve(allTab ? count : 0);
        for (int p = 0; p < count; ++p)
            if (inTab(p))
                m_filtered.append(p);
    } else {
        // The same result as filterBySearchText(filterByTab(...)): the store's hits, in the
        // list's order.
        placeHits(searchHits(query));
    }
    m_filterValid = true;
    return m_filtered;
}

void LibraryViewModel::placeHits(const QList<qint64>& hits) const
{
    m_filtered.clear();
    if (hits.isEmpty())
        return;
    const int tab = selectedTabIndex();
    const auto inTab = [&](int position) { return tab == kAllTabIndex || m_list.tabOf.at(position) == tab; };
    const int count = int(m_list.rows.size());
    const qint64 low = hits.constFirst(), high = hits.constLast();
    // Rows are dense in practice: one bit per row between the first hit and the last.
    const bool dense = high - low < qint64(count) * 16 + 1024;
    QBitArray bits;
    if (dense) {
        bits.resize(qsizetype(high - low + 1));
        for (qint64 row : hits)
            bits.setBit(qsizetype(row - low));
    }
    for (int p = 0; p < count; ++p) {
        const qint64 row = m_list.rows.at(p);
        if (row < low || row > high || !inTab(p))
            continue;
        if (dense ? bits.testBit(qsizetype(row - low)) : std::binary_search(hits.cbegin(), hits.cend(), row))
            m_filtered.append(p);
    }
}

bool LibraryViewModel::searchesOnWorker() const
{
    return !m_holding && !m_store.isInMemory() && !m_store.search().answersFromIndex();
}

void LibraryViewModel::startWorkerSearch(const QString& query) const
{
    if (m_workerSearching)
        return;
    m_workerSearching = true;
    m_workerSearches.removeIf([](const QFuture<void>& f) { return f.isFinished(); });
    const int serial = ++*m_searchSerial;
    auto* self = const_cast<LibraryViewModel*>(this);
    m_workerSearches.append(
        QtConcurrent::run([self, serial, current = m_searchSerial, path = m_store.storePath(), query] {
            QString error;
            std::optional<QList<qint64>> hits = RecordSearch::matchesInFile(path, query, current.get(), serial, &error);
            // The destructor waits for this task, so `self` is alive while it posts.
            if (current->load() == serial)
                QMetaObject::invokeMethod(
                    self, [self, serial, hits = std::move(hits), error] { self->takeWorkerHits(serial, hits, error); },
                    Qt::QueuedConnection);
        }));
}

void LibraryViewModel::takeWorkerHits(int serial, const std::optional<QList<qint64>>& hits, const QString& error)
{
    if (serial != m_searchSerial->load() || !m_workerSearching)
        return;
    m_workerSearching = false;
    m_filterLeading = false;
    if (hits) {
        placeHits(*hits);
        m_filterValid = true;
    } else {
        // A second connection may be refused where the store's own still reads: it answers.
        qCWarning(lcUi).noquote() << "Search error: " + error;
        filteredRows();
    }
    Q_EMIT filterCompleted();
}

void LibraryViewModel::invalidateFilter() const
{
    ++*m_searchSerial;
    m_workerSearching = false;
    m_filterValid = false;
    m_filterLeading = false;
    m_completeTimer->stop();
}

void LibraryViewModel::completeFilter()
{
    if (!m_filterLeading)
        return;
    const QString query = RecordText::trimmedQuery(m_searchText);
    if (searchesOnWorker()) {
        startWorkerSearch(query);
        return;
    }
    if (m_store.search().usesIndexFor(query)) {
        filteredRows();
    } else {
        // Short queries scan the texts: in slices, so typing on stays responsive.
        QElapsedTimer clock;
        clock.start();
        bool more = true;
        while (more && clock.elapsed() < kSliceMs)
            more = probeFiltered(query, kRowsPerProbe);
        if (m_filterLeading && more) {
            m_completeTimer->start(0);
            return;
        }
        if (m_filterLeading) {
            m_filterLeading = false;
            m_filterValid = true;
        }
    }
    Q_EMIT filterCompleted();
}

int LibraryViewModel::selectedTabIndex() const
{
    if (m_selectedTabId == QLatin1String(SkillTab::allTabId))
        return kAllTabIndex;
    return m_list.tabIndex.value(m_selectedTabId, kGoneTabIndex);
}

bool LibraryViewModel::probeFiltered(const QString& query, int rowsToProbe) const
{
    const int tab = selectedTabIndex();
    QList<int> positions;
    QList<qint64> rows;
    const int count = int(m_list.rows.size());
    for (; m_probeNext < count && positions.size() < rowsToProbe; ++m_probeNext) {
        if (tab == kAllTabIndex || m_list.tabOf.at(m_probeNext) == tab) {
            positions.append(m_probeNext);
            rows.append(m_list.rows.at(m_probeNext));
        }
    }
    QString error;
    const std::optional<QList<qint64>> hits = m_store.search().matchesAmong(query, rows, &error);
    if (!hits) {
        // The whole search answers instead.
        qCWarning(lcUi).noquote() << "Search error: " + error;
        filteredRows();
        return false;
    }
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (std::binary_search(hits->cbegin(), hits->cend(), rows.at(i)))
            m_filtered.append(positions.at(i));
    return m_probeNext < count;
}

const QList<int>& LibraryViewModel::leadingFilteredRows() const
{
    if (m_filterValid || m_filterLeading)
        return m_filtered;
    const QString query = RecordText::trimmedQuery(m_searchText);
    if (query.isEmpty() || m_holding)
        return filteredRows();
    finishReading();
    if (selectedTabIndex() == kGoneTabIndex)
        return filteredRows();
    m_filtered.clear();
    m_filterLeading = true;
    if (!m_holding && !m_store.isInMemory() && m_store.isUpgrading()) {
        // While an older store's index is built on another connection, each statement on the
        // store's own waits on the builder's commits for up to a tenth of a second: the worker
        // alone searches, and the list says so until its answer fills it.
        startWorkerSearch(query);
        return m_filtered;
    }
    // A query most rows hold is found within a few lookups; a rare one is cheaper through the
    // whole index.
    m_probeNext = 0;
    bool more = true;
    for (int probed = 0; more && m_filterLeading && m_filtered.size() < leadingRows && probed < kLeadingProbe;
         probed += kRowsPerProbe)
        more = probeFiltered(query, kRowsPerProbe);
    if (!m_filterLeading)
        return m_filtered;  // answered whole after a failure
    if (!more) {
        m_filterLeading = false;
        m_filterValid = true;
    } else if (m_filtered.size() < leadingRows && searchesOnWorker()) {
        startWorkerSearch(query);
    } else if (m_filtered.size() < leadingRows) {
        return filteredRows();
    } else {
        // A frame for the list to draw them before the rest is looked for.
        m_completeTimer->start(kFrameMs);
    }
    return m_filtered;
}

QList<UsageRecord> LibraryViewModel::filteredRecords() const
{
    const QList<int>& positions = filteredRows();
    QList<qint64> rows;
    QList<quint32> stamps;
    rows.reserve(positions.size());
    stamps.reserve(positions.size());
    for (int p : positions) {
        rows.append(m_list.rows.at(p));
        stamps.append(m_list.stamps.at(p));
    }
    return recordsOfRows(rows, stamps);
}

int LibraryViewModel::filteredCount() const
{
    if (m_appending && isUnfiltered())
        return int(qMax<qint64>(m_storedCount, m_list.rows.size()));
    return int(filteredRows().size());
}
