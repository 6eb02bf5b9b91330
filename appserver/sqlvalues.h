// How the server's values meet the database: the kind of a result column from its declared SQL
// type, database values turned into the module's Variants of that kind, and parameter Variants
// turned into values to bind. Dates are stored in SQLite as the text "yyyy-MM-dd hh:mm:ss.zzz"
// (always this one form, so that text comparison orders them as dates); the zero date is
// 1899-12-30 00:00:00.000.
#pragma once

#include "platform/core/variant.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

struct ColumnKind
{
    VarType type = VarType::Null; // Null: not declared (an expression), decided by its values
    int size = 0;                 // declared text width, else 0
};

// The answer's kind of a declared type, read through the project's one map of SQLite types
// (platform/db/sqlitecolumntype.h): whole numbers of 16, 32 and 64 bits, Double, Date (dates and
// date-times), Boolean, Binary, and every text kind as UString with its width; a time of day and
// an unknown name are undeclared.
ColumnKind KindFromDeclType(const QByteArray& declType);

QString SqlDateText(TDateTime dt);
// Reads a stored date text (the stored form, or ISO forms with 'T' or without time); false
// when it is not a date.
bool ParseSqlDate(const QString& text, TDateTime& out);

// Value to bind for a parameter. Dates become the stored date text; Null/Empty a null.
QVariant ToSqlValue(const Variant& v);
// A database value as a Variant of the column's kind; raises EConvertError when it does not fit.
Variant FromSqlValue(const QVariant& v, VarType kind);
