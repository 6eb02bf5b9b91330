// Texts kept as UTF-8 bytes (database cells, result sets, data set columns) read back as
// text. Qt's own decoder takes a leading U+FEFF for a byte-order mark and drops it, as a file
// reader should; a cell is not a file, so here that character is part of the text, and a check
// further on (the flat file's code page) sees it.
#pragma once

#include <QString>

QString TextFromUtf8(const char* utf8, qsizetype length);
