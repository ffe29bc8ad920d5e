#pragma once

#include <QDialog>
#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QLineEdit;
class QListWidget;
class QStackedWidget;

// One installed application as the picker lists it. `bundleId` is the desktop-file id, the
// application id used by every setting that names an application.
struct InstalledAppInfo {
    QString id;  // = bundleId
    QString name;
    QIcon icon;
    QString bundleId;
    QString iconName;  // the entry's Icon, turned into `icon` on the main thread
};

// The modal sheet that lists the installed applications (the desktop entries of the
// applications folders), filters them by name and hands the clicked one's id to its caller:
//
//   auto* sheet = new AppPickerSheet([vm](const QString& appId) { vm->addMapping(appId); }, page);
//   sheet->open();  // deletes itself when closed
//
// Done closes it without a choice. Every opening scans again, off the main thread, and starts
// with an empty search.
class AppPickerSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 420;
    static constexpr int kHeight = 400;

    // `dirs`: the applications folders to scan, in precedence order (tests pass a fixture).
    explicit AppPickerSheet(std::function<void(const QString&)> onSelect, QWidget* parent = nullptr,
                            QStringList dirs = defaultDirs());

    // The scan, on whatever thread calls it: the folders' direct entries that are listed
    // applications, the first of each id winning, sorted by name (case-insensitive, stable).
    // Icons are looked up afterwards on the main thread (iconFor).
    static QList<InstalledAppInfo> scanInstalledApps(const QStringList& dirs);
    static QIcon iconFor(const QString& iconName);
    static QStringList defaultDirs();

    bool isLoading() const { return m_loading; }
    QString searchText() const;
    void setSearchText(const QString& text);
    QList<InstalledAppInfo> installedApps() const { return m_apps; }
    // installedApps whose name contains the search text as typed (case-insensitive).
    QList<InstalledAppInfo> filteredApps() const;
    // Clicks the row of `appId` as the user would (tests, and keyboard activation).
    bool chooseApp(const QString& appId);
    QListWidget* list() const { return m_list; }

Q_SIGNALS:
    void loaded();

protected:
    void showEvent(QShowEvent*) override;

private:
    void startScan();
    void refreshList();

    std::function<void(const QString&)> m_onSelect;
    QStringList m_dirs;
    bool m_loading = true;
    bool m_scanned = false;
    bool m_chosen = false;
    QList<InstalledAppInfo> m_apps;
    QLineEdit* m_search = nullptr;
    QStackedWidget* m_states = nullptr;
    QListWidget* m_list = nullptr;
};
