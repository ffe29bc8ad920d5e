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

// `bundleId` is the desktop-file id, which every setting that names an application uses.
struct InstalledAppInfo {
    QString id;
    QString name;
    QIcon icon;
    QString bundleId;
    QString iconName;  // turned into `icon` on the main thread
};

// Deletes itself when closed. Every opening scans again, off the main thread.
class AppPickerSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 420;
    static constexpr int kHeight = 400;

    // `dirs` in precedence order.
    explicit AppPickerSheet(std::function<void(const QString&)> onSelect, QWidget* parent = nullptr,
                            QStringList dirs = defaultDirs());

    // Thread-safe; the first of each id wins. Icons are looked up afterwards on the main thread.
    static QList<InstalledAppInfo> scanInstalledApps(const QStringList& dirs);
    static QIcon iconFor(const QString& iconName);
    static QStringList defaultDirs();

    bool isLoading() const { return m_loading; }
    QString searchText() const;
    void setSearchText(const QString& text);
    QList<InstalledAppInfo> installedApps() const { return m_apps; }
    // Case-insensitive, on the name.
    QList<InstalledAppInfo> filteredApps() const;
    // As a click on the row would.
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
