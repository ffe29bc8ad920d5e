#pragma once

#include <QString>

// Empty when the site origin is not configured.
namespace AppConfig {

inline constexpr const char* kAuthCallbackPath = "/auth/callback?scheme=orlune://auth";

QString signInURL();
QString signUpURL();

}  // namespace AppConfig
