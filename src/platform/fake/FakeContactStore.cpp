#include "platform/fake/FakeContactStore.h"

void FakeContactStore::requestAccess(std::function<void(bool, const QString&)> done)
{
    status = grantOnRequest ? Status::Authorized : Status::Denied;
    if (done)
        done(grantOnRequest, grantOnRequest ? QString() : QStringLiteral("denied"));
}

ContactStore::EnumerateResult FakeContactStore::enumerateContacts() const
{
    QMutexLocker lock(&m_mutex);
    ++m_reads;
    EnumerateResult r;
    if (!m_failure.isEmpty()) {
        r.error = m_failure;
        return r;
    }
    r.ok = true;
    r.contacts = m_contacts;
    return r;
}

void FakeContactStore::setContacts(const QList<ContactRecord>& contacts)
{
    QMutexLocker lock(&m_mutex);
    m_contacts = contacts;
}

void FakeContactStore::setFailure(const QString& error)
{
    QMutexLocker lock(&m_mutex);
    m_failure = error;
}

int FakeContactStore::reads() const
{
    QMutexLocker lock(&m_mutex);
    return m_reads;
}
