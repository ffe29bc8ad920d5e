#include "OrluneError.h"

#include "core/OutsideText.h"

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
        return QStringLiteral("认证失败: ") + message;
    case Kind::quotaExceeded: return QStringLiteral("额度超限: ") + message;
    case Kind::invalidRequest: return QStringLiteral("请求无效: ") + message;
    case Kind::serverError: return QStringLiteral("服务器错误 [") + code + QStringLiteral("]: ") + message;
    case Kind::networkError: return QStringLiteral("网络错误: ") + message;
    case Kind::timeout: return QStringLiteral("请求超时");
    }
    return {};
}
