// The platform's date-time pattern language, for formatting and for reading dates back.
//
// Pattern letters (case-insensitive): d dd ddd dddd (day number, two digits, short and long day
// name), m mm mmm mmmm (month; an m or mm right after h or hh means minutes), yy yyyy, h hh,
// n nn (minutes), s ss, z zzz (milliseconds), am/pm and a/p (12-hour clock and marker), ampm
// (the settings' markers), c (short date then long time), ddddd (short date), tt (long time).
// Text in double or single quotes is kept literally; "/" and ":" become the settings' date and
// time separators.
#pragma once

#include "platform/core/formatsettings.h"
#include "platform/core/tdatetime.h"

#include <QString>

QString FormatDateTime(const QString& pattern, TDateTime dt);
QString FormatDateTime(const QString& pattern, TDateTime dt, const TFormatSettings& settings);

// The short date, the date and long time, the long time, in the session's settings.
QString DateToStr(TDateTime dt);
QString DateTimeToStr(TDateTime dt);
QString TimeToStr(TDateTime dt);

// Reading: a date in the settings' short date format (the order of d, m and y in it, separated
// by the date separator; a two-digit year is taken in the century window of 50 years), an
// optional time after a blank. Raise EConvertError ("'<text>' no es una fecha válida", ...)
// on a text they cannot read.
TDateTime StrToDate(const QString& text);
TDateTime StrToDate(const QString& text, const TFormatSettings& settings);
TDateTime StrToDateTime(const QString& text);
TDateTime StrToDateTime(const QString& text, const TFormatSettings& settings);
TDateTime StrToTime(const QString& text);
TDateTime StrToTime(const QString& text, const TFormatSettings& settings);
bool TryStrToDate(const QString& text, TDateTime& result, const TFormatSettings& settings);
bool TryStrToDateTime(const QString& text, TDateTime& result, const TFormatSettings& settings);
