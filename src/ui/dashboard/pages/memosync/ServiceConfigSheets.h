#pragma once

#include "MemoSyncWidgets.h"
#include "memosync/SyncModel.h"

#include <QAbstractButton>
#include <QDialog>
#include <QPointer>

#include <functional>
#include <map>

class QFileDialog;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class NotionSetupWizard;

// The whole row is the button.
class GroupingRow : public QAbstractButton {
    Q_OBJECT
public:
    GroupingRow(GroupingMode mode, const QString& label, QWidget* parent = nullptr);
    GroupingMode mode() const { return m_mode; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    GroupingMode m_mode;
    bool m_selected = false;
    QLabel* m_check;
};

// Works on a copy of the stored configuration and stores the whole copy at every edit, on Return
// and at Done; there is no cancel. The connection state is never stored.
class ServiceConfigSheet : public QDialog {
    Q_OBJECT
public:
    SyncServiceType service() const { return m_service; }
    const SyncAdapterConfig& config() const { return m_config; }
    MemoSync::ConnectionState connectionState() const { return m_state; }

    QAbstractButton* doneButton() const { return m_done; }
    GroupingRow* groupingRow(GroupingMode mode) const { return m_groupingRows.at(mode); }
    QLineEdit* templateField() const { return m_template; }
    MemoSync::ConnectionRow* connectionRow() const { return m_connection; }

    // A fresh adapter checks the working copy.
    void testConnection();

protected:
    ServiceConfigSheet(SyncServiceType service, const SyncAdapterConfig& defaults, QSize size, const QString& title,
                       QWidget* parent);
    // `defaults` when nothing readable is stored.
    static SyncAdapterConfig initialConfig(SyncServiceType service, const SyncAdapterConfig& defaults);
    static SyncAdapterConfig frameDefaults();

    // Subclasses add their cards first, then call addSharedCards() once.
    void addCard(QWidget* card);
    void addSharedCards();
    void save();
    void setConnectionState(MemoSync::ConnectionState state, const QString& reason = QString());
    SyncAdapterConfig& mutableConfig() { return m_config; }

    static QWidget* fieldRow(const QString& symbol, QLineEdit* field, QWidget* parent);

private:
    QWidget* groupingSection();
    QWidget* templateSection();
    QWidget* connectionSection();
    void selectGrouping(GroupingMode mode);

    SyncServiceType m_service;
    SyncAdapterConfig m_config;
    MemoSync::ConnectionState m_state = MemoSync::ConnectionState::idle;
    QVBoxLayout* m_cards = nullptr;
    MemoSync::ChipButton* m_done = nullptr;
    std::map<GroupingMode, GroupingRow*> m_groupingRows;
    QLineEdit* m_template = nullptr;
    MemoSync::ConnectionRow* m_connection = nullptr;
    int m_testGeneration = 0;
};

// An emptied folder field stores "ORLUNE".
class AppleNotesConfigView : public ServiceConfigSheet {
    Q_OBJECT
public:
    static constexpr const char* kDefaultFolder = "ORLUNE";
    explicit AppleNotesConfigView(QWidget* parent = nullptr);
    QLineEdit* folderField() const { return m_folder; }

private:
    QLineEdit* m_folder;
};

// An emptied tag field stores no tag.
class BearConfigView : public ServiceConfigSheet {
    Q_OBJECT
public:
    static constexpr const char* kDefaultTag = "orlune";
    explicit BearConfigView(QWidget* parent = nullptr);
    QLineEdit* tagField() const { return m_tag; }

private:
    QLineEdit* m_tag;
};

// The vault is kept as a folder bookmark and its path resolved again each time the sheet is shown.
class ObsidianConfigView : public ServiceConfigSheet {
    Q_OBJECT
public:
    // An empty text means cancelled.
    using FolderChooser = std::function<QString(QWidget* parent)>;
    // An empty function restores the dialog.
    static void setFolderChooser(FolderChooser chooser);

    explicit ObsidianConfigView(QWidget* parent = nullptr);
    QString vaultPathDisplay() const { return m_vaultPathDisplay; }
    QString pathLineText() const;
    QAbstractButton* selectButton() const { return m_select; }
    // A chosen folder is stored at once.
    void selectVault();
    QFileDialog* folderDialog() const;

protected:
    void showEvent(QShowEvent*) override;

private:
    void resolveVaultPath();
    void showPath();
    void applyChosenFolder(const QString& path);

    QString m_vaultPathDisplay;
    QLabel* m_pathLine;
    MemoSync::ChipButton* m_select;
    QPointer<QFileDialog> m_folderDialog;
};

// The token is read from the keychain each time the sheet is shown; an emptied database field
// makes the id absent.
class NotionConfigView : public ServiceConfigSheet {
    Q_OBJECT
public:
    explicit NotionConfigView(QWidget* parent = nullptr);
    // First four, "****...", last four user-perceived characters; absent or empty: "Disconnected".
    static QString maskedToken(const std::optional<QString>& token);

    QString tokenLineText() const;
    QLineEdit* databaseField() const { return m_database; }
    QAbstractButton* wizardButton() const { return m_wizardButton; }
    // nullptr unless shown.
    NotionSetupWizard* wizard() const { return m_wizard; }
    void openWizard();

protected:
    void showEvent(QShowEvent*) override;

private:
    void refreshToken();
    void wizardCompleted(const QString& token, const std::optional<QString>& databaseId);

    QLabel* m_tokenLine;
    MemoSync::ChipButton* m_wizardButton;
    QLineEdit* m_database;
    NotionSetupWizard* m_wizard = nullptr;
};

ServiceConfigSheet* makeConfigSheet(SyncServiceType service, QWidget* parent);
