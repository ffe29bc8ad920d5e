#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class ContactStore;
struct ContactRecord;

// Contact names as recognition hotwords, kept in memory only.
class ContactsManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList cachedNames READ cachedNames NOTIFY cachedNamesChanged)
    Q_PROPERTY(QDateTime lastUpdated READ lastUpdatedOrNull NOTIFY cachedNamesChanged)
    Q_PROPERTY(int authorizationStatus READ authorizationStatusValue NOTIFY authorizationStatusChanged)
    Q_PROPERTY(bool isAuthorized READ isAuthorized NOTIFY authorizationStatusChanged)
public:
    enum class AuthorizationStatus { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };
    Q_ENUM(AuthorizationStatus)

    static ContactsManager& shared();

    // A given store is not owned.
    explicit ContactsManager(ContactStore* store = nullptr, QObject* parent = nullptr);
    ~ContactsManager() override;

    AuthorizationStatus authorizationStatus() const;
    bool isAuthorized() const { return authorizationStatus() == AuthorizationStatus::Authorized; }
    QStringList cachedNames() const { return m_cachedNames; }
    std::optional<QDateTime> lastUpdated() const { return m_lastUpdated; }

    // `completion` runs on the main thread.
    void requestAccess(std::function<void(bool granted, const QString& error)> completion);
    // Without access: an empty list at once, on the calling thread. Otherwise read in the background,
    // `completion` on the main thread; a failure gives an empty list and keeps the cache.
    void fetchContactNames(std::function<void(const QStringList&)> completion = {});
    void refreshCache(std::function<void()> completion = {});
    QString getHotwordsString() const;

    static QStringList namesFromContacts(const QList<ContactRecord>& contacts);
    // Grapheme clusters.
    static int graphemeCount(const QString& text);

    ContactStore& store() const { return *m_store; }

Q_SIGNALS:
    void cachedNamesChanged();
    void authorizationStatusChanged();

private:
    int authorizationStatusValue() const { return int(authorizationStatus()); }
    QDateTime lastUpdatedOrNull() const { return m_lastUpdated.value_or(QDateTime()); }

    ContactStore* m_store = nullptr;
    std::unique_ptr<ContactStore> m_ownedStore;
    QStringList m_cachedNames;
    std::optional<QDateTime> m_lastUpdated;
};
