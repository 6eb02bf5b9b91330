// The dataset's search: Locate, Lookup, the keyed search of FindKey and FindNearest over the
// index order, and the values of lookup fields (see dataset.h).
#include "platform/core/exceptions.h"
#include "platform/data/columnstore.h"
#include "platform/data/dataset.h"
#include "platform/data/datasetkey.h"

#include <algorithm>

namespace {

VariantArray keyArray(const Variant& keyValues)
{
    // A single value becomes a list of one, so a search on one field can be given 5 instead of an
    // array holding 5.
    if (keyValues.isArray())
        return keyValues.items();
    VariantArray one;
    one.push_back(keyValues);
    return one;
}

} // namespace

// --- Search ---

bool TDataSet::rowMatches(std::int64_t phys, const std::vector<int>& fields,
                          const std::vector<DataSetKey>& keys, TLocateOptions options)
{
    // fields and keys run in parallel, and the first field that fails rejects the record. Lookup
    // fields have their value fetched through the other dataset; the rest are read from the
    // column.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const int fi = fields[i];
        const DataSetKey& k = keys[i];
        TField* f = fields_.items_[std::size_t(fi)];
        if (f->IsLookup()) {
            const Variant v = lookupValueForRow(*f, phys);
            // A null key matches only a clear value, and a clear value matches only a null key.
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
        // The column holds a calculated value only once it has been computed for this record, so
        // this must come before the read.
        if (f->Calculated())
            ensureCalculated(phys);
        const Column& c = store_->column(fi);
        // The options concern text alone. Without options, or for other storage kinds or a null
        // key, the column makes the exact comparison.
        if (options == 0 || c.kind() != StorageKind::Str || k.null) {
            if (!c.equalsKey(phys, k))
                return false;
            continue;
        }
        if (c.isNull(phys) || k.bad)
            return false;
        const QString s = c.getString(phys);
        const Qt::CaseSensitivity cs =
            (options & loCaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
        // A partial key need only begin the text: "Gar" finds "Garden". An empty key therefore
        // matches any text that is not null.
        if (options & loPartialKey) {
            if (!s.startsWith(k.text, cs))
                return false;
        } else if (s.compare(k.text, cs) != 0) {
            return false;
        }
    }
    return true;
}

std::uint64_t TDataSet::rowHash(std::int64_t phys, const std::vector<int>& fields) const
{
    // The seed 0 and the order of the fields must match the hashing of the keys in the searches,
    // and a column's hash must agree with the key's hash for equal values. Otherwise records that
    // exist would not be found. Calculated values are not computed here.
    std::uint64_t h = 0;
    for (int fi : fields)
        h = keyhash::mix(h, store_->column(fi).hash(phys));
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
    // plain means the search can use the index or a hash: no options, and only stored fields whose
    // keys compare exactly. Otherwise the records are scanned one by one.
    bool plain = options == 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        TField* f = fields_.items_[std::size_t(fields[i])];
        // The key takes the form the comparison will read: for a lookup field, text or a floating
        // number, which are the two forms rowMatches uses there; for the rest, the storage kind of
        // the column.
        const StorageKind kind =
            f->IsLookup() ? (IsStringType(f->DataType()) ? StorageKind::Str : StorageKind::F64)
                          : StorageFor(f->DataType());
        keys.push_back(DataSetKey::of(values[i], kind));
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
        // A key marked bad ends the plain search here, before an index or a hash is consulted.
        if (anyBad)
            return -1;
        if (onIndex) {
            // lowerBound gives the first record not below the keys, which may lie above them, so
            // rowMatches has to confirm it.
            const int pos = lowerBound(keys);
            if (pos < n && rowMatches(order_[std::size_t(pos)], fields, keys, 0))
                return pos;
            return -1;
        }
        // Hash of the field list, built on first use.
        QString cacheKey;
        // The separator keeps lists apart: fields 1 and 2 give "1;2;", field 12 gives "12;".
        for (int fi : fields)
            cacheKey += QString::number(fi) + u';';
        auto& cache = locateCaches_[cacheKey];
        if (!cache)
            cache = std::make_unique<LocateCache>();
        // The buckets hold positions in order_, which mean nothing once the version has moved, so
        // the table is rebuilt in full. One table is kept for each list of fields, and repeated
        // searches on an unchanged dataset reuse it.
        if (cache->version != version_ || cache->buckets.empty()) {
            cache->buckets.clear();
            cache->version = version_;
            cache->buckets.reserve(std::size_t(n));
            for (int i = 0; i < n; ++i)
                cache->buckets[rowHash(order_[std::size_t(i)], fields)].push_back(i);
        }
        std::uint64_t h = 0;
        for (const DataSetKey& k : keys)
            h = keyhash::mix(h, k.hash());
        auto it = cache->buckets.find(h);
        if (it == cache->buckets.end())
            return -1;
        // Different values may share a hash, so each candidate is compared in full. Positions were
        // added in ascending order, so the first match is also the first visible one, as in the
        // scan below.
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
    // The cursor moves only when a record is found; after a failed search it stays where it was.
    const int pos = findRow(fields, keyArray(keyValues), options);
    if (pos < 0)
        return false;
    moveTo(pos);
    return true;
}

Variant TDataSet::Lookup(const QString& keyFields, const Variant& keyValues,
                         const QString& resultFields)
{
    checkActive();
    // Nothing here moves the cursor or leaves an edit state, which is what lets lookup fields of
    // other datasets call it while they read.
    const std::vector<int> fields = fieldList(keyFields);
    const std::vector<int> results = fieldList(resultFields);
    const int pos = findRow(fields, keyArray(keyValues), 0);
    if (pos < 0)
        return Variant::Null();
    // One result field gives its bare value, several give an array in the order of the names, and
    // no match gives Null.
    if (results.size() == 1)
        return ValueAt(pos, results[0]);
    VariantArray out;
    for (int r : results)
        out.push_back(ValueAt(pos, r));
    return Variant(out);
}

int TDataSet::compareRowToKeys(std::int64_t phys, const std::vector<DataSetKey>& keys) const
{
    // There may be fewer keys than index fields but never more. With an index on A;B and one key,
    // only A is compared, so rows with that A count as equal whatever their B.
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (const int r = store_->column(indexFields_[i]).compareKey(phys, keys[i]); r != 0)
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
    // A leading part of the index is enough, but at least one value is needed.
    if (values.empty() || values.size() > indexFields_.size())
        DatabaseError(QStringLiteral("El número de valores no corresponde a los campos del "
                                     "índice"));
    std::vector<DataSetKey> keys;
    // Each value is turned into the storage kind of its own index field, so that the columns can
    // compare it.
    for (std::size_t i = 0; i < values.size(); ++i)
        keys.push_back(DataSetKey::of(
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
    const int pos = findKeyPosition(keys);
    if (pos < 0)
        return false;
    moveTo(pos);
    return true;
}

bool TDataSet::FindNumericKey(std::initializer_list<double> keyValues)
{
    checkActive();
    CheckBrowseMode();
    // A whole key of stored number fields: its hash made and its record compared straight from
    // the values (a found hash whose record differs goes the way of any other key).
    bool whole = keyValues.size() > 0 && keyValues.size() == indexFields_.size();
    for (std::size_t i = 0; whole && i < keyValues.size(); ++i) {
        const TField* f = fields_.items_[std::size_t(indexFields_[i])];
        whole = !f->Calculated() && IsNumericStorage(StorageFor(f->DataType()));
    }
    if (whole) {
        std::uint64_t h = 0;
        // This must give the same hash as rowHash does for number columns, since the table was
        // filled from it.
        for (double v : keyValues)
            h = keyhash::mix(h, keyhash::real(v));
        const int pos = wholeKeyHash().find(h);
        // The table covers the visible records, so a hash that is absent proves there is no match
        // and no further search is needed.
        if (pos < 0)
            return false;
        const std::int64_t row = order_[std::size_t(pos)];
        bool same = true;
        for (std::size_t i = 0; same && i < keyValues.size(); ++i) {
            const Column& c = store_->column(indexFields_[i]);
            // Nulls are ruled out before the number is read, so a null never passes for a value.
            same = !c.isNull(row) && c.getDouble(row) == keyValues.begin()[i];
        }
        if (same) {
            moveTo(pos);
            return true;
        }
    }
    // Reached by partial keys, by fields unfit for the direct route and by a hash hit on a
    // different record. The keys are filled in directly, without Variants, as long as their fields
    // are numeric.
    bool numeric = keyValues.size() > 0 && keyValues.size() <= indexFields_.size();
    std::vector<DataSetKey> keys(numeric ? keyValues.size() : 0);
    for (std::size_t i = 0; numeric && i < keys.size(); ++i) {
        keys[i].kind = StorageFor(fields_.items_[std::size_t(indexFields_[i])]->DataType());
        keys[i].num = keyValues.begin()[i];
        numeric = IsNumericStorage(keys[i].kind);
    }
    // A wrong number of values also ends here, with keys empty, so that FindKey raises its usual
    // errors. For text fields it converts the numbers to keys of the right kind.
    if (!numeric) {
        VariantArray values;
        for (double v : keyValues)
            values.push_back(Variant::fromDouble(v));
        return FindKey(values);
    }
    const int pos = findKeyPosition(keys);
    if (pos < 0)
        return false;
    moveTo(pos);
    return true;
}

const FindKeyCache& TDataSet::wholeKeyHash()
{
    if (!findKeyCache_)
        findKeyCache_ = std::make_unique<FindKeyCache>();
    FindKeyCache& cache = *findKeyCache_;
    // Positions and hashes hold for one version of the order. A new index on an open dataset is
    // noticed too, because reorder raises the version. The built flag lets a table for an empty
    // dataset count as done.
    if (!cache.built || cache.version != version_) {
        cache.reset(order_.size());
        for (std::size_t pos = 0; pos < order_.size(); ++pos)
            cache.add(rowHash(order_[pos], indexFields_), int(pos));
        cache.version = version_;
        cache.built = true;
    }
    return cache;
}

// The first visible position holding the keys, -1 when none does. A whole key of stored fields
// is found through the hash of the index key (a lookup's repeated FindKey), a leading part of
// it by binary search.
int TDataSet::findKeyPosition(const std::vector<DataSetKey>& keys)
{
    bool hashed = keys.size() == indexFields_.size();
    // rowHash would read calculated fields without computing them, so an index with one of them
    // uses the binary search.
    for (std::size_t i = 0; hashed && i < indexFields_.size(); ++i)
        hashed = !fields_.items_[std::size_t(indexFields_[i])]->Calculated();
    if (hashed) {
        std::uint64_t h = 0;
        for (const DataSetKey& k : keys)
            h = keyhash::mix(h, k.hash());
        const int pos = wholeKeyHash().find(h);
        if (pos < 0)
            return -1;
        // A record that differs from the keys only shares their hash; the binary search below then
        // settles the matter.
        if (compareRowToKeys(order_[std::size_t(pos)], keys) == 0)
            return pos;
    }
    const int pos = lowerBound(keys);
    if (pos >= int(order_.size()) || compareRowToKeys(order_[std::size_t(pos)], keys) != 0)
        return -1;
    return pos;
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
    // When all records lie below the keys, lowerBound gives n and the cursor goes to the last one:
    // with 4 records, position 4 becomes 3.
    moveTo(std::min(pos, n - 1));
}

Variant TDataSet::lookupResult(const TField& f, const Variant& keys) const
{
    TDataSet* other = f.lookupDataSet_;
    // A lookup field whose dataset is unset or closed reads as Null instead of raising.
    if (!other || !other->Active())
        return Variant::Null();
    return other->Lookup(f.lookupKeyFields_, keys, f.lookupResultField_);
}

Variant TDataSet::lookupValueForRow(const TField& f, std::int64_t phys)
{
    const std::vector<int> keys = fieldList(f.keyFields_);
    VariantArray values;
    // Key values come from the given record, not from the cursor's. A key that is itself a lookup
    // field is resolved first by recursion, and a calculated one is computed before it is read.
    for (int k : keys) {
        TField* kf = fields_.items_[std::size_t(k)];
        if (kf->Calculated())
            ensureCalculated(phys);
        values.push_back(kf->IsLookup() ? lookupValueForRow(*kf, phys) : storedValue(phys, k));
    }
    // A single key is passed bare and several as an array; keyArray accepts both forms.
    return lookupResult(f, values.size() == 1 ? values[0] : Variant(values));
}

Variant TDataSet::lookupValueForBuffer(const TField& f) const
{
    const std::vector<int> keys = fieldList(f.keyFields_);
    VariantArray values;
    // During an edit the keys come from the buffer, so the looked-up value follows changes not yet
    // posted.
    for (int k : keys)
        values.push_back(editBuffer_[std::size_t(k)]);
    return lookupResult(f, values.size() == 1 ? values[0] : Variant(values));
}
