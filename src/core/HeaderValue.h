#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The one check for every value that goes into a request header, whatever its source (the
// settings file, the keyring, a server's reply): a control character would end the header and
// start another, and an oversized one makes servers refuse every request.
namespace HeaderValue {
// Well under the 8 kB a server commonly allows for all headers together.
inline constexpr qsizetype kMaxLength = 4096;

// Empty when the value can be sent; else why not, without quoting the value.
QString problem(const QString& value);
inline bool isUsable(const QString& value)
{
    return problem(value).isEmpty();
}
// The bytes to send, or nullopt (with `why`) for a value that must not be sent.
std::optional<QByteArray> encoded(const QString& value, QString* why = nullptr);
}  // namespace HeaderValue
