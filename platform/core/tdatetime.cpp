// Day numbering: day 0 is 30/12/1899. Conversions go through the Julian day number that QDate
// keeps (30/12/1899 is Julian day 2415019), so every Gregorian date of years 1..9999 is exact.
// The time of day is kept to the millisecond; conversions round to the nearest millisecond.
#include "platform/core/tdatetime.h"

#include "platform/core/exceptions.h"

#include <algorithm>
#include <cmath>

namespace {

// Converts between calendar parts, Qt dates and a double that counts days. Decoding and the
// weekday go through split, which turns the double into a day number and a millisecond of the day;
// encoding goes through the two Try functions, whose throwing wrappers EncodeDateTime combines.
// The month shift and the conversions that carry a time are built from these pairs, and the
// current time enters through Now. Nothing is kept between calls, so they need no order.
constexpr qint64 kJulianDayOfZero = 2415019;
constexpr double kMsecPerDay = 86400000.0;

bool validDate(int year, int month, int day)
{
    // The year limits match the range split accepts, so a date that encodes here also decodes.
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= DaysInMonth(year, month);
}

// Splits into whole days and milliseconds of the day, carrying a rounding to 86,400,000 ms over.
// A value outside years 1 to 9999 (or not a number at all) has no calendar date.
void split(TDateTime dt, qint64& days, qint64& msec)
{
    // 01/01/0001 is day -693593 and 31/12/9999 is day 2958465. Both bounds are exclusive and lie
    // one day further out, because the time of day widens the number: 01/01/0001 18:00 is
    // -693593.75. The finite test comes first since casting a NaN to an integer is undefined.
    if (!std::isfinite(dt.Value) || dt.Value <= -693594.0 || dt.Value >= 2958466.0)
        throw EConvertError(QStringLiteral("Fecha inválida: %1").arg(dt.Value));
    // Truncation goes towards zero, which negative values need: -1.25 gives day -1 and fraction
    // 0.25, so 21,600,000 ms or 06:00. A floor would give day -2.
    double whole = std::trunc(dt.Value);
    double frac = std::fabs(dt.Value - whole);
    days = static_cast<qint64>(whole);
    msec = static_cast<qint64>(std::llround(frac * kMsecPerDay));
    if (msec >= 86400000) {
        msec -= 86400000;
        days += dt.Value < 0 ? -1 : 1;
    }
}

} // namespace

bool IsLeapYear(int year)
{
    return (year % 4 == 0) && ((year % 100 != 0) || (year % 400 == 0));
}

int DaysInMonth(int year, int month)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Zero days for a bad month also keeps the table index within 0 to 11.
    if (month < 1 || month > 12)
        return 0;
    return days[month - 1] + ((month == 2 && IsLeapYear(year)) ? 1 : 0);
}

TDateTime IncMonthKeepingEnd(TDateTime date, int months)
{
    int y, m, d, h, n, sec, ms;
    DecodeDateTime(date, y, m, d, h, n, sec, ms);
    // Months are counted from year 0 in 64 bits, so an extreme months argument cannot overflow.
    // For 31/01/2027 plus 1 the index is 2027 * 12 + 0 + 1 = 24325, which divides back into year
    // 2027 and remainder 1, February.
    const long long index = (long long)y * 12 + (m - 1) + months;
    // Division rounds towards zero, so a small negative index would read as year 0; -1 stands for
    // any negative index and fails the next test.
    const long long year = index >= 0 ? index / 12 : -1;
    if (year < 1 || year > 9999)
        throw EConvertError(QStringLiteral("Fecha inválida: %1 meses desde %2")
                                .arg(months)
                                .arg(QDate(y, m, d).toString(QStringLiteral("dd/MM/yyyy"))));
    const int month = int(index % 12) + 1;
    const int last = DaysInMonth(int(year), month);
    // The month-end test looks at the starting month: 28/02/2027 is a last day and moves to 31/01,
    // while 28/02/2028 is not and stays on the 28th.
    const int day = d == DaysInMonth(y, m) ? last : std::min(d, last);
    return EncodeDateTime(int(year), month, day, h, n, sec, ms);
}

bool TryEncodeDate(int year, int month, int day, TDateTime& result)
{
    // On failure result is left untouched, as in TryEncodeTime.
    if (!validDate(year, month, day))
        return false;
    result = TDateTime(double(QDate(year, month, day).toJulianDay() - kJulianDayOfZero));
    return true;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& result)
{
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
        msec < 0 || msec > 999)
        return false;
    // The 60.0 factors keep the sum in double; 06:00 gives 21,600,000 / 86,400,000 = 0.25.
    result = TDateTime((((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + msec) / kMsecPerDay);
    return true;
}

TDateTime EncodeDate(int year, int month, int day)
{
    TDateTime r;
    if (!TryEncodeDate(year, month, day, r))
        throw EConvertError(
            QStringLiteral("Fecha inválida: %1/%2/%3").arg(day).arg(month).arg(year));
    return r;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec)
{
    TDateTime r;
    if (!TryEncodeTime(hour, minute, second, msec, r))
        throw EConvertError(QStringLiteral("Hora inválida: %1:%2:%3.%4")
                                .arg(hour)
                                .arg(minute)
                                .arg(second)
                                .arg(msec));
    return r;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec)
{
    TDateTime d = EncodeDate(year, month, day);
    TDateTime t = EncodeTime(hour, minute, second, msec);
    // Before the zero date the time still counts forwards, so it widens the negative number.
    return TDateTime(d.Value < 0 ? d.Value - t.Value : d.Value + t.Value);
}

void DecodeDate(TDateTime dt, int& year, int& month, int& day)
{
    qint64 days, msec;
    split(dt, days, msec);
    QDate d = QDate::fromJulianDay(days + kJulianDayOfZero);
    year = d.year();
    month = d.month();
    day = d.day();
}

void DecodeTime(TDateTime dt, int& hour, int& minute, int& second, int& msec)
{
    qint64 days, ms;
    split(dt, days, ms);
    hour = int(ms / 3600000);
    minute = int(ms / 60000 % 60);
    second = int(ms / 1000 % 60);
    msec = int(ms % 1000);
}

void DecodeDateTime(TDateTime dt, int& year, int& month, int& day, int& hour, int& minute,
                    int& second, int& msec)
{
    // Both calls split the same value and so round alike: a time that rounds up to midnight reads
    // 00:00 and the date has moved with it.
    DecodeDate(dt, year, month, day);
    DecodeTime(dt, hour, minute, second, msec);
}

int DayOfWeek(TDateTime dt)
{
    qint64 days, msec;
    split(dt, days, msec);
    // 30/12/1899 was a Saturday (7).
    qint64 r = ((days % 7) + 7 + 6) % 7;
    return int(r) + 1;
}

TDateTime DateOf(TDateTime dt)
{
    // Works on the double itself, without the range check and rounding of the Decode functions.
    return TDateTime(std::trunc(dt.Value));
}

TDateTime TimeOf(TDateTime dt)
{
    // The magnitude is taken so that -1.25 gives 0.25, a time on the zero date.
    return TDateTime(std::fabs(dt.Value - std::trunc(dt.Value)));
}

QDateTime DateTimeToQDateTime(TDateTime dt)
{
    int y, m, d, h, n, s, z;
    DecodeDateTime(dt, y, m, d, h, n, s, z);
    return QDateTime(QDate(y, m, d), QTime(h, n, s, z));
}

QDate DateTimeToQDate(TDateTime dt)
{
    int y, m, d;
    DecodeDate(dt, y, m, d);
    return QDate(y, m, d);
}

TDateTime QDateToDateTime(const QDate& d)
{
    if (!d.isValid())
        throw EConvertError(QStringLiteral("Fecha inválida"));
    return TDateTime(double(d.toJulianDay() - kJulianDayOfZero));
}

TDateTime QDateTimeToDateTime(const QDateTime& dt)
{
    if (!dt.isValid())
        throw EConvertError(QStringLiteral("Fecha inválida"));
    const QTime t = dt.time();
    // A valid QDateTime can still lie outside years 1 to 9999; EncodeDate then raises.
    return EncodeDateTime(dt.date().year(), dt.date().month(), dt.date().day(), t.hour(),
                          t.minute(), t.second(), t.msec());
}

TDateTime Now()
{
    return QDateTimeToDateTime(QDateTime::currentDateTime());
}
TDateTime Date()
{
    // Date and Time each read the clock anew, so a pair taken around midnight may not belong
    // together; a caller needing both should split one Now.
    return DateOf(Now());
}
TDateTime Time()
{
    return TimeOf(Now());
}
