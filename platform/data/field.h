// Fields of a dataset: the typed columns that the module declares on each of its datasets
// (persistent fields, declared before the dataset opens) and the definitions from which a
// dataset without declared fields makes its own.
//
// A TField holds no value of its own: it reads and writes the current record of its dataset
// (the record being edited in edit and insert mode, the record being computed while the
// calculated fields of a row are filled). The values live in the dataset's typed columns.
//
// Reading a null field gives the neutral value of the kind asked for ("" / 0 / 0.0 / the zero
// date / false); IsNull tells the difference. Conversions that
// cannot be made raise EConvertError; writing outside edit or insert mode raises EDatabaseError.
#pragma once

#include "platform/core/tdatetime.h"
#include "platform/core/variant.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

class TDataSet;

// Data types of fields and parameters. The numbers are fixed: the wire sends int(TFieldType).
enum class TFieldType : int
{
    ftUnknown = 0,
    ftString = 1,   // variable-length text up to Size characters
    ftSmallint = 2, // 16-bit signed
    ftInteger = 3,  // 32-bit signed
    ftWord = 4,     // 16-bit unsigned
    ftBoolean = 5,
    ftFloat = 6, // double
    ftCurrency = 7,
    ftDate = 9,
    ftTime = 10,
    ftDateTime = 11,
    ftBlob = 15,      // binary
    ftMemo = 16,      // long text
    ftFixedChar = 24, // fixed-width text of Size characters (kept as read)
    ftWideString = 25,
    ftLargeint = 26, // 64-bit signed
    ftLongWord = 38, // 32-bit unsigned
    ftShortint = 39, // 8-bit signed
    ftByte = 40,     // 8-bit unsigned
    ftSingle = 49,
};

enum class TFieldKind : int
{
    fkData = 0,
    fkCalculated = 1,
    fkLookup = 2
};

// Name of a type for messages ("Smallint", "String", ...).
QString FieldTypeName(TFieldType t);
// Whether a type is a text type (String, FixedChar, WideString, Memo).
bool IsStringType(TFieldType t);
// Whether a type is a whole-number type (8, 16, 32 and 64 bits, signed or not).
bool IsIntegerType(TFieldType t);
// Whether a type is a floating or fixed-point number type (Float, Single, Currency).
bool IsFloatType(TFieldType t);
// Whether a type is a date, a time or a date-time.
bool IsDateTimeType(TFieldType t);
// The data type that a value of the given kind naturally has (ftUnknown for Empty, Null, Array).
TFieldType VarTypeToDataType(VarType t);
// The variant kind that a field of the given type gives as its value.
VarType DataTypeToVarType(TFieldType t);
// A value converted to the kind that a field or parameter of the type holds; Empty and Null
// pass unchanged. Raises EConvertError when it cannot be converted.
Variant ConvertToDataType(const Variant& value, TFieldType t);

class TField;
// The display text of a value of the field (what DisplayText shows for it).
QString FormatFieldValue(const TField& field, const Variant& value);

class TField final
{
public:
    TField(const TField&) = delete;
    TField& operator=(const TField&) = delete;
    ~TField();

    // Description.
    const QString& FieldName() const { return name_; }
    QString DisplayLabel() const { return label_.isEmpty() ? name_ : label_; }
    void SetDisplayLabel(const QString& label);
    bool Required() const { return required_; }
    void SetRequired(bool required) { required_ = required; }
    bool Visible() const { return visible_; }
    void SetVisible(bool visible);
    // Characters of a text field (0: no limit); 0 for other types.
    int Size() const { return size_; }
    TFieldType DataType() const { return type_; }
    TFieldKind FieldKind() const { return kind_; }
    bool Calculated() const { return kind_ == TFieldKind::fkCalculated; }
    bool IsLookup() const { return kind_ == TFieldKind::fkLookup; }
    // Position in the dataset's field list, from 0.
    int Index() const { return index_; }
    TDataSet* DataSet() const { return dataset_; }
    // Pattern used by DisplayText for numbers (FormatFloat) and dates (FormatDateTime);
    // empty: plain numbers, session date formats.
    const QString& DisplayFormat() const { return displayFormat_; }
    void SetDisplayFormat(const QString& pattern);

    // Lookup fields: the value is LookupResultField of the row of LookupDataSet whose
    // LookupKeyFields equal this dataset's KeyFields ("A;B" lists of the same length).
    void SetLookup(const QString& keyFields, TDataSet* lookupDataSet,
                   const QString& lookupKeyFields, const QString& lookupResultField);
    const QString& KeyFields() const { return keyFields_; }
    TDataSet* LookupDataSet() const { return lookupDataSet_; }
    const QString& LookupKeyFields() const { return lookupKeyFields_; }
    const QString& LookupResultField() const { return lookupResultField_; }

    // Value of the current record.
    bool IsNull() const;
    Variant AsVariant() const; // Null when the field is null
    Variant Value() const { return AsVariant(); }
    QString AsString() const;
    std::int16_t AsSmallInt() const;
    std::int32_t AsInteger() const;
    std::int64_t AsLargeInt() const;
    double AsFloat() const;
    double AsCurrency() const { return AsFloat(); }
    TDateTime AsDateTime() const;
    bool AsBoolean() const;
    QByteArray AsBytes() const;
    // The UTF-8 bytes of a stored text of the current record, without a QString (a key or name
    // copied row by row); empty for a null, for a field that is not text or is a lookup, and
    // while the record is edited. Valid until the record or the dataset changes.
    std::string_view AsUtf8() const;
    // Text for grids and reports: dates in the session's formats, numbers plain (or through
    // DisplayFormat), booleans "True"/"False".
    QString DisplayText() const;

    // Writing the current record (edit or insert mode; calculated and lookup fields also while
    // the dataset computes its calculated fields). Texts longer than Size are cut to Size.
    void SetAsVariant(const Variant& value); // Empty and Null clear the field
    void SetValue(const Variant& value) { SetAsVariant(value); }
    void SetAsString(const QString& value);
    // SetAsString of a text given as its UTF-8 bytes; into a calculated text field while its
    // record is computed they go byte for byte when no cut to the width can be needed.
    void SetAsUtf8(std::string_view text);
    void SetAsSmallInt(std::int16_t value);
    void SetAsInteger(std::int32_t value);
    void SetAsLargeInt(std::int64_t value);
    void SetAsFloat(double value);
    void SetAsCurrency(double value) { SetAsFloat(value); }
    void SetAsDateTime(TDateTime value);
    void SetAsBoolean(bool value);
    void SetAsBytes(const QByteArray& value);
    void Clear();
    // SetAsString(from.AsString()) of another field (of any dataset); a text copied into a
    // calculated text field while its record is computed goes byte for byte, without a QString.
    void AssignText(const TField& from);

private:
    friend class TDataSet;
    TField(TDataSet* dataset, QString name, TFieldType type, int size, TFieldKind kind);
    bool StorageForDateLike() const;

    TDataSet* dataset_;
    QString name_;
    QString label_;
    TFieldType type_;
    int size_;
    TFieldKind kind_;
    int index_ = 0;
    bool required_ = false;
    bool visible_ = true;
    QString displayFormat_;
    QString keyFields_;
    TDataSet* lookupDataSet_ = nullptr;
    QString lookupKeyFields_;
    QString lookupResultField_;
};

// The fields of a dataset, in dataset order; names are compared without case.
class TFields final
{
public:
    int Count() const { return int(items_.size()); }
    TField* operator[](int i) const { return Fields(i); }
    // Raises EListError outside 0 .. Count-1.
    TField* Fields(int i) const;
    // nullptr when there is none.
    TField* FindField(const QString& name) const;
    // Raises EDatabaseError "Campo 'X' no encontrado".
    TField* FieldByName(const QString& name) const;
    // Field names in the order the fields were declared.
    QStringList FieldNames() const;

    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    friend class TDataSet;
    std::vector<TField*> items_;
};

// A field definition: what a dataset without declared fields makes its fields from.
struct TFieldDef
{
    QString Name;
    TFieldType DataType = TFieldType::ftUnknown;
    int Size = 0;
    bool Required = false;
};

class TFieldDefs final
{
public:
    void Add(const QString& name, TFieldType type, int size = 0, bool required = false);
    int Count() const { return int(items_.size()); }
    // Raises EListError outside 0 .. Count-1.
    const TFieldDef& Items(int i) const;
    // -1 when there is none (names compared without case).
    int IndexOf(const QString& name) const;
    void Clear() { items_.clear(); }

    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::vector<TFieldDef> items_;
};
