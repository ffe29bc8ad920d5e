#pragma once

#include <QString>

#include <optional>

class SecretStore;

// Save and remove failures are logged, never with the value.
namespace KeychainHelper {

inline constexpr const char* kService = "com.brevane.orlune";

std::optional<QString> get(SecretStore& store, const QString& key);
// No plain-text fallback without a Secret Service.
bool save(SecretStore& store, const QString& key, const QString& value);
// A missing item counts as deleted.
bool remove(SecretStore& store, const QString& key);

// The same on SecretStore::shared(), for the pages not given a store.
std::optional<QString> get(const QString& key);
bool save(const QString& key, const QString& value);
bool remove(const QString& key);

}  // namespace KeychainHelper
