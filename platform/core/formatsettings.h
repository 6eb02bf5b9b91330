// The session's format settings: separators, the short date format and the month and day names
// that the date-time and number patterns use. The defaults are those of the Spanish locale; the
// login replaces the short date format with the server's. The settings are process-wide and read
// and written on the UI thread only, as the module always did.
#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

struct TFormatSettings
{
    QChar DateSeparator = QLatin1Char('/');
    QChar TimeSeparator = QLatin1Char(':');
    QChar DecimalSeparator = QLatin1Char(',');
    QChar ThousandSeparator = QLatin1Char('.');
    QString ShortDateFormat = QStringLiteral("dd/mm/yyyy");
    QString LongDateFormat = QStringLiteral("dddd, d' de 'mmmm' de 'yyyy");
    QString ShortTimeFormat = QStringLiteral("hh:nn");
    QString LongTimeFormat = QStringLiteral("hh:nn:ss");
    QString TimeAMString = QStringLiteral("a. m.");
    QString TimePMString = QStringLiteral("p. m.");
    QStringList ShortMonthNames; // 12 entries, January first
    QStringList LongMonthNames;  // 12 entries
    QStringList ShortDayNames;   // 7 entries, Sunday first
    QStringList LongDayNames;    // 7 entries, Sunday first

    // Spanish names and separators.
    static TFormatSettings Spanish();

    friend bool operator==(const TFormatSettings&, const TFormatSettings&) = default;
};

// The session's settings (starts as Spanish()).
TFormatSettings& FormatSettings();
