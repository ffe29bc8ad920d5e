#pragma once

#include "platform/SecretStore.h"

// The Secret Service through QtKeychain. Items carry the attributes QtKeychain gives them
// (server = service, user = key). The plaintext fallback stays off.
class KeychainSecretStore : public SecretStore {
public:
    // After this the Secret Service counts as unreachable.
    static constexpr int kJobTimeoutMs = 15000;

    Result read(const QString& service, const QString& key) override;
    Result write(const QString& service, const QString& key, const QString& value) override;
    Result remove(const QString& service, const QString& key) override;
    void readLater(const QString& service, const QString& key, QObject* context, ReadDone done) override;
};
