// Texts in the installation's ANSI code page, Windows-1252, as the suite's text files hold them:
// Latin-1 plus the printable characters of 0x80-0x9F (euro sign, typographic quotes, dashes,
// Š, Œ, Ž ...). A character the code page lacks is written as "?"; the five bytes that
// Windows-1252 leaves undefined read as the control characters of the same number.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

QByteArray ToAnsiCodePage(QStringView text);
QString FromAnsiCodePage(QByteArrayView bytes);
