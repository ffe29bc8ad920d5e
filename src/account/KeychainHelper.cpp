#include "KeychainHelper.h"

#include "core/Log.h"
#include "platform/SecretStore.h"

#include <QDebug>

namespace KeychainHelper {

static QString service()
{
    return QString::fromLatin1(kService);
}

std::optional<QString> get(SecretStore& store, const QString& key)
{
    // Quiet: this runs for every request.
    const SecretStore::Result r = store.read(service(), key);
    if (r.status == SecretStore::Status::ok)
        return r.value;
    return std::nullopt;
}

bool save(SecretStore& store, const QString& key, const QString& value)
{
    // The store replaces an existing item in one step.
    const SecretStore::Result r = store.write(service(), key, value);
    if (!r.ok()) {
        qCWarning(lcAccount).noquote() << "[Keychain] ❌ Save failed:" << key + QStringLiteral(", error:")
                                       << r.errorMessage << "(nothing was stored)";
        return false;
    }
    qCInfo(lcAccount).noquote() << "[Keychain] ✅ Saved:" << key;
    return true;
}

bool remove(SecretStore& store, const QString& key)
{
    const SecretStore::Result r = store.remove(service(), key);
    if (r.status == SecretStore::Status::failed) {
        qCWarning(lcAccount).noquote() << "[Keychain] ❌ Delete failed:" << key + QStringLiteral(", error:")
                                       << r.errorMessage;
        return false;
    }
    qCInfo(lcAccount).noquote() << "[Keychain] ✅ Deleted:" << key;
    return true;
}

std::optional<QString> get(const QString& key)
{
    return get(SecretStore::shared(), key);
}

bool save(const QString& key, const QString& value)
{
    return save(SecretStore::shared(), key, value);
}

bool remove(const QString& key)
{
    return remove(SecretStore::shared(), key);
}

}  // namespace KeychainHelper
