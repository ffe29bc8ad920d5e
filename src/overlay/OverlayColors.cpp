#include "overlay/OverlayColors.h"

QColor colorFromHex(const QString& hex)
{
    int begin = 0;
    int end = int(hex.size());
    while (begin < end && !hex.at(begin).isLetterOrNumber())
        ++begin;
    while (end > begin && !hex.at(end - 1).isLetterOrNumber())
        --end;
    const QString trimmed = hex.mid(begin, end - begin);

    // The value of the leading hexadecimal digits; a text without any reads as 0.
    quint64 value = 0;
    for (const QChar c : trimmed) {
        const int digit = QStringView(&c, 1).toInt(nullptr, 16);
        const bool isHex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (!isHex)
            break;
        value = (value << 4) | quint64(digit);
    }

    int a = 255, r = 0, g = 0, b = 0;
    switch (trimmed.size()) {
    case 3:
        r = int((value >> 8) & 0xF) * 17;
        g = int((value >> 4) & 0xF) * 17;
        b = int(value & 0xF) * 17;
        break;
    case 6:
        r = int((value >> 16) & 0xFF);
        g = int((value >> 8) & 0xFF);
        b = int(value & 0xFF);
        break;
    case 8:
        a = int((value >> 24) & 0xFF);
        r = int((value >> 16) & 0xFF);
        g = int((value >> 8) & 0xFF);
        b = int(value & 0xFF);
        break;
    default: break;
    }
    return QColor(r, g, b, a);
}
