// Statement parameters by name and by position (see params.h).
#include "platform/data/params.h"

#include "platform/core/exceptions.h"

// Keeps statement parameters, each with a name, a data type and a value, and finds their names in
// SQL text. Typed setters replace type and value together, while SetValue derives the type only if
// it is still unknown. Typed getters give a neutral value for a null. The list owns its parameters
// through unique_ptr, so a pointer it hands out survives later additions but not removal of that
// parameter or a new Assign to the list.
TParam::TParam(TFieldType type, const QString& name, TParamType paramType)
    : name_(name), type_(type), paramType_(paramType)
{
}

void TParam::SetValue(const Variant& value)
{
    // The first value with a known kind fixes the type: an Integer makes it ftInteger, and a text
    // set later leaves it so, stored unconverted. Null leaves the type unknown, so a later value
    // can still decide it.
    if (type_ == TFieldType::ftUnknown)
        type_ = VarTypeToDataType(value.type());
    value_ = value;
}

QString TParam::AsString() const
{
    return IsNull() ? QString() : value_.toString();
}
std::int16_t TParam::AsSmallInt() const
{
    return IsNull() ? 0 : value_.toSmallInt();
}
std::int32_t TParam::AsInteger() const
{
    return IsNull() ? 0 : value_.toInteger();
}
double TParam::AsFloat() const
{
    return IsNull() ? 0.0 : value_.toDouble();
}
TDateTime TParam::AsDateTime() const
{
    return IsNull() ? TDateTime() : value_.toDate();
}
bool TParam::AsBoolean() const
{
    return IsNull() ? false : value_.toBool();
}

void TParam::SetAsString(const QString& v)
{
    type_ = TFieldType::ftString;
    value_ = Variant(v);
}

void TParam::SetAsSmallInt(std::int16_t v)
{
    type_ = TFieldType::ftSmallint;
    value_ = Variant::fromSmallInt(v);
}

void TParam::SetAsInteger(std::int32_t v)
{
    type_ = TFieldType::ftInteger;
    value_ = Variant::fromInteger(v);
}

void TParam::SetAsLargeInt(std::int64_t v)
{
    type_ = TFieldType::ftLargeint;
    value_ = Variant::fromInt64(v);
}

void TParam::SetAsFloat(double v)
{
    type_ = TFieldType::ftFloat;
    value_ = Variant::fromDouble(v);
}

void TParam::SetAsCurrency(double v)
{
    type_ = TFieldType::ftCurrency;
    value_ = Variant::fromCurrency(v);
}

// The date, date-time and time setters store the same kind of Variant; only type_ tells them
// apart.
void TParam::SetAsDate(TDateTime v)
{
    type_ = TFieldType::ftDate;
    value_ = Variant::fromDate(v);
}

void TParam::SetAsDateTime(TDateTime v)
{
    type_ = TFieldType::ftDateTime;
    value_ = Variant::fromDate(v);
}

void TParam::SetAsTime(TDateTime v)
{
    type_ = TFieldType::ftTime;
    value_ = Variant::fromDate(v);
}

void TParam::SetAsBoolean(bool v)
{
    type_ = TFieldType::ftBoolean;
    value_ = Variant(v);
}

void TParam::SetAsBlob(const QByteArray& v)
{
    type_ = TFieldType::ftBlob;
    value_ = Variant::fromBinary(v);
}

void TParam::SetAsMemo(const QString& v)
{
    type_ = TFieldType::ftMemo;
    value_ = Variant(v);
}

// Copies the members directly instead of through SetValue, so an unknown type is copied as
// unknown.
void TParam::Assign(const TParam& other)
{
    name_ = other.name_;
    type_ = other.type_;
    paramType_ = other.paramType_;
    value_ = other.value_;
}

// --- TParams ---

TParams::TParams(const TParams& other)
{
    // Makes a deep copy: the two lists share no TParam objects.
    Assign(other);
}

TParams& TParams::operator=(const TParams& other)
{
    if (this != &other)
        Assign(other);
    return *this;
}

TParam* TParams::Items(int i) const
{
    if (i < 0 || i >= Count())
        throw EListError(QStringLiteral("Índice de lista fuera de los límites (%1)").arg(i));
    return items_[std::size_t(i)].get();
}

TParam* TParams::FindParam(const QString& name) const
{
    // Parameters are scanned in list order, so if a name occurs twice the first one is found.
    for (const auto& p : items_) {
        if (p->Name().compare(name, Qt::CaseInsensitive) == 0)
            return p.get();
    }
    return nullptr;
}

TParam* TParams::ParamByName(const QString& name) const
{
    TParam* p = FindParam(name);
    if (!p)
        throw EDatabaseError(QStringLiteral("Parámetro '%1' no encontrado").arg(name));
    return p;
}

// Does not check for an existing name. The list keeps ownership of the returned parameter.
TParam* TParams::CreateParam(TFieldType type, const QString& name, TParamType paramType)
{
    items_.push_back(std::make_unique<TParam>(type, name, paramType));
    return items_.back().get();
}

void TParams::RemoveParam(TParam* param)
{
    for (auto it = items_.begin(); it != items_.end(); ++it) {
        if (it->get() == param) {
            // Erasing destroys the parameter, so the caller's pointer is dead afterwards. The loop
            // must end here because the iterator is invalid too. A pointer not in the list changes
            // nothing.
            items_.erase(it);
            return;
        }
    }
}

// Matches by name and leaves this list's members and order alone. Parameters without a counterpart
// in the other list keep their values.
void TParams::AssignValues(const TParams& other)
{
    for (const auto& src : other.items_) {
        if (TParam* p = FindParam(src->Name())) {
            // The type goes first, so that SetValue derives one from the value only when the
            // source type is unknown.
            p->SetDataType(src->DataType());
            p->SetValue(src->Value());
        }
    }
}

void TParams::Assign(const TParams& other)
{
    // Without this test, clear would destroy the very parameters about to be copied.
    if (this == &other)
        return;
    items_.clear();
    items_.reserve(other.items_.size());
    for (const auto& src : other.items_) {
        auto p = std::make_unique<TParam>();
        p->Assign(*src);
        items_.push_back(std::move(p));
    }
}

// Gives each name once, in order of first appearance. "a = :Id AND b = ':x' AND c = :ID" gives
// just Id: the second is inside quotes and the third differs only in case.
QStringList TParams::ParseNames(const QString& sql)
{
    QStringList names;
    const qsizetype n = sql.size();
    QChar quote;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = sql[i];
        // A null quote means outside quoted text. A doubled quote closes and at once reopens the
        // text, so what follows is still skipped.
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == u'\'' || c == u'"') {
            quote = c;
            continue;
        }
        if (c != u':')
            continue;
        // Both colons of a pair are skipped, so a cast such as x::text yields no name.
        if (i + 1 < n && sql[i + 1] == u':') {
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        while (j < n && (sql[j].isLetterOrNumber() || sql[j] == u'_'))
            ++j;
        // A colon followed by no name character, as in ":=", gives nothing.
        if (j > i + 1) {
            const QString name = sql.mid(i + 1, j - i - 1);
            bool seen = false;
            for (const QString& s : names)
                seen = seen || s.compare(name, Qt::CaseInsensitive) == 0;
            if (!seen)
                names << name;
        }
        // The loop's own increment then lands on the character that ended the name, so in ":a:b"
        // the second colon is still examined.
        i = j - 1;
    }
    return names;
}
