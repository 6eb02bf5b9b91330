// Day numbering: encode/decode round trips around the zero date, before it, and to the
// millisecond; conversions to and from QDateTime.
#include "platform/core/exceptions.h"
#include "platform/core/tdatetime.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

// Whole days count from 30/12/1899. 1 March 1900 is 2 + 31 + 28 = 61, which holds only if 1900 is
// not a leap year. The first and last rows in time are the ends of the range that can be decoded.
TEST(TDateTime, KnownDayNumbers)
{
    const struct
    {
        int y, m, d;
        double value;
    } cases[] = {
        {1899, 12, 30, 0},   {1899, 12, 31, 1},       {1900, 1, 1, 2},    {1900, 3, 1, 61},
        {1899, 12, 29, -1},  {1800, 1, 1, -36522},    {1, 1, 1, -693593}, {2000, 2, 29, 36585},
        {2026, 1, 1, 46023}, {9999, 12, 31, 2958465},
    };
    for (const auto& c : cases) {
        // Exact comparison is fine here because whole day numbers of this size are exact in a
        // double.
        EXPECT_EQ(EncodeDate(c.y, c.m, c.d).Value, c.value) << c.y << "-" << c.m << "-" << c.d;
        int y, m, d;
        DecodeDate(TDateTime(c.value), y, m, d);
        // Packs the three parts into one number, such as 20260101, so a single comparison covers
        // them; month and day stay below 100 and cannot overlap.
        EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d) << c.value;
    }
}

TEST(TDateTime, DateAndTimeRoundTrips)
{
    const struct
    {
        int y, m, d, h, n, s, z;
    } cases[] = {
        {1899, 12, 30, 0, 0, 0, 0},     {1899, 12, 30, 23, 59, 59, 999}, {1899, 12, 29, 6, 0, 0, 0},
        {1850, 6, 15, 18, 30, 15, 500}, {1, 1, 1, 12, 0, 0, 1},          {2026, 12, 31, 0, 0, 0, 1},
        {2024, 2, 29, 13, 14, 15, 16},  {9999, 12, 31, 23, 59, 59, 999},
    };
    for (const auto& c : cases) {
        const TDateTime dt = EncodeDateTime(c.y, c.m, c.d, c.h, c.n, c.s, c.z);
        int y, m, d, h, n, s, z;
        DecodeDateTime(dt, y, m, d, h, n, s, z);
        // The extra parentheses keep the commas inside the braces from being read as separate
        // macro arguments.
        EXPECT_EQ((std::array{y, m, d, h, n, s, z}),
                  (std::array{c.y, c.m, c.d, c.h, c.n, c.s, c.z}))
            << dt.Value;
        const QDateTime q = DateTimeToQDateTime(dt);
        EXPECT_EQ(q, QDateTime(QDate(c.y, c.m, c.d), QTime(c.h, c.n, c.s, c.z)));
        EXPECT_EQ(QDateTimeToDateTime(q), dt);
    }
    // Before the zero date the time still counts forwards: 29/12/1899 06:00 is -1.25.
    EXPECT_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0).Value, -1.25);
}

TEST(TDateTime, MillisecondRounding)
{
    // One millisecond as a fraction of a day: 24 * 60 * 60 * 1000 = 86400000.
    const double ms = 1.0 / 86400000.0;
    const struct
    {
        double value;
        int y, m, d, h, n, s, z;
    } cases[] = {
        {0.5 + 0.4 * ms, 1899, 12, 30, 12, 0, 0, 0},
        {0.5 + 0.6 * ms, 1899, 12, 30, 12, 0, 0, 1},
        {1.0 - 0.4 * ms, 1899, 12, 31, 0, 0, 0, 0},    // rounds up into the next day
        {46023.0 + 1.0 / 3.0, 2026, 1, 1, 8, 0, 0, 0}, // a third of a day is 08:00:00.000
    };
    for (const auto& c : cases) {
        int y, m, d, h, n, s, z;
        // The rounding has to come before the split into day and time; otherwise the row just
        // below 1.0 would give hour 24 on the old day instead of midnight on the next.
        DecodeDateTime(TDateTime(c.value), y, m, d, h, n, s, z);
        EXPECT_EQ((std::array{y, m, d, h, n, s, z}),
                  (std::array{c.y, c.m, c.d, c.h, c.n, c.s, c.z}))
            << c.value;
    }
}

TEST(TDateTime, InvalidPartsRaise)
{
    // Years run from 1 to 9999, and 29 February must exist in that year: 1900 is divisible by 100
    // but not by 400.
    const struct
    {
        int y, m, d;
    } dates[] = {{2025, 2, 29}, {2026, 0, 1},  {2026, 13, 1}, {2026, 4, 31},
                 {0, 1, 1},     {10000, 1, 1}, {1900, 2, 29}};
    for (const auto& c : dates)
        EXPECT_THROW(EncodeDate(c.y, c.m, c.d), EConvertError) << c.y << "-" << c.m << "-" << c.d;
    // One row for each field at the first value past its end, plus a negative hour.
    const struct
    {
        int h, n, s, z;
    } times[] = {{24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000}, {-1, 0, 0, 0}};
    for (const auto& c : times)
        EXPECT_THROW(EncodeTime(c.h, c.n, c.s, c.z), EConvertError);
    // A default QDate is null and has no day number.
    EXPECT_THROW(QDateToDateTime(QDate()), EConvertError);
    // Values with no calendar date raise instead of decoding to garbage.
    for (double v : {std::nan(""), HUGE_VAL, -693594.0, 2958466.0, 1e300}) {
        // Left unset, as the call is expected to raise before they are read. -693594 and 2958466
        // lie one day outside the two ends of the calendar.
        int y, m, d;
        EXPECT_THROW(DecodeDate(TDateTime(v), y, m, d), EConvertError) << v;
    }
}

TEST(TDateTime, DayOfWeekAndParts)
{
    EXPECT_EQ(DayOfWeek(TDateTime(0)), 7);           // Saturday
    EXPECT_EQ(DayOfWeek(TDateTime(1)), 1);           // Sunday
    // The day part is cut towards zero, so -1.25 belongs to day -1; rounding down would give day
    // -2, a Thursday.
    EXPECT_EQ(DayOfWeek(TDateTime(-1.25)), 6);       // Friday 29/12/1899
    EXPECT_EQ(DayOfWeek(EncodeDate(2026, 1, 1)), 5); // Thursday
    EXPECT_EQ(DateOf(TDateTime(-1.25)).Value, -1.0);
    // The time is the size of the fraction without its sign, 0.25 or 06:00, even before the zero
    // date.
    EXPECT_EQ(TimeOf(TDateTime(-1.25)).Value, 0.25);
    EXPECT_EQ(DaysInMonth(2024, 2), 29);
    EXPECT_EQ(DaysInMonth(2100, 2), 28);
}

// Month moves: a month's last day goes to the last day of the month it lands in, any other
// day keeps its number (or the last day of a shorter month); moves cross years both ways and
// keep the time of day.
TEST(TDateTime, MonthMovesKeepTheMonthsEnd)
{
    const struct
    {
        int y, m, d, months;
        int ry, rm, rd;
    } cases[] = {
        // From the ends of months.
        {2027, 2, 28, -1, 2027, 1, 31},
        {2027, 2, 28, -2, 2026, 12, 31},
        {2027, 2, 28, 1, 2027, 3, 31},
        {2024, 2, 29, 12, 2025, 2, 28},
        {2025, 2, 28, -12, 2024, 2, 29},
        {2026, 4, 30, 1, 2026, 5, 31},
        {2026, 12, 31, 2, 2027, 2, 28},
        {2026, 12, 31, -10, 2026, 2, 28},
        {2026, 1, 31, -1, 2025, 12, 31},
        {2026, 6, 30, 0, 2026, 6, 30},
        // From ordinary days.
        {2027, 1, 30, 1, 2027, 2, 28},
        {2024, 1, 30, 1, 2024, 2, 29},
        {2027, 1, 30, 2, 2027, 3, 30},
        {2027, 3, 28, -1, 2027, 2, 28},
        {2027, 1, 28, 1, 2027, 2, 28},
        {2026, 5, 15, -5, 2025, 12, 15},
        {2026, 12, 1, 1, 2027, 1, 1},
        {2026, 3, 30, -1, 2026, 2, 28},
        {2026, 7, 1, -19, 2024, 12, 1},
        {1899, 12, 30, 1, 1900, 1, 30},
    };
    for (const auto& c : cases) {
        const TDateTime moved = IncMonthKeepingEnd(EncodeDate(c.y, c.m, c.d), c.months);
        int y, m, d;
        DecodeDate(moved, y, m, d);
        EXPECT_EQ(y * 10000 + m * 100 + d, c.ry * 10000 + c.rm * 100 + c.rd)
            << c.d << "/" << c.m << "/" << c.y << " " << c.months << " meses";
    }
    // The time of day stays, also before the zero date.
    EXPECT_EQ(IncMonthKeepingEnd(EncodeDateTime(2027, 2, 28, 18, 30, 0, 0), -1).Value,
              EncodeDateTime(2027, 1, 31, 18, 30, 0, 0).Value);
    EXPECT_EQ(IncMonthKeepingEnd(TDateTime(-1.25), -1).Value,
              EncodeDateTime(1899, 11, 29, 6, 0, 0, 0).Value);
    // Out of the calendar's years: an error, not a wrapped date.
    EXPECT_THROW(IncMonthKeepingEnd(EncodeDate(9999, 12, 31), 1), EConvertError);
    EXPECT_THROW(IncMonthKeepingEnd(EncodeDate(1, 1, 31), -1), EConvertError);
}

} // namespace
