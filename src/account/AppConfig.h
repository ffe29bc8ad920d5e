#pragma once

#include <QString>

// The product site's sign-in and sign-up pages, each with the callback that brings the browser
// back to this application. Built on every read from the site origin (ServiceEndpoints); empty
// when the origin is not configured.
namespace AppConfig {

// The callback the site redirects to after signing in; it ends at "orlune://auth?token=...".
inline constexpr const char* kAuthCallbackPath = "/auth/callback?scheme=orlune://auth";

QString signInURL();
QString signUpURL();

}  // namespace AppConfig
