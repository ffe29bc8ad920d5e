#include "HeaderValue.h"

namespace HeaderValue {

QString problem(const QString& value)
{
    if (value.size() > kMaxLength)
        return QStringLiteral("%1 characters, more than %2").arg(value.size()).arg(kMaxLength);
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char16_t c = value.at(i).unicode();
        // Visible ASCII; a blank only between words, as a server may trim it otherwise.
        if (c == u' ' && i > 0 && i + 1 < value.size())
            continue;
        if (c < 0x21 || c > 0x7E)
            return QStringLiteral("character U+%1 at %2 cannot be sent").arg(uint(c), 4, 16, QLatin1Char('0')).arg(i);
    }
    return {};
}

std::optional<QByteArray> encoded(const QString& value, QString* why)
{
    const QString p = problem(value);
    if (!p.isEmpty()) {
        if (why)
            *why = p;
        return std::nullopt;
    }
    return value.toLatin1();
}

}  // namespace HeaderValue
