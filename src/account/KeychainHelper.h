#pragma once

#include <QString>

#include <optional>

// Items of kService with the key as account. Save and remove failures are logged, never with
// the value.
namespace KeychainHelper {

inline constexpr const char* kService = "com.brevane.orlune";

std::optional<QString> get(const QString& key);
// Without a Secret Service nothing is written anywhere: no plain-text fallback.
bool save(const QString& key, const QString& value);
// A missing item counts as deleted.
bool remove(const QString& key);

}  // namespace KeychainHelper
