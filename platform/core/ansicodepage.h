// Texts in the installation's ANSI code page, Windows-1252: the project's one table of it, used
// by every writer and reader of that code page (text files, INI files, the flat file, RTF).
//
// The code page holds ASCII, Latin-1 from 0xA0 on, and at 0x80-0x9F 27 printable characters
// (euro sign, typographic quotes, dashes, Š, Œ, Ž ...); the other five of those bytes (0x81,
// 0x8D, 0x8F, 0x90, 0x9D) are undefined, and the C1 control characters U+0080-U+009F have no byte.
// What becomes of a character the code page lacks is the writer's choice:
// - strict (the flat file): the conversion stops at the first one and gives its position, and
//   the caller raises its own error;
// - lenient (a format with a fallback): the caller's fallback writes it (RTF's \u escape; "?" in
//   text files).
// Reading gives one character per byte; the five undefined bytes read as the control characters
// of the same number, as Windows reads them.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <functional>

namespace ansicodepage_detail {
int byteBeyondLatin1(char16_t c);
}

// The byte that holds a UTF-16 code unit, or -1 when the code page has none (C1 controls,
// surrogates, and everything beyond Latin-1 but the 27).
inline int AnsiByte(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return int(c);
    return ansicodepage_detail::byteBeyondLatin1(c);
}

// Whether the control characters U+0000-U+001F and U+007F are refused as well (they have bytes,
// but a record of fixed width must not hold them).
enum class AnsiControls
{
    Allow,
    Refuse
};

// Strict: appends the text in the code page to out and returns -1; or, at the first character
// the code page lacks (or a refused control character), appends nothing and returns that
// character's position in text.
qsizetype AppendAnsiStrict(QByteArray& out, QStringView text,
                           AnsiControls controls = AnsiControls::Allow);

// Lenient: appends the text in the code page to out, each character the code page lacks written
// by fallback (given out and the character's code point: a pair of surrogates once, as the
// character outside the basic plane; a lone surrogate as itself).
using AnsiFallback = std::function<void(QByteArray& out, char32_t codePoint)>;
void AppendAnsi(QByteArray& out, QStringView text, const AnsiFallback& fallback);

// The text files' form: lenient, "?" for a character the code page lacks, except that the
// control characters of the five undefined bytes write back as those bytes, so that a text read
// with FromAnsiCodePage is written back byte for byte.
QByteArray ToAnsiCodePage(QStringView text);
QString FromAnsiCodePage(QByteArrayView bytes);
