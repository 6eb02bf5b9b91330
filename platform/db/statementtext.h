// Statement text services of the direct database library: named parameter markers turned into
// the drivers' positional "?" markers, and the text form of dates in the embedded database.
//
// Markers are ":NAME" (letters, digits and "_"), outside quoted texts, quoted names and
// comments; "::" (a PostgreSQL cast) is no marker. Names are compared without case: a name
// that appears twice is one parameter bound twice. A plain "?" is an unnamed parameter of its
// own (an empty name).
//
// Dates in SQLite are texts "yyyy-MM-dd hh:mm:ss.zzz", always in this one form (the
// application server's too), so that they sort and compare as dates; reading also accepts a "T"
// separator, a date alone and the time zone suffix "Z".
#pragma once

#include "platform/core/tdatetime.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <optional>

struct PositionalStatement
{
    QString text;           // with "?" for every marker
    QStringList names;      // distinct parameter names, in order of first appearance
    QList<int> markerIndex; // for each "?" in order, its index in names
};

PositionalStatement NamedToPositional(const QString& sql);

QString SqliteDateText(TDateTime dt);
std::optional<TDateTime> ParseSqliteDate(const QString& text);
// The same over the UTF-8 bytes of a stored text, as the database hands them.
std::optional<TDateTime> ParseSqliteDateUtf8(const char* text, std::size_t length);
