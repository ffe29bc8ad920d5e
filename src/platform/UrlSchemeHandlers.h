#pragma once

#include <QString>

// Whether the desktop has an application registered for a URL scheme ("bear"), in the role of
// the platform workspace's application lookup for another application's URL scheme.
class UrlSchemeHandlers {
public:
    static UrlSchemeHandlers& shared();
    // Tests: another lookup; nullptr restores the platform's.
    static void setSharedOverride(UrlSchemeHandlers* instance);

    virtual ~UrlSchemeHandlers() = default;
    // Reads the desktop's registrations at each call; safe from any thread.
    virtual bool hasHandler(const QString& scheme) = 0;
};
