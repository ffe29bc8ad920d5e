#pragma once

#include <QObject>
#include <QUrl>

#include <functional>

// Opens an address with the user's default handler (a web page in the default browser), in the
// role of the platform workspace's open-URL call. It does not wait for the handler.
class UrlOpener {
public:
    static UrlOpener& shared();
    static void setSharedOverride(UrlOpener* instance);

    virtual ~UrlOpener() = default;
    // False when the desktop could not hand the address to any handler.
    virtual bool openUrl(const QUrl& url) = 0;
    // The same, and `failed` runs later on this thread (while `context` lives) when the handler
    // reports that it could not open the address either (a desktop opener with no browser).
    virtual bool openUrl(const QUrl& url, QObject* context, std::function<void()> failed)
    {
        Q_UNUSED(context);
        Q_UNUSED(failed);
        return openUrl(url);
    }
    // The program this desktop opens addresses through, when it is not there (empty: present).
    virtual QString missingOpener() const { return {}; }
};
