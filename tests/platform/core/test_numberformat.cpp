// Numbers as text: the numeric patterns, the general float text, reading numbers back and the
// printf-style formatting, all in the Spanish settings.
#include "platform/core/exceptions.h"
#include "platform/core/numberformat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <limits>
#include <utility>
#include <vector>

namespace {

// No settings are passed, so the defaults decide the output. In a pattern "," and "." are
// placeholders for grouping and the decimal place, whatever characters the settings write for
// them.
TEST(FormatFloat, Patterns)
{
    // Sections go positive;negative;zero, and the zero one is chosen after rounding: 0.2 under "0"
    // rounds to 0 and gives "cero". A comma groups even as the last character, so "0," writes
    // 1234567 as "1.234.567" and does not scale it down. "E+" signs every exponent, "E-" the
    // negative ones.
    const struct
    {
        const char* pattern;
        double value;
        const char* expected;
    } cases[] = {
        {"#,###.", 0, ""}, // no mandatory digit: a blank count cell
        {"#,###.", 1234567, "1.234.567"},
        {"#,###.", 999, "999"},
        {"#,###.", 1000, "1.000"},
        {"#,###.", 12.6, "13"},
        {"00#", 7, "007"},
        {"00#", 99, "099"},
        {"00#", 1234, "1234"}, // more digits than places are all written
        {"0", 2.5, "3"},       // half away from zero
        {"0", -2.5, "-3"},
        {"0", 1234.4, "1234"},
        {"0", -0.4, "0"}, // never "-0"
        {"0", 123456789012.0, "123456789012"},
        {"#,##0.00", 0, "0,00"},
        {"#,##0.00", 1234567.891, "1.234.567,89"},
        {"#,##0.00", -1234.5, "-1.234,50"},
        {"#,##0.00", 2.675, "2,68"}, // decimal, not binary, rounding
        {"#,##0.00", 1.005, "1,01"},
        {"#,##0.00", 999.999, "1.000,00"}, // rounding carries into a new group
        {"0.##", 1.5, "1,5"},
        {"0.##", 2, "2"}, // no decimals left: no separator either
        {"#.##", 0.5, ",5"},
        {"0.000", 0.0005, "0,001"},
        {"0.0", 1e-10, "0,0"},
        {"\"$\" #,##0", 1500, "$ 1.500"},
        {"0 'días'", 3, "3 días"},
        {"0;(0);cero", -5, "(5)"},
        {"0;(0);cero", 0.2, "cero"}, // rounds to zero: the zero section
        {"0;(0)", 0, "0"},
        {"0.00;;nada", -1.234, "-1,23"}, // empty negative section: the first with a minus
        {"0.00E+00", 12345, "1,23E+04"},
        {"0.0E-0", 0.00123, "1,2E-3"},
        {"", 1.5, "1,5"},                 // no pattern: the general format
        {"0.00E+00", 999900, "1,00E+06"}, // rounding carries into the exponent
        {"0.00E+00", 0, "0,00E+00"},
        {"E+", 1234.5, "1E+3"},                // no digit place at all: one digit still shown
        {"0 \"sin cierre", 5, "5 sin cierre"}, // an unclosed quote runs to the end
        {"0;\"N/A\"", -5, "N/A"},              // a section without digit places is its text
        {"\"nada\"", 5, "nada"},
        {";;", -1.5, "-1,5"}, // an empty section: the general format
        {"0,", 1234567, "1.234.567"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatFloat(QString::fromUtf8(c.pattern), c.value), QString::fromUtf8(c.expected))
            << c.pattern << " " << c.value;
}

// Pins the general format: up to 15 significant digits, trailing zeros dropped, and an exponent
// once the number needs more than 15 whole places or falls below 0,0001.
TEST(FloatToStr, GeneralFormat)
{
    // The float 0.1f widened to double shows its error within 15 digits, while 0.30000000000000004
    // differs from 0.3 in the 17th digit and so prints "0,3". For 100000000000000.5, rounding half
    // to even would end in 0; the expected final 1 fixes the direction of ties.
    const struct
    {
        double value;
        const char* expected;
    } cases[] = {
        {0, "0"},
        {1, "1"},
        {-1.5, "-1,5"},
        {0.1, "0,1"},
        {1.0 / 3.0, "0,333333333333333"},
        {2.0 / 3.0, "0,666666666666667"},
        {123456789012345.0, "123456789012345"},
        {1e15, "1E15"},
        {1.5e20, "1,5E20"},
        {0.0001, "0,0001"},
        {0.00001, "1E-5"},
        {-2.5e-7, "-2,5E-7"},
        {double(0.1f), "0,100000001490116"},
        {std::numeric_limits<double>::infinity(), "INF"},
        {std::nan(""), "NAN"},
        {-0.0, "0"},
        {-123456789012345.0, "-123456789012345"},
        {999999999999999.5, "1E15"}, // a tie on the 16th digit, carried to a 16th place
        {999999999999999.9, "1E15"}, // 15 digits carried to 16
        {0.000123456789012345678, "0,000123456789012346"},
        {1234567.89, "1234567,89"},
        {100000000000000.5, "100000000000001"}, // a tie on the 16th digit, away from zero
        {0.30000000000000004, "0,3"},
        {1e-300, "1E-300"},
        {1.7976931348623157e308, "1,79769313486232E308"},
    };
    // AppendFloatText writes the same text as UTF-8 bytes, also after other bytes.
    for (const auto& c : cases) {
        EXPECT_EQ(FloatToStr(c.value), QString::fromUtf8(c.expected)) << c.value;
        // The leading "x" shows that the text is appended and the buffer's earlier bytes stay.
        QByteArray b("x");
        AppendFloatText(b, c.value, FormatSettings());
        EXPECT_EQ(b, "x" + QByteArray(c.expected)) << c.value;
    }
}

// The bytes AppendFloatText writes are FloatToStr's for values of every magnitude, whole and not,
// near rounding carries and ties, in settings whose decimal separator is not a comma.
TEST(FloatToStr, AppendFloatTextWritesTheSameText)
{
    TFormatSettings us = TFormatSettings::Spanish();
    us.DecimalSeparator = QChar(0x00B7); // a separator of two bytes in UTF-8
    // A fixed, nonzero start: the shifts and xors below would turn 0 into 0 for ever, and a fixed
    // one lets a failure be repeated.
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    std::vector<double> values;
    for (int i = 0; i < 20000; ++i) {
        // Random bits taken as a double spread over the exponents, so very small and very large
        // magnitudes come up about as often as ordinary ones. memcpy reinterprets them without
        // breaking the aliasing rules.
        std::uint64_t bits = next();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        // Bits with the exponent field full are infinities or NaN; those are left to the table of
        // GeneralFormat.
        if (std::isfinite(v))
            values.push_back(v);
        // Amounts with two decimals, from 0 to 999999999.99, negative on the even rounds.
        const double cents = double(std::int64_t(next() % 100000000000ULL)) / 100.0;
        values.push_back(i % 2 ? cents : -cents);
        // Whole numbers below 2^53, which a double holds exactly, scaled by a power of two from
        // -100 to 19.
        values.push_back(std::ldexp(double(next() % (1ULL << 53)), int(next() % 120) - 100));
    }
    // Mantissas of up to 17 digits around the 15-digit cut: 9.999999999999995 has 16 and lies by
    // the carry to 10. Each is tried at 41 powers of ten, so the carry is also met where plain and
    // exponent notation change over.
    for (int e = -20; e <= 20; ++e)
        for (double m : {1.0, 5.0, 9.99999999999999, 9.999999999999995, 1.000000000000005,
                         1.0000000000000049, 4.9999999999999995})
            values.push_back(m * std::pow(10.0, e));
    for (const double v : values) {
        // std::as_const does not accept a temporary, so FormatSettings() has to return a reference
        // for this address to be taken.
        for (const TFormatSettings* fs : {&std::as_const(FormatSettings()), &std::as_const(us)}) {
            QByteArray b;
            AppendFloatText(b, v, *fs);
            // Shows that the two functions agree, not that the text is right; the table above does
            // that. Seventeen digits identify the failing double exactly.
            ASSERT_EQ(b, FloatToStr(v, *fs).toUtf8()) << std::setprecision(17) << v;
        }
    }
}

// Checks that TryStrToInt, StrToInt and StrToIntDef accept and refuse the same texts, each
// reporting a refusal in its own way.
TEST(StrToInt, ReadsAndRejects)
{
    // Blanks around the number are accepted, blanks inside it are not. Hexadecimal comes with "$"
    // or "0x". A thousand separator is refused, as is a digit outside ASCII, and the 32-bit limits
    // are tried on both sides.
    const struct
    {
        const char* text;
        bool ok;
        int value;
    } cases[] = {
        {"0", true, 0},
        {"  42 ", true, 42},
        {"-17", true, -17},
        {"+8", true, 8},
        {"$FF", true, 255},
        {"0x10", true, 16},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, std::numeric_limits<int>::min()},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"12a", false, 0},
        {"", false, 0},
        {" ", false, 0},
        {"-", false, 0},
        {"1 2", false, 0},
        {"1,5", false, 0},
        {"1.000", false, 0},
        {"٣", false, 0},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        // Starts at -1, a value no row expects, so the "0" row passes only if the function really
        // writes its result.
        int r = -1;
        EXPECT_EQ(TryStrToInt(text, r), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(r, c.value) << c.text;
            EXPECT_EQ(StrToInt(text), c.value);
        } else {
            // Caught by hand instead of with EXPECT_THROW because the message matters: it quotes
            // the text as given, so the blank row must show ' ' untrimmed.
            try {
                StrToInt(text);
                ADD_FAILURE() << "accepted " << c.text;
            } catch (const EConvertError& e) {
                EXPECT_EQ(e.Message(),
                          QStringLiteral("'%1' no es un valor entero válido").arg(text));
            }
            EXPECT_EQ(StrToIntDef(text, 99), 99);
        }
    }
    // The 64-bit limits themselves are read; one past the maximum raises instead of wrapping.
    EXPECT_EQ(StrToInt64(QStringLiteral("9223372036854775807")),
              std::numeric_limits<qint64>::max());
    EXPECT_EQ(StrToInt64(QStringLiteral("-9223372036854775808")),
              std::numeric_limits<qint64>::min());
    EXPECT_THROW(StrToInt64(QStringLiteral("9223372036854775808")), EConvertError);
}

TEST(StrToFloat, ReadsAndRejects)
{
    // A point is refused, both as a decimal mark and as grouping, so "1.5" cannot be misread as
    // 15. "1e999" is an error and not infinity, and "INF", which FloatToStr writes, is not read
    // back.
    const struct
    {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"1,5", true, 1.5}, {" -2,25 ", true, -2.25}, {"10", true, 10},        {",5", true, 0.5},
        {"3,", true, 3},    {"1E3", true, 1000},      {"2,5e-2", true, 0.025}, {"+7", true, 7},
        {"1.5", false, 0},  {"1.000,5", false, 0},    {"", false, 0},          {",", false, 0},
        {"1e", false, 0},   {"abc", false, 0},        {"1,5x", false, 0},      {"1e999", false, 0},
        {"INF", false, 0},
    };
    const TFormatSettings es = TFormatSettings::Spanish();
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        double r = 0;
        EXPECT_EQ(TryStrToFloat(text, r, es), c.ok) << c.text;
        if (c.ok)
            EXPECT_DOUBLE_EQ(r, c.value) << c.text;
        else
            EXPECT_THROW(StrToFloat(text, es), EConvertError) << c.text;
    }
    try {
        // Called without settings, so this also covers the defaults.
        StrToFloat(QStringLiteral("x"));
        ADD_FAILURE();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("'x' no es un valor de punto flotante válido"));
    }
    TFormatSettings point = es;
    point.DecimalSeparator = QLatin1Char('.');
    EXPECT_DOUBLE_EQ(StrToFloat(QStringLiteral("1.5"), point), 1.5);
}

// Covers the type letters, then width, precision, arguments picked by index and the doubled
// percent sign.
TEST(Format, PrintfStyle)
{
    // Precision means something different for each letter: least digits for %d, sign not counted
    // (-7 gives "-007"); decimals for %f and %n, two when omitted; significant digits in total for
    // %e, so "%.3e" gives "-1,23E-003"; most characters for %s. "%*d" takes the width first and
    // then the value, and indexes such as "%1:s" count from 0.
    const struct
    {
        const char* pattern;
        QList<Variant> args;
        const char* expected;
    } cases[] = {
        {"%.3d", {Variant(7)}, "007"},
        {"%.3d", {Variant(1000)}, "1000"},
        {"%.3d", {Variant(-7)}, "-007"},
        {"%s%s_%s%s",
         {Variant("C:/wrk/"), Variant("SSRETIRO"), Variant("001"), Variant(".txt")},
         "C:/wrk/SSRETIRO_001.txt"},
        {"No se ha asignado el parámetro %d de la consulta %s",
         {Variant(2), Variant("QryNmDecon")},
         "No se ha asignado el parámetro 2 de la consulta QryNmDecon"},
        {"%5d|%-5d|", {Variant(42), Variant(42)}, "   42|42   |"},
        {"%d", {Variant::fromSmallInt(-3)}, "-3"},
        {"%d", {Variant::fromInt64(9000000000LL)}, "9000000000"},
        {"%u", {Variant(-1)}, "4294967295"},
        {"%x", {Variant(255)}, "FF"},
        {"%.4x", {Variant(255)}, "00FF"},
        {"%.2f", {Variant(2.675)}, "2,68"},
        {"%f", {Variant(1.0)}, "1,00"},
        {"%n", {Variant(1234567.5)}, "1.234.567,50"},
        {"%.0n", {Variant(1234.0)}, "1.234"},
        {"%e", {Variant(12345.678)}, "1,23456780000000E+004"},
        {"%.3e", {Variant(-0.001234)}, "-1,23E-003"},
        {"%g", {Variant(0.5)}, "0,5"},
        {"%.3s", {Variant("abcdef")}, "abc"},
        {"%*d", {Variant(4), Variant(7)}, "   7"},
        {"%1:s %0:s", {Variant("a"), Variant("b")}, "b a"},
        {"100%%", {}, "100%"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Format(QString::fromUtf8(c.pattern), c.args), QString::fromUtf8(c.expected))
            << c.pattern;
}

TEST(Format, WrongOrMissingArgumentsRaise)
{
    // Arguments are not converted to suit the letter: the text "7" fails %d, the number 7 fails
    // %s, and "1,5" fails %.2f although StrToFloat reads it. A missing argument, an unknown letter
    // and a lone "%" raise as well.
    const struct
    {
        const char* pattern;
        QList<Variant> args;
    } cases[] = {
        {"%d", {Variant("7")}},
        {"%d", {Variant(1.5)}},
        {"%s", {Variant(7)}},
        {"%s", {Variant::Null()}},
        {"%d", {}},
        {"%s %s", {Variant("a")}},
        {"%q", {Variant(1)}},
        {"%", {Variant(1)}},
        {"%.2f", {Variant("1,5")}},
    };
    for (const auto& c : cases)
        EXPECT_THROW(Format(QString::fromUtf8(c.pattern), c.args), EConvertError) << c.pattern;
}

// A width taken from an argument is capped like a written one, and a result that would grow
// past its limit is refused instead of exhausting memory (found by the fuzz target).
TEST(Format, WidthsAndLengthAreBounded)
{
    // The width is cut to 100000, so the result is the 7 and its padding. The next check puts the
    // same limit on a precision.
    EXPECT_EQ(Format(QStringLiteral("%*d"), {Variant(2147483647), Variant(7)}).size(), 100000);
    EXPECT_EQ(Format(QStringLiteral("%.*d"), {Variant(2147483647), Variant(7)}).size(), 100000);
    // A huge negative width adds no padding before the bar.
    EXPECT_EQ(Format(QStringLiteral("%*d|"), {Variant(-2147483647), Variant(7)}),
              QStringLiteral("7|"));
    // Eleven fields of 100000 characters make 1100000, past the limit of 1048576; ten would still
    // fit. Each width is within its own cap, so the refusal comes from the total.
    QList<Variant> many;
    for (int i = 0; i < 11; ++i)
        many << Variant(7);
    try {
        Format(QStringLiteral("%100000d").repeated(11), many);
        FAIL() << "accepted";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(),
                  QStringLiteral("El resultado del formato excede 1048576 caracteres"));
    }
}

} // namespace

namespace {

// Runs the same functions with the separators exchanged, to catch a comma or point fixed in the
// code instead of taken from the settings passed.
TEST(NumberText, SeparatorsComeFromSettings)
{
    TFormatSettings us = TFormatSettings::Spanish();
    // Both are changed together: with the decimal one alone, grouping and decimals would share the
    // point.
    us.DecimalSeparator = QLatin1Char('.');
    us.ThousandSeparator = QLatin1Char(',');
    EXPECT_EQ(FormatFloat(QStringLiteral("#,##0.00"), 1234567.891, us),
              QStringLiteral("1,234,567.89"));
    EXPECT_EQ(FloatToStr(-1.5, us), QStringLiteral("-1.5"));
    EXPECT_EQ(Format(QStringLiteral("%n"), {Variant(1234.5)}, us), QStringLiteral("1,234.50"));
    EXPECT_DOUBLE_EQ(StrToFloat(QStringLiteral("2.25"), us), 2.25);
    // The comma, now the thousand separator, is refused when reading, as the point is in the
    // Spanish settings.
    EXPECT_THROW(StrToFloat(QStringLiteral("2,25"), us), EConvertError);
}

} // namespace
