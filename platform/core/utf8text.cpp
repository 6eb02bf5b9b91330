// UTF-8 cells to text, keeping every character, the leading U+FEFF included.
#include "platform/core/utf8text.h"

QString TextFromUtf8(const char* utf8, qsizetype length)
{
    // The decoder drops one leading mark per call: the marks at the start are counted here and
    // the rest, which starts with something else, is decoded as it is.
    qsizetype marks = 0;
    while (length - 3 * marks >= 3 && utf8[3 * marks] == '\xEF' && utf8[3 * marks + 1] == '\xBB' &&
           utf8[3 * marks + 2] == '\xBF')
        ++marks;
    if (marks == 0)
        return QString::fromUtf8(utf8, length);
    return QString(marks, QChar(0xFEFF)) + QString::fromUtf8(utf8 + 3 * marks, length - 3 * marks);
}
