// Texts in Windows-1252: Latin-1 letters, the printable characters of 0x80-0x9F, and a "?"
// for whatever the code page lacks (one per character, also outside the basic plane).
#include "platform/core/ansicodepage.h"

#include <gtest/gtest.h>

TEST(AnsiCodePage, TextosYBytes)
{
    struct Caso
    {
        const char* texto; // UTF-8
        QByteArray bytes;
    };
    const Caso casos[] = {
        {"Año Nº 5, Peña", QByteArray("A\xf1o N\xba 5, Pe\xf1"
                                      "a")},
        {"€ – — “x” ‘y’ … • ™ Š œ Ÿ", QByteArray("\x80 \x96 \x97 \x93x\x94 \x91y\x92 \x85 \x95 "
                                                 "\x99 \x8a \x9c \x9f")},
        {"中文", QByteArray("??")},
        {"a😀b", QByteArray("a?b")},
        {"", QByteArray()},
        {"\r\n\t", QByteArray("\r\n\t")},
    };
    for (const Caso& c : casos) {
        const QString texto = QString::fromUtf8(c.texto);
        EXPECT_EQ(c.bytes, ToAnsiCodePage(texto)) << c.texto;
        if (!c.bytes.contains('?')) {
            EXPECT_EQ(texto, FromAnsiCodePage(c.bytes)) << c.texto;
        }
    }
    // Every byte reads as one character and the defined ones write back as themselves.
    for (int b = 0; b < 256; ++b) {
        const QByteArray uno(1, char(b));
        const QString leido = FromAnsiCodePage(uno);
        ASSERT_EQ(1, leido.size()) << b;
        EXPECT_EQ(uno, ToAnsiCodePage(leido)) << b;
    }
}
