#pragma once

#include <QMetaType>
#include <QString>

// The one error of the product-server client. Descriptions are fixed Chinese texts (in both
// interface languages); only the carried message may be English.
struct OrluneError {
    enum class Kind { unauthorized, quotaExceeded, invalidRequest, serverError, networkError, timeout };

    Kind kind = Kind::networkError;
    QString code;  // serverError only
    QString message;  // unauthorized/quotaExceeded/invalidRequest/serverError: the message;
        // networkError: the underlying error's description; timeout: empty

    static OrluneError unauthorized(const QString& message) { return {Kind::unauthorized, {}, message}; }
    static OrluneError quotaExceeded(const QString& message) { return {Kind::quotaExceeded, {}, message}; }
    static OrluneError invalidRequest(const QString& message) { return {Kind::invalidRequest, {}, message}; }
    static OrluneError serverError(const QString& code, const QString& message)
    {
        return {Kind::serverError, code, message};
    }
    static OrluneError networkError(const QString& underlying) { return {Kind::networkError, {}, underlying}; }
    static OrluneError timeout() { return {Kind::timeout, {}, {}}; }

    // "认证失败: …", "额度超限: …", "请求无效: …", "服务器错误 [code]: …", "网络错误: …", "请求超时".
    QString localizedDescription() const;

    bool operator==(const OrluneError&) const = default;
};

Q_DECLARE_METATYPE(OrluneError)
