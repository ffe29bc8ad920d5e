#include "contacts/ContactsManager.h"
#include "core/SharedInstance.h"

#include "core/Graphemes.h"
#include "core/Log.h"
#include "platform/ContactStore.h"

#include <QDebug>
#include <QPointer>
#include <QSet>
#include <QCoreApplication>
#include <QThreadPool>

#include <algorithm>

namespace {

QString trimSpacesAndTabs(const QString& s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && (s.at(b) == u' ' || s.at(b) == u'\t'))
        ++b;
    while (e > b && (s.at(e - 1) == u' ' || s.at(e - 1) == u'\t'))
        --e;
    return s.mid(b, e - b);
}
}  // namespace

ContactsManager& ContactsManager::shared()
{
    return SharedInstance<ContactsManager>::instance([] { return new ContactsManager; });
}

ContactsManager::ContactsManager(ContactStore* store, QObject* parent)
    : QObject(parent), m_store(store ? store : &ContactStore::platformStore())
{}

ContactsManager::~ContactsManager() = default;

ContactsManager::AuthorizationStatus ContactsManager::authorizationStatus() const
{
    return AuthorizationStatus(int(m_store->authorizationStatus()));
}

void ContactsManager::requestAccess(std::function<void(bool, const QString&)> completion)
{
    QPointer<ContactsManager> self(this);
    m_store->requestAccess([self, completion](bool granted, const QString& error) {
        QMetaObject::invokeMethod(
            self ? static_cast<QObject*>(self.data()) : qApp,
            [self, completion, granted, error] {
                if (self)
                    Q_EMIT self->authorizationStatusChanged();
                if (completion)
                    completion(granted, error);
            },
            Qt::QueuedConnection);
    });
}

int ContactsManager::graphemeCount(const QString& text)
{
    return int(Graphemes::count(text));
}

QStringList ContactsManager::namesFromContacts(const QList<ContactRecord>& contacts)
{
    QSet<QString> names;
    // One name however its accents are encoded: composed and decomposed forms are one hotword.
    auto addIfLong = [&names](const QString& name) {
        if (graphemeCount(name) > 1)
            names.insert(name.normalized(QString::NormalizationForm_C));
    };
    for (const ContactRecord& c : contacts) {
        addIfLong(trimSpacesAndTabs(c.familyName + c.givenName));
        addIfLong(c.familyName);
        addIfLong(c.givenName);
        addIfLong(c.nickname);
        addIfLong(c.organizationName);
    }
    // Code-point order of the NFC forms, no locale collation.
    QList<std::pair<QList<uint>, QString>> keyed;
    keyed.reserve(names.size());
    for (const QString& n : std::as_const(names))
        keyed.append({n.toUcs4(), n});
    std::sort(keyed.begin(), keyed.end());
    QStringList sorted;
    sorted.reserve(keyed.size());
    for (const auto& k : std::as_const(keyed))
        sorted.append(k.second);
    return sorted;
}

void ContactsManager::fetchContactNames(std::function<void(const QStringList&)> completion)
{
    if (!isAuthorized()) {
        if (completion)
            completion({});
        return;
    }
    QPointer<ContactsManager> self(this);
    ContactStore* store = m_store;
    // A given store outlives the manager.
    QThreadPool::globalInstance()->start([self, store, completion] {
        const ContactStore::EnumerateResult read = store->enumerateContacts();
        const QStringList names = read.ok ? namesFromContacts(read.contacts) : QStringList();
        QMetaObject::invokeMethod(
            qApp,
            [self, read, names, completion] {
                if (!read.ok) {
                    qCWarning(lcContacts).noquote() << "[Contacts] Fetch error: " + read.error;
                    if (completion)
                        completion({});
                    return;
                }
                if (self) {
                    self->m_cachedNames = names;
                    self->m_lastUpdated = QDateTime::currentDateTime();
                    qCInfo(lcContacts).noquote() << QStringLiteral("[Contacts] Fetched %1 names").arg(names.size());
                    Q_EMIT self->cachedNamesChanged();
                }
                if (completion)
                    completion(names);
            },
            Qt::QueuedConnection);
    });
}

void ContactsManager::refreshCache(std::function<void()> completion)
{
    fetchContactNames([completion](const QStringList&) {
        if (completion)
            completion();
    });
}

QString ContactsManager::getHotwordsString() const
{
    return m_cachedNames.join(QStringLiteral(", "));
}
