#pragma once

#include <QString>

#include <optional>

// The system's secrets ("clerk_jwt", "memoSync.notion.token"), kept as generic-password items of
// the fixed service "com.brevane.orlune" with the key as account, in the platform's SecretStore.
// Failures of save and remove are logged (never with the value); a failed read is silent.
namespace KeychainHelper {

inline constexpr const char* kService = "com.brevane.orlune";

// The stored text; nullopt when there is no item or it cannot be read. Logs nothing.
std::optional<QString> get(const QString& key);
// Replaces any item of that key. Returns false (after logging why) when nothing was stored;
// when no Secret Service is reachable nothing is written anywhere.
bool save(const QString& key, const QString& value);
// An item that is not there counts as deleted.
bool remove(const QString& key);

}  // namespace KeychainHelper
