#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// One contact's names, as the contacts store holds them (untrimmed).
struct ContactRecord {
    QString givenName;
    QString familyName;
    QString nickname;
    QString organizationName;
    bool operator==(const ContactRecord&) const = default;
};

// The contacts store, in the role of the platform's contacts framework.
//
// Linux: vCard files, every *.vcf under $XDG_DATA_HOME/contacts (searched recursively) and any
// .vcf file the user added with addVCardFile(). Access is the user's consent given in this
// application (requestAccess), kept in the user defaults.
class ContactStore {
public:
    enum class Status { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

    struct EnumerateResult {
        bool ok = false;
        QList<ContactRecord> contacts;
        QString error;  // set when !ok
    };

    // The platform's store (not owned by the caller; lives for the process).
    static ContactStore& platformStore();

    virtual ~ContactStore() = default;
    virtual Status authorizationStatus() const = 0;
    // Asks for access; `done(granted, error)` may run at once or later, on the calling thread.
    virtual void requestAccess(std::function<void(bool granted, const QString& error)> done) = 0;
    // Reads every contact. Thread-safe: called from a background thread.
    virtual EnumerateResult enumerateContacts() const = 0;

    // The folder the contacts are read from (Linux: the vCard folder), for the user to be told
    // and to open; empty where the store is not a folder.
    virtual QString sourceFolder() const { return {}; }

    // The user's own vCard files (Linux), beside the contacts folder.
    virtual QStringList vCardFiles() const { return {}; }
    virtual void setVCardFiles(const QStringList&) {}
};
