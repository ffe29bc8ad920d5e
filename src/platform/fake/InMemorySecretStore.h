#pragma once

#include "platform/SecretStore.h"

#include <QHash>
#include <QPair>

// Secrets kept in memory, for tests. `setUnavailable(true)` makes every call fail the way a
// missing Secret Service does.
class InMemorySecretStore : public SecretStore {
public:
    Result read(const QString& service, const QString& key) override;
    Result write(const QString& service, const QString& key, const QString& value) override;
    Result remove(const QString& service, const QString& key) override;

    void setUnavailable(bool unavailable) { m_unavailable = unavailable; }
    bool contains(const QString& service, const QString& key) const;
    QString value(const QString& service, const QString& key) const;
    int size() const { return int(m_items.size()); }
    int readCount() const { return m_reads; }

private:
    QHash<QPair<QString, QString>, QString> m_items;
    bool m_unavailable = false;
    int m_reads = 0;
};
