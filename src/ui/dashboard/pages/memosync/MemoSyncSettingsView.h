#pragma once

#include "MemoSyncWidgets.h"
#include "memosync/SyncModel.h"

#include <QWidget>

#include <map>
#include <optional>

class MinimalSettingsSection;
class MinimalToggleRow;
class QVBoxLayout;
class ServiceConfigSheet;

// Switches write through the configuration store at once; every showing reads them again and
// checks each enabled, configured service. Nothing of the page's own state is stored.
class MemoSyncSettingsView : public QWidget {
    Q_OBJECT
public:
    using ConnectionState = MemoSync::ConnectionState;

    explicit MemoSyncSettingsView(QWidget* parent = nullptr);

    bool isServiceEnabled(SyncServiceType service) const;
    // A service never tested reads idle.
    ConnectionState connectionState(SyncServiceType service) const;
    std::optional<SyncServiceType> activeConfigSheet() const { return m_activeSheet; }
    ServiceConfigSheet* configSheet() const { return m_sheet; }

    MinimalSettingsSection* card(SyncServiceType service) const;
    MinimalToggleRow* toggleRow(SyncServiceType service) const;
    // nullptr while the service is off.
    MemoSync::ConnectionRow* statusRow(SyncServiceType service) const;
    QWidget* configureRow(SyncServiceType service) const;
    // Empty while off.
    QString configureSubtitle(SyncServiceType service) const;

    void setServiceEnabled(SyncServiceType service, bool enabled);
    void testConnection(SyncServiceType service);
    void openConfigSheet(SyncServiceType service);

protected:
    void showEvent(QShowEvent*) override;

private:
    struct Card {
        MinimalSettingsSection* section = nullptr;
        MinimalToggleRow* toggle = nullptr;
        QWidget* details = nullptr;
        MemoSync::ConnectionRow* status = nullptr;
        QWidget* configure = nullptr;
        QString subtitle;
    };

    void loadStates();
    void adapterCard(SyncServiceType service, const QString& icon, const QString& name);
    void rebuildDetails(SyncServiceType service);
    void setConnectionState(SyncServiceType service, ConnectionState state, const QString& reason = QString());
    void runCheck(SyncServiceType service, const SyncAdapterConfig& config);
    static QString groupingSubtitle(SyncServiceType service);
    static QString cardTitle(SyncServiceType service);

    std::map<SyncServiceType, bool> m_enabled;
    std::map<SyncServiceType, ConnectionState> m_connection;
    std::map<SyncServiceType, QString> m_reason;  // why the last check failed, when it says

    std::map<SyncServiceType, int> m_checkGeneration;
    std::map<SyncServiceType, Card> m_cards;
    std::optional<SyncServiceType> m_activeSheet;
    ServiceConfigSheet* m_sheet = nullptr;
    QVBoxLayout* m_column = nullptr;
};
