// The dataset: cursor, editing, index order, keyed search, Locate, filter, calculated and
// lookup fields, events and notification of bound controls (see dataset.h).
#include "platform/data/dataset.h"

#include "platform/core/exceptions.h"
#include "platform/data/columnstore.h"
#include "platform/data/datasetfilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

// A search value brought to the storage of the field it is compared with.
struct DataSetKey
{
    bool null = false;
    bool bad = false; // cannot equal any value of the field
    double num = 0.0;
    std::string utf8;
    QString text;
    QByteArray bytes;
};

namespace {

QStringList splitFieldList(const QString& names)
{
    QStringList out;
    for (const QString& part : names.split(u';')) {
        const QString t = part.trimmed();
        if (!t.isEmpty())
            out << t;
    }
    return out;
}

VariantArray keyArray(const Variant& keyValues, int count)
{
    if (keyValues.isArray())
        return keyValues.items();
    VariantArray one;
    one.push_back(keyValues);
    (void)count;
    return one;
}

int cmp3(double a, double b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

int cmpUtf8(std::string_view a, std::string_view b)
{
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

DataSetKey normalize(const Variant& v, StorageKind kind)
{
    DataSetKey k;
    if (v.isClear()) {
        k.null = true;
        return k;
    }
    try {
        switch (kind) {
        case StorageKind::Str:
            k.text = v.toString();
            k.utf8 = k.text.toStdString();
            break;
        case StorageKind::Bytes:
            k.bytes = v.toBinary();
            break;
        case StorageKind::Bool:
            k.num = v.toBool() ? 1.0 : 0.0;
            break;
        default:
            k.num = v.type() == VarType::Date ? v.toDate().Value : v.toDouble();
            break;
        }
    } catch (const EConvertError&) {
        k.bad = true;
    }
    return k;
}

std::uint64_t mix(std::uint64_t h, std::uint64_t v)
{
    h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
}

std::uint64_t hashBytes(const char* p, std::size_t n)
{
    std::uint64_t h = 1469598103934665603ULL;
    for (std::size_t i = 0; i < n; ++i) {
        h ^= static_cast<unsigned char>(p[i]);
        h *= 1099511628211ULL;
    }
    return h;
}

std::uint64_t hashDouble(double d)
{
    if (d == 0.0)
        d = 0.0; // one hash for -0 and +0
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

} // namespace

// Hash of the exact-match search of Locate and Lookup on a field list, built on first use over
// the visible records and dropped whenever records, order or filter change.
struct LocateCache
{
    std::uint64_t version = 0;
    std::unordered_map<std::uint64_t, std::vector<int>> buckets; // hash -> visible positions
};

// --- Construction, fields ---

TDataSet::TDataSet() : store_(std::make_unique<ColumnStore>()) {}

TDataSet::~TDataSet()
{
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
    f->index_ = fields_.Count();
    fields_.items_.push_back(f.get());
    ownedFields_.push_back(std::move(f));
    hasCalc_ = hasCalc_ || kind == TFieldKind::fkCalculated;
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
    fields_.items_.clear();
    ownedFields_.clear();
    hasCalc_ = false;
    indexFields_.clear();
}

void TDataSet::CreateFieldsFromDefs()
{
    if (Active() && !opening_)
        checkInactive();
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
    if (event)
        event(*this);
}

void TDataSet::DisableControls()
{
    if (disableCount_++ == 0)
        changedWhileDisabled_ = false;
}

void TDataSet::EnableControls()
{
    if (disableCount_ == 0)
        return;
    if (--disableCount_ > 0 || !changedWhileDisabled_)
        return;
    changedWhileDisabled_ = false;
    notifyAbout(TDataSetChange::Reset);
    notify(TDataSetChange::Reset);
    notify(TDataSetChange::Scrolled, cursor_);
}

// --- Open and close ---

void TDataSet::Open()
{
    if (Active())
        return;
    fire(BeforeOpen);
    if (fields_.Count() == 0)
        CreateFieldsFromDefs();
    notifyAbout(TDataSetChange::Opened);
    store_->reset(fields_);
    ++epoch_;
    ++version_;
    order_.clear();
    cursor_ = -1;
    opening_ = true;
    state_ = TDataSetState::dsBrowse; // fields may be read while the records arrive
    try {
        OpenCursor();
        if (loading_)
            EndLoad();
        if (fields_.Count() == 0)
            DatabaseError(QStringLiteral("No hay campos definidos; no se puede abrir el "
                                         "conjunto de datos"));
        if (store_->columnCount() != fields_.Count())
            store_->reset(fields_);
        opening_ = false;
        if (!indexFieldNames_.isEmpty())
            indexFields_ = fieldList(indexFieldNames_);
        if (filtered_ && filter_)
            filter_->bind(*this);
        rebuildOrder();
    } catch (...) {
        opening_ = false;
        loading_ = false;
        state_ = TDataSetState::dsInactive;
        store_->clearRows();
        order_.clear();
        cursor_ = -1;
        notify(TDataSetChange::Opened);
        throw;
    }
    cursor_ = order_.empty() ? -1 : 0;
    bof_ = true;
    eof_ = order_.empty();
    notify(TDataSetChange::Opened);
    if (cursor_ >= 0)
        ensureCalculated(order_[0]);
    fire(AfterOpen);
    fire(AfterScroll);
}

void TDataSet::Close()
{
    if (!Active())
        return;
    fire(BeforeClose);
    notifyAbout(TDataSetChange::Closed);
    state_ = TDataSetState::dsInactive;
    modified_ = false;
    editBuffer_.clear();
    store_->clearRows();
    order_.clear();
    cursor_ = -1;
    bof_ = eof_ = true;
    ++epoch_;
    ++version_;
    CloseCursor();
    notify(TDataSetChange::Closed);
    fire(AfterClose);
}

// --- Record access for the fields ---

std::int64_t TDataSet::activePhysicalRow() const
{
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
    const TFieldType t = fields_.items_[std::size_t(field)]->DataType();
    switch (t) {
    case TFieldType::ftSmallint:
        return Variant::fromSmallInt(std::int16_t(c.getInt(phys)));
    case TFieldType::ftShortint:
        return Variant::fromShortInt(std::int8_t(c.getInt(phys)));
    case TFieldType::ftByte:
        return Variant::fromByte(std::uint8_t(c.getInt(phys)));
    case TFieldType::ftInteger:
        return Variant::fromInteger(std::int32_t(c.getInt(phys)));
    case TFieldType::ftWord:
        return Variant::fromWord(std::uint16_t(c.getInt(phys)));
    case TFieldType::ftLargeint:
        return Variant::fromInt64(c.getInt(phys));
    case TFieldType::ftLongWord:
        return Variant::fromLongWord(std::uint32_t(c.getInt(phys)));
    case TFieldType::ftFloat:
        return Variant::fromDouble(c.getDouble(phys));
    case TFieldType::ftSingle:
        return Variant::fromSingle(float(c.getDouble(phys)));
    case TFieldType::ftCurrency:
        return Variant::fromCurrency(c.getDouble(phys));
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime:
        return Variant::fromDate(TDateTime(c.getDouble(phys)));
    case TFieldType::ftBoolean:
        return Variant(c.getBool(phys));
    case TFieldType::ftWideString:
        return Variant::fromOleStr(c.getString(phys));
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
    case TFieldType::ftMemo:
        return Variant(c.getString(phys));
    case TFieldType::ftBlob:
        return Variant::fromBinary(c.getBytes(phys));
    case TFieldType::ftUnknown:
        break;
    }
    return Variant::Null();
}

void TDataSet::storeValue(std::int64_t phys, int field, const Variant& v)
{
    Column& c = store_->column(field);
    if (v.isClear()) {
        c.setNull(phys);
        return;
    }
    switch (c.kind()) {
    case StorageKind::I16:
    case StorageKind::I32:
    case StorageKind::I64:
        c.setInt(phys, v.toInt64());
        break;
    case StorageKind::F64:
        c.setDouble(phys, v.type() == VarType::Date ? v.toDate().Value : v.toDouble());
        break;
    case StorageKind::Bool:
        c.setBool(phys, v.toBool());
        break;
    case StorageKind::Str:
        c.setString(phys, v.toString());
        break;
    case StorageKind::Bytes:
        c.setBytes(phys, v.toBinary());
        break;
    }
}

Variant TDataSet::filterValue(std::int64_t phys, int field)
{
    TField* f = fields_.items_[std::size_t(field)];
    if (f->IsLookup())
        return lookupValueForRow(*f, phys);
    if (f->Calculated())
        ensureCalculated(phys);
    return storedValue(phys, field);
}

bool TDataSet::fieldIsNull(const TField& f) const
{
    // A stored record answers from its column's null mark, without making its value.
    if (!editing() && Active() && !f.IsLookup()) {
        const std::int64_t row = activePhysicalRow();
        if (row < 0)
            return true;
        if (f.Calculated() && state_ != TDataSetState::dsCalcFields)
            const_cast<TDataSet*>(this)->ensureCalculated(row);
        return store_->column(f.index_).isNull(row);
    }
    return fieldValue(f).isClear();
}

Variant TDataSet::fieldValue(const TField& f) const
{
    if (!Active())
        checkActive();
    if (editing())
        return f.IsLookup() ? lookupValueForBuffer(f) : editBuffer_[std::size_t(f.index_)];
    const std::int64_t row = activePhysicalRow();
    if (row < 0)
        return Variant::Null();
    auto* self = const_cast<TDataSet*>(this);
    if (f.IsLookup())
        return self->lookupValueForRow(f, row);
    if (f.Calculated() && state_ != TDataSetState::dsCalcFields)
        self->ensureCalculated(row);
    return storedValue(row, f.index_);
}

QString TDataSet::fieldString(const TField& f) const
{
    if (!editing() && Active() && !f.IsLookup() && StorageFor(f.DataType()) == StorageKind::Str) {
        const std::int64_t row = activePhysicalRow();
        if (row < 0)
            return QString();
        if (f.Calculated() && state_ != TDataSetState::dsCalcFields)
            const_cast<TDataSet*>(this)->ensureCalculated(row);
        return store_->column(f.index_).getString(row);
    }
    const Variant v = fieldValue(f);
    if (v.isClear())
        return QString();
    if (v.type() == VarType::Binary)
        return QString::fromLatin1(v.rawBinary());
    return v.toString();
}

std::int64_t TDataSet::fieldInt(const TField& f) const
{
    if (!editing() && Active() && !f.IsLookup() && !f.Calculated()) {
        const StorageKind k = StorageFor(f.DataType());
        if (k == StorageKind::I16 || k == StorageKind::I32 || k == StorageKind::I64) {
            const std::int64_t row = activePhysicalRow();
            return row < 0 ? 0 : store_->column(f.index_).getInt(row);
        }
    }
    const Variant v = fieldValue(f);
    return v.isClear() ? 0 : v.toInt64();
}

double TDataSet::fieldDouble(const TField& f) const
{
    if (!editing() && Active() && !f.IsLookup() && !f.Calculated()) {
        const StorageKind k = StorageFor(f.DataType());
        if (k != StorageKind::Str && k != StorageKind::Bytes && k != StorageKind::Bool) {
            const std::int64_t row = activePhysicalRow();
            return row < 0 ? 0.0 : store_->column(f.index_).getDouble(row);
        }
    }
    const Variant v = fieldValue(f);
    if (v.isClear())
        return 0.0;
    return v.type() == VarType::Date ? v.toDate().Value : v.toDouble();
}

void TDataSet::setFieldString(TField& f, const QString& value)
{
    // A calculated text field set while its record is computed goes straight to its column:
    // the same value setFieldValue would store.
    if (state_ == TDataSetState::dsCalcFields && f.Calculated() &&
        (f.type_ == TFieldType::ftString || f.type_ == TFieldType::ftFixedChar ||
         f.type_ == TFieldType::ftMemo)) {
        Column& c = store_->column(f.index_);
        if (f.size_ > 0 && value.size() > f.size_)
            c.setString(calcRow_, value.left(f.size_));
        else
            c.setString(calcRow_, value);
        return;
    }
    setFieldValue(f, Variant(value));
}

void TDataSet::setFieldValue(TField& f, const Variant& value)
{
    checkActive();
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
    if (value.isEmpty())
        v = Variant::Null();
    if (f.size_ > 0 && v.isText() && v.rawString().size() > f.size_) {
        const QString cut = v.rawString().left(f.size_);
        v = v.type() == VarType::OleStr ? Variant::fromOleStr(cut) : Variant(cut);
    }
    editBuffer_[std::size_t(f.index_)] = v;
    modified_ = true;
}

Variant TDataSet::lookupResult(const TField& f, const Variant& keys) const
{
    TDataSet* other = f.lookupDataSet_;
    if (!other || !other->Active())
        return Variant::Null();
    return other->Lookup(f.lookupKeyFields_, keys, f.lookupResultField_);
}

Variant TDataSet::lookupValueForRow(const TField& f, std::int64_t phys)
{
    const std::vector<int> keys = fieldList(f.keyFields_);
    VariantArray values;
    for (int k : keys) {
        TField* kf = fields_.items_[std::size_t(k)];
        if (kf->Calculated())
            ensureCalculated(phys);
        values.push_back(kf->IsLookup() ? lookupValueForRow(*kf, phys) : storedValue(phys, k));
    }
    return lookupResult(f, values.size() == 1 ? values[0] : Variant(values));
}

Variant TDataSet::lookupValueForBuffer(const TField& f) const
{
    const std::vector<int> keys = fieldList(f.keyFields_);
    VariantArray values;
    for (int k : keys)
        values.push_back(editBuffer_[std::size_t(k)]);
    return lookupResult(f, values.size() == 1 ? values[0] : Variant(values));
}

// --- Calculated fields ---

void TDataSet::ensureCalculated(std::int64_t phys)
{
    if (!hasCalc_ || phys < 0 || store_->calculated(phys))
        return;
    computeCalculated(phys);
}

void TDataSet::computeCalculated(std::int64_t phys)
{
    store_->setCalculated(phys, true);
    for (TField* f : fields_.items_) {
        if (f->Calculated())
            store_->column(f->index_).setNull(phys);
    }
    if (!OnCalcFields)
        return;
    const TDataSetState savedState = state_;
    const std::int64_t savedRow = calcRow_;
    state_ = TDataSetState::dsCalcFields;
    calcRow_ = phys;
    try {
        OnCalcFields(*this);
    } catch (...) {
        state_ = savedState;
        calcRow_ = savedRow;
        throw;
    }
    state_ = savedState;
    calcRow_ = savedRow;
}

// --- Order, filter ---

std::vector<int> TDataSet::fieldList(const QString& names) const
{
    std::vector<int> out;
    for (const QString& n : splitFieldList(names))
        out.push_back(fields_.FieldByName(n)->Index());
    return out;
}

bool TDataSet::passesFilter(std::int64_t phys)
{
    if (!filtered_)
        return true;
    if (filter_ && !filter_->accepts(*this, phys))
        return false;
    if (OnFilterRecord) {
        const TDataSetState savedState = state_;
        const std::int64_t savedRow = calcRow_;
        state_ = TDataSetState::dsFilter;
        calcRow_ = phys;
        bool accept = true;
        try {
            OnFilterRecord(*this, accept);
        } catch (...) {
            state_ = savedState;
            calcRow_ = savedRow;
            throw;
        }
        state_ = savedState;
        calcRow_ = savedRow;
        return accept;
    }
    return true;
}

int TDataSet::compareRows(std::int64_t a, std::int64_t b) const
{
    for (int f : indexFields_) {
        const Column& c = store_->column(f);
        const bool na = c.isNull(a), nb = c.isNull(b);
        if (na || nb) {
            if (na != nb)
                return na ? -1 : 1;
            continue;
        }
        int r = 0;
        switch (c.kind()) {
        case StorageKind::I16:
        case StorageKind::I32:
        case StorageKind::I64: {
            const std::int64_t x = c.getInt(a), y = c.getInt(b);
            r = x < y ? -1 : (x > y ? 1 : 0);
            break;
        }
        case StorageKind::F64:
            r = cmp3(c.getDouble(a), c.getDouble(b));
            break;
        case StorageKind::Bool:
            r = int(c.getBool(a)) - int(c.getBool(b));
            break;
        case StorageKind::Str:
            r = cmpUtf8(c.getUtf8(a), c.getUtf8(b));
            break;
        case StorageKind::Bytes: {
            const int x = c.getBytes(a).compare(c.getBytes(b));
            r = x < 0 ? -1 : (x > 0 ? 1 : 0);
            break;
        }
        }
        if (r != 0)
            return r;
    }
    return 0;
}

void TDataSet::sortOrder()
{
    if (indexFields_.empty())
        return;
    for (int f : indexFields_) {
        if (fields_.items_[std::size_t(f)]->Calculated()) {
            for (std::int64_t r : order_)
                ensureCalculated(r);
            break;
        }
    }
    std::stable_sort(order_.begin(), order_.end(),
                     [this](std::int64_t a, std::int64_t b) { return compareRows(a, b) < 0; });
}

void TDataSet::rebuildOrder()
{
    const std::int64_t current = activePhysicalRow();
    ++version_;
    order_.clear();
    const std::int64_t n = store_->rowCount();
    order_.reserve(std::size_t(n));
    for (std::int64_t r = 0; r < n; ++r) {
        if (!store_->deleted(r) && passesFilter(r))
            order_.push_back(r);
    }
    sortOrder();
    cursor_ = order_.empty() ? -1 : 0;
    if (current >= 0) {
        for (std::size_t i = 0; i < order_.size(); ++i) {
            if (order_[i] == current) {
                cursor_ = int(i);
                break;
            }
        }
    }
}

void TDataSet::reorder()
{
    if (!Active())
        return;
    CheckBrowseMode();
    notifyAbout(TDataSetChange::Reset);
    rebuildOrder();
    bof_ = cursor_ <= 0;
    eof_ = order_.empty();
    notify(TDataSetChange::Reset);
    if (cursor_ >= 0)
        ensureCalculated(order_[std::size_t(cursor_)]);
    notify(TDataSetChange::Scrolled, cursor_);
}

void TDataSet::SetIndexFieldNames(const QString& names)
{
    if (Active()) {
        std::vector<int> fields = fieldList(names); // raises on an unknown name first
        indexFieldNames_ = names;
        indexFields_ = std::move(fields);
        reorder();
        if (indexFields_.empty()) {
            // Back to the order of arrival.
            notifyAbout(TDataSetChange::Reset);
            std::sort(order_.begin(), order_.end());
            ++version_;
            notify(TDataSetChange::Reset);
        }
        return;
    }
    indexFieldNames_ = names;
    indexFields_.clear();
}

void TDataSet::SetFilter(const QString& text)
{
    auto parsed = std::make_unique<DataSetFilter>(text);
    if (Active() && filtered_)
        parsed->bind(*this);
    filter_ = text.trimmed().isEmpty() ? nullptr : std::move(parsed);
    filterText_ = text;
    if (filtered_)
        reorder();
}

void TDataSet::SetFiltered(bool filtered)
{
    if (filtered_ == filtered)
        return;
    if (filtered && Active() && filter_)
        filter_->bind(*this);
    filtered_ = filtered;
    reorder();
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
    land(int(order_.size()) - 1);
    eof_ = true;
    bof_ = order_.empty();
    fire(AfterScroll);
}

int TDataSet::MoveBy(int distance)
{
    checkActive();
    CheckBrowseMode();
    if (distance == 0)
        return 0;
    fire(BeforeScroll);
    const int n = int(order_.size());
    int moved = 0;
    if (n == 0) {
        bof_ = eof_ = true;
    } else {
        long long target = (long long)cursor_ + distance;
        if (distance > 0) {
            bof_ = false;
            if (target > n - 1) {
                target = n - 1;
                eof_ = true;
            } else {
                eof_ = false;
            }
        } else {
            eof_ = false;
            if (target < 0) {
                target = 0;
                bof_ = true;
            } else {
                bof_ = false;
            }
        }
        moved = int(target) - cursor_;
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
    if (recNo < 1 || recNo > int(order_.size()) || recNo == RecNo())
        return;
    moveTo(recNo - 1);
}

void TDataSet::moveTo(int pos)
{
    CheckBrowseMode();
    fire(BeforeScroll);
    land(pos);
    bof_ = eof_ = false;
    fire(AfterScroll);
}

TBookmark TDataSet::GetBookmark() const
{
    TBookmark b;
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
    return -1;
}

bool TDataSet::BookmarkValid(const TBookmark& bookmark) const
{
    if (!Active() || bookmark.isNull() || bookmark.Epoch != epoch_ ||
        bookmark.Row >= store_->rowCount() || store_->deleted(bookmark.Row))
        return false;
    return visiblePosition(bookmark.Row) >= 0;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark)
{
    checkActive();
    if (!BookmarkValid(bookmark))
        DatabaseError(QStringLiteral("Registro no encontrado"));
    moveTo(visiblePosition(bookmark.Row));
}

// --- Search ---

bool TDataSet::rowMatches(std::int64_t phys, const std::vector<int>& fields,
                          const std::vector<DataSetKey>& keys, TLocateOptions options)
{
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const int fi = fields[i];
        const DataSetKey& k = keys[i];
        TField* f = fields_.items_[std::size_t(fi)];
        if (f->IsLookup()) {
            const Variant v = lookupValueForRow(*f, phys);
            if (k.null) {
                if (!v.isClear())
                    return false;
                continue;
            }
            if (v.isClear() || k.bad)
                return false;
            if (IsStringType(f->DataType())) {
                if (v.toString().compare(k.text, (options & loCaseInsensitive)
                                                     ? Qt::CaseInsensitive
                                                     : Qt::CaseSensitive) != 0)
                    return false;
            } else if (!(v == Variant::fromDouble(k.num))) {
                return false;
            }
            continue;
        }
        if (f->Calculated())
            ensureCalculated(phys);
        const Column& c = store_->column(fi);
        const bool isNull = c.isNull(phys);
        if (k.null) {
            if (!isNull)
                return false;
            continue;
        }
        if (isNull || k.bad)
            return false;
        switch (c.kind()) {
        case StorageKind::Str: {
            if (options == 0) {
                if (c.getUtf8(phys) != std::string_view(k.utf8))
                    return false;
                break;
            }
            const QString s = c.getString(phys);
            const Qt::CaseSensitivity cs =
                (options & loCaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
            if (options & loPartialKey) {
                if (!s.startsWith(k.text, cs))
                    return false;
            } else if (s.compare(k.text, cs) != 0) {
                return false;
            }
            break;
        }
        case StorageKind::Bytes:
            if (c.getBytes(phys) != k.bytes)
                return false;
            break;
        default:
            if (c.getDouble(phys) != k.num)
                return false;
            break;
        }
    }
    return true;
}

std::uint64_t TDataSet::rowHash(std::int64_t phys, const std::vector<int>& fields) const
{
    std::uint64_t h = 0;
    for (int fi : fields) {
        const Column& c = store_->column(fi);
        if (c.isNull(phys)) {
            h = mix(h, 0x5bd1e995u);
            continue;
        }
        switch (c.kind()) {
        case StorageKind::Str: {
            const std::string_view s = c.getUtf8(phys);
            h = mix(h, hashBytes(s.data(), s.size()));
            break;
        }
        case StorageKind::Bytes: {
            const QByteArray& b = c.getBytes(phys);
            h = mix(h, hashBytes(b.constData(), std::size_t(b.size())));
            break;
        }
        default:
            h = mix(h, hashDouble(c.getDouble(phys)));
            break;
        }
    }
    return h;
}

int TDataSet::findRow(const std::vector<int>& fields, const VariantArray& values,
                      TLocateOptions options)
{
    if (values.size() != fields.size())
        DatabaseError(QStringLiteral("El número de valores no corresponde al número de campos "
                                     "de búsqueda"));
    std::vector<DataSetKey> keys;
    keys.reserve(fields.size());
    bool plain = options == 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        TField* f = fields_.items_[std::size_t(fields[i])];
        const StorageKind kind =
            f->IsLookup() ? (IsStringType(f->DataType()) ? StorageKind::Str : StorageKind::F64)
                          : StorageFor(f->DataType());
        keys.push_back(normalize(values[i], kind));
        if (f->IsLookup() || f->Calculated())
            plain = false;
        // A text compared with a number field reads loosely; keep the exact scan for it.
        if (kind == StorageKind::Str && !values[i].isClear() && !values[i].isText())
            plain = false;
    }
    const int n = int(order_.size());

    if (plain) {
        // Keyed search when the fields are the leading fields of the index.
        bool onIndex = fields.size() <= indexFields_.size();
        for (std::size_t i = 0; onIndex && i < fields.size(); ++i)
            onIndex = fields[i] == indexFields_[i];
        bool anyBad = false;
        for (const DataSetKey& k : keys)
            anyBad = anyBad || k.bad;
        if (anyBad)
            return -1;
        if (onIndex) {
            const int pos = lowerBound(keys);
            if (pos < n && rowMatches(order_[std::size_t(pos)], fields, keys, 0))
                return pos;
            return -1;
        }
        // Hash of the field list, built on first use.
        QString cacheKey;
        for (int fi : fields)
            cacheKey += QString::number(fi) + u';';
        auto& cache = locateCaches_[cacheKey];
        if (!cache)
            cache = std::make_unique<LocateCache>();
        if (cache->version != version_ || cache->buckets.empty()) {
            cache->buckets.clear();
            cache->version = version_;
            cache->buckets.reserve(std::size_t(n));
            for (int i = 0; i < n; ++i)
                cache->buckets[rowHash(order_[std::size_t(i)], fields)].push_back(i);
        }
        std::uint64_t h = 0;
        for (const DataSetKey& k : keys) {
            if (k.null) {
                h = mix(h, 0x5bd1e995u);
                continue;
            }
            const std::size_t i = std::size_t(&k - keys.data());
            const StorageKind kind = StorageFor(fields_.items_[std::size_t(fields[i])]->DataType());
            if (kind == StorageKind::Str)
                h = mix(h, hashBytes(k.utf8.data(), k.utf8.size()));
            else if (kind == StorageKind::Bytes)
                h = mix(h, hashBytes(k.bytes.constData(), std::size_t(k.bytes.size())));
            else
                h = mix(h, hashDouble(k.num));
        }
        auto it = cache->buckets.find(h);
        if (it == cache->buckets.end())
            return -1;
        for (int pos : it->second) {
            if (rowMatches(order_[std::size_t(pos)], fields, keys, 0))
                return pos;
        }
        return -1;
    }
    for (int i = 0; i < n; ++i) {
        if (rowMatches(order_[std::size_t(i)], fields, keys, options))
            return i;
    }
    return -1;
}

bool TDataSet::Locate(const QString& keyFields, const Variant& keyValues, TLocateOptions options)
{
    checkActive();
    CheckBrowseMode();
    const std::vector<int> fields = fieldList(keyFields);
    if (fields.empty())
        DatabaseError(QStringLiteral("Falta la lista de campos de búsqueda"));
    const int pos = findRow(fields, keyArray(keyValues, int(fields.size())), options);
    if (pos < 0)
        return false;
    moveTo(pos);
    return true;
}

Variant TDataSet::Lookup(const QString& keyFields, const Variant& keyValues,
                         const QString& resultFields)
{
    checkActive();
    const std::vector<int> fields = fieldList(keyFields);
    const std::vector<int> results = fieldList(resultFields);
    const int pos = findRow(fields, keyArray(keyValues, int(fields.size())), 0);
    if (pos < 0)
        return Variant::Null();
    if (results.size() == 1)
        return ValueAt(pos, results[0]);
    VariantArray out;
    for (int r : results)
        out.push_back(ValueAt(pos, r));
    return Variant(out);
}

int TDataSet::compareRowToKeys(std::int64_t phys, const std::vector<DataSetKey>& keys) const
{
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const Column& c = store_->column(indexFields_[i]);
        const DataSetKey& k = keys[i];
        const bool isNull = c.isNull(phys);
        if (isNull || k.null) {
            if (isNull != k.null)
                return isNull ? -1 : 1;
            continue;
        }
        int r = 0;
        switch (c.kind()) {
        case StorageKind::Str:
            r = cmpUtf8(c.getUtf8(phys), k.utf8);
            break;
        case StorageKind::Bytes: {
            const int x = c.getBytes(phys).compare(k.bytes);
            r = x < 0 ? -1 : (x > 0 ? 1 : 0);
            break;
        }
        default:
            r = cmp3(c.getDouble(phys), k.num);
            break;
        }
        if (r != 0)
            return r;
    }
    return 0;
}

int TDataSet::lowerBound(const std::vector<DataSetKey>& keys) const
{
    auto it =
        std::lower_bound(order_.begin(), order_.end(), 0, [this, &keys](std::int64_t row, int) {
            return compareRowToKeys(row, keys) < 0;
        });
    return int(it - order_.begin());
}

std::vector<DataSetKey> TDataSet::indexKeys(const VariantArray& values) const
{
    if (indexFields_.empty())
        DatabaseError(QStringLiteral("No hay un índice activo para la búsqueda"));
    if (values.empty() || values.size() > indexFields_.size())
        DatabaseError(QStringLiteral("El número de valores no corresponde a los campos del "
                                     "índice"));
    std::vector<DataSetKey> keys;
    for (std::size_t i = 0; i < values.size(); ++i)
        keys.push_back(normalize(
            values[i], StorageFor(fields_.items_[std::size_t(indexFields_[i])]->DataType())));
    return keys;
}

bool TDataSet::FindKey(const VariantArray& keyValues)
{
    checkActive();
    CheckBrowseMode();
    const std::vector<DataSetKey> keys = indexKeys(keyValues);
    for (const DataSetKey& k : keys) {
        if (k.bad)
            return false;
    }
    const int pos = lowerBound(keys);
    if (pos >= int(order_.size()) || compareRowToKeys(order_[std::size_t(pos)], keys) != 0)
        return false;
    moveTo(pos);
    return true;
}

void TDataSet::FindNearest(const VariantArray& keyValues)
{
    checkActive();
    CheckBrowseMode();
    std::vector<DataSetKey> keys = indexKeys(keyValues);
    const int n = int(order_.size());
    if (n == 0)
        return;
    const int pos = lowerBound(keys);
    moveTo(std::min(pos, n - 1));
}

// --- Reading by position ---

Variant TDataSet::ValueAt(int row, int field)
{
    if (!Active() || row < 0 || row >= int(order_.size()) || field < 0 || field >= fields_.Count())
        return Variant::Null();
    const std::int64_t phys = order_[std::size_t(row)];
    if (state_ == TDataSetState::dsEdit && phys == editRow_)
        return fieldValue(*fields_.items_[std::size_t(field)]);
    TField* f = fields_.items_[std::size_t(field)];
    if (f->IsLookup())
        return lookupValueForRow(*f, phys);
    if (f->Calculated())
        ensureCalculated(phys);
    return storedValue(phys, field);
}

bool TDataSet::IsNullAt(int row, int field)
{
    return ValueAt(row, field).isClear();
}

QString TDataSet::DisplayTextAt(int row, int field)
{
    if (field < 0 || field >= fields_.Count())
        return QString();
    return FormatFieldValue(*fields_.items_[std::size_t(field)], ValueAt(row, field));
}

// --- Editing ---

void TDataSet::CheckBrowseMode()
{
    checkActive();
    if (!editing())
        return;
    if (modified_)
        Post();
    else
        Cancel();
}

void TDataSet::Edit()
{
    checkActive();
    if (editing())
        return;
    if (state_ != TDataSetState::dsBrowse)
        DatabaseError(QStringLiteral("El conjunto de datos no está en modo de consulta"));
    if (order_.empty()) {
        Insert();
        return;
    }
    fire(BeforeEdit);
    const std::int64_t phys = order_[std::size_t(cursor_)];
    ensureCalculated(phys);
    editBuffer_.assign(std::size_t(fields_.Count()), Variant::Null());
    for (TField* f : fields_.items_) {
        if (!f->IsLookup())
            editBuffer_[std::size_t(f->index_)] = storedValue(phys, f->index_);
    }
    editRow_ = phys;
    state_ = TDataSetState::dsEdit;
    modified_ = false;
    notify(TDataSetChange::StateChanged);
    fire(AfterEdit);
}

void TDataSet::beginInsertAppend(bool append)
{
    checkActive();
    CheckBrowseMode();
    fire(BeforeInsert);
    fire(BeforeScroll);
    editBuffer_.assign(std::size_t(fields_.Count()), Variant::Null());
    editRow_ = -1;
    insertPos_ = append || cursor_ < 0 ? int(order_.size()) : cursor_;
    state_ = TDataSetState::dsInsert;
    bof_ = eof_ = false;
    try {
        fire(OnNewRecord);
    } catch (...) {
        state_ = TDataSetState::dsBrowse;
        editBuffer_.clear();
        throw;
    }
    modified_ = false;
    notify(TDataSetChange::StateChanged);
    fire(AfterInsert);
    fire(AfterScroll);
}

void TDataSet::Append()
{
    beginInsertAppend(true);
}
void TDataSet::Insert()
{
    beginInsertAppend(false);
}

void TDataSet::Post()
{
    checkActive();
    if (!editing())
        DatabaseError(QStringLiteral("El conjunto de datos no está en modo de edición o "
                                     "inserción"));
    fire(BeforePost);
    for (TField* f : fields_.items_) {
        if (f->required_ && f->kind_ == TFieldKind::fkData &&
            editBuffer_[std::size_t(f->index_)].isClear())
            DatabaseError(QStringLiteral("El campo '%1' debe tener un valor").arg(f->name_));
    }
    const bool inserting = state_ == TDataSetState::dsInsert;
    std::int64_t phys = editRow_;
    if (inserting)
        phys = store_->appendRow();
    for (TField* f : fields_.items_) {
        if (f->kind_ == TFieldKind::fkData)
            storeValue(phys, f->index_, editBuffer_[std::size_t(f->index_)]);
    }
    store_->setCalculated(phys, false);
    state_ = TDataSetState::dsBrowse;
    modified_ = false;
    editBuffer_.clear();
    editRow_ = -1;
    ++version_;
    placePosted(phys, inserting);
    notify(TDataSetChange::StateChanged);
    fire(AfterPost);
}

void TDataSet::placePosted(std::int64_t phys, bool inserting)
{
    const bool visible = passesFilter(phys);
    if (inserting) {
        if (!visible) {
            if (cursor_ >= 0)
                ensureCalculated(order_[std::size_t(cursor_)]);
            return;
        }
        int pos = insertPos_;
        if (!indexFields_.empty()) {
            ensureCalculated(phys);
            auto it = std::upper_bound(
                order_.begin(), order_.end(), phys,
                [this](std::int64_t a, std::int64_t b) { return compareRows(a, b) < 0; });
            pos = int(it - order_.begin());
        }
        pos = std::clamp(pos, 0, int(order_.size()));
        notifyAbout(TDataSetChange::RowsInserted, pos, pos);
        order_.insert(order_.begin() + pos, phys);
        notify(TDataSetChange::RowsInserted, pos, pos);
        land(pos);
        return;
    }
    const int old = cursor_;
    if (!visible) {
        notifyAbout(TDataSetChange::RowsRemoved, old, old);
        order_.erase(order_.begin() + old);
        notify(TDataSetChange::RowsRemoved, old, old);
        land(order_.empty() ? -1 : std::min(old, int(order_.size()) - 1));
        return;
    }
    if (!indexFields_.empty()) {
        ensureCalculated(phys);
        order_.erase(order_.begin() + old);
        auto it = std::lower_bound(order_.begin(), order_.end(), phys,
                                   [this](std::int64_t a, std::int64_t b) {
                                       const int c = compareRows(a, b);
                                       return c < 0 || (c == 0 && a < b);
                                   });
        const int pos = int(it - order_.begin());
        order_.insert(it, phys);
        if (pos != old) {
            notifyAbout(TDataSetChange::Reset);
            notify(TDataSetChange::Reset);
        } else {
            notify(TDataSetChange::RowChanged, pos, pos);
        }
        land(pos);
        return;
    }
    ensureCalculated(phys);
    notify(TDataSetChange::RowChanged, old, old);
}

void TDataSet::Cancel()
{
    checkActive();
    if (!editing())
        return;
    fire(BeforeCancel);
    const bool inserting = state_ == TDataSetState::dsInsert;
    state_ = TDataSetState::dsBrowse;
    modified_ = false;
    editBuffer_.clear();
    editRow_ = -1;
    notify(TDataSetChange::StateChanged);
    if (inserting) {
        bof_ = cursor_ <= 0;
        eof_ = order_.empty();
    }
    fire(AfterCancel);
}

void TDataSet::Delete()
{
    checkActive();
    if (state_ == TDataSetState::dsInsert) {
        Cancel();
        return;
    }
    if (order_.empty())
        DatabaseError(QStringLiteral("No se puede realizar esta operación en un conjunto de "
                                     "datos vacío"));
    if (state_ == TDataSetState::dsEdit)
        Cancel();
    fire(BeforeDelete);
    fire(BeforeScroll);
    const int pos = cursor_;
    notifyAbout(TDataSetChange::RowsRemoved, pos, pos);
    store_->setDeleted(order_[std::size_t(pos)]);
    order_.erase(order_.begin() + pos);
    ++version_;
    notify(TDataSetChange::RowsRemoved, pos, pos);
    land(order_.empty() ? -1 : std::min(pos, int(order_.size()) - 1));
    eof_ = order_.empty() || pos >= int(order_.size());
    bof_ = order_.empty();
    fire(AfterDelete);
    fire(AfterScroll);
}

void TDataSet::EmptyDataSet()
{
    checkActive();
    if (editing())
        Cancel();
    notifyAbout(TDataSetChange::Reset);
    store_->clearRows();
    order_.clear();
    cursor_ = -1;
    bof_ = eof_ = true;
    ++epoch_;
    ++version_;
    notify(TDataSetChange::Reset);
    notify(TDataSetChange::Scrolled, -1);
}

void TDataSet::setRecordValues(const VariantArray& values)
{
    const int n = std::min(int(values.size()), fields_.Count());
    for (int i = 0; i < n; ++i) {
        TField* f = fields_.items_[std::size_t(i)];
        if (values[std::size_t(i)].isEmpty() || f->kind_ != TFieldKind::fkData)
            continue;
        f->SetAsVariant(values[std::size_t(i)]);
    }
}

void TDataSet::AppendRecord(const VariantArray& values)
{
    Append();
    setRecordValues(values);
    Post();
}

void TDataSet::InsertRecord(const VariantArray& values)
{
    Insert();
    setRecordValues(values);
    Post();
}

// --- Bulk load ---

void TDataSet::BeginLoad(int expectedRows)
{
    if (!opening_ && state_ != TDataSetState::dsBrowse)
        DatabaseError(QStringLiteral("No se pueden cargar registros en este estado del "
                                     "conjunto de datos"));
    if (store_->columnCount() != fields_.Count()) {
        if (store_->rowCount() > 0)
            DatabaseError(QStringLiteral("Los campos cambiaron con registros cargados"));
        store_->reset(fields_);
    }
    if (!opening_) {
        CheckBrowseMode();
        notifyAbout(TDataSetChange::Reset);
    }
    if (expectedRows > 0)
        store_->reserve(std::size_t(store_->rowCount() + expectedRows));
    loading_ = true;
    loadRow_ = -1;
}

void TDataSet::checkLoad(int field) const
{
    if (!loading_ || loadRow_ < 0)
        DatabaseError(QStringLiteral("No hay un registro en carga"));
    if (field < 0 || field >= fields_.Count())
        throw EListError(QStringLiteral("Índice de lista fuera de los límites (%1)").arg(field));
}

void TDataSet::LoadRow()
{
    if (!loading_)
        DatabaseError(QStringLiteral("No hay un registro en carga"));
    loadRow_ = store_->appendRow();
}

void TDataSet::LoadNull(int field)
{
    checkLoad(field);
    store_->column(field).setNull(loadRow_);
}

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
        LoadString(field, QString::fromUtf8(data, length));
}

void TDataSet::LoadUtf16Le(int field, const char* data, qsizetype units)
{
    checkLoad(field);
    Column& c = store_->column(field);
    if (c.kind() == StorageKind::Str) {
        c.setUtf16Le(loadRow_, data, std::size_t(std::max<qsizetype>(units, 0)));
        return;
    }
    QString text(units, Qt::Uninitialized);
    const auto* b = reinterpret_cast<const unsigned char*>(data);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (qsizetype i = 0; i < units; ++i)
        out[i] = char16_t(b[2 * i] | (b[2 * i + 1] << 8));
    LoadString(field, text);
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

void TDataSet::EndLoad()
{
    if (!loading_)
        return;
    loading_ = false;
    loadRow_ = -1;
    ++version_;
    if (opening_)
        return;
    rebuildOrder();
    bof_ = cursor_ <= 0;
    eof_ = order_.empty();
    notify(TDataSetChange::Reset);
    if (cursor_ >= 0)
        ensureCalculated(order_[std::size_t(cursor_)]);
    notify(TDataSetChange::Scrolled, cursor_);
}

std::size_t TDataSet::MemoryUse() const
{
    return store_->memoryUse() + order_.capacity() * sizeof(std::int64_t);
}
