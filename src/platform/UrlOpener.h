#pragma once

#include <QUrl>

// Opens an address with the user's default handler (a web page in the default browser), in the
// role of the platform workspace's open-URL call. It does not wait for the handler.
class UrlOpener {
public:
    static UrlOpener& shared();
    static void setSharedOverride(UrlOpener* instance);

    virtual ~UrlOpener() = default;
    // False when the desktop could not hand the address to any handler.
    virtual bool openUrl(const QUrl& url) = 0;
};
