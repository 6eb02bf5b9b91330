// Calendar helpers of the general library: month boundaries, tolerant date building, adding
// units, actual and commercial day counts, time arithmetic, elapsed text, timers, month names.
#include "impresion.h"
#include "library/UGnLibre.h"
#include "platform/core/exceptions.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TDateTime D(int y, int m, int d)
{
    return EncodeDate(y, m, d);
}
TDateTime DT(int y, int m, int d, int h, int n, int s = 0, int z = 0)
{
    return EncodeDateTime(y, m, d, h, n, s, z);
}
TDateTime T(int h, int n, int s = 0, int z = 0)
{
    return EncodeTime(h, n, s, z);
}

// The tolerance is in days: 1e-9 is about 0.09 ms, while one millisecond is about 1.16e-8.
// Rounding left by adding fractions of a day passes, but a result one millisecond off fails.
void expectSameInstant(TDateTime expected, TDateTime actual)
{
    EXPECT_NEAR(expected.Value, actual.Value, 1e-9) << actual.Value;
}

} // namespace

TEST(Fechas, LimitesDelMes)
{
    struct Caso
    {
        TDateTime fecha, primero, ultimo;
    };
    // The December row has to step over the year end to find the last day. Both results are
    // compared exactly, so a leftover fraction of a day would fail the last row.
    const Caso casos[] = {
        {D(2023, 2, 15), D(2023, 2, 1), D(2023, 2, 28)},
        {D(2024, 2, 10), D(2024, 2, 1), D(2024, 2, 29)},
        {D(2023, 12, 31), D(2023, 12, 1), D(2023, 12, 31)},
        {D(2024, 1, 31), D(2024, 1, 1), D(2024, 1, 31)},          // the next month is shorter
        {DT(2024, 3, 17, 14, 30), D(2024, 3, 1), D(2024, 3, 31)}, // time is dropped
    };
    for (const Caso& c : casos) {
        EXPECT_EQ(c.primero, TDtmGnLibre::PrimerDiaDelMes(c.fecha));
        EXPECT_EQ(c.ultimo, TDtmGnLibre::UltimoDiaDelMes(c.fecha));
    }
    EXPECT_EQ(D(2024, 1, 1), TDtmGnLibre::EneroPrimero(DT(2024, 7, 9, 8, 0)));
    EXPECT_EQ(D(2024, 12, 31), TDtmGnLibre::DiciembreUltimo(DT(2024, 7, 9, 8, 0)));
}

// Century years get no exception under this rule: 1900 is 4 × 475, so its two low bits are zero
// and it counts as leap. 2023 leaves 3 in those bits and does not.
TEST(Fechas, BisiestoMiraSoloLosDosBitsBajos)
{
    struct Caso
    {
        std::uint16_t ano;
        bool bisiesto;
    };
    const Caso casos[] = {{1900, true}, {2100, true}, {2000, true}, {2023, false}, {2024, true}};
    for (const Caso& c : casos)
        EXPECT_EQ(c.bisiesto, TDtmGnLibre::EsBisiesto(c.ano)) << c.ano;
}

TEST(Fechas, EncodeDateCNormalizaYRecorta)
{
    struct Caso
    {
        std::int16_t a, m, d;
        TDateTime esperado;
    };
    // A month outside 1 to 12 carries into the year. Month 0 is December of the year before, and
    // -13 in 2024 goes back fourteen months from January 2024, to November 2022. A day up to 31
    // that the month lacks is cut to its last day.
    const Caso casos[] = {
        {2024, 0, 15, D(2023, 12, 15)}, {2024, 13, 1, D(2025, 1, 1)},
        {2024, -13, 1, D(2022, 11, 1)}, {2023, 2, 31, D(2023, 2, 28)},
        {2024, 2, 30, D(2024, 2, 29)},  {2023, 4, 31, D(2023, 4, 30)},
        {2023, 7, 31, D(2023, 7, 31)},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(c.esperado, TDtmGnLibre::EncodeDateC(c.a, c.m, c.d)) << c.a << "/" << c.m;

    // 1900 is a leap year by the rule, so the day becomes 29, which the calendar refuses.
    struct Malo
    {
        std::int16_t a, m, d;
    };
    // The day does not carry as the month does. Day 0 and day -1 are refused instead of going back
    // a month, and 32 is refused instead of being cut to 31.
    const Malo malos[] = {{1900, 2, 30}, {2023, 1, 0}, {2023, 1, 32}, {2023, 3, -1}};
    for (const Malo& c : malos)
        EXPECT_THROW(TDtmGnLibre::EncodeDateC(c.a, c.m, c.d), EConvertError) << c.a;
}

TEST(Fechas, SumaAFecha)
{
    struct Caso
    {
        std::int16_t cantidad;
        // Months and years are taken in either case, and both 'A' and 'y' add years. 'S' adds
        // weeks.
        char unidad;
        TDateTime fecha;
        // When true, one day is added before the units. 31 January 2024 becomes 1 February and
        // then, a month later, 1 March; two weeks from 1 January give 2 January plus 14 days, the
        // 16th.
        bool ajuste;
        TDateTime esperado;
    };
    const Caso casos[] = {
        {1, 'M', D(2023, 1, 31), false, D(2023, 2, 28)},
        {1, 'm', D(2024, 1, 31), false, D(2024, 2, 29)},
        {1, 'A', D(2024, 2, 29), false, D(2025, 2, 28)},
        {-1, 'y', D(2024, 2, 29), false, D(2023, 2, 28)},
        {1, 'M', D(2024, 1, 31), true, D(2024, 3, 1)},                   // the day goes first
        {-2, 'M', DT(2024, 1, 15, 10, 0), false, D(2023, 11, 15)},       // months drop the time
        {10, 'd', DT(2024, 1, 25, 10, 0), false, DT(2024, 2, 4, 10, 0)}, // days keep it
        {2, 'S', D(2024, 1, 1), true, D(2024, 1, 16)},
    };
    // The row in days carries a time of day through the sum, so the comparison allows for
    // rounding.
    for (const Caso& c : casos)
        expectSameInstant(c.esperado, TDtmGnLibre::SumaAFecha(c.cantidad, QLatin1Char(c.unidad),
                                                              c.fecha, c.ajuste));
    // The exact message is part of what is checked, which EXPECT_THROW alone cannot do. FAIL
    // records the failure and leaves the test if no exception comes.
    try {
        TDtmGnLibre::SumaAFecha(1, QLatin1Char('X'), D(2024, 1, 1), false);
        FAIL() << "sin error";
    } catch (const Exception& e) {
        EXPECT_EQ(QStringLiteral("Unidad de Tiempo inválida para la función SumaAFecha"),
                  e.Message());
    }
}

TEST(Fechas, SumaAFechaComercialCuentaLosDias31)
{
    struct Caso
    {
        std::int16_t cantidad;
        char unidad;
        // Only the upper-case 'C' adds a day for a 31st. Five days from 29 January reach 3
        // February, and the 31st passed on the way makes it the 4th. The month row gets no such
        // extra day.
        char calendario;
        TDateTime fecha;
        TDateTime esperado;
    };
    const Caso casos[] = {
        {5, 'D', 'C', D(2024, 1, 29), D(2024, 2, 4)},  // the 31st inside the range counts once
        {5, 'd', 'C', D(2024, 1, 31), D(2024, 2, 6)},  // the start itself may be a 31st
        {1, 'D', 'C', D(2024, 1, 30), D(2024, 2, 1)},  // a 31st reached by the count itself
        {5, 'D', 'c', D(2024, 1, 29), D(2024, 2, 3)},  // lower-case calendar: plain days
        {-5, 'D', 'C', D(2024, 2, 3), D(2024, 1, 29)}, // nothing counted backwards
        {1, 'M', 'C', D(2024, 1, 31), D(2024, 2, 29)},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(c.esperado,
                  TDtmGnLibre::SumaAFechaComerc(c.cantidad, QLatin1Char(c.unidad), c.fecha, false,
                                                QLatin1Char(c.calendario)))
            << c.cantidad << c.unidad << c.calendario;
    // EXPECT_THROW also accepts classes derived from Exception, so the exact type is left open
    // here.
    EXPECT_THROW(
        TDtmGnLibre::SumaAFechaComerc(1, QLatin1Char('Q'), D(2024, 1, 1), false, QLatin1Char('C')),
        Exception);
}

TEST(Fechas, DiasEntre)
{
    struct Caso
    {
        TDateTime ini, fin;
        const char* tipo;
        // Both counts include the two end days, so 1 to 31 March is 31 actual days. They part when
        // the dates are reversed: dias takes the distance, 30 + 1 = 31, while consol keeps the
        // sign, -30 + 1 = -29.
        std::int16_t dias, consol;
    };
    // In the commercial rows a final 31st counts as day 30: from 29 February to 31 March is 30 + 1
    // + 1 = 32. In the row that starts at noon, 29.5 days are cut to 29 before the end day is
    // added. An unknown or empty type gives 0 and no exception.
    const Caso casos[] = {
        {D(2024, 3, 1), D(2024, 3, 31), "C", 30, 30},
        {D(2024, 1, 31), D(2024, 3, 31), "C", 61, 61},
        {D(2024, 3, 1), D(2024, 3, 31), "A", 31, 31},
        {D(2024, 3, 31), D(2024, 3, 1), "A", 31, -29}, // only the plain count is signed
        {DT(2024, 3, 1, 12, 0), D(2024, 3, 31), "A", 30, 30},
        {D(2023, 2, 1), D(2023, 2, 28), "C", 30, 30},
        // Both in February, the start its last day and the end the day before the last.
        {D(2023, 2, 28), D(2024, 2, 28), "C", 360, 360},
        {D(2024, 2, 29), D(2024, 3, 31), "Comercial", 32, 32},
        {D(2024, 3, 1), D(2024, 3, 31), "X", 0, 0},
        {D(2024, 3, 1), D(2024, 3, 31), "", 0, 0},
        // The count is 16-bit: a century wraps as the callers' storage does.
        {D(1900, 1, 1), D(2000, 1, 1), "A", std::int16_t(36525), std::int16_t(36525)},
    };
    for (const Caso& c : casos) {
        EXPECT_EQ(c.dias, TDtmGnLibre::DiasEntre(c.ini, c.fin, QString::fromLatin1(c.tipo)))
            << c.tipo << " " << c.ini.Value;
        EXPECT_EQ(c.consol, TDtmGnLibre::DiasEntreConsol(c.ini, c.fin, QString::fromLatin1(c.tipo)))
            << c.tipo << " " << c.ini.Value;
    }
}

TEST(Fechas, AjustesComerciales)
{
    struct Caso
    {
        // com is the day expected from the general adjustment and inic the one expected for a
        // starting date. Both turn a 31st into 30, but only the first stretches the last day of
        // February to 30. 28 February 2024 stays as it is, since that month has 29 days.
        std::uint16_t a, m, d, com, inic;
    };
    const Caso casos[] = {
        {2023, 2, 28, 30, 28}, {2024, 2, 28, 28, 28}, {2024, 2, 29, 30, 29},
        {2023, 4, 30, 30, 30}, {2023, 5, 31, 30, 30}, {2023, 5, 15, 15, 15},
    };
    for (const Caso& c : casos) {
        std::uint16_t a = c.a, m = c.m, d = c.d;
        TDtmGnLibre::ValidarLimFecCalCom(a, m, d);
        EXPECT_EQ(c.com, d) << c.a << "/" << c.m << "/" << c.d;
        // The first call wrote its result into d, so the day is loaded again. Otherwise the second
        // call would start from 30 on the February rows.
        d = c.d;
        TDtmGnLibre::ValidarLimFecCalComInic(a, m, d);
        EXPECT_EQ(c.inic, d) << c.a << "/" << c.m << "/" << c.d;
    }
}

TEST(Fechas, SumaATiempo)
{
    struct Caso
    {
        std::int16_t cantidad;
        char unidad;
        TDateTime tiempo;
        TDateTime esperado;
    };
    // 'L' counts milliseconds: 800 + 500 carries one second and leaves 300. An unknown unit
    // returns the time unchanged, where SumaAFecha throws.
    const Caso casos[] = {
        {30, 'M', T(10, 45), T(11, 15)},
        {90, 's', T(10, 59), T(11, 0, 30)},
        {500, 'L', T(10, 0, 0, 800), T(10, 0, 1, 300)},
        {-2, 'h', T(10, 0), T(8, 0)},
        {5, 'X', T(10, 0), T(10, 0)},
        {1, 'H', TDateTime(45000.5), T(13, 0)}, // the date is lost
    };
    for (const Caso& c : casos)
        expectSameInstant(c.esperado,
                          TDtmGnLibre::SumaATiempo(c.cantidad, QLatin1Char(c.unidad), c.tiempo));
    // The sum does not wrap round midnight: 23:30 plus an hour and 0:00 minus a minute are both
    // refused.
    EXPECT_THROW(TDtmGnLibre::SumaATiempo(1, QLatin1Char('H'), T(23, 30)), EConvertError);
    EXPECT_THROW(TDtmGnLibre::SumaATiempo(-1, QLatin1Char('M'), T(0, 0)), EConvertError);
}

TEST(Fechas, TimeEllapsed)
{
    const TDateTime inicio = DT(2024, 1, 1, 8, 0);
    struct Caso
    {
        TDateTime fin;
        const char* texto;
    };
    // Parts are written without leading zeros and the milliseconds are dropped, not rounded. The
    // last row spans 26 hours, which gives one day and two hours.
    const Caso casos[] = {
        {inicio, "0D:0H:0M:0S."},
        {DT(2024, 1, 1, 9, 5, 3, 999), "0D:1H:5M:3S."},
        {DT(2024, 1, 2, 10, 0), "1D:2H:0M:0S."},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(QString::fromLatin1(c.texto), TDtmGnLibre::TimeEllapsed(inicio, c.fin));
}

TEST(Fechas, Cronometros)
{
    TDtmGnLibre lib;
    // A timer never started counts from date-time zero.
    EXPECT_GT(lib.GetTiempoCronometro(3).Value, 40000.0);
    const TDateTime inicio = lib.Cronometro(1, QLatin1Char('I'));
    EXPECT_GT(inicio.Value, 40000.0);
    const double transcurrido = lib.GetTiempoCronometro(1).Value;
    EXPECT_GE(transcurrido, 0.0);
    EXPECT_LT(transcurrido, 1.0);
    for (std::uint8_t numero : {std::uint8_t(0), std::uint8_t(6), std::uint8_t(255)})
        EXPECT_THROW(lib.IniciarCronometro(numero), EListError) << int(numero);
    // The action letter is case-sensitive, unlike the unit letters of the date and time sums, so
    // 'i' does not start the timer.
    try {
        lib.Cronometro(2, QLatin1Char('i'));
        FAIL() << "sin error";
    } catch (const Exception& e) {
        EXPECT_EQ(QStringLiteral("Accion inválida para la función Cronometro"), e.Message());
    }
}

TEST(Fechas, NombreMes)
{
    struct Caso
    {
        std::int16_t mes;
        char tipo;
        const char* nombre;
    };
    // Upper-case 'C' gives the full name, while 'A' and the lower-case 'c' give the first three
    // letters. A month outside 1 to 12, negative ones included, gives an empty text and no
    // exception.
    const Caso casos[] = {
        {1, 'C', "ENERO"}, {9, 'C', "SEPTIEMBRE"}, {9, 'A', "SEP"}, {12, 'c', "DIC"},
        {13, 'C', ""},     {0, 'C', ""},           {-1, 'A', ""},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(QString::fromLatin1(c.nombre),
                  TDtmGnLibre::NombreMes(c.mes, QLatin1Char(c.tipo)));
}
