#pragma once

#include <QObject>
#include <QUrl>

#include <functional>

// The user's default handler, not waited for.
class UrlOpener {
public:
    static UrlOpener& shared();

    virtual ~UrlOpener() = default;
    // False when no handler took the address.
    virtual bool openUrl(const QUrl& url) = 0;
    // `failed` runs later on this thread, while `context` lives, if the handler fails too (an opener
    // with no browser).
    virtual bool openUrl(const QUrl& url, QObject* context, std::function<void()> failed)
    {
        Q_UNUSED(context);
        Q_UNUSED(failed);
        return openUrl(url);
    }
    // Empty when the opener program is present.
    virtual QString missingOpener() const { return {}; }
};
