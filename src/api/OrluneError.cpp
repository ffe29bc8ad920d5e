#include "OrluneError.h"

#include "core/OutsideText.h"
#include "strings/L.h"

namespace {

QString aiEndpointDescription(const OrluneError& e)
{
    const QString& code = e.code;
    const QString host = OutsideText::escaped(e.message);
    const QString detail = OutsideText::escaped(e.detail);
    if (code == QLatin1String("unauthorized"))
        return L::format(L::Endpoint::errorUnauthorized(), host, e.status);
    if (code == QLatin1String("notFound"))
        return L::format(L::Endpoint::errorNotFound(), host, detail);
    if (code == QLatin1String("busy"))
        return L::format(L::Endpoint::errorBusy(), host);
    if (code == QLatin1String("status"))
        return L::format(L::Endpoint::errorStatus(), host, e.status);
    if (code == QLatin1String("unreachable"))
        return L::format(L::Endpoint::errorUnreachable(), host, detail);
    if (code == QLatin1String("timeout"))
        return L::format(L::Endpoint::errorTimeout(), host);
    if (code == QLatin1String("tooLarge"))
        return L::format(L::Endpoint::errorTooLarge(), host, detail);
    if (code == QLatin1String("notJson"))
        return L::format(L::Endpoint::errorNotJson(), host);
    if (code == QLatin1String("noContent"))
        return L::format(L::Endpoint::errorNoContent(), host);
    if (code == QLatin1String("redirected"))
        return L::format(L::Endpoint::errorRedirected(), host);
    if (code == QLatin1String("keyOverHttp"))
        return L::format(L::Endpoint::errorKeyOverHttp(), host);
    return L::Endpoint::errorBadUrl();
}

}  // namespace


QString OrluneError::localizedDescription() const
{
    // Server and network words: escaped for display and logs.
    const QString message = OutsideText::escaped(this->message);
    const QString code = OutsideText::escaped(this->code);
    switch (kind) {
    case Kind::unauthorized:
        // Not an authentication failure: the sign-in is there, the keyring holding it is locked.
        if (isKeyringLocked())
            return message;
        return L::format(L::Auth::errorUnauthorized(), message);
    case Kind::quotaExceeded: return L::format(L::Auth::errorQuotaExceeded(), message);
    case Kind::invalidRequest: return L::format(L::Auth::errorInvalidRequest(), message);
    case Kind::serverError: return L::format(L::Auth::errorServer(), code, message);
    case Kind::networkError: return L::format(L::Auth::errorNetwork(), message);
    case Kind::timeout: return L::Auth::errorTimeout();
    case Kind::aiEndpoint: return aiEndpointDescription(*this);
    case Kind::noAnswerer:
        return code == QLatin1String("polish") ? L::Endpoint::polishNeedsEndpoint() : L::Endpoint::skillsNeedEndpoint();
    }
    return {};
}
