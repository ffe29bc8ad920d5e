#pragma once

#include "platform/ContactStore.h"

#include <QByteArray>
#include <QMutex>
#include <QStringList>

class UserDefaults;

// Contacts from vCard files (2.1, 3.0 and 4.0): every *.vcf under contactsFolder(), searched
// recursively, and the files the user added. Access is this application's own consent, kept
// under "contactsAccessGranted"; the user's files under "contactsVCardFiles".
class VCardContactStore : public ContactStore {
public:
    static constexpr const char* kAccessKey = "contactsAccessGranted";
    static constexpr const char* kFilesKey = "contactsVCardFiles";
    // A larger file is refused rather than read into memory.
    static constexpr qint64 kMaxFileBytes = 32 * 1024 * 1024;

    // nullptr: UserDefaults::standard().
    explicit VCardContactStore(UserDefaults* defaults = nullptr);

    Status authorizationStatus() const override;
    void requestAccess(std::function<void(bool, const QString&)> done) override;
    EnumerateResult enumerateContacts() const override;
    QStringList vCardFiles() const override;
    void setVCardFiles(const QStringList& files) override;
    QString sourceFolder() const override { return contactsFolder(); }

    // $XDG_DATA_HOME/contacts.
    static QString contactsFolder();
    // The contacts of one vCard document.
    static QList<ContactRecord> parse(const QByteArray& document);

private:
    UserDefaults& defaults() const;
    UserDefaults* m_defaults;
    mutable QMutex m_mutex;
    QStringList m_files;  // copy for the background read
};
