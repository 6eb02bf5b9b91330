// Fields of a dataset: type names and conversions, value access on the current record, the
// field list and field definitions (see field.h).
#include "platform/data/field.h"

#include "platform/core/dateformat.h"
#include "platform/core/exceptions.h"
#include "platform/core/numberformat.h"
#include "platform/data/dataset.h"

#include <cmath>
#include <limits>

QString FieldTypeName(TFieldType t)
{
    switch (t) {
    case TFieldType::ftUnknown:
        return QStringLiteral("Unknown");
    case TFieldType::ftString:
        return QStringLiteral("String");
    case TFieldType::ftSmallint:
        return QStringLiteral("Smallint");
    case TFieldType::ftInteger:
        return QStringLiteral("Integer");
    case TFieldType::ftWord:
        return QStringLiteral("Word");
    case TFieldType::ftBoolean:
        return QStringLiteral("Boolean");
    case TFieldType::ftFloat:
        return QStringLiteral("Float");
    case TFieldType::ftCurrency:
        return QStringLiteral("Currency");
    case TFieldType::ftDate:
        return QStringLiteral("Date");
    case TFieldType::ftTime:
        return QStringLiteral("Time");
    case TFieldType::ftDateTime:
        return QStringLiteral("DateTime");
    case TFieldType::ftBlob:
        return QStringLiteral("Blob");
    case TFieldType::ftMemo:
        return QStringLiteral("Memo");
    case TFieldType::ftFixedChar:
        return QStringLiteral("FixedChar");
    case TFieldType::ftWideString:
        return QStringLiteral("WideString");
    case TFieldType::ftLargeint:
        return QStringLiteral("Largeint");
    case TFieldType::ftLongWord:
        return QStringLiteral("LongWord");
    case TFieldType::ftShortint:
        return QStringLiteral("Shortint");
    case TFieldType::ftByte:
        return QStringLiteral("Byte");
    case TFieldType::ftSingle:
        return QStringLiteral("Single");
    }
    return QStringLiteral("Unknown");
}

bool IsStringType(TFieldType t)
{
    return t == TFieldType::ftString || t == TFieldType::ftFixedChar ||
           t == TFieldType::ftWideString || t == TFieldType::ftMemo;
}

bool IsIntegerType(TFieldType t)
{
    switch (t) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftLargeint:
    case TFieldType::ftLongWord:
    case TFieldType::ftShortint:
    case TFieldType::ftByte:
        return true;
    default:
        return false;
    }
}

bool IsFloatType(TFieldType t)
{
    return t == TFieldType::ftFloat || t == TFieldType::ftSingle || t == TFieldType::ftCurrency;
}

bool IsDateTimeType(TFieldType t)
{
    return t == TFieldType::ftDate || t == TFieldType::ftTime || t == TFieldType::ftDateTime;
}

TFieldType VarTypeToDataType(VarType t)
{
    switch (t) {
    case VarType::ShortInt:
        return TFieldType::ftShortint;
    case VarType::Byte:
        return TFieldType::ftByte;
    case VarType::SmallInt:
        return TFieldType::ftSmallint;
    case VarType::Word:
        return TFieldType::ftWord;
    case VarType::Integer:
        return TFieldType::ftInteger;
    case VarType::LongWord:
        return TFieldType::ftLongWord;
    case VarType::Int64:
    case VarType::UInt64:
        return TFieldType::ftLargeint;
    case VarType::Single:
        return TFieldType::ftSingle;
    case VarType::Double:
        return TFieldType::ftFloat;
    case VarType::Currency:
        return TFieldType::ftCurrency;
    case VarType::Date:
        return TFieldType::ftDateTime;
    case VarType::OleStr:
        return TFieldType::ftWideString;
    case VarType::String:
    case VarType::UString:
        return TFieldType::ftString;
    case VarType::Boolean:
        return TFieldType::ftBoolean;
    case VarType::Binary:
        return TFieldType::ftBlob;
    case VarType::Empty:
    case VarType::Null:
    case VarType::Array:
        break;
    }
    return TFieldType::ftUnknown;
}

VarType DataTypeToVarType(TFieldType t)
{
    switch (t) {
    case TFieldType::ftSmallint:
        return VarType::SmallInt;
    case TFieldType::ftShortint:
        return VarType::ShortInt;
    case TFieldType::ftByte:
        return VarType::Byte;
    case TFieldType::ftInteger:
        return VarType::Integer;
    case TFieldType::ftWord:
        return VarType::Word;
    case TFieldType::ftLargeint:
        return VarType::Int64;
    case TFieldType::ftLongWord:
        return VarType::LongWord;
    case TFieldType::ftFloat:
        return VarType::Double;
    case TFieldType::ftSingle:
        return VarType::Single;
    case TFieldType::ftCurrency:
        return VarType::Currency;
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime:
        return VarType::Date;
    case TFieldType::ftBoolean:
        return VarType::Boolean;
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
    case TFieldType::ftMemo:
        return VarType::UString;
    case TFieldType::ftWideString:
        return VarType::OleStr;
    case TFieldType::ftBlob:
        return VarType::Binary;
    case TFieldType::ftUnknown:
        break;
    }
    return VarType::Empty;
}

namespace {

[[noreturn]] void outOfRange(const Variant& v, TFieldType t)
{
    throw EConvertError(QStringLiteral("El valor %1 está fuera del rango del tipo %2")
                            .arg(VarToDebugStr(v), FieldTypeName(t)));
}

std::int64_t checkedInt(const Variant& v, TFieldType t, std::int64_t lo, std::int64_t hi)
{
    const std::int64_t r = v.toInt64();
    if (r < lo || r > hi)
        outOfRange(v, t);
    return r;
}

} // namespace

Variant ConvertToDataType(const Variant& value, TFieldType t)
{
    if (value.isClear())
        return value;
    switch (t) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
    case TFieldType::ftMemo:
        return Variant(value.toString());
    case TFieldType::ftWideString:
        return Variant::fromOleStr(value.toString());
    case TFieldType::ftSmallint:
        return Variant::fromSmallInt(value.toSmallInt());
    case TFieldType::ftShortint:
        return Variant::fromShortInt(std::int8_t(checkedInt(value, t, -128, 127)));
    case TFieldType::ftByte:
        return Variant::fromByte(std::uint8_t(checkedInt(value, t, 0, 255)));
    case TFieldType::ftWord:
        return Variant::fromWord(std::uint16_t(checkedInt(value, t, 0, 65535)));
    case TFieldType::ftInteger:
        return Variant::fromInteger(value.toInteger());
    case TFieldType::ftLongWord:
        return Variant::fromLongWord(std::uint32_t(checkedInt(value, t, 0, 4294967295LL)));
    case TFieldType::ftLargeint:
        return Variant::fromInt64(value.toInt64());
    case TFieldType::ftFloat:
        return Variant::fromDouble(value.toDouble());
    case TFieldType::ftSingle:
        return Variant::fromSingle(float(value.toDouble()));
    case TFieldType::ftCurrency:
        return Variant::fromCurrency(value.toDouble());
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime:
        return Variant::fromDate(value.toDate());
    case TFieldType::ftBoolean:
        return Variant(value.toBool());
    case TFieldType::ftBlob:
        return Variant::fromBinary(value.toBinary());
    case TFieldType::ftUnknown:
        break;
    }
    return value;
}

// --- TField ---

TField::TField(TDataSet* dataset, QString name, TFieldType type, int size, TFieldKind kind)
    : dataset_(dataset), name_(std::move(name)), type_(type), size_(IsStringType(type) ? size : 0),
      kind_(kind)
{
}

TField::~TField() = default;

void TField::SetDisplayLabel(const QString& label)
{
    label_ = label;
    dataset_->onFieldLayoutChanged();
}

void TField::SetVisible(bool visible)
{
    if (visible_ == visible)
        return;
    visible_ = visible;
    dataset_->onFieldLayoutChanged();
}

void TField::SetDisplayFormat(const QString& pattern)
{
    displayFormat_ = pattern;
    dataset_->onFieldLayoutChanged();
}

void TField::SetLookup(const QString& keyFields, TDataSet* lookupDataSet,
                       const QString& lookupKeyFields, const QString& lookupResultField)
{
    keyFields_ = keyFields;
    lookupDataSet_ = lookupDataSet;
    lookupKeyFields_ = lookupKeyFields;
    lookupResultField_ = lookupResultField;
}

bool TField::IsNull() const
{
    return dataset_->fieldIsNull(*this);
}

Variant TField::AsVariant() const
{
    return dataset_->fieldValue(*this);
}

QString TField::AsString() const
{
    return dataset_->fieldString(*this);
}

std::int16_t TField::AsSmallInt() const
{
    const std::int64_t v = AsLargeInt();
    if (v < std::numeric_limits<std::int16_t>::min() ||
        v > std::numeric_limits<std::int16_t>::max())
        outOfRange(Variant::fromInt64(v), TFieldType::ftSmallint);
    return std::int16_t(v);
}

std::int32_t TField::AsInteger() const
{
    const std::int64_t v = AsLargeInt();
    if (v < std::numeric_limits<std::int32_t>::min() ||
        v > std::numeric_limits<std::int32_t>::max())
        outOfRange(Variant::fromInt64(v), TFieldType::ftInteger);
    return std::int32_t(v);
}

std::int64_t TField::AsLargeInt() const
{
    return dataset_->fieldInt(*this);
}

double TField::AsFloat() const
{
    return dataset_->fieldDouble(*this);
}

TDateTime TField::AsDateTime() const
{
    if (StorageForDateLike())
        return TDateTime(AsFloat());
    const Variant v = AsVariant();
    return v.isClear() ? TDateTime() : v.toDate();
}

bool TField::AsBoolean() const
{
    const Variant v = AsVariant();
    return v.isClear() ? false : v.toBool();
}

QByteArray TField::AsBytes() const
{
    const Variant v = AsVariant();
    return v.isClear() ? QByteArray() : v.toBinary();
}

QString TField::DisplayText() const
{
    const Variant v = AsVariant();
    return FormatFieldValue(*this, v);
}

void TField::SetAsVariant(const Variant& value)
{
    dataset_->setFieldValue(*this, value);
}
void TField::SetAsString(const QString& value)
{
    dataset_->setFieldString(*this, value);
}
void TField::SetAsSmallInt(std::int16_t value)
{
    SetAsVariant(Variant::fromSmallInt(value));
}
void TField::SetAsInteger(std::int32_t value)
{
    SetAsVariant(Variant::fromInteger(value));
}
void TField::SetAsLargeInt(std::int64_t value)
{
    SetAsVariant(Variant::fromInt64(value));
}
void TField::SetAsFloat(double value)
{
    SetAsVariant(Variant::fromDouble(value));
}
void TField::SetAsDateTime(TDateTime value)
{
    SetAsVariant(Variant::fromDate(value));
}
void TField::SetAsBoolean(bool value)
{
    SetAsVariant(Variant(value));
}
void TField::SetAsBytes(const QByteArray& value)
{
    SetAsVariant(Variant::fromBinary(value));
}
void TField::Clear()
{
    SetAsVariant(Variant::Null());
}

bool TField::StorageForDateLike() const
{
    return type_ == TFieldType::ftDate || type_ == TFieldType::ftTime ||
           type_ == TFieldType::ftDateTime;
}

QString FormatFieldValue(const TField& f, const Variant& v)
{
    if (v.isClear())
        return QString();
    const QString& fmt = f.DisplayFormat();
    switch (f.DataType()) {
    case TFieldType::ftDate: {
        const TDateTime d = v.toDate();
        return fmt.isEmpty() ? DateToStr(d) : FormatDateTime(fmt, d);
    }
    case TFieldType::ftTime: {
        const TDateTime d = v.toDate();
        return fmt.isEmpty() ? TimeToStr(d) : FormatDateTime(fmt, d);
    }
    case TFieldType::ftDateTime: {
        const TDateTime d = v.toDate();
        return fmt.isEmpty() ? DateTimeToStr(d) : FormatDateTime(fmt, d);
    }
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftSingle: {
        const double d = v.toDouble();
        return fmt.isEmpty() ? FloatToStr(d) : FormatFloat(fmt, d);
    }
    case TFieldType::ftSmallint:
    case TFieldType::ftShortint:
    case TFieldType::ftByte:
    case TFieldType::ftWord:
    case TFieldType::ftInteger:
    case TFieldType::ftLongWord:
    case TFieldType::ftLargeint:
        return fmt.isEmpty() ? QString::number(v.toInt64()) : FormatFloat(fmt, v.toDouble());
    case TFieldType::ftBlob:
        return QStringLiteral("(BLOB)");
    default:
        return v.toString();
    }
}

// --- TFields ---

TField* TFields::Fields(int i) const
{
    if (i < 0 || i >= Count())
        throw EListError(QStringLiteral("Índice de lista fuera de los límites (%1)").arg(i));
    return items_[std::size_t(i)];
}

TField* TFields::FindField(const QString& name) const
{
    for (TField* f : items_) {
        if (f->FieldName().compare(name, Qt::CaseInsensitive) == 0)
            return f;
    }
    return nullptr;
}

TField* TFields::FieldByName(const QString& name) const
{
    TField* f = FindField(name);
    if (!f) {
        const QString prefix = items_.empty() || items_.front()->DataSet()->Name().isEmpty()
                                   ? QString()
                                   : items_.front()->DataSet()->Name() + QStringLiteral(": ");
        throw EDatabaseError(prefix + QStringLiteral("Campo '%1' no encontrado").arg(name));
    }
    return f;
}

QStringList TFields::FieldNames() const
{
    QStringList names;
    for (TField* f : items_)
        names << f->FieldName();
    return names;
}

// --- TFieldDefs ---

void TFieldDefs::Add(const QString& name, TFieldType type, int size, bool required)
{
    if (IndexOf(name) >= 0)
        throw EDatabaseError(QStringLiteral("Nombre de campo duplicado '%1'").arg(name));
    items_.push_back(TFieldDef{name, type, size, required});
}

const TFieldDef& TFieldDefs::Items(int i) const
{
    if (i < 0 || i >= Count())
        throw EListError(QStringLiteral("Índice de lista fuera de los límites (%1)").arg(i));
    return items_[std::size_t(i)];
}

int TFieldDefs::IndexOf(const QString& name) const
{
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}
