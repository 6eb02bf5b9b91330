// The Windows-1252 table of the bytes 0x80-0x9F and the conversions built on it.
#include "platform/core/ansicodepage.h"

namespace {

// Unicode of the bytes 0x80-0x9F; 0 marks the bytes Windows-1252 leaves undefined.
const char16_t kAlto[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                            0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The control character of an undefined byte (U+0081, U+008D, U+008F, U+0090, U+009D).
bool isUndefinedByteControl(char32_t cp)
{
    // The range test comes first because it keeps the index within the 32 entries. U+0081 finds 0
    // at index 1 and is true; U+0080 finds the euro sign at index 0 and is false.
    return cp >= 0x80 && cp < 0xA0 && kAlto[cp - 0x80] == 0;
}

} // namespace

int ansicodepage_detail::byteBeyondLatin1(char16_t c)
{
    // The C1 controls have no byte; the 27 all lie above Latin-1.
    if (c < 0x100)
        return -1;
    // The index is the byte's distance from 0x80: U+2122 stands at 25 and gives 0x99. The zero
    // entries cannot match, as c is at least 0x100 here.
    for (int i = 0; i < 32; ++i)
        if (kAlto[i] == c)
            return 0x80 + i;
    return -1;
}

qsizetype AppendAnsiStrict(QByteArray& out, QStringView text, AnsiControls controls)
{
    const bool refuseControls = controls == AnsiControls::Refuse;
    const qsizetype start = out.size();
    // Each code unit becomes exactly one byte, so the final size is known and the loop can write
    // in place.
    out.resize(start + text.size());
    char* p = out.data() + start;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int b = AnsiByte(text[i].unicode());
        if (b < 0 || (refuseControls && (b < 0x20 || b == 0x7F))) {
            // Cuts off the partly written bytes while keeping what out held before the call. A
            // surrogate pair stops at the position of its first half.
            out.resize(start);
            return i;
        }
        p[i] = char(b);
    }
    return -1;
}

void AppendAnsi(QByteArray& out, QStringView text, const AnsiFallback& fallback)
{
    // Only an estimate: the fallback may write several bytes for a character, or none.
    out.reserve(out.size() + text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const int b = AnsiByte(c.unicode());
        if (b >= 0) {
            out.append(char(b));
            continue;
        }
        char32_t cp = c.unicode();
        // The bound is checked before looking ahead, so a high surrogate at the end of the text
        // goes to the fallback alone. For a full pair the extra step skips the low half, so
        // U+1F600 yields one call and not two.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(c, text[i + 1]);
            ++i;
        }
        fallback(out, cp);
    }
}

QByteArray ToAnsiCodePage(QStringView text)
{
    QByteArray out;
    AppendAnsi(out, text, [](QByteArray& bytes, char32_t cp) {
        // U+0081 goes back to byte 0x81, but U+0080 becomes "?", because byte 0x80 would read back
        // as the euro sign.
        bytes.append(isUndefinedByteControl(cp) ? char(cp) : '?');
    });
    return out;
}

QString FromAnsiCodePage(QByteArrayView bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (const char b : bytes) {
        // Where char is signed, bytes from 0x80 up are negative and would miss the range test
        // below.
        const auto u = static_cast<unsigned char>(b);
        // Undefined bytes fall through with their own number, like ASCII and Latin-1: 0x81 gives
        // U+0081, which ToAnsiCodePage can turn back.
        if (u >= 0x80 && u < 0xA0 && kAlto[u - 0x80] != 0)
            out.append(QChar(kAlto[u - 0x80]));
        else
            out.append(QChar(u));
    }
    return out;
}
