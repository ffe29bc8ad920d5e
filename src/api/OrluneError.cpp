#include "OrluneError.h"

#include "core/OutsideText.h"
#include "strings/L.h"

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
    }
    return {};
}
