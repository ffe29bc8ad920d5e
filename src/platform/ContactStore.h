#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Untrimmed.
struct ContactRecord {
    QString givenName;
    QString familyName;
    QString nickname;
    QString organizationName;
    bool operator==(const ContactRecord&) const = default;
};

// Linux: *.vcf under $XDG_DATA_HOME/contacts plus added files; access is our own consent, as the
// desktop has no contacts permission.
class ContactStore {
public:
    enum class Status { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

    struct EnumerateResult {
        bool ok = false;
        QList<ContactRecord> contacts;
        QString error;
    };

    // Lives for the process.
    static ContactStore& platformStore();

    virtual ~ContactStore() = default;
    virtual Status authorizationStatus() const = 0;
    // `done` may run before this returns, on the calling thread.
    virtual void requestAccess(std::function<void(bool granted, const QString& error)> done) = 0;
    // Thread-safe; runs on a background thread.
    virtual EnumerateResult enumerateContacts() const = 0;

    // Empty where the store is not a folder.
    virtual QString sourceFolder() const { return {}; }

    virtual QStringList vCardFiles() const { return {}; }
    virtual void setVCardFiles(const QStringList&) {}
};
