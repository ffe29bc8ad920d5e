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

// Contact names as recognition hotwords: reads given, family, nick and organisation names
// through the ContactStore layer (vCard files on Linux), keeps the de-duplicated list sorted by
// code point in memory, and asks for access on request. Nothing is stored on disk.
class ContactsManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList cachedNames READ cachedNames NOTIFY cachedNamesChanged)
    Q_PROPERTY(QDateTime lastUpdated READ lastUpdatedOrNull NOTIFY cachedNamesChanged)
    Q_PROPERTY(int authorizationStatus READ authorizationStatusValue NOTIFY authorizationStatusChanged)
    Q_PROPERTY(bool isAuthorized READ isAuthorized NOTIFY authorizationStatusChanged)
public:
    // Mirrors the platform's contacts authorisation states.
    enum class AuthorizationStatus { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };
    Q_ENUM(AuthorizationStatus)

    static ContactsManager& shared();
    // Tests: point shared() at another instance; nullptr restores the default.
    static void setSharedOverride(ContactsManager* manager);

    // `store` defaults to the platform's (vCard files); the manager does not own a given store.
    explicit ContactsManager(ContactStore* store = nullptr, QObject* parent = nullptr);
    ~ContactsManager() override;

    AuthorizationStatus authorizationStatus() const;  // read anew at every access
    bool isAuthorized() const { return authorizationStatus() == AuthorizationStatus::Authorized; }
    QStringList cachedNames() const { return m_cachedNames; }
    std::optional<QDateTime> lastUpdated() const { return m_lastUpdated; }

    // Asks for access; `completion(granted, error)` runs on the main thread.
    void requestAccess(std::function<void(bool granted, const QString& error)> completion);
    // Reads every contact's names. Without access: an empty list at once, on the calling thread,
    // cache unchanged. Otherwise the read runs in the background and, on success, the cache is
    // replaced and `completion` gets the sorted list on the main thread; on failure it gets an
    // empty list and the cache keeps its values.
    void fetchContactNames(std::function<void(const QStringList&)> completion = {});
    // fetchContactNames(), then `completion` (no arguments) when the read has finished.
    void refreshCache(std::function<void()> completion = {});
    // The cached names joined by ", ".
    QString getHotwordsString() const;

    // The names one set of contacts contributes, de-duplicated and sorted (the pure rule).
    static QStringList namesFromContacts(const QList<ContactRecord>& contacts);
    // Number of user-perceived characters (grapheme clusters).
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
