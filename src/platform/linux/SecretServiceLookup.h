#pragma once

#include "platform/SecretStore.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// Reads an item QtKeychain wrote (attributes server = service, user = key, type = plaintext)
// straight from the Secret Service over the session bus, which the process is connected to
// anyway. QtKeychain itself loads libsecret with GLib, GIO and libgcrypt for the same answer:
// several megabytes of libraries for the one read every launch makes.
//
// Only an unlocked item found is an answer (`ok` with its value), and a Secret Service that
// does not answer within the time-out (`failed`). Everything else, no Secret Service on the bus,
// no such item, only locked ones (unlocking prompts the user), a desktop where QtKeychain keeps
// its items elsewhere (KWallet on KDE), an error, gives no answer: the caller then asks
// QtKeychain, so what is found and what the user is asked stays as QtKeychain has it.
namespace SecretServiceLookup {

using Answer = std::optional<SecretStore::Result>;

// Waits for the answer, without running an event loop meanwhile.
Answer find(const QString& service, const QString& key, int timeoutMs);

// `done` runs on the context's thread once the answer is there, unless `context` is gone.
void findLater(const QString& service, const QString& key, int timeoutMs, QObject* context,
               std::function<void(const Answer&)> done);

}  // namespace SecretServiceLookup
