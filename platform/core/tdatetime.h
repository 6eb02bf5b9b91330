// Dates and times as the module counts them: a double whose whole part is the number of days
// since 30 December 1899 and whose fraction is the time of day (0.5 is noon). The zero value is
// 30/12/1899 00:00, which the module also uses as "no date". Days before the zero date are
// negative whole parts; the time of day is then still counted forwards from midnight (the
// fraction's magnitude: -1.25 is 29/12/1899 06:00). The proleptic Gregorian calendar is used
// for years 1 to 9999.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <compare>

struct TDateTime
{
    double Value = 0.0;

    constexpr TDateTime() = default;
    constexpr explicit TDateTime(double v) : Value(v) {}

    constexpr double toDouble() const { return Value; }
    constexpr bool isZero() const { return Value == 0.0; }

    friend constexpr auto operator<=>(TDateTime a, TDateTime b) = default;
    friend constexpr TDateTime operator+(TDateTime a, double days)
    {
        return TDateTime(a.Value + days);
    }
    friend constexpr TDateTime operator-(TDateTime a, double days)
    {
        return TDateTime(a.Value - days);
    }
    friend constexpr double operator-(TDateTime a, TDateTime b) { return a.Value - b.Value; }
};

// The zero date, 30/12/1899.
inline constexpr TDateTime ZeroDate{};

// Raise EConvertError when the parts are out of range.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int msec);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec);
// Non-throwing forms; false when the parts are out of range.
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& result);

void DecodeDate(TDateTime dt, int& year, int& month, int& day);
void DecodeTime(TDateTime dt, int& hour, int& minute, int& second, int& msec);
void DecodeDateTime(TDateTime dt, int& year, int& month, int& day, int& hour, int& minute,
                    int& second, int& msec);

// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime dt);
bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

// The date `months` months later (earlier when negative), the time of day kept. A date on the
// last day of its month lands on the last day of the month it moves to (28/02/2027 one month
// back is 31/01/2027); any other day keeps its number, or the month's last day when the month
// is shorter (30/01 one month on is 28/02 or 29/02). Raises EConvertError outside years 1 to
// 9999.
TDateTime IncMonthKeepingEnd(TDateTime date, int months);

// Whole part only / fraction only.
TDateTime DateOf(TDateTime dt);
TDateTime TimeOf(TDateTime dt);

TDateTime Now();
TDateTime Date();
TDateTime Time();

QDateTime DateTimeToQDateTime(TDateTime dt);
QDate DateTimeToQDate(TDateTime dt);
TDateTime QDateTimeToDateTime(const QDateTime& dt);
TDateTime QDateToDateTime(const QDate& d);
