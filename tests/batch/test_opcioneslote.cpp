// The batch command's options: what it accepts, and each usage error named in one line.
#include "batch/opcioneslote.h"

#include <gtest/gtest.h>

namespace {

// The day taken as today. Being fixed, it makes the default period predictable: 10 February 2026
// gives 1 to 28 February, 2026 not being a leap year.
const QDate kHoy(2026, 2, 10);

// Parses a command line that must be valid. It uses EXPECT_ because ASSERT_ cannot be used in a
// function that returns a value, so after a failure the caller still gets the options as the
// parser left them.
OpcionesLote leer(const QStringList& args, QString* error = nullptr)
{
    OpcionesLote o;
    QString e;
    EXPECT_TRUE(LeerOpcionesLote(args, kHoy, &o, &e)) << e.toStdString();
    if (error)
        *error = e;
    return o;
}

TEST(OpcionesLote, DefaultsAndEveryOption)
{
    const OpcionesLote d = leer({"--empresa", "1", "--plano", "x.csv"});
    EXPECT_EQ(d.empresa, 1);
    EXPECT_EQ(d.desde, QDate(2026, 2, 1)); // the current month
    EXPECT_EQ(d.hasta, QDate(2026, 2, 28));
    EXPECT_EQ(d.tipo, 0);
    EXPECT_EQ(d.salida, OpcionesLote::Salida::Plano);
    EXPECT_FALSE(d.cabezaCierre);

    // Mixes both ways of giving a value, "--empresa=5" and "--desde 01/03/2025", and repeats
    // --donde, whose conditions add up in the order typed instead of replacing each other.
    const OpcionesLote o = leer({"--perfil",    "p.ini",
                                 "--empresa=5", "--desde",
                                 "01/03/2025",  "--hasta=31/03/2025",
                                 "--tipo",      "division",
                                 "--titulo",    "Marzo",
                                 "--donde",     "cod_ccos=10",
                                 "--donde",     "ind_acti=I",
                                 "--orden",     "fec_ingr,COD_EMPL",
                                 "--reporte",   "r.XLSX",
                                 "--json",      "--silencioso"});
    EXPECT_EQ(o.perfil, "p.ini");
    EXPECT_EQ(o.empresa, 5);
    EXPECT_EQ(o.desde, QDate(2025, 3, 1));
    EXPECT_EQ(o.hasta, QDate(2025, 3, 31));
    // The type is kept as a number: 0 by default, 1 for "division" and 2 for "movimiento", as the
    // checks further down show.
    EXPECT_EQ(o.tipo, 1);
    EXPECT_EQ(o.titulo, "Marzo");
    // ASSERT_ rather than EXPECT_, since the next checks index the list.
    ASSERT_EQ(o.donde.size(), 2);
    EXPECT_EQ(o.donde[0], qMakePair(QString("cod_ccos"), QString("10")));
    EXPECT_EQ(o.donde[1], qMakePair(QString("ind_acti"), QString("I")));
    // COD_EMPL was typed in capitals: field names come out in lower case, in the order given.
    EXPECT_EQ(o.orden, QStringList({"fec_ingr", "cod_empl"}));
    EXPECT_EQ(o.salida, OpcionesLote::Salida::Reporte);
    // The format comes from the file name's extension, lower-cased: r.XLSX gives xlsx.
    EXPECT_EQ(o.formatoReporte, "xlsx");
    EXPECT_TRUE(o.json);
    EXPECT_TRUE(o.silencioso);

    // A value may hold "=" and quotes: it is a value, bound as a parameter.
    const OpcionesLote v = leer({"--empresa", "1", "--donde", "nro_cont=a=b'; --", "--texto", "t"});
    // The condition is split at its first "=" alone, so "nro_cont=a=b'; --" gives the field
    // nro_cont and all the rest as its value.
    EXPECT_EQ(v.donde[0].second, "a=b'; --");

    const OpcionesLote f =
        leer({"--empresa", "1", "--plano", "x.txt", "--cabeza-cierre", "--errores", "e.pdf"});
    EXPECT_TRUE(f.cabezaCierre);
    EXPECT_EQ(f.errores, "e.pdf");
    // Asking for help is accepted with neither company nor output, although each is an error when
    // missing from an ordinary run.
    EXPECT_TRUE(leer({"--help"}).ayuda);
    EXPECT_TRUE(leer({"--version"}).version);

    // The staff movement: its months end with --hasta's, whatever the default --desde; its
    // figures alone in the summary, or its report.
    const OpcionesLote m =
        leer({"--empresa", "1", "--tipo", "movimiento", "--hasta", "31/12/2024", "--json"});
    // The default --desde would be 01/02/2026, later than this --hasta, an order that the next
    // test sees refused for a contract report. The movement counts its months back instead, 12
    // unless --meses says otherwise.
    EXPECT_EQ(m.tipo, 2);
    EXPECT_EQ(m.meses, 12);
    // With --json and no report file the movement is complete, and its output is Ninguna. With
    // neither, the next test expects an error.
    EXPECT_EQ(m.salida, OpcionesLote::Salida::Ninguna);
    const OpcionesLote m24 =
        leer({"--empresa", "1", "--tipo=movimiento", "--meses", "24", "--reporte", "m.rtf"});
    EXPECT_EQ(m24.meses, 24);
    EXPECT_EQ(m24.formatoReporte, "rtf");
}

TEST(OpcionesLote, UsageErrorsNameWhatIsWrong)
{
    // A command line and a fragment its error must contain. Keep the rest of a new case's command
    // line complete where possible, so that the message can come from the intended fault and not
    // from another check.
    struct Caso
    {
        QStringList args;
        const char* mensaje; // a part of the message
    };
    // The date cases differ in kind: 2026-01-01 is a real day in the wrong form, 31/02/2026 has
    // the right form but no such day, and 02/01/2026, read day first, is one day after 01/01/2026.
    // In "cod_empl,nada" the message has to name just the unknown field.
    const Caso casos[] = {
        {{"--plano", "x"}, "falta --empresa"},
        {{"--empresa", "x1", "--plano", "x"}, "código de empresa no válido: x1"},
        {{"--empresa", "1", "--bogus", "--plano", "x"}, "opción desconocida: --bogus"},
        {{"--empresa", "1", "--plano"}, "falta el valor de --plano"},
        {{"--empresa", "1", "--json=1", "--plano", "x"}, "la opción --json no lleva valor"},
        {{"--empresa", "1", "--desde", "2026-01-01", "--plano", "x"}, "fecha desde no válida"},
        {{"--empresa", "1", "--hasta", "31/02/2026", "--plano", "x"}, "fecha hasta no válida"},
        {{"--empresa", "1", "--desde", "02/01/2026", "--hasta", "01/01/2026", "--plano", "x"},
         "posterior a la fecha hasta"},
        {{"--empresa", "1", "--tipo", "otro", "--plano", "x"}, "tipo de reporte desconocido"},
        {{"--empresa", "1", "--donde", "nom_empl=1", "--plano", "x"},
         "campo desconocido en --donde: nom_empl"},
        {{"--empresa", "1", "--donde", "fec_cont=01/01/2026", "--plano", "x"},
         "campo desconocido en --donde: fec_cont"},
        {{"--empresa", "1", "--donde", "cod_ccos", "--plano", "x"}, "use CAMPO=VALOR"},
        {{"--empresa", "1", "--orden", "cod_empl,nada", "--plano", "x"},
         "campo desconocido en --orden: nada"},
        {{"--empresa", "1"}, "falta la salida"},
        {{"--empresa", "1", "--plano", "x", "--texto", "y"}, "más de una salida"},
        {{"--empresa", "1", "--reporte", "x.doc"}, "extensión de reporte desconocida"},
        {{"--empresa", "1", "--reporte", "x"}, "extensión de reporte desconocida"},
        {{"--empresa", "1", "--texto", "x", "--cabeza-cierre"}, "--cabeza-cierre solo va"},
        {{"--empresa", "1", "--plano", "x", "--errores", "e.txt"}, "se escribe en PDF"},
        {{"--empresa", "1", "--reporte", "x.pdf", "--errores", "e.pdf"}, "--errores solo va"},
        {{"--empresa", "1", "--tipo", "movimiento"}, "falta la salida del movimiento"},
        {{"--empresa", "1", "--tipo", "movimiento", "--plano", "x"}, "solo con --reporte"},
        {{"--empresa", "1", "--tipo", "movimiento", "--donde", "cod_ccos=1", "--json"},
         "--donde y --orden no van"},
        {{"--empresa", "1", "--tipo", "movimiento", "--meses", "18", "--json"},
         "meses no válidos: 18 (12 o 24)"},
    };
    // Options and message are new for each case, so nothing set by one command line can help the
    // next to pass.
    for (const Caso& c : casos) {
        OpcionesLote o;
        QString error;
        EXPECT_FALSE(LeerOpcionesLote(c.args, kHoy, &o, &error)) << c.args.join(' ').toStdString();
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.mensaje)))
            << error.toStdString() << " / " << c.mensaje;
        EXPECT_FALSE(error.contains('\n'));
    }
}

// What a message repeats of the command line stays on its line and shows what was typed: line
// breaks and control or format characters by their codes, a long value cut.
TEST(OpcionesLote, UsageErrorsShowTheTextTypedOnOneLine)
{
    // Unlike the cases above, mensaje is the whole text expected, compared exactly.
    struct Caso
    {
        QStringList args;
        QString mensaje;
    };
    const Caso casos[] = {
        {{"--empresa", "1", "--tipo", "d\nivision", "--plano", "x"},
         "tipo de reporte desconocido: d\\nivision (estandar, division o movimiento)"},
        {{"--empresa", "1\r\t2", "--plano", "x"}, "código de empresa no válido: 1\\r\\t2"},
        {{"--empresa", "1", QString::fromUtf8("--bogus\u202E\u2028\x01"), "--plano", "x"},
         "opción desconocida: --bogus\\u{202E}\\u{2028}\\u{0001}"},
        {{"--empresa", "1", "--orden", QString::fromUtf8("nom_ñ😀\u0085"), "--plano", "x"},
         "campo desconocido en --orden: nom_ñ😀\\u{0085}"},
        {{"--empresa", "1", "--desde", QString(200, 'x'), "--plano", "x"},
         "fecha desde no válida: " + QString(80, 'x') + "… (use DD/MM/AAAA)"},
    };
    for (const Caso& c : casos) {
        OpcionesLote o;
        QString error;
        EXPECT_FALSE(LeerOpcionesLote(c.args, kHoy, &o, &error));
        EXPECT_EQ(error.toStdString(), c.mensaje.toStdString());
    }
}

TEST(OpcionesLote, FieldsAreTheSelectionDialogs)
{
    // These are the fields --donde accepts. fec_cont has to stay out, in agreement with the error
    // expected above when it is used as a condition.
    const QStringList campos = CamposSeleccionLote();
    for (const char* c : {"cod_empl", "nro_cont", "cod_ccos", "fec_ingr", "ind_acti", "tip_cont"})
        EXPECT_TRUE(campos.contains(c)) << c;
    EXPECT_FALSE(campos.contains("fec_cont"));
    EXPECT_TRUE(AyudaLote().contains("cod_ccos"));
}

} // namespace
