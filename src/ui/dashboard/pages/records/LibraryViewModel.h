#pragma once

#include "records/UsageRecord.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class PersistenceController;
class DeviceIdManager;
class SkillManager;

// One tab of the library: the all tab, a skill's tab or the tab of a category for records
// without a skill.
struct SkillTab {
    QString id;
    QString displayName;
    QString icon;      // the all tab: a symbol name; every other tab: an emoji drawn as text
    QString colorHex;
    bool isDeleted = false;

    static constexpr const char* allTabId = "all";
    static SkillTab allTab();

    bool operator==(const SkillTab&) const = default;
};

// The library page's state: every record of this installation (newest first), the search text,
// the selected tab and the selected record. Filters by tab, then by search text; deletes through
// the record store. Main thread.
class LibraryViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(QString selectedTabId READ selectedTabId WRITE selectTab NOTIFY selectedTabIdChanged)
public:
    // Loads the records at once. Null skills: SkillManager::shared() at each read.
    LibraryViewModel(PersistenceController& persistenceController, DeviceIdManager& deviceIdManager,
                     SkillManager* skills = nullptr, QObject* parent = nullptr);

    QString searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    QString selectedTabId() const { return m_selectedTabId; }
    const std::optional<UsageRecord>& selectedRecord() const { return m_selectedRecord; }
    const QList<UsageRecord>& allRecords() const { return m_allRecords; }

    // The all tab, then one tab per skill (or legacy category) in the order of its newest record.
    QList<SkillTab> availableTabs() const;
    // The records of the selected tab that match the search, newest first.
    QList<UsageRecord> filteredRecords() const;

    void loadRecords();
    void selectTab(const QString& tabId);
    void clearSearch();
    void selectRecord(const std::optional<UsageRecord>& record);
    // False when the store could not delete it: the record then stays listed and selected.
    bool deleteRecord(const UsageRecord& record);

    QList<UsageRecord> filterByTab(const QList<UsageRecord>& records) const;
    QList<UsageRecord> filterBySearchText(const QList<UsageRecord>& records) const;

Q_SIGNALS:
    void searchTextChanged();
    void selectedTabIdChanged();
    void selectedRecordChanged();
    // allRecords was replaced or shortened; the tabs and the filtered list follow it.
    void recordsChanged();

private:
    const SkillManager& skills() const;
    // Case-folded content and original of every record, built on the first search and dropped
    // whenever the records change, so a keystroke compares folded texts only.
    void ensureFoldedTexts() const;

    QString m_searchText;
    QString m_selectedTabId = QString::fromLatin1(SkillTab::allTabId);
    std::optional<UsageRecord> m_selectedRecord;
    QList<UsageRecord> m_allRecords;
    PersistenceController& m_store;
    DeviceIdManager& m_deviceIds;
    SkillManager* m_skills;

    mutable QList<QString> m_foldedContent;
    mutable QList<QString> m_foldedOriginal;  // null where the record has no original
    mutable bool m_foldedValid = false;
};
