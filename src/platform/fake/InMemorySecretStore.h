#pragma once

#include "platform/SecretStore.h"

#include <QHash>
#include <QList>
#include <QPair>

// `setUnavailable(true)` fails every call as a missing Secret Service does.
class InMemorySecretStore : public SecretStore {
public:
    Result read(const QString& service, const QString& key) override;
    Result write(const QString& service, const QString& key, const QString& value) override;
    Result remove(const QString& service, const QString& key) override;
    // While `holdReadsLater(true)`, answers only at answerHeldReads() (a slow Secret Service), with
    // what the store held when asked.
    void readLater(const QString& service, const QString& key, QObject* context, ReadDone done) override;
    void holdReadsLater(bool hold) { m_holdReads = hold; }
    int heldReads() const { return int(m_held.size()); }
    void answerHeldReads();
    // Tells the held reads that the store did not answer in time yet is still asked; they stay held.
    void sayHeldReadsAnswerLater();

    void setUnavailable(bool unavailable) { m_unavailable = unavailable; }
    // Every call fails as a store that gives no answer within its time-out does.
    void setTimingOut(bool timingOut) { m_timingOut = timingOut; }
    bool contains(const QString& service, const QString& key) const;
    QString value(const QString& service, const QString& key) const;
    int size() const { return int(m_items.size()); }
    int readCount() const { return m_reads; }

private:
    QHash<QPair<QString, QString>, QString> m_items;
    struct HeldRead {
        Result answer;
        QPointer<QObject> context;
        ReadDone done;
    };
    QList<HeldRead> m_held;
    bool m_holdReads = false;
    bool m_unavailable = false;
    bool m_timingOut = false;
    Result unanswered() const;
    int m_reads = 0;
};
