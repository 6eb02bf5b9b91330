// Statement parameters of a dataset: name, data type (possibly not known yet), direction and
// value. The module addresses them by name (ParamByName) and by position (Items(i), counted
// from 0), so the list keeps the order in which the parameters were created.
//
// A new parameter holds the Empty value; Clear makes it Null. Setting a value through one of
// the typed setters also sets the data type; setting a Variant on a parameter whose type is
// not known yet takes the type from the value's kind.
#pragma once

#include "platform/core/variant.h"
#include "platform/data/field.h"

#include <QString>

#include <memory>
#include <vector>

enum class TParamType : int
{
    ptUnknown = 0,
    ptInput = 1,
    ptOutput = 2,
    ptInputOutput = 3,
    ptResult = 4,
};

class TParam final
{
public:
    TParam() = default;
    TParam(TFieldType type, const QString& name, TParamType paramType);

    const QString& Name() const { return name_; }
    void SetName(const QString& name) { name_ = name; }
    TFieldType DataType() const { return type_; }
    void SetDataType(TFieldType type) { type_ = type; }
    TParamType ParamType() const { return paramType_; }
    void SetParamType(TParamType type) { paramType_ = type; }

    const Variant& Value() const { return value_; }
    void SetValue(const Variant& value);
    // Null or Empty.
    bool IsNull() const { return value_.isClear(); }
    void Clear() { value_ = Variant::Null(); }

    // Readers: a null parameter gives "" / 0 / 0.0 / the zero date / false.
    QString AsString() const;
    std::int16_t AsSmallInt() const;
    std::int32_t AsInteger() const;
    double AsFloat() const;
    TDateTime AsDateTime() const;
    bool AsBoolean() const;

    // Writers set the value and the data type.
    void SetAsString(const QString& v);
    void SetAsSmallInt(std::int16_t v);
    void SetAsInteger(std::int32_t v);
    void SetAsLargeInt(std::int64_t v);
    void SetAsFloat(double v);
    void SetAsCurrency(double v);
    void SetAsDate(TDateTime v);
    void SetAsDateTime(TDateTime v);
    void SetAsTime(TDateTime v);
    void SetAsBoolean(bool v);
    void SetAsBlob(const QByteArray& v);
    void SetAsMemo(const QString& v);

    // Copies name, type, direction and value.
    void Assign(const TParam& other);

private:
    QString name_;
    TFieldType type_ = TFieldType::ftUnknown;
    TParamType paramType_ = TParamType::ptUnknown;
    Variant value_;
};

// An ordered list of parameters; names compared without case. Pointers to its parameters stay
// valid until the parameter is removed or the list cleared.
class TParams final
{
public:
    TParams() = default;
    TParams(const TParams& other);
    TParams& operator=(const TParams& other);
    TParams(TParams&&) noexcept = default;
    TParams& operator=(TParams&&) noexcept = default;

    int Count() const { return int(items_.size()); }
    // Raises EListError outside 0 .. Count-1.
    TParam* Items(int i) const;
    TParam* operator[](int i) const { return Items(i); }
    // nullptr when there is none.
    TParam* FindParam(const QString& name) const;
    // Raises EDatabaseError "Parámetro 'X' no encontrado".
    TParam* ParamByName(const QString& name) const;
    TParam* CreateParam(TFieldType type, const QString& name, TParamType paramType);
    void RemoveParam(TParam* param);
    void Clear() { items_.clear(); }
    // Copies the values (and data types) of the parameters of other that have a namesake here.
    void AssignValues(const TParams& other);
    // Replaces this list by a copy of other.
    void Assign(const TParams& other);
    // Parameters named in a statement text (":name", not inside quotes, "::" skipped), in
    // order of first appearance, each once.
    static QStringList ParseNames(const QString& sql);

    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::vector<std::unique_ptr<TParam>> items_;
};
