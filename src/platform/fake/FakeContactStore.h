#pragma once

#include "platform/ContactStore.h"

#include <QMutex>

// Fixed contacts, settable status, optional failure, read count.
class FakeContactStore : public ContactStore {
public:
    Status status = Status::Authorized;
    bool grantOnRequest = true;
    QString folder;  // what sourceFolder() answers

    Status authorizationStatus() const override { return status; }
    void requestAccess(std::function<void(bool, const QString&)> done) override;
    EnumerateResult enumerateContacts() const override;
    QString sourceFolder() const override { return folder; }

    void setContacts(const QList<ContactRecord>& contacts);
    // Non-empty: the next reads fail with it.
    void setFailure(const QString& error);
    int reads() const;

private:
    mutable QMutex m_mutex;
    QList<ContactRecord> m_contacts;
    QString m_failure;
    mutable int m_reads = 0;
};
