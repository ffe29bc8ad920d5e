#pragma once

#include <QString>

#include <optional>

// Save and remove failures are logged, never with the value.
namespace KeychainHelper {

inline constexpr const char* kService = "com.brevane.orlune";

std::optional<QString> get(const QString& key);
// No plain-text fallback without a Secret Service.
bool save(const QString& key, const QString& value);
// A missing item counts as deleted.
bool remove(const QString& key);

}  // namespace KeychainHelper
