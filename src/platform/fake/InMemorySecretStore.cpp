#include "InMemorySecretStore.h"

#include <utility>

namespace {
SecretStore::Result unavailable()
{
    return {SecretStore::Status::failed, {}, QStringLiteral("no secret store available (test)")};
}
}  // namespace

SecretStore::Result InMemorySecretStore::unanswered() const
{
    if (m_timingOut) {
        Result r{Status::failed, {}, QStringLiteral("the keyring did not answer in time")};
        r.timedOut = true;
        return r;
    }
    return unavailable();
}

SecretStore::Result InMemorySecretStore::read(const QString& service, const QString& key)
{
    ++m_reads;
    if (m_unavailable || m_timingOut)
        return unanswered();
    const auto it = m_items.constFind({service, key});
    if (it == m_items.cend())
        return {Status::notFound, {}, {}};
    return {Status::ok, *it, {}};
}

SecretStore::Result InMemorySecretStore::write(const QString& service, const QString& key, const QString& value)
{
    if (m_unavailable || m_timingOut)
        return unanswered();
    m_items.insert({service, key}, value);
    return {Status::ok, {}, {}};
}

SecretStore::Result InMemorySecretStore::remove(const QString& service, const QString& key)
{
    if (m_unavailable || m_timingOut)
        return unanswered();
    if (m_items.remove({service, key}) == 0)
        return {Status::notFound, {}, {}};
    return {Status::ok, {}, {}};
}

void InMemorySecretStore::readLater(const QString& service, const QString& key, QObject* context, ReadDone done)
{
    if (!m_holdReads) {
        SecretStore::readLater(service, key, context, std::move(done));
        return;
    }
    m_held.append(HeldRead{read(service, key), context, std::move(done)});
}

void InMemorySecretStore::answerHeldReads()
{
    const QList<HeldRead> held = std::exchange(m_held, {});
    for (const HeldRead& r : held)
        if (r.context)
            r.done(r.answer);
}

void InMemorySecretStore::sayHeldReadsAnswerLater()
{
    Result later{Status::failed, {}, QStringLiteral("the keyring did not answer in time")};
    later.timedOut = true;
    later.answerLater = true;
    const QList<HeldRead> held = m_held;
    for (const HeldRead& r : held)
        if (r.context)
            r.done(later);
}

bool InMemorySecretStore::contains(const QString& service, const QString& key) const
{
    return m_items.contains({service, key});
}

QString InMemorySecretStore::value(const QString& service, const QString& key) const
{
    return m_items.value({service, key});
}
