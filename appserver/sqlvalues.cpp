// Conversions between database values and the module's Variants.
#include "appserver/sqlvalues.h"

#include "platform/core/exceptions.h"
#include "platform/db/sqlitecolumntype.h"
#include "platform/db/statementtext.h"

#include <QDateTime>

#include <cmath>
#include <limits>

// Carries values both ways between the database and Variants. For results, a column's declared
// type is first reduced to a kind, and that kind then steers the conversion of each value read; a
// column left without a kind is converted by the type its value arrives with. Parameters go the
// other way by their own Variant type. Dates are written as text through the same library that
// reads them back, and a value that cannot be converted to its declared kind raises EConvertError.
ColumnKind KindFromDeclType(const QByteArray& declType)
{
    const SqliteColumnType t = SqliteColumnTypeOf(declType);
    // Starts as Null with size 0, and the default branch leaves it so; FromSqlValue then passes
    // such a column to its second switch.
    ColumnKind k;
    switch (t.type) {
    case TFieldType::ftSmallint:
        k.type = VarType::SmallInt;
        break;
    case TFieldType::ftInteger:
        k.type = VarType::Integer;
        break;
    case TFieldType::ftLargeint:
        k.type = VarType::Int64;
        break;
    case TFieldType::ftFloat:
        k.type = VarType::Double;
        break;
    case TFieldType::ftDate:
    case TFieldType::ftDateTime:
        k.type = VarType::Date;
        break;
    case TFieldType::ftBoolean:
        k.type = VarType::Boolean;
        break;
    case TFieldType::ftBlob:
        k.type = VarType::Binary;
        break;
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
    case TFieldType::ftMemo:
        k.type = VarType::UString;
        // Only text kinds carry a width; the others keep 0.
        k.size = t.size;
        break;
    default:
        // A time of day alone (and any unknown name) is answered in the kind its values have.
        break;
    }
    return k;
}

QString SqlDateText(TDateTime dt)
{
    return SqliteDateText(dt);
}

bool ParseSqlDate(const QString& text, TDateTime& out)
{
    // On failure out keeps its former value, so the caller must test the result before using it.
    const std::optional<TDateTime> d = ParseSqliteDate(text);
    if (!d)
        return false;
    out = *d;
    return true;
}

QVariant ToSqlValue(const Variant& v)
{
    switch (v.type()) {
    case VarType::Empty:
    case VarType::Null:
        return QVariant();
    case VarType::ShortInt:
    case VarType::SmallInt:
    case VarType::Integer:
    case VarType::Int64:
    case VarType::Byte:
    case VarType::Word:
    case VarType::LongWord:
        // Every integer type that fits in 64 signed bits is widened to one bound type, so the
        // column sees the same value whatever the Variant's width.
        return QVariant(qlonglong(v.toInt64()));
    case VarType::UInt64:
        // 9223372036854775807 still binds; one more raises, because the cast below would turn it
        // into a negative number.
        if (v.rawUInt() > quint64(std::numeric_limits<qlonglong>::max()))
            throw EConvertError("El valor del parámetro no cabe en un entero de la base de datos.");
        return QVariant(qlonglong(v.rawUInt()));
    case VarType::Boolean:
        // Bound as 1 or 0, the form that the Boolean case of FromSqlValue reads back.
        return QVariant(qlonglong(v.toBool() ? 1 : 0));
    case VarType::Single:
    case VarType::Double:
    case VarType::Currency:
        // Currency is bound as a floating-point number too, not as a scaled integer.
        return QVariant(v.toDouble());
    case VarType::Date:
        return QVariant(SqlDateText(v.toDate()));
    case VarType::OleStr:
    case VarType::String:
    case VarType::UString:
        return QVariant(v.rawString());
    case VarType::Binary:
        return QVariant(v.rawBinary());
    case VarType::Array:
        break;
    }
    throw EConvertError("Un parámetro de la consulta no puede ser un arreglo.");
}

// Shared by the integer and Boolean kinds. The range of the narrower kinds is left to the caller.
static qint64 wholeValue(const QVariant& v)
{
    bool ok = false;
    qint64 n = v.toLongLong(&ok);
    if (ok)
        return n;
    // Second attempt, for text that is no integer literal but has a whole value: "12.0" gives 12,
    // while "12.5" raises. The 9.2e18 limit lies just under 2^63, which keeps the cast within
    // range.
    double d = v.toDouble(&ok);
    if (ok && std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.2e18)
        return qint64(d);
    throw EConvertError(QString("'%1' no es un valor entero válido").arg(v.toString()));
}

Variant FromSqlValue(const QVariant& v, VarType kind)
{
    // Comes before the switch so that a null stays Null for every kind instead of being converted
    // to 0, false or an empty text.
    if (v.isNull() || !v.isValid())
        return Variant::Null();
    switch (kind) {
    case VarType::SmallInt: {
        qint64 n = wholeValue(v);
        // Checked before the narrowing cast, which would otherwise wrap: 32767 passes, 32768
        // raises.
        if (n < std::numeric_limits<std::int16_t>::min() ||
            n > std::numeric_limits<std::int16_t>::max())
            throw EConvertError(QString("El valor %1 no cabe en un entero corto").arg(n));
        return Variant::fromSmallInt(std::int16_t(n));
    }
    case VarType::Integer: {
        qint64 n = wholeValue(v);
        if (n < std::numeric_limits<std::int32_t>::min() ||
            n > std::numeric_limits<std::int32_t>::max())
            throw EConvertError(QString("El valor %1 no cabe en un entero").arg(n));
        return Variant::fromInteger(std::int32_t(n));
    }
    case VarType::Int64:
        return Variant::fromInt64(wholeValue(v));
    case VarType::Double: {
        bool ok = false;
        double d = v.toDouble(&ok);
        if (!ok)
            throw EConvertError(QString("'%1' no es un número válido").arg(v.toString()));
        return Variant::fromDouble(d);
    }
    case VarType::Date: {
        // A value may arrive already typed as a date; only the rest is parsed as stored text.
        if (v.metaType().id() == QMetaType::QDateTime)
            return Variant::fromDate(QDateTimeToDateTime(v.toDateTime()));
        if (v.metaType().id() == QMetaType::QDate)
            return Variant::fromDate(QDateToDateTime(v.toDate()));
        TDateTime dt;
        if (!ParseSqlDate(v.toString(), dt))
            throw EConvertError(QString("'%1' no es una fecha válida").arg(v.toString()));
        return Variant::fromDate(dt);
    }
    case VarType::Boolean:
        // Any whole number other than 0 is true; a text such as "true" is not a number and raises.
        return Variant(wholeValue(v) != 0);
    case VarType::Binary:
        return Variant::fromBinary(v.toByteArray());
    case VarType::UString:
        return Variant(v.toString());
    default:
        break;
    }
    // Undeclared column: by the value's own kind.
    switch (v.metaType().id()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::ULongLong:
    case QMetaType::UInt: {
        qint64 n = v.toLongLong();
        // The size is judged value by value: 2147483647 comes out as Integer and 2147483648 as
        // Int64, so rows of one undeclared column can differ in kind.
        if (n >= std::numeric_limits<std::int32_t>::min() &&
            n <= std::numeric_limits<std::int32_t>::max())
            return Variant::fromInteger(std::int32_t(n));
        return Variant::fromInt64(n);
    }
    case QMetaType::Double:
        return Variant::fromDouble(v.toDouble());
    case QMetaType::QByteArray:
        return Variant::fromBinary(v.toByteArray());
    default:
        return Variant(v.toString());
    }
}
