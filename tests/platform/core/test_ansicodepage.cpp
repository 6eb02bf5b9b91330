// The one Windows-1252 table and its two modes: every byte against Qt's own decoder of the code
// page, the 27 printable characters of 0x80-0x9F, the five undefined bytes, Latin-1, control
// characters and surrogates, written strictly (the position of the first character the code
// page lacks) and leniently (the caller's fallback, and the text files' "?").
#include "platform/core/ansicodepage.h"

#include <QStringDecoder>

#include <gtest/gtest.h>

#include <string_view>

using namespace std::string_view_literals;

namespace {

QString texto(std::u16string_view t)
{
    return QString(reinterpret_cast<const QChar*>(t.data()), qsizetype(t.size()));
}

// A lenient fallback that shows what it was given.
void marcar(QByteArray& out, char32_t cp)
{
    out += "<" + QByteArray::number(uint(cp), 16) + ">";
}

TEST(AnsiCodePage, CadaByteComoLoLeeQt)
{
    QStringDecoder qt("windows-1252");
    ASSERT_TRUE(qt.isValid());
    const QByteArrayView indefinidos = "\x81\x8d\x8f\x90\x9d";
    for (int b = 0; b < 256; ++b) {
        const QByteArray uno(1, char(b));
        const QString leido = FromAnsiCodePage(uno);
        ASSERT_EQ(1, leido.size()) << b;
        EXPECT_EQ(QString(qt.decode(uno)), leido) << b;
        // What is read is written back as the same byte by the text files' form.
        EXPECT_EQ(uno, ToAnsiCodePage(leido)) << b;
        // The table knows every byte but the five undefined ones.
        const bool indefinido = indefinidos.contains(char(b));
        EXPECT_EQ(indefinido ? -1 : b, AnsiByte(leido.at(0).unicode())) << b;
    }
}

TEST(AnsiCodePage, LosVeintisieteDe0x80A0x9F)
{
    const QString caracteres = texto(u"€‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ"sv);
    const QByteArray bytes("\x80\x82\x83\x84\x85\x86\x87\x88\x89\x8a\x8b\x8c\x8e\x91\x92\x93\x94"
                           "\x95\x96\x97\x98\x99\x9a\x9b\x9c\x9e\x9f");
    ASSERT_EQ(27, caracteres.size());
    QByteArray estricto;
    EXPECT_EQ(-1, AppendAnsiStrict(estricto, caracteres, AnsiControls::Refuse));
    EXPECT_EQ(bytes, estricto);
    EXPECT_EQ(bytes, ToAnsiCodePage(caracteres));
    EXPECT_EQ(caracteres, FromAnsiCodePage(bytes));
}

TEST(AnsiCodePage, EstrictoYTolerante)
{
    struct Caso
    {
        const char* caso;
        std::u16string_view texto;
        qsizetype estricto;      // position of the first character it lacks, -1 when written
        qsizetype sinControles;  // the same, control characters refused as well
        QByteArray tolerante;    // with a fallback that marks what it was given
        QByteArray archivoTexto; // ToAnsiCodePage
    };
    const Caso casos[] = {
        {"vacío", u""sv, -1, -1, "", ""},
        {"español", u"Año Nº 5, Peña ¿Qué? ¡Sí!"sv, -1, -1,
         "A\xf1o N\xba 5, Pe\xf1"
         "a \xbfQu\xe9? \xa1S\xed!",
         "A\xf1o N\xba 5, Pe\xf1"
         "a \xbfQu\xe9? \xa1S\xed!"},
        {"bordes de Latin-1", u"\u00a0\u00ff"sv, -1, -1, "\xa0\xff", "\xa0\xff"},
        {"más allá de Latin-1", u"aĀb"sv, 1, 1, "a<100>b", "a?b"},
        {"Ł y 中", u"Ł中"sv, 0, 0, "<141><4e2d>", "??"},
        {"controles", u"a\tb\r\n\0\x1f\x7f"sv, -1, 1, QByteArray("a\tb\r\n\0\x1f\x7f", 8),
         QByteArray("a\tb\r\n\0\x1f\x7f", 8)},
        {"control antes de lo que falta", u"x\tĀ"sv, 2, 1, "x\t<100>", "x\t?"},
        {"control C1 sin byte", u"a\u0080"sv, 1, 1, "a<80>", "a?"},
        {"los cinco indefinidos", u"\u0081\u008d\u008f\u0090\u009d"sv, 0, 0, "<81><8d><8f><90><9d>",
         "\x81\x8d\x8f\x90\x9d"},
        {"fuera del plano básico", u"a😀b"sv, 1, 1, "a<1f600>b", "a?b"},
        {"suplente alto suelto", u"a\xd800"sv, 1, 1, "a<d800>", "a?"},
        {"suplente bajo suelto", u"\xdc00z"sv, 0, 0, "<dc00>z", "?z"},
        {"suplentes al revés", u"\xdc00\xd800"sv, 0, 0, "<dc00><d800>", "??"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.caso);
        const QString t = texto(c.texto);
        const QByteArray antes("previo");
        QByteArray out = antes;
        const qsizetype malo = AppendAnsiStrict(out, t);
        EXPECT_EQ(c.estricto, malo);
        // A refused text appends nothing; a written one appends one byte per character.
        EXPECT_EQ(malo < 0 ? antes + c.tolerante : antes, out);
        out = antes;
        EXPECT_EQ(c.sinControles, AppendAnsiStrict(out, t, AnsiControls::Refuse));
        if (c.sinControles >= 0) {
            EXPECT_EQ(antes, out);
        }
        out = antes;
        AppendAnsi(out, t, marcar);
        EXPECT_EQ(antes + c.tolerante, out);
        EXPECT_EQ(c.archivoTexto, ToAnsiCodePage(t));
    }
}

} // namespace
