// Opening a remote dataset: the request to the provider, and the load of its rows into the
// declared fields through the dataset's bulk load, converting each value to its field's type.
#include "platform/remote/remoteclientdataset.h"

#include "platform/core/exceptions.h"
#include "platform/core/utf8text.h"
#include "platform/data/fieldtypetraits.h"
#include "platform/remote/resultset.h"
#include "platform/remote/sdcomconnection.h"

#include <limits>
#include <utility>
#include <vector>

namespace {

// How the cells of one server column reach their field.
enum class Sink
{
    // The value an unclaimed column keeps; loadRows passes over its cells because their field is
    // -1.
    Skip,
    Int,
    Double,
    Date,
    Bool,
    Text,
    Bytes,
    // The general route: ConvertToDataType makes a Variant of the field's type and LoadValue
    // stores it. It serves Single fields and fields whose class has no sink of its own.
    Value
};

// One per server column, in column order, so that the cell at position i of a row is loaded by the
// target at position i.
struct Target
{
    // Index of the field in the dataset, or -1 while no field has claimed the column.
    int field = -1;
    TFieldType type = TFieldType::ftUnknown;
    Sink sink = Sink::Skip;
    // Limits of a whole number field, both included; they are checked only when the sink is Int.
    std::int64_t min = 0;
    std::int64_t max = 0;
};

// Works out once per column how its cells are stored, so that the row loop switches on a ready
// answer instead of asking for the field's traits at every cell.
Target targetFor(const TField& f)
{
    const FieldTypeTraits& traits = TraitsOf(f.DataType());
    Target t{f.Index(), f.DataType(), Sink::Value, traits.min, traits.max};
    switch (traits.fieldClass) {
    case FieldClass::WholeNumber:
        t.sink = Sink::Int;
        break;
    case FieldClass::RealNumber:
        // A Single goes through its conversion, which rounds it to its precision.
        t.sink = traits.varType == VarType::Single ? Sink::Value : Sink::Double;
        break;
    case FieldClass::DateTime:
        t.sink = Sink::Date;
        break;
    case FieldClass::Boolean:
        t.sink = Sink::Bool;
        break;
    case FieldClass::Text:
        t.sink = Sink::Text;
        break;
    case FieldClass::Binary:
        t.sink = Sink::Bytes;
        break;
    // Keeps the Sink::Value set when the target was built.
    case FieldClass::Unknown:
        break;
    }
    return t;
}

// The Variant of a cell ResultSetReader::nextScalar read.
Variant scalarCell(VarType kind, std::int64_t whole, double real)
{
    // Whole numbers and Booleans arrive in whole, Double and Date in real. The narrowing casts
    // rely on kind being the cell's own type: a Byte cell with whole 200 gives Byte 200, but a
    // wrong kind would cut the number without an error.
    switch (kind) {
    case VarType::ShortInt:
        return Variant::fromShortInt(std::int8_t(whole));
    case VarType::Byte:
        return Variant::fromByte(std::uint8_t(whole));
    case VarType::SmallInt:
        return Variant::fromSmallInt(std::int16_t(whole));
    case VarType::Word:
        return Variant::fromWord(std::uint16_t(whole));
    case VarType::Integer:
        return Variant::fromInteger(std::int32_t(whole));
    case VarType::LongWord:
        return Variant::fromLongWord(std::uint32_t(whole));
    case VarType::Int64:
        return Variant::fromInt64(whole);
    case VarType::Double:
        return Variant::fromDouble(real);
    case VarType::Date:
        return Variant::fromDate(TDateTime(real));
    case VarType::Boolean:
        return Variant(whole != 0);
    case VarType::Null:
        return Variant::Null();
    default:
        return Variant();
    }
}

} // namespace

TRemoteClientDataSet::~TRemoteClientDataSet() = default;

// Each parameter becomes a triple of name, data type as an Integer, and value, in the order of
// Params(). Two parameters give an array of two triples; none gives an empty array.
Variant TRemoteClientDataSet::ParamsAsVariant() const
{
    VariantArray items;
    items.reserve(size_t(Params().Count()));
    for (const auto& p : Params())
        items.push_back(Variant(VariantArray{
            Variant(p->Name()), Variant::fromInteger(int(p->DataType())), p->Value()}));
    return Variant(std::move(items));
}

void TRemoteClientDataSet::OpenCursor()
{
    // Both settings are checked before anything is sent to the server.
    if (!remoteServer_)
        DatabaseError(QStringLiteral("No se ha indicado el servidor remoto del conjunto de datos"));
    if (providerName_.isEmpty())
        DatabaseError(QStringLiteral("No se ha indicado el proveedor del conjunto de datos"));
    // Kept outside the try: fields are made only in loadRows, so a request that fails has none to
    // undo.
    QByteArray rows = remoteServer_->OpenProvider(providerName_, commandText_, ParamsAsVariant());
    try {
        loadRows(std::move(rows));
    } catch (...) {
        // The dataset stays closed: fields made from this answer go with it.
        if (fieldsFromServer_) {
            // Only fields built from the answer are dropped. Fields the program declared leave the
            // flag false and survive a failed open.
            fieldsFromServer_ = false;
            ClearFields();
            FieldDefs().Clear();
        }
        throw;
    }
}

void TRemoteClientDataSet::CloseCursor()
{
    // Dropping the fields made from the last answer brings the dataset back to having none, so the
    // next open builds them again from whatever columns it receives.
    if (fieldsFromServer_) {
        fieldsFromServer_ = false;
        ClearFields();
        FieldDefs().Clear();
    }
}

// Works in two steps: first every data field is matched to a column, then the rows are loaded
// between BeginLoad and EndLoad. A missing column is therefore reported before any row is loaded.
void TRemoteClientDataSet::loadRows(QByteArray bytes)
{
    ResultSetReader reader(std::move(bytes));
    const QList<ResultColumn>& columns = reader.columns();

    // With no fields declared, the answer's columns define them. Otherwise the declared fields
    // rule, and columns that none of them names are ignored.
    if (FieldCount() == 0) {
        fieldsFromServer_ = true; // first: a failure half-way drops the definitions and fields
        TFieldDefs& defs = FieldDefs();
        defs.Clear();
        for (const ResultColumn& c : columns) {
            TFieldType type = VarTypeToDataType(c.type);
            if (type == TFieldType::ftUnknown)
                type = TFieldType::ftString;
            // The size goes only to string types: a text column of size 30 is defined with 30, a
            // whole number column with 0.
            defs.Add(c.name, type, IsStringType(type) ? c.size : 0);
        }
        CreateFieldsFromDefs();
    }

    std::vector<Target> targets(size_t(columns.size()));
    for (TField* f : Fields()) {
        // Fields of other kinds are not expected in the answer, so their absence is no error.
        if (f->FieldKind() != TFieldKind::fkData)
            continue;
        // Names match without regard to case, and the first match wins: of two columns "CODIGO"
        // and "Codigo", the second stays unclaimed.
        int found = -1;
        for (int i = 0; i < columns.size(); ++i) {
            if (columns[i].name.compare(f->FieldName(), Qt::CaseInsensitive) == 0) {
                found = i;
                break;
            }
        }
        if (found < 0)
            DatabaseError(QStringLiteral("El campo '%1' no fue devuelto por el proveedor '%2'")
                              .arg(f->FieldName(), providerName_));
        // A column feeds one field, the first in Fields() order that names it.
        if (targets[size_t(found)].field < 0)
            targets[size_t(found)] = targetFor(*f);
    }

    const int rows = reader.rowCount();
    BeginLoad(rows);
    // Any other pair of field and cell: through the cell's Variant and the field's conversion.
    auto loadCell = [this](const Target& t, const Variant& cell, int row) {
        if (cell.isClear()) {
            LoadNull(t.field);
            return;
        }
        try {
            switch (t.sink) {
            case Sink::Skip:
                break;
            case Sink::Int: {
                // UInt64 is kept off the direct path because its upper half does not fit the
                // signed 64 bits of v: 9223372036854775808 would turn negative.
                const std::int64_t v = cell.isIntegral() && cell.type() != VarType::UInt64
                                           ? cell.rawInt()
                                           : ConvertToDataType(cell, t.type).toInt64();
                // With limits of -32768 and 32767, a value of 40000 is refused here. The error is
                // caught below, where the field, row and provider are added to it.
                if (v < t.min || v > t.max)
                    throw EConvertError(QStringLiteral("%1 está fuera del rango de %2")
                                            .arg(v)
                                            .arg(FieldTypeName(t.type)));
                LoadInt(t.field, v);
                break;
            }
            case Sink::Double:
                LoadDouble(t.field, cell.isNumeric() ? cell.toDouble()
                                                     : ConvertToDataType(cell, t.type).toDouble());
                break;
            case Sink::Date:
                LoadDate(t.field, cell.type() == VarType::Date
                                      ? TDateTime(cell.rawDouble())
                                      : ConvertToDataType(cell, t.type).toDate());
                break;
            case Sink::Bool:
                LoadBool(t.field, cell.type() == VarType::Boolean
                                      ? cell.rawInt() != 0
                                      : ConvertToDataType(cell, t.type).toBool());
                break;
            case Sink::Text:
                LoadString(t.field, cell.isText() ? cell.rawString()
                                                  : ConvertToDataType(cell, t.type).toString());
                break;
            case Sink::Bytes:
                LoadBytes(t.field, cell.type() == VarType::Binary
                                       ? cell.rawBinary()
                                       : ConvertToDataType(cell, t.type).toBinary());
                break;
            case Sink::Value:
                LoadValue(t.field, ConvertToDataType(cell, t.type));
                break;
            }
        } catch (const EConvertError& e) {
            // Only conversion errors are reworded; any other exception passes unchanged. Provider
            // name and message go in one arg call, so a "%4" inside the name is not taken for a
            // place mark.
            throw EConvertError(
                MessagePrefix() +
                QStringLiteral("El valor del campo '%1' en la fila %2 del proveedor '%3' no "
                               "se puede convertir: %4")
                    .arg(Fields()[t.field]->FieldName())
                    .arg(row)
                    .arg(providerName_, e.Message()));
        }
    };

    // Both vectors live outside the loop, so their storage can serve again for each row.
    std::vector<ResultCell> cells;
    std::vector<Variant> others;
    // Rows count from 1, as the error message shows them. The release falls on rows 4096, 8192 and
    // so on, twice in an answer of 10000 rows. It must come before nextRow: by then the previous
    // row's cells, whose texts lie in the answer's bytes, are no longer needed.
    for (int row = 1; row <= rows; ++row) {
        // The answer's bytes already loaded go back to the system while the columns grow, so a
        // large answer and its rows are not held whole at the same time.
        if ((row & 4095) == 0)
            reader.releaseRead();
        // The whole row is read, unclaimed columns included, before LoadRow is called for it.
        reader.nextRow(cells, others);
        LoadRow();
        for (size_t i = 0; i < targets.size(); ++i) {
            const Target& t = targets[i];
            if (t.field < 0)
                continue;
            const ResultCell& c = cells[i];
            switch (c.kind) {
            case VarType::Empty:
            case VarType::Null:
                LoadNull(t.field);
                break;
            case VarType::UString:
            case VarType::OleStr:
            case VarType::String: {
                // Texts for text fields go from the answer's bytes to the column directly.
                if (t.sink == Sink::Text) {
                    // LoadUtf8 is given the length as an int, so a text above 2147483647 bytes is
                    // stopped before the cast below could change its length.
                    if (c.length > std::numeric_limits<int>::max())
                        throw EOutOfResources(
                            QStringLiteral("Un texto del proveedor '%1' es demasiado largo")
                                .arg(providerName_));
                    LoadUtf8(t.field, c.text, int(c.length));
                    break;
                }
                // A text bound for another kind of field, such as "12" for a whole number, keeps
                // its own string type in the Variant and is converted in loadCell.
                const QString text = TextFromUtf8(c.text, c.length);
                loadCell(t,
                         c.kind == VarType::OleStr   ? Variant::fromOleStr(text)
                         : c.kind == VarType::String ? Variant::fromAnsiString(text)
                                                     : Variant(text),
                         row);
                break;
            }
            // A number outside the field's limits is not stored here: it falls to loadCell, which
            // raises the range error with field and row. In a Double field whole numbers are exact
            // up to 9007199254740992; beyond that the nearest Double is kept.
            case VarType::ShortInt:
            case VarType::Byte:
            case VarType::SmallInt:
            case VarType::Word:
            case VarType::Integer:
            case VarType::LongWord:
            case VarType::Int64:
                // The common pairs of field and cell straight to the column.
                if (t.sink == Sink::Int && c.whole >= t.min && c.whole <= t.max)
                    LoadInt(t.field, c.whole);
                else if (t.sink == Sink::Double)
                    LoadDouble(t.field, double(c.whole));
                else
                    loadCell(t, scalarCell(c.kind, c.whole, c.real), row);
                break;
            // A Double for a whole number field takes the slower way, so it is converted first and
            // then checked against the limits.
            case VarType::Double:
                if (t.sink == Sink::Double)
                    LoadDouble(t.field, c.real);
                else
                    loadCell(t, scalarCell(c.kind, c.whole, c.real), row);
                break;
            case VarType::Date:
                if (t.sink == Sink::Date)
                    LoadDate(t.field, TDateTime(c.real));
                else
                    loadCell(t, scalarCell(c.kind, c.whole, c.real), row);
                break;
            case VarType::Boolean:
                if (t.sink == Sink::Bool)
                    LoadBool(t.field, c.whole != 0);
                else
                    loadCell(t, scalarCell(c.kind, c.whole, c.real), row);
                break;
            // Kinds without a case above are taken as the ready Variant that nextRow left at the
            // same position in others.
            default:
                loadCell(t, others[i], row);
                break;
            }
        }
    }
    // Reached only when every row was loaded; an exception on the way goes to OpenCursor instead,
    // which drops the fields made from the answer.
    EndLoad();
}
