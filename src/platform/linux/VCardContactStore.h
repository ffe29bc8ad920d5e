#pragma once

#include "platform/ContactStore.h"

#include <QByteArray>
#include <QMutex>
#include <QStringList>

class UserDefaults;

// vCard 2.1 to 4.0: *.vcf under contactsFolder(), recursively, plus files the user added.
class VCardContactStore : public ContactStore {
public:
    static constexpr const char* kAccessKey = "contactsAccessGranted";
    static constexpr const char* kFilesKey = "contactsVCardFiles";
    // A larger file is refused rather than read into memory.
    static constexpr qint64 kMaxFileBytes = 32 * 1024 * 1024;

    // The chosen files are kept in UserDefaults::standard().
    VCardContactStore();

    Status authorizationStatus() const override;
    void requestAccess(std::function<void(bool, const QString&)> done) override;
    EnumerateResult enumerateContacts() const override;
    QStringList vCardFiles() const override;
    void setVCardFiles(const QStringList& files) override;
    QString sourceFolder() const override { return contactsFolder(); }

    // $XDG_DATA_HOME/contacts.
    static QString contactsFolder();
    static QList<ContactRecord> parse(const QByteArray& document);

private:
    mutable QMutex m_mutex;
    QStringList m_files;  // copy for the background read
};
