// Number and text helpers of the general library: roundings, number and date formatting, the
// number and date tests, fixed-width fields and range intersection.
#include "impresion.h"
#include "library/UGnLibre.h"
#include "platform/core/exceptions.h"
#include "platform/core/formatsettings.h"

#include <gtest/gtest.h>

// Three rounding functions run over tables of cases, and a failing row prints its own input so it
// can be found without a debugger.
TEST(Numeros, Redondeos)
{
    struct Flotante
    {
        double numero;
        std::int16_t potencia;
        double esperado;
    };
    // The power names the decimal place that is rounded to: with 2 the unit is 100, so 234.5
    // counts as 2.345 units and gives 200, while 250 is 2.5 units and goes up to 300. With -2 the
    // unit is 0.01.
    const Flotante flotantes[] = {
        {234.5, 0, 235},   {234.4, 0, 234},   {234.5, 2, 200},
        {250, 2, 300},     {-234.7, 0, -234}, // negative fractions never reach one half
        {1.235, -2, 1.24},                    // negative powers are approximate in single precision
    };
    // The tolerance of 1e-6 leaves room for the single precision error of a result such as 1.24.
    for (const Flotante& c : flotantes)
        EXPECT_NEAR(c.esperado, TDtmGnLibre::RedondearFloat(c.numero, c.potencia), 1e-6)
            << c.numero << " " << c.potencia;

    struct Valor
    {
        double numero;
        std::int32_t paso;
        TTipoRedondeo tipo;
        double esperado;
    };
    // Here the step is the unit itself. 1250 lies halfway between two multiples of 100 and goes up
    // under trNormal, and the other two kinds force the direction. Both negative rows come back as
    // given, even -1201, which is no multiple of 100.
    const Valor valores[] = {
        {1250, 100, trNormal, 1300},    {1249, 100, trNormal, 1200},
        {1250, 100, trPorAbajo, 1200},  {1201, 100, trPorArriba, 1300},
        {1200, 100, trPorArriba, 1200}, // exact multiples come back unchanged
        {-1250, 100, trNormal, -1250},  {-1201, 100, trPorArriba, -1201},
    };
    for (const Valor& c : valores)
        EXPECT_DOUBLE_EQ(c.esperado, TDtmGnLibre::RedondearValor(c.numero, c.paso, c.tipo))
            << c.numero << " " << c.tipo;
    // A step of zero has no multiples to round to and must raise an exception rather than return a
    // number.
    EXPECT_THROW(TDtmGnLibre::RedondearValor(10, 0, trNormal), EConvertError);

    struct Venez
    {
        double numero, esperado;
    };
    // These results fit a rounding in two stages: 12.3449 becomes 12.345 at three decimals and
    // then 12.35, where one direct rounding to two decimals would give 12.34.
    const Venez venez[] = {
        {12.345, 12.35}, {12.3449, 12.35}, {12.344, 12.34}, {12.3, 12.3}, {7, 7}};
    for (const Venez& c : venez)
        EXPECT_NEAR(c.esperado, TDtmGnLibre::RedondearVenez(c.numero), 1e-9) << c.numero;
}

TEST(Numeros, FormatearNumero)
{
    struct Caso
    {
        double numero;
        const char* separador;
        std::int16_t decimales;
        const char* texto;
    };
    // The separator is placed as passed, so an empty one joins both parts: 7 with two decimals is
    // "7" and "00". The fraction is padded on its left too, or 2.05 would print as "2,5".
    // Thousands are not grouped.
    const Caso casos[] = {
        {2.05, ",", 2, "2,05"},
        {2.7, ",", 1, "2,7"},
        {7, "", 2, "700"},
        {1234.5, ".", 3, "1234.500"},
        // the rounded fraction carries into the whole part
        {0.999, ",", 2, "1,00"},
        {9.9999, ",", 3, "10,000"},
        {-2.05, ",", 2, "-2,05"}, // one sign, in front
        {-0.001, ",", 2, "0,00"}, // no sign on a number that shows as zero
        {3.25, ",", 0, "3,"},     // no digits after the separator
    };
    for (const Caso& c : casos)
        EXPECT_EQ(
            QString::fromLatin1(c.texto),
            TDtmGnLibre::FormatearNumero(c.numero, QString::fromLatin1(c.separador), c.decimales))
            << c.numero;
}

TEST(Numeros, FormatosDelPatron)
{
    // The settings are global and outlive this test. EsNumeroYEsFecha makes the same assignment,
    // so neither test depends on the other having run first.
    FormatSettings() = TFormatSettings::Spanish();
    // FormatearFloat gives back a number, rounded to the decimals of the pattern.
    EXPECT_DOUBLE_EQ(2.35, TDtmGnLibre::FormatearFloat(QStringLiteral("0.00"), 2.346));
    EXPECT_DOUBLE_EQ(3, TDtmGnLibre::FormatearFloat(QStringLiteral("0"), 2.6));
    EXPECT_EQ(QStringLiteral("2,00"),
              TDtmGnLibre::FormatFloatDef(QStringLiteral("0.00"), Variant(2.0), 1.5));
    // Text that is no number and a Null both fall back to the last argument, which goes through
    // the same pattern: 1.5 prints as "1,50".
    EXPECT_EQ(QStringLiteral("1,50"),
              TDtmGnLibre::FormatFloatDef(QStringLiteral("0.00"), Variant("abc"), 1.5));
    EXPECT_EQ(QStringLiteral("1,50"),
              TDtmGnLibre::FormatFloatDef(QStringLiteral("0.00"), Variant::Null(), 1.5));

    struct Flot
    {
        double numero;
        const char* texto;
    };
    // The decimal point stays a point although the Spanish settings are in force, and no zeros are
    // added or thousands grouped.
    const Flot flots[] = {{1.5, "1.5"}, {1234.25, "1234.25"}, {3, "3"}, {-0.125, "-0.125"}};
    for (const Flot& c : flots)
        EXPECT_EQ(QString::fromLatin1(c.texto), TDtmGnLibre::FStFormatearFlotante(c.numero));

    // Nine seconds are set but neither pattern asks for them. In the patterns MM is the month and
    // NN the minutes.
    const TDateTime fecha = EncodeDateTime(2023, 12, 31, 14, 5, 9, 0);
    EXPECT_EQ(QStringLiteral("31/12/2023"),
              TDtmGnLibre::FormatearFecha(fecha, QStringLiteral("DD/MM/YYYY")));
    EXPECT_EQ(QStringLiteral("20231231 14:05"),
              TDtmGnLibre::FormatearFecha(fecha, QStringLiteral("YYYYMMDD HH:NN")));
}

TEST(Numeros, EsNumeroYEsFecha)
{
    FormatSettings() = TFormatSettings::Spanish();
    struct Caso
    {
        Variant valor;
        bool numero, fecha;
    };
    // Numeric values also pass as dates and a date value also passes as a number. Text has to read
    // as one or the other, under the comma and day-first order of the Spanish settings.
    const Caso casos[] = {
        {Variant(5), true, true},
        {Variant(12.5), true, true},
        {Variant("12,5"), true, false},
        {Variant("abc"), false, false},
        {Variant("31/12/2023"), false, true},
        {Variant("31/13/2023"), false, false},
        {Variant::Null(), false, false},
        {Variant(EncodeDate(2024, 1, 1)), true, true},
    };
    for (const Caso& c : casos) {
        EXPECT_EQ(c.numero, TDtmGnLibre::EsNumero(c.valor)) << VarToDebugStr(c.valor).toStdString();
        EXPECT_EQ(c.fecha, TDtmGnLibre::EsFecha(c.valor)) << VarToDebugStr(c.valor).toStdString();
    }
}

TEST(Numeros, CorregirLongitud)
{
    struct Caso
    {
        const char* texto;
        std::int16_t largo;
        char trunc, relleno, just;
        const char* esperado;
    };
    // The first letter picks the end that is cut: 'D' drops characters on the right ("ab"), 'I' on
    // the left ("de"). The last letter picks the side the text rests on, with the filler on the
    // opposite side. A wrong letter gives an empty result when its step is needed, and so does a
    // length of zero or less.
    const Caso casos[] = {
        {"abc", 5, 'D', '0', 'D', "00abc"}, {"abc", 5, 'D', ' ', 'I', "abc  "},
        {"abcde", 2, 'I', '0', 'D', "de"},  {"abcde", 2, 'D', '0', 'D', "ab"},
        {"abc", 3, 'x', '0', 'x', "abc"}, // an exact length needs no letter
        {"abc", 5, 'D', '0', 'd', ""},    // letters are upper case only
        {"abc", 5, 'D', '0', 'X', ""},      {"abcde", 2, 'd', '0', 'D', ""},
        {"", 3, 'D', '*', 'I', "***"},      {"abc", 0, 'D', '0', 'D', ""},
        {"abc", -1, 'D', '0', 'D', ""},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(QString::fromLatin1(c.esperado),
                  TDtmGnLibre::CorregirLongitud(c.largo, QString::fromLatin1(c.texto),
                                                QLatin1Char(c.trunc), QLatin1Char(c.relleno),
                                                QLatin1Char(c.just)))
            << c.texto << " " << c.largo;
}

TEST(Numeros, IntersecRangNum)
{
    struct Caso
    {
        Variant a1, a2, b1, b2;
        Variant inf, sup;
    };
    // The result runs from the larger lower bound to the smaller upper bound, whichever range
    // comes first. Ranges that touch share one point, 5 to 5, and separate ranges give Null at
    // both ends.
    const Caso casos[] = {
        {Variant(1), Variant(5), Variant(6), Variant(9), Variant::Null(), Variant::Null()},
        {Variant(1), Variant(5), Variant(3), Variant(9), Variant(3), Variant(5)},
        {Variant(3), Variant(9), Variant(1), Variant(5), Variant(3), Variant(5)},
        {Variant(1), Variant(5), Variant(5), Variant(9), Variant(5), Variant(5)},
        {Variant(1.5), Variant(2.5), Variant(2), Variant(3), Variant(2), Variant(2.5)},
    };
    for (const Caso& c : casos) {
        const TArrayVar r = TDtmGnLibre::IntersecRangNum(c.a1, c.a2, c.b1, c.b2);
        // Element 0 is the lower bound and element 1 the upper. Their nullness is compared first,
        // since the values mean something only where an intersection is expected.
        EXPECT_EQ(c.inf.isNull(), r[0].isNull());
        EXPECT_EQ(c.sup.isNull(), r[1].isNull());
        if (!c.inf.isNull()) {
            EXPECT_TRUE(c.inf == r[0]);
            EXPECT_TRUE(c.sup == r[1]);
        }
    }
}
