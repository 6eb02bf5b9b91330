// The Windows-1252 table of the bytes 0x80-0x9F and the conversions built on it.
#include "platform/core/ansicodepage.h"

namespace {

// Unicode of the bytes 0x80-0x9F; 0 marks the bytes Windows-1252 leaves undefined.
const char16_t kAlto[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                            0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char byteOf(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return char(c);
    for (int i = 0; i < 32; ++i)
        if (kAlto[i] == c)
            return char(0x80 + i);
    // The undefined bytes read as their control characters and write back as themselves.
    if (c >= 0x80 && c < 0xA0 && kAlto[c - 0x80] == 0)
        return char(c);
    return '?';
}

} // namespace

QByteArray ToAnsiCodePage(QStringView text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A character outside the basic plane is one "?", not two.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        out.append(c.isSurrogate() ? '?' : byteOf(c.unicode()));
    }
    return out;
}

QString FromAnsiCodePage(QByteArrayView bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (const char b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        if (u >= 0x80 && u < 0xA0 && kAlto[u - 0x80] != 0)
            out.append(QChar(kAlto[u - 0x80]));
        else
            out.append(QChar(u));
    }
    return out;
}
