#include "LibraryViewModel.h"

#include "RecordLooks.h"
#include "RecordText.h"

#include "records/PersistenceController.h"
#include "settings/DeviceIdManager.h"
#include "skills/SkillManager.h"
#include "strings/L.h"

#include <QHash>
#include <QSet>

SkillTab SkillTab::allTab()
{
    return {QString::fromLatin1(allTabId), L::Library::all(), QStringLiteral("square.grid.2x2"),
            QStringLiteral("#8E8E93"), false};
}

LibraryViewModel::LibraryViewModel(PersistenceController& persistenceController, DeviceIdManager& deviceIdManager,
                                   SkillManager* skills, QObject* parent)
    : QObject(parent), m_store(persistenceController), m_deviceIds(deviceIdManager), m_skills(skills)
{
    loadRecords();
}

const SkillManager& LibraryViewModel::skills() const { return m_skills ? *m_skills : SkillManager::shared(); }

void LibraryViewModel::setSearchText(const QString& text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    Q_EMIT searchTextChanged();
}

void LibraryViewModel::loadRecords()
{
    QList<UsageRecord> records = m_store.fetchUsageRecords(m_deviceIds.deviceId());
    if (records == m_allRecords)
        return;
    m_allRecords = std::move(records);
    m_foldedValid = false;
    Q_EMIT recordsChanged();
}

void LibraryViewModel::selectTab(const QString& tabId)
{
    if (tabId == m_selectedTabId)
        return;
    m_selectedTabId = tabId;
    Q_EMIT selectedTabIdChanged();
}

void LibraryViewModel::clearSearch() { setSearchText(QString()); }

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
    const qsizetype before = m_allRecords.size();
    m_allRecords.removeIf([&id](const UsageRecord& r) { return r.id == id; });
    if (m_allRecords.size() != before) {
        m_foldedValid = false;
        Q_EMIT recordsChanged();
    }
    return true;
}

QList<SkillTab> LibraryViewModel::availableTabs() const
{
    QList<SkillTab> tabs{SkillTab::allTab()};
    QSet<QString> used;
    const SkillManager& registry = skills();
    for (const UsageRecord& r : m_allRecords) {
        const QString id = RecordLooks::tabId(r);
        if (used.contains(id))
            continue;
        used.insert(id);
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
        if (r.content.contains(query, Qt::CaseInsensitive)
            || (r.originalContent && r.originalContent->contains(query, Qt::CaseInsensitive)))
            out.append(r);
    return out;
}

void LibraryViewModel::ensureFoldedTexts() const
{
    if (m_foldedValid)
        return;
    m_foldedContent.clear();
    m_foldedOriginal.clear();
    m_foldedContent.reserve(m_allRecords.size());
    m_foldedOriginal.reserve(m_allRecords.size());
    for (const UsageRecord& r : m_allRecords) {
        m_foldedContent.append(r.content.toCaseFolded());
        m_foldedOriginal.append(r.originalContent ? r.originalContent->toCaseFolded() : QString());
    }
    m_foldedValid = true;
}

QList<UsageRecord> LibraryViewModel::filteredRecords() const
{
    const QString query = RecordText::trimmedQuery(m_searchText);
    const bool allTab = m_selectedTabId == QLatin1String(SkillTab::allTabId);
    if (query.isEmpty())
        return filterByTab(m_allRecords);
    // The same result as filterBySearchText(filterByTab(...)), over folded texts kept between
    // keystrokes.
    ensureFoldedTexts();
    const QString folded = query.toCaseFolded();
    QList<UsageRecord> out;
    for (qsizetype i = 0; i < m_allRecords.size(); ++i) {
        const UsageRecord& r = m_allRecords.at(i);
        if (!allTab && RecordLooks::tabId(r) != m_selectedTabId)
            continue;
        if (m_foldedContent.at(i).contains(folded) || (!m_foldedOriginal.at(i).isNull() && m_foldedOriginal.at(i).contains(folded)))
            out.append(r);
    }
    return out;
}
