// Numbers as text: the platform's numeric pattern language, the general float text, reading
// numbers back, and printf-style formatting.
//
// Patterns (FormatFloat): "0" a digit always written, "#" a digit written when significant,
// "." the decimal point (the settings' decimal separator in the output), "," anywhere in the
// integer part turns on thousands grouping (the settings' thousand separator), "E+"/"E-"
// scientific, text in quotes literal; up to three sections separated by ";" for positive,
// negative and zero values. "#,###." writes 1234567 as "1.234.567" in Spanish settings and 0
// as "" (no digit is mandatory).
#pragma once

#include "platform/core/formatsettings.h"
#include "platform/core/variant.h"

#include <QByteArray>
#include <QList>
#include <QString>

QString FormatFloat(const QString& pattern, double value);
QString FormatFloat(const QString& pattern, double value, const TFormatSettings& settings);

// General format: up to 15 significant digits, no thousands separators, the settings' decimal
// separator, exponent form for very large or small magnitudes.
QString FloatToStr(double value);
QString FloatToStr(double value, const TFormatSettings& settings);
// Appends FloatToStr(value, settings) as UTF-8 bytes without making a QString (exports of large
// selections): a whole number below 10^15 is its digits; any other value is rounded to 15
// significant digits once, and the rare value that lies on a rounding tie goes the long way.
void AppendFloatText(QByteArray& out, double value, const TFormatSettings& settings);

QString IntToStr(qint64 value);

// Reading: optional blanks around, an optional sign, digits; for floats the settings' decimal
// separator and an optional exponent. Raise EConvertError
// ("'<text>' no es un valor entero válido" / "'<text>' no es un valor de punto flotante válido").
int StrToInt(const QString& text);
qint64 StrToInt64(const QString& text);
int StrToIntDef(const QString& text, int def);
bool TryStrToInt(const QString& text, int& result);
bool TryStrToInt64(const QString& text, qint64& result);
double StrToFloat(const QString& text);
double StrToFloat(const QString& text, const TFormatSettings& settings);
bool TryStrToFloat(const QString& text, double& result, const TFormatSettings& settings);

// printf-style formatting: %d (integer), %u, %s (text), %f %e %g %n %m
// with precision, %x, and the width, precision and "-" flag; "%.3d" pads with zeros to three
// digits; "%%" is a percent sign; "%1:s" takes the argument at that index, "*" takes a width or
// precision from the arguments; %m is %n after "$ ". An argument of the wrong kind or a missing
// one raises EConvertError. Widths and precisions above 100000 are taken as 100000, and a result
// longer than 1048576 characters raises EConvertError.
QString Format(const QString& pattern, const QList<Variant>& args);
QString Format(const QString& pattern, const QList<Variant>& args, const TFormatSettings& settings);
