// Date-time patterns: writing through patterns in the Spanish settings and reading dates back.
#include "platform/core/dateformat.h"
#include "platform/core/exceptions.h"

#include <gtest/gtest.h>

namespace {

// One check of writing: value written through pattern has to give expected. Both texts are UTF-8.
struct FormatCase
{
    const char* pattern;
    TDateTime value;
    const char* expected;
};

// Shortens the tables below. Omitted time parts are zero, so at(2026, 4, 9) is midnight; n is the
// minutes and z the milliseconds.
TDateTime at(int y, int m, int d, int h = 0, int n = 0, int s = 0, int z = 0)
{
    return EncodeDateTime(y, m, d, h, n, s, z);
}

// A 12-hour marker anywhere in the pattern also changes the hour before it: 13:05 is written 1:05
// PM and 0:30 becomes 12:30 am. The pattern c leaves out the time at midnight, and an empty
// pattern acts like c.
TEST(FormatDateTime, PatternLetters)
{
    const TFormatSettings es = TFormatSettings::Spanish();
    // In the case of -1.25 the whole part counts days from 30/12/1899, giving 29/12/1899, and the
    // fraction counts forward within that day despite the sign: 0.25 of a day is 06:00.
    const FormatCase cases[] = {
        {"dd mmmm yyyy", at(2026, 1, 1), "01 enero 2026"},
        {"d/m/yy", at(2026, 3, 5), "5/3/26"},
        {"ddd dddd", at(2026, 1, 1), "jue jueves"}, // 1/1/2026 is a Thursday
        {"ddd", at(2026, 1, 4), "dom"},
        {"mmm mmmm", at(2026, 9, 1), "sep septiembre"},
        {"YYYYMMDD", at(1899, 12, 30), "18991230"},
        {"YYYYMMDD", at(2026, 12, 31), "20261231"},
        {"hh:mm:ss", at(2026, 1, 1, 7, 8, 9), "07:08:09"}, // m after h is minutes
        {"h:m", at(2026, 1, 1, 7, 8), "7:8"},
        {"hh'h'mm", at(2026, 1, 1, 7, 8), "07h08"}, // quoted text keeps the flag
        {"mm/dd hh:nn", at(2026, 2, 3, 4, 5), "02/03 04:05"},
        {"s ss z zzz", at(2026, 1, 1, 0, 0, 5, 7), "5 05 7 007"},
        {"h:nn am/pm", at(2026, 1, 1, 0, 30), "12:30 am"},
        {"h:nn AM/PM", at(2026, 1, 1, 13, 5), "1:05 PM"},
        {"hh a/p", at(2026, 1, 1, 12, 0), "12 p"},
        {"h ampm", at(2026, 1, 1, 9, 0), "9 a. m."},
        {"hh", at(2026, 1, 1, 13, 0), "13"}, // no marker: 24-hour clock
        {"\"dd/mm\" dd", at(2026, 4, 9), "dd/mm 09"},
        {"'yyyy' yyyy", at(2026, 4, 9), "yyyy 2026"},
        {"ddddd", at(2026, 4, 9), "09/04/2026"},
        {"dddddd", at(2026, 1, 1), "jueves, 1 de enero de 2026"},
        {"c", at(2026, 4, 9), "09/04/2026"},
        {"c", at(2026, 4, 9, 10, 11, 12), "09/04/2026 10:11:12"},
        {"t | tt", at(2026, 4, 9, 10, 11, 12), "10:11 | 10:11:12"},
        {"", at(2026, 4, 9, 10, 11, 12), "09/04/2026 10:11:12"},
        {"dd/mm/yyyy", at(1850, 6, 15, 6, 0), "15/06/1850"},
        {"dd/mm/yyyy hh:nn", TDateTime(-1.25), "29/12/1899 06:00"},
        {"xq-", at(2026, 1, 1), "xq-"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDateTime(QString::fromUtf8(c.pattern), c.value, es),
                  QString::fromUtf8(c.expected))
            << c.pattern;
}

// The value is a fraction of a day: 65 / 86400 is 65 seconds, written 0h:01m:05s. Such fractions
// are seldom exact in binary, so cutting them off without rounding could show one second less.
TEST(FormatDateTime, ElapsedTimePattern)
{
    const QString pattern = QStringLiteral("h\"h\":nn\"m\":ss\"s\"");
    const struct
    {
        double days;
        const char* expected;
    } cases[] = {
        {0.0, "0h:00m:00s"},
        {0.5 / 24.0, "0h:30m:00s"},
        {65.0 / 86400.0, "0h:01m:05s"},
        {(13 * 3600 + 2 * 60 + 3) / 86400.0, "13h:02m:03s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDateTime(pattern, TDateTime(c.days)), QString::fromUtf8(c.expected));
}

// The / and : of a pattern are not literal; they stand for the separators in the settings.
TEST(FormatDateTime, SeparatorsComeFromSettings)
{
    TFormatSettings fs = TFormatSettings::Spanish();
    fs.DateSeparator = QLatin1Char('-');
    fs.TimeSeparator = QLatin1Char('.');
    EXPECT_EQ(FormatDateTime(QStringLiteral("dd/mm/yyyy hh:nn"), at(2026, 2, 1, 3, 4), fs),
              QStringLiteral("01-02-2026 03.04"));
}

// The order of day, month and year comes from ShortDateFormat: 04/09/2026 is 9 April under
// mm/dd/yyyy and would be 4 September under the Spanish format. A two-digit year gets its century,
// so 99 is 1999 and 26 is 2026.
TEST(StrToDate, ReadsInTheShortDateOrder)
{
    TFormatSettings dmy = TFormatSettings::Spanish();
    TFormatSettings mdy = dmy;
    mdy.ShortDateFormat = QStringLiteral("mm/dd/yyyy");
    TFormatSettings ymd = dmy;
    // DateSeparator is still the Spanish / here, so this format accepts both that and the -
    // written in it.
    ymd.ShortDateFormat = QStringLiteral("yyyy-mm-dd");
    const struct
    {
        const TFormatSettings* fs;
        const char* text;
        TDateTime expected;
    } cases[] = {
        {&dmy, "09/04/2026", at(2026, 4, 9)},
        {&dmy, " 9/4/2026 ", at(2026, 4, 9)},
        {&dmy, "30/12/1899", TDateTime(0)},
        {&dmy, "01/01/1900", TDateTime(2)},
        {&dmy, "29/02/2024", at(2024, 2, 29)},
        {&dmy, "01/01/99", at(1999, 1, 1)},
        {&dmy, "01/01/26", at(2026, 1, 1)},
        {&dmy, "01/01/0026", at(26, 1, 1)}, // four digits written: taken as written
        {&mdy, "04/09/2026", at(2026, 4, 9)},
        {&ymd, "2026-04-09", at(2026, 4, 9)}, // the format's own separator
        {&ymd, "2026/04/09", at(2026, 4, 9)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StrToDate(QString::fromUtf8(c.text), *c.fs), c.expected) << c.text;
}

// Refused are empty texts, impossible days and months, a missing part, trailing text or time, a
// foreign separator and a year above 9999. 29/02/2025 fails because 2025 is not a leap year.
TEST(StrToDate, UnreadableTextRaisesConversionError)
{
    const TFormatSettings fs = TFormatSettings::Spanish();
    const char* bad[] = {
        "",           "   ",        "0",        "abc",         "31/02/2026",       "29/02/2025",
        "00/01/2026", "01/13/2026", "01//2026", "01/01/2026x", "01/01/2026 10:00", "01-01-2026",
        "01/01/10000"};
    for (const char* text : bad) {
        try {
            StrToDate(QString::fromUtf8(text), fs);
            // ADD_FAILURE records the failure and goes on, so the remaining texts are still tried.
            ADD_FAILURE() << "accepted: " << text;
        } catch (const EConvertError& e) {
            // The message quotes the text as it was given, so the three blanks of the second case
            // appear untrimmed.
            EXPECT_EQ(e.Message(),
                      QStringLiteral("'%1' no es una fecha válida").arg(QString::fromUtf8(text)));
        }
    }
}

// A time alone is put on day 0, so 10:30 equals EncodeTime(10, 30, 0, 0). Milliseconds follow a
// comma, and 12:00 a. m. is midnight.
TEST(StrToDateTime, DateWithOptionalTime)
{
    const TFormatSettings fs = TFormatSettings::Spanish();
    const struct
    {
        const char* text;
        TDateTime expected;
    } cases[] = {
        {"09/04/2026", at(2026, 4, 9)},
        {"09/04/2026 10:11", at(2026, 4, 9, 10, 11)},
        {"09/04/2026 10:11:12", at(2026, 4, 9, 10, 11, 12)},
        {"09/04/2026 10:11:12,345", at(2026, 4, 9, 10, 11, 12, 345)},
        {"09/04/2026 1:05 pm", at(2026, 4, 9, 13, 5)},
        {"09/04/2026 12:00 a. m.", at(2026, 4, 9, 0, 0)},
        {"29/12/1899 06:00", TDateTime(-1.25)},
        {"10:30", EncodeTime(10, 30, 0, 0)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StrToDateTime(QString::fromUtf8(c.text), fs), c.expected) << c.text;

    // Hour 25 and minute 60 are out of range, 13:00 does not fit a pm marker, and a colon with
    // nothing after it is incomplete.
    for (const char* text :
         {"09/04/2026 25:00", "09/04/2026 10:60", "09/04/2026 13:00 pm", "09/04/2026 10:", "hoy"})
        EXPECT_THROW(StrToDateTime(QString::fromUtf8(text), fs), EConvertError) << text;
    EXPECT_THROW(StrToTime(QStringLiteral("10:30 x")), EConvertError);
    EXPECT_EQ(StrToTime(QStringLiteral("23:59:59")), EncodeTime(23, 59, 59, 0));
}

// The outer values are the limits of four-digit years: -693593 is 01/01/0001 and 2958465 is
// 31/12/9999. In between, 46023 is 01/01/2026, and -1, 0 and 1 surround day 0.
TEST(StrToDate, RoundTripThroughTheShortFormat)
{
    const TFormatSettings fs = TFormatSettings::Spanish();
    for (double v : {-693593.0, -1.0, 0.0, 1.0, 2.0, 46023.0, 2958465.0}) {
        const QString text = FormatDateTime(fs.ShortDateFormat, TDateTime(v), fs);
        // Exact comparison works because whole days have no fraction to lose.
        EXPECT_EQ(StrToDate(text, fs).Value, v) << text.toStdString();
    }
}

} // namespace
