// The bulk load of records, by which the dataset kinds that fetch records fill them without
// events per record (see dataset.h).
#include "platform/core/exceptions.h"
#include "platform/core/utf8text.h"
#include "platform/data/columnstore.h"
#include "platform/data/dataset.h"

#include <algorithm>

// --- Bulk load ---

void TDataSet::BeginLoad(int expectedRows)
{
    // While the dataset is opening, a load may start in whatever state it is in; otherwise only
    // from dsBrowse, so rows are never appended in the middle of an edit or insert.
    if (!opening_ && state_ != TDataSetState::dsBrowse)
        DatabaseError(QStringLiteral("No se pueden cargar registros en este estado del "
                                     "conjunto de datos"));
    // The columns can be remade from the fields only while the store holds no rows; with rows
    // present a different field count is refused.
    if (store_->columnCount() != fields_.Count()) {
        if (store_->rowCount() > 0)
            DatabaseError(QStringLiteral("Los campos cambiaron con registros cargados"));
        store_->reset(fields_);
    }
    // Listeners hear of the coming Reset before the first row is appended. An opening skips this,
    // as EndLoad skips its own notification.
    if (!opening_) {
        CheckBrowseMode();
        notifyAbout(TDataSetChange::Reset);
    }
    // Loaded rows are added after those already stored, so the reservation covers both: 200 stored
    // and 50 expected reserve 250. Zero or less reserves nothing, and the load still works.
    if (expectedRows > 0)
        store_->reserve(std::size_t(store_->rowCount() + expectedRows));
    loading_ = true;
    // No record is under load until LoadRow is called; a cell loaded before that is refused by
    // checkLoad.
    loadRow_ = -1;
}

namespace {

[[noreturn]] void fieldOutOfRange(int field)
{
    throw EListError(QStringLiteral("Índice de lista fuera de los límites (%1)").arg(field));
}

} // namespace

// Inline: every cell of a load passes here (used in this file only).
inline void TDataSet::checkLoad(int field) const
{
    if (!loading_ || loadRow_ < 0) [[unlikely]]
        DatabaseError(QStringLiteral("No hay un registro en carga"));
    // Must pass before the loaders index the columns and items_: cast to size_t, a field of -1
    // would become a huge index.
    if (field < 0 || field >= fields_.Count()) [[unlikely]]
        fieldOutOfRange(field);
}

void TDataSet::LoadRow()
{
    if (!loading_)
        DatabaseError(QStringLiteral("No hay un registro en carga"));
    // Later Load calls write into this row until the next LoadRow; there is no way back to an
    // earlier one.
    loadRow_ = store_->appendRow();
}

void TDataSet::LoadNull(int field)
{
    checkLoad(field);
    store_->column(field).setNull(loadRow_);
}

// A text column receives the decimal digits (42 becomes "42"), a binary one goes through the
// conversion in LoadValue, and the others take the integer directly, without ConvertToDataType.
void TDataSet::LoadInt(int field, std::int64_t value)
{
    checkLoad(field);
    Column& c = store_->column(field);
    if (c.kind() == StorageKind::Str)
        c.setString(loadRow_, QString::number(value));
    else if (c.kind() == StorageKind::Bytes)
        LoadValue(field, Variant::fromInt64(value));
    else
        c.setInt(loadRow_, value);
}

void TDataSet::LoadDouble(int field, double value)
{
    checkLoad(field);
    Column& c = store_->column(field);
    // Only an F64 column takes the double as it is. Elsewhere it is first converted to the field's
    // declared type, which raises EConvertError when that cannot be done.
    if (c.kind() == StorageKind::F64)
        c.setDouble(loadRow_, value);
    else
        storeValue(loadRow_, field,
                   ConvertToDataType(Variant::fromDouble(value),
                                     fields_.items_[std::size_t(field)]->type_));
}

void TDataSet::LoadDate(int field, TDateTime value)
{
    checkLoad(field);
    Column& c = store_->column(field);
    if (c.kind() == StorageKind::F64)
        c.setDouble(loadRow_, value.Value);
    else
        storeValue(
            loadRow_, field,
            ConvertToDataType(Variant::fromDate(value), fields_.items_[std::size_t(field)]->type_));
}

void TDataSet::LoadBool(int field, bool value)
{
    checkLoad(field);
    Column& c = store_->column(field);
    if (c.kind() == StorageKind::Str || c.kind() == StorageKind::Bytes)
        storeValue(loadRow_, field,
                   ConvertToDataType(Variant(value), fields_.items_[std::size_t(field)]->type_));
    else
        c.setBool(loadRow_, value);
}

void TDataSet::LoadString(int field, const QString& value)
{
    checkLoad(field);
    Column& c = store_->column(field);
    if (c.kind() == StorageKind::Str)
        c.setString(loadRow_, value);
    else
        storeValue(loadRow_, field,
                   ConvertToDataType(Variant(value), fields_.items_[std::size_t(field)]->type_));
}

void TDataSet::LoadLatin1(int field, const char* data, int length)
{
    checkLoad(field);
    Column& c = store_->column(field);
    // A negative length counts as 0 here; cast to size_t, -1 would ask for an enormous copy.
    if (c.kind() == StorageKind::Str)
        c.setLatin1(loadRow_, data, std::size_t(std::max(length, 0)));
    else
        LoadString(field, QString::fromLatin1(data, length));
}

void TDataSet::LoadUtf8(int field, const char* data, int length)
{
    checkLoad(field);
    Column& c = store_->column(field);
    if (c.kind() == StorageKind::Str)
        c.setUtf8(loadRow_, data, std::size_t(std::max(length, 0)));
    else
        LoadString(field, TextFromUtf8(data, length));
}

void TDataSet::LoadBytes(int field, const QByteArray& value)
{
    checkLoad(field);
    Column& c = store_->column(field);
    if (c.kind() == StorageKind::Bytes)
        c.setBytes(loadRow_, value);
    else
        storeValue(loadRow_, field,
                   ConvertToDataType(Variant::fromBinary(value),
                                     fields_.items_[std::size_t(field)]->type_));
}

void TDataSet::LoadValue(int field, const Variant& value)
{
    checkLoad(field);
    storeValue(loadRow_, field,
               ConvertToDataType(value, fields_.items_[std::size_t(field)]->type_));
}

// Does nothing when no load is active, so a second call is harmless.
void TDataSet::EndLoad()
{
    if (!loading_)
        return;
    loading_ = false;
    loadRow_ = -1;
    // Counted before the early return, so a load made during an opening also changes the version.
    ++version_;
    if (opening_)
        return;
    rebuildOrderAndNotify();
}

// Counts the capacity of order_, not its size: room for 1000 positions adds 8000 bytes even when
// fewer are used. The search hashes are not included.
std::size_t TDataSet::MemoryUse() const
{
    return store_->memoryUse() + order_.capacity() * sizeof(std::int64_t);
}
