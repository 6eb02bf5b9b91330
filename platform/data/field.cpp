// Fields of a dataset: type names and conversions, value access on the current record, the
// field list and field definitions (see field.h).
#include "platform/data/field.h"

#include "platform/core/dateformat.h"
#include "platform/core/exceptions.h"
#include "platform/core/numberformat.h"
#include "platform/data/dataset.h"
#include "platform/data/fieldtypetraits.h"

#include <limits>

// Answers questions about field types from the traits table and passes a field's reads and writes
// on to its dataset, which holds the values. The narrow integer getters read through AsLargeInt
// and then check the range, while date, boolean and binary getters turn a null into a neutral
// value before converting. Number, date, boolean and binary setters end in SetAsVariant, except
// where the dataset takes an integer directly. Field and definition lists are searched by name
// without regard to case, in list order.
QString FieldTypeName(TFieldType t)
{
    return QString::fromLatin1(TraitsOf(t).name);
}

bool IsStringType(TFieldType t)
{
    return TraitsOf(t).fieldClass == FieldClass::Text;
}

bool IsIntegerType(TFieldType t)
{
    return TraitsOf(t).fieldClass == FieldClass::WholeNumber;
}

bool IsFloatType(TFieldType t)
{
    return TraitsOf(t).fieldClass == FieldClass::RealNumber;
}

bool IsDateTimeType(TFieldType t)
{
    return TraitsOf(t).fieldClass == FieldClass::DateTime;
}

// This is not the inverse of DataTypeToVarType. ftDate, ftTime and ftDateTime all give
// VarType::Date, which comes back as ftDateTime, and ftMemo gives UString, which comes back as
// ftString.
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
    // There is no unsigned 64-bit field type, so both 64-bit kinds share the signed one.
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
    // These kinds say nothing about a column type. They are listed without a default label so that
    // a compiler can point out a newly added kind that has no case.
    case VarType::Empty:
    case VarType::Null:
    case VarType::Array:
        break;
    }
    return TFieldType::ftUnknown;
}

VarType DataTypeToVarType(TFieldType t)
{
    return TraitsOf(t).varType;
}

// The conversion comes from the type's row in the traits table. For example, 300 for ftByte raises
// EConvertError, while 300 for ftWord gives a Word value. A text is not cut here, because no field
// width is known.
Variant ConvertToDataType(const Variant& value, TFieldType t)
{
    // Must come before the table call: the converters expect a real value, and a cleared field has
    // to stay cleared instead of becoming 0 or an empty text.
    if (value.isClear())
        return value;
    return TraitsOf(t).convert(value);
}

// --- TField ---

TField::TField(TDataSet* dataset, QString name, TFieldType type, int size, TFieldKind kind)
    : dataset_(dataset), name_(std::move(name)), type_(type), size_(IsStringType(type) ? size : 0),
      kind_(kind)
{
}

// Releases neither the owning dataset nor the lookup dataset; both are plain pointers that the
// field does not own.
TField::~TField() = default;

// An empty label makes DisplayLabel fall back to the field name. The dataset is told on each call,
// even when the label is the same.
void TField::SetDisplayLabel(const QString& label)
{
    label_ = label;
    dataset_->onFieldLayoutChanged();
}

void TField::SetVisible(bool visible)
{
    // Setting the same state again sends no layout notification.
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

// Only records the link. It neither changes the field's kind, which is fixed at construction, nor
// notifies the dataset. The lookup dataset is kept as a plain pointer, so it must outlive its use
// through this field.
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
    // Reads at full width first so that the check sees the real value. 40000 raises here, whereas
    // a bare cast would turn it into -25536.
    const std::int64_t v = AsLargeInt();
    if (v < std::numeric_limits<std::int16_t>::min() ||
        v > std::numeric_limits<std::int16_t>::max())
        RaiseOutOfRange(Variant::fromInt64(v), TFieldType::ftSmallint);
    return std::int16_t(v);
}

std::int32_t TField::AsInteger() const
{
    // Same order as AsSmallInt: 3000000000 raises instead of wrapping to -1294967296.
    const std::int64_t v = AsLargeInt();
    if (v < std::numeric_limits<std::int32_t>::min() ||
        v > std::numeric_limits<std::int32_t>::max())
        RaiseOutOfRange(Variant::fromInt64(v), TFieldType::ftInteger);
    return std::int32_t(v);
}

std::int64_t TField::AsLargeInt() const
{
    return dataset_->fieldInt(*this);
}

std::string_view TField::AsUtf8() const
{
    return dataset_->fieldUtf8(*this);
}

double TField::AsFloat() const
{
    return dataset_->fieldDouble(*this);
}

TDateTime TField::AsDateTime() const
{
    // Date, time and date-time columns store a double, so the value is read without building a
    // Variant. A null reads as 0.0 and so gives the zero date.
    if (StorageForDateLike())
        return TDateTime(AsFloat());
    // Fields of other types rely on the Variant's own conversion to a date, which is reached only
    // for a value that is not null.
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
void TField::SetAsUtf8(std::string_view text)
{
    dataset_->setFieldUtf8(*this, text);
}
void TField::SetAsSmallInt(std::int16_t value)
{
    // The dataset gets the first chance to take the plain integer. A false result means it did
    // not, and the value then goes the ordinary way as a Variant of the matching kind.
    if (!dataset_->setCalculatedInt(*this, value))
        SetAsVariant(Variant::fromSmallInt(value));
}
void TField::SetAsInteger(std::int32_t value)
{
    if (!dataset_->setCalculatedInt(*this, value))
        SetAsVariant(Variant::fromInteger(value));
}
void TField::SetAsLargeInt(std::int64_t value)
{
    if (!dataset_->setCalculatedInt(*this, value))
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
    // Clearing is an ordinary write of Null, so it follows the same rules as any other value.
    SetAsVariant(Variant::Null());
}
void TField::AssignText(const TField& from)
{
    dataset_->assignFieldText(*this, from);
}

// True for the types whose traits row is in the DateTime class; those rows all use F64 storage,
// which is what lets AsDateTime read a double.
bool TField::StorageForDateLike() const
{
    return IsDateTimeType(type_);
}

// Works on a value passed in, not on the current record, so the field supplies only its type and
// pattern. A null gives an empty text whatever the pattern is.
QString FormatFieldValue(const TField& f, const Variant& v)
{
    if (v.isClear())
        return QString();
    const FieldTypeTraits& traits = TraitsOf(f.DataType());
    const QString& fmt = f.DisplayFormat();
    if (!fmt.isEmpty()) {
        switch (traits.fieldClass) {
        case FieldClass::DateTime:
            return FormatDateTime(fmt, v.toDate());
        case FieldClass::WholeNumber:
        case FieldClass::RealNumber:
            return FormatFloat(fmt, v.toDouble());
        // Text, boolean and binary values ignore the pattern and use the plain text of their type.
        default:
            break;
        }
    }
    return traits.plainText(v);
}

// --- TFields ---

TField* TFields::Fields(int i) const
{
    // The check precedes the cast to size_t, where a negative index would become a huge one.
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
        // The list has no pointer to its dataset, so the name is taken from the first field. With
        // a dataset named Orders the message starts with "Orders: "; an empty list or an unnamed
        // dataset gives no prefix.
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
    // Names differing only in case count as duplicates: after "Code", adding "CODE" raises and
    // leaves the list unchanged. This keeps IndexOf unambiguous.
    if (IndexOf(name) >= 0)
        throw EDatabaseError(QStringLiteral("Nombre de campo duplicado '%1'").arg(name));
    items_.push_back(TFieldDef{name, type, size, required});
}

// The reference points into the vector, so a later Add or Clear can invalidate it.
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
