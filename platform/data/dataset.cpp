// The dataset: fields, notification of bound controls and events, opening and closing, field
// access on the current record, calculated fields, reading by position, the cursor and
// bookmarks (see dataset.h). Search and keyed lookup, bulk load, order and filter, and editing
// have their own files.
#include "platform/data/dataset.h"

#include "platform/core/exceptions.h"
#include "platform/core/utf8text.h"
#include "platform/data/columnstore.h"
#include "platform/data/datasetfilter.h"
#include "platform/data/datasetkey.h"

#include <algorithm>

// --- Construction, fields ---

TDataSet::TDataSet() : store_(std::make_unique<ColumnStore>()) {}

TDataSet::~TDataSet()
{
    // The loop runs over a copy, so a listener may call RemoveListener from dataSetDestroyed
    // without breaking the iteration.
    const auto listeners = listeners_;
    for (TDataSetListener* l : listeners)
        l->dataSetDestroyed();
}

QString TDataSet::MessagePrefix() const
{
    return name_.isEmpty() ? QString() : name_ + QStringLiteral(": ");
}

void TDataSet::DatabaseError(const QString& message) const
{
    throw EDatabaseError(MessagePrefix() + message);
}

// Passes while opening_ is set even though Active() is already true then, so OpenCursor may still
// declare fields.
void TDataSet::checkInactive() const
{
    if (Active() && !opening_)
        DatabaseError(QStringLiteral("No se puede realizar esta operación en un conjunto de "
                                     "datos abierto"));
}

void TDataSet::checkActive() const
{
    if (!Active())
        DatabaseError(QStringLiteral("Conjunto de datos cerrado"));
}

TField* TDataSet::AddField(const QString& name, TFieldType type, int size, TFieldKind kind)
{
    if (Active() && !opening_)
        checkInactive();
    if (name.trimmed().isEmpty())
        DatabaseError(QStringLiteral("Falta el nombre del campo"));
    if (fields_.FindField(name))
        DatabaseError(QStringLiteral("Nombre de campo duplicado '%1'").arg(name));
    if (kind != TFieldKind::fkLookup)
        (void)StorageFor(type); // rejects types without storage
    std::unique_ptr<TField> f(new TField(this, name, type, size, kind));
    // Taken before the field joins the list, so index_ equals its position there. The same number
    // addresses its column in store_ and its slot in editBuffer_.
    f->index_ = fields_.Count();
    if (kind == TFieldKind::fkCalculated)
        calcFields_.push_back(f->index_);
    fields_.items_.push_back(f.get());
    ownedFields_.push_back(std::move(f));
    // A field declared by OpenCursor arrives after Open has laid out the columns, so they are laid
    // out again to give it one.
    if (opening_)
        store_->reset(fields_);
    return fields_.items_.back();
}

TField* TDataSet::AddLookupField(const QString& name, TFieldType type, int size,
                                 const QString& keyFields, TDataSet* lookupDataSet,
                                 const QString& lookupKeyFields, const QString& lookupResultField)
{
    TField* f = AddField(name, type, size, TFieldKind::fkLookup);
    f->SetLookup(keyFields, lookupDataSet, lookupKeyFields, lookupResultField);
    return f;
}

void TDataSet::ClearFields()
{
    checkInactive();
    // The list holds plain pointers into ownedFields_, so it is emptied before the fields
    // themselves go. calcFields_ and indexFields_ hold field positions and would point at nothing
    // if they were kept.
    fields_.items_.clear();
    ownedFields_.clear();
    calcFields_.clear();
    indexFields_.clear();
}

void TDataSet::CreateFieldsFromDefs()
{
    if (Active() && !opening_)
        checkInactive();
    // Declared fields win: the definitions are used only when there is no field at all, and are
    // not merged with existing ones.
    if (fields_.Count() > 0)
        return;
    for (const TFieldDef& d : fieldDefs_) {
        TField* f = AddField(d.Name, d.DataType, d.Size);
        f->SetRequired(d.Required);
    }
}

void TDataSet::onFieldLayoutChanged()
{
    if (Active())
        notify(TDataSetChange::LayoutChanged);
}

// --- Notification and events ---

void TDataSet::AddListener(TDataSetListener* listener)
{
    // A null or an already registered listener is ignored, so a control that binds twice is still
    // told once per change.
    if (listener && std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
        listeners_.push_back(listener);
}

void TDataSet::RemoveListener(TDataSetListener* listener)
{
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

void TDataSet::notifyAbout(TDataSetChange::Kind kind, int first, int last)
{
    tell(&TDataSetListener::dataSetAboutToChange, kind, first, last);
}

void TDataSet::notify(TDataSetChange::Kind kind, int first, int last)
{
    tell(&TDataSetListener::dataSetChanged, kind, first, last);
}

// Hands a change to every listener, unless the controls are disabled: then it is only noted,
// and EnableControls tells the listeners once. The list is copied because a listener may
// remove itself.
void TDataSet::tell(void (TDataSetListener::*what)(const TDataSetChange&),
                    TDataSetChange::Kind kind, int first, int last)
{
    if (listeners_.empty())
        return;
    if (disableCount_ > 0) {
        changedWhileDisabled_ = true;
        return;
    }
    const TDataSetChange change{kind, first, last};
    const auto listeners = listeners_;
    for (TDataSetListener* l : listeners)
        (l->*what)(change);
}

void TDataSet::fire(const TDataSetNotifyEvent& event)
{
    // An event nobody assigned is an empty std::function, and calling it would raise
    // std::bad_function_call.
    if (event)
        event(*this);
}

void TDataSet::DisableControls()
{
    // Calls nest. Only the outermost one clears the mark, so a change noted earlier in the same
    // block is not lost when an inner DisableControls runs.
    if (disableCount_++ == 0)
        changedWhileDisabled_ = false;
}

void TDataSet::EnableControls()
{
    // A call without a matching DisableControls is ignored, which keeps the count from going
    // negative.
    if (disableCount_ == 0)
        return;
    // After two DisableControls the first call takes the count from 2 to 1 and stops; the second
    // reaches 0 and reports, provided something was noted meanwhile.
    if (--disableCount_ > 0 || !changedWhileDisabled_)
        return;
    changedWhileDisabled_ = false;
    // The count is already 0 here, otherwise tell would only set the mark again. The records have
    // changed before this first call, so the pair just frames a full reread.
    notifyAbout(TDataSetChange::Reset);
    notify(TDataSetChange::Reset);
    // A Reset carries no row, so the cursor's position follows as a separate change.
    notify(TDataSetChange::Scrolled, cursor_);
}

// --- Open and close ---

void TDataSet::Open()
{
    if (Active())
        return;
    // The dataset still counts as closed here, so a handler may declare fields or fill FieldDefs
    // before the next step looks at them.
    fire(BeforeOpen);
    if (fields_.Count() == 0)
        CreateFieldsFromDefs();
    notifyAbout(TDataSetChange::Opened);
    store_->reset(fields_);
    // A new epoch makes bookmarks from an earlier opening invalid, since physical row numbers
    // start again.
    ++epoch_;
    ++version_;
    order_.clear();
    cursor_ = -1;
    // Set together with the browse state: Active() turns true for reading fields, while opening_
    // keeps AddField and CreateFieldsFromDefs allowed inside OpenCursor.
    opening_ = true;
    state_ = TDataSetState::dsBrowse; // fields may be read while the records arrive
    try {
        OpenCursor();
        // Ends a bulk load that OpenCursor began and left open, before the order is built over its
        // rows.
        if (loading_)
            EndLoad();
        if (fields_.Count() == 0)
            DatabaseError(QStringLiteral("No hay campos definidos; no se puede abrir el "
                                         "conjunto de datos"));
        if (store_->columnCount() != fields_.Count())
            store_->reset(fields_);
        opening_ = false;
        // Index names and the filter are resolved to fields only now, because OpenCursor may have
        // created those fields. rebuildOrder comes after both, as the order depends on them.
        if (!indexFieldNames_.isEmpty())
            indexFields_ = fieldList(indexFieldNames_);
        if (filtered_ && filter_)
            filter_->bind(*this);
        rebuildOrder();
    } catch (...) {
        // Any failure above, including an error raised by an event or by the filter, leaves the
        // dataset closed and without rows.
        opening_ = false;
        loading_ = false;
        state_ = TDataSetState::dsInactive;
        store_->clearRows();
        order_.clear();
        cursor_ = -1;
        // The listeners were told that an opening was coming, so they get the closing half of the
        // pair even on failure. They find Active() false.
        notify(TDataSetChange::Opened);
        throw;
    }
    // Set directly rather than through land, which would compute the first row's calculated
    // fields.
    cursor_ = order_.empty() ? -1 : 0;
    bof_ = true;
    // With no records both Bof and Eof are true, so a loop that runs until Eof does nothing.
    eof_ = order_.empty();
    // The first row's calculated fields wait for their first read: a selection written out
    // without them (a text export of its stored fields) never computes them.
    notify(TDataSetChange::Opened);
    fire(AfterOpen);
    fire(AfterScroll);
}

void TDataSet::Close()
{
    if (!Active())
        return;
    // The last moment at which the records and pending changes can still be reached; an edit in
    // progress is dropped below, not posted.
    fire(BeforeClose);
    notifyAbout(TDataSetChange::Closed);
    // The state changes before the rows go, so code called from here on sees a closed dataset
    // instead of reading rows that are being removed.
    state_ = TDataSetState::dsInactive;
    modified_ = false;
    editBuffer_.clear();
    dropRows();
    CloseCursor();
    notify(TDataSetChange::Closed);
    fire(AfterClose);
}

// --- Record access for the fields ---

std::int64_t TDataSet::activePhysicalRow() const
{
    // While calculated fields are computed or the filter decides, the fields read the record being
    // worked on, which need not be the one under the cursor.
    if (state_ == TDataSetState::dsCalcFields || state_ == TDataSetState::dsFilter)
        return calcRow_;
    if (cursor_ >= 0 && cursor_ < int(order_.size()))
        return order_[std::size_t(cursor_)];
    return -1;
}

bool TDataSet::editing() const
{
    return state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert;
}

Variant TDataSet::storedValue(std::int64_t phys, int field) const
{
    const Column& c = store_->column(field);
    if (c.isNull(phys))
        return Variant::Null();
    return TraitsOf(fields_.items_[std::size_t(field)]->DataType()).fromStored(c, phys);
}

void TDataSet::dropRows()
{
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity of a
    // large selection.
    std::vector<std::int64_t>().swap(order_);
    // Both search caches were built over the rows dropped here and must not outlive them.
    findKeyCache_.reset();
    locateCaches_.clear();
    store_->clearRows();
    cursor_ = -1;
    bof_ = eof_ = true;
    ++epoch_;
    ++version_;
}

void TDataSet::storeValue(std::int64_t phys, int field, const Variant& v)
{
    store_->column(field).setValue(phys, v);
}

// Reads the record as stored, ignoring any edit buffer. ValueAt deals with the record being edited
// before it comes here.
Variant TDataSet::filterValue(std::int64_t phys, int field)
{
    TField* f = fields_.items_[std::size_t(field)];
    if (f->IsLookup())
        return lookupValueForRow(*f, phys);
    if (f->Calculated())
        ensureCalculated(phys);
    return storedValue(phys, field);
}

bool TDataSet::fieldIsNull(const TField& f)
{
    // A stored record answers from its column's null mark, without making its value.
    if (!editing() && Active() && !f.IsLookup()) {
        const std::int64_t row = activePhysicalRow();
        if (row < 0)
            return true;
        // During OnCalcFields the handler reads what it has set so far, so no computation is
        // started from here.
        if (f.Calculated() && state_ != TDataSetState::dsCalcFields)
            ensureCalculated(row);
        return store_->column(f.index_).isNull(row);
    }
    // Edit buffer, lookup field and closed dataset are left to fieldValue, which raises in the
    // last case.
    return fieldValue(f).isClear();
}

// The source is chosen in order: the edit buffer while editing, Null without a current record, the
// other dataset for a lookup field, and the column otherwise. Calculated fields are computed
// before their column is read.
Variant TDataSet::fieldValue(const TField& f)
{
    if (!Active())
        checkActive();
    if (editing())
        return f.IsLookup() ? lookupValueForBuffer(f) : editBuffer_[std::size_t(f.index_)];
    const std::int64_t row = activePhysicalRow();
    if (row < 0)
        return Variant::Null();
    if (f.IsLookup())
        return lookupValueForRow(f, row);
    if (f.Calculated() && state_ != TDataSetState::dsCalcFields)
        ensureCalculated(row);
    return storedValue(row, f.index_);
}

QString TDataSet::fieldString(const TField& f)
{
    // Stored text skips the Variant. Everything else, including a closed dataset, goes through
    // fieldValue below.
    if (!editing() && Active() && !f.IsLookup() && StorageFor(f.DataType()) == StorageKind::Str) {
        const std::int64_t row = activePhysicalRow();
        if (row < 0)
            return QString();
        if (f.Calculated() && state_ != TDataSetState::dsCalcFields)
            ensureCalculated(row);
        return store_->column(f.index_).getString(row);
    }
    const Variant v = fieldValue(f);
    if (v.isClear())
        return QString();
    // Binary content comes out with one character per byte, so the length of the text equals the
    // number of bytes.
    if (v.type() == VarType::Binary)
        return QString::fromLatin1(v.rawBinary());
    return v.toString();
}

std::int64_t TDataSet::fieldInt(const TField& f)
{
    // Calculated fields are left out of the direct read, since fieldValue computes them first.
    if (!editing() && Active() && !f.IsLookup() && !f.Calculated() &&
        IsIntegerStorage(StorageFor(f.DataType()))) {
        const std::int64_t row = activePhysicalRow();
        return row < 0 ? 0 : store_->column(f.index_).getInt(row);
    }
    const Variant v = fieldValue(f);
    return v.isClear() ? 0 : v.toInt64();
}

double TDataSet::fieldDouble(const TField& f)
{
    if (!editing() && Active() && !f.IsLookup() && !f.Calculated() &&
        IsNumericStorage(StorageFor(f.DataType()))) {
        const std::int64_t row = activePhysicalRow();
        return row < 0 ? 0.0 : store_->column(f.index_).getDouble(row);
    }
    const Variant v = fieldValue(f);
    if (v.isClear())
        return 0.0;
    // A date reads as its number of days, the same result NumberAt gives.
    return v.type() == VarType::Date ? v.toDate().Value : v.toDouble();
}

void TDataSet::setFieldString(TField& f, const QString& value)
{
    // A calculated text field set while its record is computed goes straight to its column:
    // the same value setFieldValue would store.
    const FieldTypeTraits& traits = TraitsOf(f.type_);
    if (state_ == TDataSetState::dsCalcFields && f.Calculated() &&
        traits.fieldClass == FieldClass::Text && traits.varType == VarType::UString) {
        Column& c = store_->column(f.index_);
        // The width counts UTF-16 units and 0 means no limit: with width 3, "ABCD" is stored as
        // "ABC".
        if (f.size_ > 0 && value.size() > f.size_)
            c.setString(calcRow_, value.left(f.size_));
        else
            c.setString(calcRow_, value);
        return;
    }
    setFieldValue(f, Variant(value));
}

void TDataSet::setFieldUtf8(TField& f, std::string_view text)
{
    // Bytes are never fewer than UTF-16 units: a text of no more bytes than the width needs no cut.
    const FieldTypeTraits& traits = TraitsOf(f.type_);
    // With width 5, "año" (4 bytes) goes straight in. "ñandú" has 7 bytes but 5 units, so it takes
    // the slower way, which measures units and stores it uncut.
    if (state_ == TDataSetState::dsCalcFields && f.Calculated() &&
        traits.fieldClass == FieldClass::Text && traits.varType == VarType::UString &&
        (f.size_ <= 0 || text.size() <= std::size_t(f.size_))) {
        store_->column(f.index_).setUtf8(calcRow_, text.data(), text.size());
        return;
    }
    setFieldString(f, TextFromUtf8(text.data(), qsizetype(text.size())));
}

bool TDataSet::setCalculatedInt(TField& f, std::int64_t value)
{
    if (state_ != TDataSetState::dsCalcFields || !f.Calculated())
        return false;
    const FieldTypeTraits& traits = TraitsOf(f.type_);
    // A value outside the type's range is refused rather than cut: if the type ends at 32767,
    // 40000 returns false and nothing is stored.
    if (traits.fieldClass != FieldClass::WholeNumber || value < traits.min || value > traits.max)
        return false;
    store_->column(f.index_).setInt(calcRow_, value);
    return true;
}

std::string_view TDataSet::fieldUtf8(const TField& f)
{
    // An empty view stands for many cases: no text, a null, no record, a lookup or non-text field,
    // an edit in progress or a closed dataset. A caller that must tell them apart has to ask
    // separately.
    if (editing() || !Active() || f.IsLookup() || StorageFor(f.DataType()) != StorageKind::Str)
        return {};
    const std::int64_t row = activePhysicalRow();
    if (row < 0)
        return {};
    if (f.Calculated() && state_ != TDataSetState::dsCalcFields)
        ensureCalculated(row);
    const Column& c = store_->column(f.index_);
    return c.isNull(row) ? std::string_view() : c.getUtf8(row);
}

void TDataSet::assignFieldText(TField& f, const TField& from)
{
    TDataSet* source = from.dataset_;
    const FieldTypeTraits& traits = TraitsOf(f.type_);
    // The fast way: from a stored text of a record in browse to a calculated text field being
    // computed, when no cut to the field's width can be needed (bytes never fewer than UTF-16
    // units). Copying a column onto itself goes the slow way (its bytes may move).
    if (state_ == TDataSetState::dsCalcFields && f.Calculated() &&
        traits.fieldClass == FieldClass::Text && traits.varType == VarType::UString && source &&
        source->Active() && !source->editing() && !from.IsLookup() &&
        StorageFor(from.DataType()) == StorageKind::Str &&
        !(source == this && from.index_ == f.index_)) {
        // The source may be this same dataset, when one field of the record is copied to another;
        // the row is then the one being computed.
        const std::int64_t row = source->activePhysicalRow();
        if (row >= 0) {
            // Computed before the text is taken, because the computation may write to the very
            // column read next.
            if (from.Calculated() && source->state_ != TDataSetState::dsCalcFields)
                source->ensureCalculated(row);
            const Column& sc = source->store_->column(from.index_);
            const std::string_view text = sc.isNull(row) ? std::string_view() : sc.getUtf8(row);
            if (f.size_ <= 0 || text.size() <= std::size_t(f.size_)) {
                store_->column(f.index_).setTextOf(calcRow_, sc, row);
                return;
            }
        }
    }
    // Also reached when the source has no current record, which gives an empty text, and when the
    // bytes exceed the width, so that setFieldString can cut by units.
    setFieldString(f, source->fieldString(from));
}

void TDataSet::setFieldValue(TField& f, const Variant& value)
{
    checkActive();
    // Inside OnCalcFields only calculated fields can be written, and they go straight to the
    // column of the record being computed. Neither the edit buffer nor modified_ is touched.
    if (state_ == TDataSetState::dsCalcFields) {
        if (!f.Calculated())
            DatabaseError(QStringLiteral("No se puede modificar el campo '%1'").arg(f.name_));
        Variant v = ConvertToDataType(value, f.type_);
        if (f.size_ > 0 && v.isText() && v.rawString().size() > f.size_)
            v = Variant(v.rawString().left(f.size_));
        storeValue(calcRow_, f.index_, v);
        return;
    }
    if (!editing())
        DatabaseError(QStringLiteral("El conjunto de datos no está en modo de edición o "
                                     "inserción"));
    if (f.Calculated() || f.IsLookup())
        DatabaseError(QStringLiteral("No se puede modificar el campo '%1'").arg(f.name_));
    Variant v = ConvertToDataType(value, f.type_);
    // An Empty value is kept as Null, whatever the conversion made of it.
    if (value.isEmpty())
        v = Variant::Null();
    if (f.size_ > 0 && v.isText() && v.rawString().size() > f.size_) {
        const QString cut = v.rawString().left(f.size_);
        // The cut text keeps its kind, so an OleStr value does not turn into an ordinary string.
        v = v.type() == VarType::OleStr ? Variant::fromOleStr(cut) : Variant(cut);
    }
    // Only the buffer changes; the column keeps the old value, which is what filterValue and
    // storedValue still read.
    editBuffer_[std::size_t(f.index_)] = v;
    modified_ = true;
}

// --- Calculated fields ---

void TDataSet::ensureCalculated(std::int64_t phys)
{
    // The mark kept per record is what limits the work to one computation until it is cleared.
    if (calcFields_.empty() || phys < 0 || store_->calculated(phys))
        return;
    computeCalculated(phys);
}

void TDataSet::computeCalculated(std::int64_t phys)
{
    // Marked before the event runs: a handler that reads a calculated field of this record through
    // ValueAt would otherwise start the computation again without end.
    store_->setCalculated(phys, true);
    // A field the handler leaves alone must read as null, not as the value of an earlier
    // computation.
    for (int field : calcFields_)
        store_->column(field).setNull(phys);
    if (!OnCalcFields)
        return;
    // The scope nests. If the handler for record 5 reads a calculated field of record 7, that one
    // is computed first and then state_ and calcRow_ return to record 5.
    const RecordScope scope(*this, TDataSetState::dsCalcFields, phys);
    OnCalcFields(*this);
}

// --- Reading by position ---

Variant TDataSet::ValueAt(int row, int field)
{
    if (!Active() || row < 0 || row >= int(order_.size()) || field < 0 || field >= fields_.Count())
        return Variant::Null();
    const std::int64_t phys = order_[std::size_t(row)];
    // The record being edited shows its unsaved values from the buffer; every other row shows what
    // is stored.
    if (state_ == TDataSetState::dsEdit && phys == editRow_)
        return fieldValue(*fields_.items_[std::size_t(field)]);
    return filterValue(phys, field);
}

bool TDataSet::columnRowsAt(int field, int first, int count)
{
    // The end is tested by subtraction because first + count could overflow an int. With 10 rows
    // and count 4, first may be 6 at most.
    if (!Active() || field < 0 || field >= fields_.Count() || first < 0 || count < 0 ||
        first > int(order_.size()) - count)
        return false;
    const TField* f = fields_.items_[std::size_t(field)];
    // One record in edit mode rules out the whole block, since its values are in the buffer and
    // not in the column. The callers then go row by row.
    if (f->IsLookup() || state_ == TDataSetState::dsEdit)
        return false;
    // The whole range is computed before the caller reads its first row, as writing to a text
    // column may move the bytes its views point to.
    if (f->Calculated()) {
        for (int i = 0; i < count; ++i)
            ensureCalculated(order_[std::size_t(first + i)]);
    }
    return true;
}

void TDataSet::NumbersAt(int field, int first, int count, double* values, bool* nulls)
{
    if (columnRowsAt(field, first, count) && IsNumericStorage(store_->column(field).kind())) {
        const Column& c = store_->column(field);
        // order_ turns visible positions into physical records; with first = 3, rows[0] is the
        // record shown in the fourth row.
        const std::int64_t* rows = order_.data() + first;
        for (int i = 0; i < count; ++i) {
            const bool null = c.isNull(rows[i]);
            values[i] = null ? 0.0 : c.getDouble(rows[i]);
            if (nulls)
                nulls[i] = null;
        }
        return;
    }
    // Slow way for fields not read from a numeric column, for an edit in progress and for a range
    // that runs past the end. Rows that do not exist give 0 and count as null.
    for (int i = 0; i < count; ++i) {
        values[i] = NumberAt(first + i, field);
        if (nulls)
            nulls[i] = IsNullAt(first + i, field);
    }
}

void TDataSet::IntegersAt(int field, int first, int count, std::int64_t* values, bool* nulls)
{
    // A column of fractional numbers does not qualify and goes through IntegerAt, where the
    // Variant makes the conversion.
    if (columnRowsAt(field, first, count) && IsIntegerStorage(store_->column(field).kind())) {
        const Column& c = store_->column(field);
        const std::int64_t* rows = order_.data() + first;
        for (int i = 0; i < count; ++i) {
            const bool null = c.isNull(rows[i]);
            values[i] = null ? 0 : c.getInt(rows[i]);
            if (nulls)
                nulls[i] = null;
        }
        return;
    }
    for (int i = 0; i < count; ++i) {
        values[i] = IntegerAt(first + i, field);
        if (nulls)
            nulls[i] = IsNullAt(first + i, field);
    }
}

void TDataSet::TextsAt(int field, int first, int count, std::string_view* values)
{
    if (columnRowsAt(field, first, count) && store_->column(field).kind() == StorageKind::Str) {
        const Column& c = store_->column(field);
        const std::int64_t* rows = order_.data() + first;
        // A null and an empty text both give an empty view; IsNullAt tells them apart.
        for (int i = 0; i < count; ++i)
            values[i] = c.isNull(rows[i]) ? std::string_view() : c.getUtf8(rows[i]);
        return;
    }
    for (int i = 0; i < count; ++i)
        values[i] = TextAt(first + i, field);
}

std::string_view TDataSet::TextAt(int row, int field)
{
    if (!Active() || row < 0 || row >= int(order_.size()) || field < 0 || field >= fields_.Count())
        return {};
    const std::int64_t phys = order_[std::size_t(row)];
    const TField* f = fields_.items_[std::size_t(field)];
    if (f->IsLookup() || (state_ == TDataSetState::dsEdit && phys == editRow_))
        return {};
    const Column& c = store_->column(field);
    // Tested before the computation below, so asking a non-text calculated field for its text does
    // not run OnCalcFields.
    if (c.kind() != StorageKind::Str)
        return {};
    if (f->Calculated())
        ensureCalculated(phys);
    return c.isNull(phys) ? std::string_view() : c.getUtf8(phys);
}

std::int64_t TDataSet::columnRowAt(int row, int field)
{
    if (!Active() || row < 0 || row >= int(order_.size()) || field < 0 || field >= fields_.Count())
        return -1;
    const std::int64_t phys = order_[std::size_t(row)];
    const TField* f = fields_.items_[std::size_t(field)];
    if (f->IsLookup() || (state_ == TDataSetState::dsEdit && phys == editRow_))
        return -1;
    if (f->Calculated())
        ensureCalculated(phys);
    return phys;
}

bool TDataSet::IsNullAt(int row, int field)
{
    // A result of -1 means the column cannot answer; ValueAt then covers lookups, the edited
    // record and rows out of range, which are null.
    const std::int64_t phys = columnRowAt(row, field);
    if (phys < 0)
        return ValueAt(row, field).isClear();
    return store_->column(field).isNull(phys);
}

double TDataSet::NumberAt(int row, int field)
{
    const std::int64_t phys = columnRowAt(row, field);
    if (phys >= 0) {
        const Column& c = store_->column(field);
        // A column of another kind, such as text, falls through to the conversion by Variant.
        if (IsNumericStorage(c.kind()))
            return c.isNull(phys) ? 0.0 : c.getDouble(phys);
    }
    const Variant v = ValueAt(row, field);
    if (v.isClear())
        return 0.0;
    return v.type() == VarType::Date ? v.toDate().Value : v.toDouble();
}

std::int64_t TDataSet::IntegerAt(int row, int field)
{
    const std::int64_t phys = columnRowAt(row, field);
    if (phys >= 0) {
        const Column& c = store_->column(field);
        if (IsIntegerStorage(c.kind()))
            return c.isNull(phys) ? 0 : c.getInt(phys);
    }
    const Variant v = ValueAt(row, field);
    return v.isClear() ? 0 : v.toInt64();
}

QString TDataSet::DisplayTextAt(int row, int field)
{
    // ValueAt checks the field too, but the field list is indexed here as well and needs its own
    // check.
    if (field < 0 || field >= fields_.Count())
        return QString();
    return FormatFieldValue(*fields_.items_[std::size_t(field)], ValueAt(row, field));
}

// --- Cursor ---

int TDataSet::RecordCount() const
{
    return Active() ? int(order_.size()) : 0;
}

int TDataSet::RecNo() const
{
    if (!Active() || state_ == TDataSetState::dsInsert || cursor_ < 0)
        return 0;
    return cursor_ + 1;
}

// Last step of every cursor move. pos must be a row of order_ or -1 for none. Calculated fields
// are computed before the controls hear of the move; bof_ and eof_ are left to the callers.
void TDataSet::land(int pos)
{
    cursor_ = pos;
    if (pos >= 0)
        ensureCalculated(order_[std::size_t(pos)]);
    notify(TDataSetChange::Scrolled, cursor_);
}

void TDataSet::First()
{
    checkActive();
    // Posting a pending record can change the number and order of the rows, so order_ is looked at
    // only afterwards.
    CheckBrowseMode();
    fire(BeforeScroll);
    land(order_.empty() ? -1 : 0);
    bof_ = true;
    eof_ = order_.empty();
    fire(AfterScroll);
}

void TDataSet::Last()
{
    checkActive();
    CheckBrowseMode();
    fire(BeforeScroll);
    // Without records this gives -1, which land takes as no current row.
    land(int(order_.size()) - 1);
    eof_ = true;
    bof_ = order_.empty();
    fire(AfterScroll);
}

int TDataSet::MoveBy(int distance)
{
    checkActive();
    CheckBrowseMode();
    // A distance of 0 still posts pending changes above, but raises no scroll events.
    if (distance == 0)
        return 0;
    fire(BeforeScroll);
    const int n = int(order_.size());
    int moved = 0;
    if (n == 0) {
        bof_ = eof_ = true;
    } else {
        // Added in 64 bits, since a very large distance would overflow an int before it could be
        // limited.
        long long target = (long long)cursor_ + distance;
        if (distance > 0) {
            bof_ = false;
            // Eof comes only from trying to pass the last record. With 3 records and the cursor at
            // 1, Next lands on 2 with Eof false; another Next wants 3, stays on 2, sets Eof and
            // returns 0.
            if (target > n - 1) {
                target = n - 1;
                eof_ = true;
            } else {
                eof_ = false;
            }
        } else {
            eof_ = false;
            // Backwards it works the same way: from position 2, MoveBy(-5) aims at -3, stops at 0,
            // sets Bof and returns -2.
            if (target < 0) {
                target = 0;
                bof_ = true;
            } else {
                bof_ = false;
            }
        }
        moved = int(target) - cursor_;
        // When the cursor stays where it is the controls are not told, though BeforeScroll and
        // AfterScroll still fire.
        if (moved != 0)
            land(int(target));
    }
    fire(AfterScroll);
    return moved;
}

void TDataSet::Next()
{
    MoveBy(1);
}
void TDataSet::Prior()
{
    MoveBy(-1);
}

void TDataSet::SetRecNo(int recNo)
{
    checkActive();
    // A number out of range or equal to the current one is ignored without an error. In insert
    // mode RecNo() is 0, so any existing record can be chosen.
    if (recNo < 1 || recNo > int(order_.size()) || recNo == RecNo())
        return;
    moveTo(recNo - 1);
}

void TDataSet::moveTo(int pos)
{
    CheckBrowseMode();
    fire(BeforeScroll);
    land(pos);
    // Both flags go off even on the first or last row: after SetRecNo(3) of 3 records Eof is false
    // until a Next tries to go further.
    bof_ = eof_ = false;
    fire(AfterScroll);
}

TBookmark TDataSet::GetBookmark() const
{
    TBookmark b;
    // A record being inserted has no place to return to yet, so the bookmark stays null.
    if (!Active() || state_ == TDataSetState::dsInsert)
        return b;
    const std::int64_t row = activePhysicalRow();
    if (row >= 0) {
        b.Row = row;
        b.Epoch = epoch_;
    }
    return b;
}

int TDataSet::visiblePosition(std::int64_t phys) const
{
    if (indexFields_.empty()) {
        // Order of arrival, possibly with records inserted in the middle: search.
        for (std::size_t i = 0; i < order_.size(); ++i) {
            if (order_[i] == phys)
                return int(i);
        }
        return -1;
    }
    // Must use the same rule as the index order: keys first, then the physical number. Of records
    // 4 and 7 with equal keys, 4 comes first, so the search lands on the exact record and not just
    // on an equal key.
    auto it = std::lower_bound(order_.begin(), order_.end(), phys,
                               [this](std::int64_t a, std::int64_t b) {
                                   const int c = compareRows(a, b);
                                   return c < 0 || (c == 0 && a < b);
                               });
    if (it != order_.end() && *it == phys)
        return int(it - order_.begin());
    for (std::size_t i = 0; i < order_.size(); ++i) { // index changed since: search
        if (order_[i] == phys)
            return int(i);
    }
    // The record is not in the visible order, for example because the filter leaves it out.
    return -1;
}

bool TDataSet::BookmarkValid(const TBookmark& bookmark) const
{
    // The epoch is compared before the row is used, as the same number may name another record
    // after a reopening. The row count is tested before deleted() is asked about that row.
    if (!Active() || bookmark.isNull() || bookmark.Epoch != epoch_ ||
        bookmark.Row >= store_->rowCount() || store_->deleted(bookmark.Row))
        return false;
    // A record that exists but is hidden by the filter makes the bookmark invalid for as long as
    // it is hidden.
    return visiblePosition(bookmark.Row) >= 0;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark)
{
    checkActive();
    if (!BookmarkValid(bookmark))
        DatabaseError(QStringLiteral("Registro no encontrado"));
    moveTo(visiblePosition(bookmark.Row));
}
