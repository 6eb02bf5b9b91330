// Typed columnar record storage of a dataset (see columnstore.h).
#include "platform/data/columnstore.h"

#include "platform/core/exceptions.h"
#include "platform/core/utf8text.h"
#include "platform/data/datasetkey.h"
#include "platform/data/heapreturn.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

void RaiseNotStored(TFieldType t)
{
    throw EDatabaseError(QStringLiteral("Tipo de campo no soportado: %1").arg(FieldTypeName(t)));
}

namespace {

// A text column keeps its dictionary while it holds at most this many distinct texts, or while
// at most half of the texts written are distinct.
constexpr std::size_t kWordsAlwaysCoded = 4096;
constexpr std::size_t kMaxWords = 65536;

} // namespace

Column::Column(StorageKind kind) : kind_(kind)
{
    if (kind_ == StorageKind::Str)
        resetTexts();
    if (IsNumericStorage(kind_))
        num_ = NumForm::I8;
}

int Column::numberWidth() const
{
    switch (num_) {
    case NumForm::I8:
        return 1;
    case NumForm::I16:
        return 2;
    case NumForm::I32:
        return 4;
    case NumForm::I64:
    case NumForm::F64:
        return 8;
    case NumForm::None:
        break;
    }
    return 0;
}

namespace {

constexpr std::uint32_t kNoCode = 0xFFFFFFFFu;
std::atomic<std::uint64_t> gDictionaries{0};

} // namespace

void Column::resetTexts()
{
    text_ = TextForm::Codes8;
    words_id_ = ++gDictionaries;
    copiedFrom_ = nullptr;
    std::vector<std::uint32_t>().swap(copiedCodes_);
    std::vector<Slot>(1).swap(words_);
    std::vector<std::uint32_t>().swap(wordTable_);
    std::vector<std::uint8_t>().swap(codes8_);
    std::vector<std::uint16_t>().swap(codes16_);
    textsSet_ = 0;
    textBytes_ = 0;
    lastCode_ = 0;
    std::vector<char>().swap(scratch_);
}

// The column's memory goes back with its rows: a closed dataset holds nothing, and the next
// answer is not loaded beside the room the former one kept.
void Column::clear()
{
    size_ = 0;
    std::vector<std::uint64_t>().swap(nulls_);
    std::vector<std::int8_t>().swap(i8_);
    std::vector<std::int16_t>().swap(i16_);
    std::vector<std::int32_t>().swap(i32_);
    std::vector<std::int64_t>().swap(i64_);
    std::vector<double>().swap(f64_);
    std::vector<std::uint8_t>().swap(b_);
    std::vector<char>().swap(pool_);
    std::vector<Slot>().swap(slots_);
    std::vector<QByteArray>().swap(bytes_);
    if (kind_ == StorageKind::Str)
        resetTexts();
    if (IsNumericStorage(kind_))
        num_ = NumForm::I8;
}

template <typename F> void Column::forValues(F f)
{
    switch (num_) {
    case NumForm::I8:
        f(i8_);
        return;
    case NumForm::I16:
        f(i16_);
        return;
    case NumForm::I32:
        f(i32_);
        return;
    case NumForm::I64:
        f(i64_);
        return;
    case NumForm::F64:
        f(f64_);
        return;
    case NumForm::None:
        break;
    }
    switch (kind_) {
    case StorageKind::I16:
    case StorageKind::I32:
    case StorageKind::I64:
    case StorageKind::F64:
        break;
    case StorageKind::Bool:
        f(b_);
        break;
    case StorageKind::Str:
        if (text_ == TextForm::Codes8)
            f(codes8_);
        else if (text_ == TextForm::Codes16)
            f(codes16_);
        else
            f(slots_);
        break;
    case StorageKind::Bytes:
        f(bytes_);
        break;
    }
}

void Column::reserve(std::size_t n)
{
    nulls_.reserve((n + 63) / 64);
    forValues([n](auto& values) { values.reserve(n); });
}

void Column::growNull(std::size_t n)
{
    if (n <= size_)
        return;
    if ((size_ & 63) != 0)
        nulls_.back() |= ~std::uint64_t(0) << (size_ & 63);
    nulls_.resize((n + 63) / 64, ~std::uint64_t(0));
    forValues([n](auto& values) { values.resize(n); });
    size_ = n;
}

void Column::setNull(std::int64_t r)
{
    nulls_[r >> 6] |= std::uint64_t(1) << (r & 63);
    switch (kind_) {
    case StorageKind::I16:
    case StorageKind::I32:
    case StorageKind::I64:
        storeInt(r, 0);
        break;
    case StorageKind::F64:
        storeReal(r, 0.0);
        break;
    case StorageKind::Bool:
        b_[r] = 0;
        break;
    case StorageKind::Str:
        if (text_ == TextForm::Slots)
            slots_[r] = Slot{};
        else
            setCode(r, 0);
        break;
    case StorageKind::Bytes:
        bytes_[r] = QByteArray();
        break;
    }
}

void Column::widenAndStore(std::int64_t r, std::int64_t v)
{
    widenNumbers(v >= INT16_MIN && v <= INT16_MAX   ? NumForm::I16
                 : v >= INT32_MIN && v <= INT32_MAX ? NumForm::I32
                                                    : NumForm::I64);
    storeInt(r, v);
}

void Column::storeDouble(std::int64_t r, double v)
{
    if (num_ != NumForm::F64)
        widenNumbers(NumForm::F64);
    f64_[r] = v;
}

namespace {

template <typename T, typename F> void copyNumbers(std::vector<T>& to, std::vector<F>& from)
{
    for (std::size_t r = 0; r < to.size(); ++r)
        to[r] = T(from[r]);
    std::vector<F>().swap(from);
}

} // namespace

template <typename T> void Column::numbersTo(std::vector<T>& to)
{
    std::vector<T> values;
    values.reserve(std::max(size_, std::max({i8_.capacity(), i16_.capacity(), i32_.capacity()})));
    values.resize(size_);
    switch (num_) {
    case NumForm::I8:
        copyNumbers(values, i8_);
        break;
    case NumForm::I16:
        copyNumbers(values, i16_);
        break;
    case NumForm::I32:
        copyNumbers(values, i32_);
        break;
    case NumForm::I64:
        copyNumbers(values, i64_);
        break;
    default:
        break;
    }
    to.swap(values);
}

// Every value so far to the wider form, with room for as many records as the narrower held.
void Column::widenNumbers(NumForm to)
{
    switch (to) {
    case NumForm::I16:
        numbersTo(i16_);
        break;
    case NumForm::I32:
        numbersTo(i32_);
        break;
    case NumForm::I64:
        numbersTo(i64_);
        break;
    case NumForm::F64:
        numbersTo(f64_);
        break;
    default:
        return;
    }
    num_ = to;
}

QString Column::getString(std::int64_t r) const
{
    const Slot& s = textSlot(r);
    return TextFromUtf8(pool_.data() + s.off, qsizetype(s.len));
}

void Column::setBool(std::int64_t r, bool v)
{
    clearNull(r);
    if (kind_ == StorageKind::Bool)
        b_[r] = v ? 1 : 0;
    else
        setInt(r, v ? 1 : 0);
}

// A coded column writes the text aside first, to keep only new words; a column of slots
// writes it at the end of its pool.
char* Column::textBuffer(std::size_t length)
{
    if (text_ != TextForm::Slots) {
        if (scratch_.size() < length)
            scratch_.resize(std::max<std::size_t>(length, 2 * scratch_.size()));
        return scratch_.data();
    }
    pending_ = pool_.size();
    if (pending_ + length > 0xFFFFFFFFu)
        throw EOutOfResources(QStringLiteral("Se excedió la capacidad de texto de una columna"));
    pool_.resize(pending_ + length);
    return pool_.data() + pending_;
}

// The text textBuffer was given becomes record r's.
void Column::storeText(std::int64_t r, std::size_t length)
{
    ++textsSet_;
    textBytes_ += length;
    if (text_ == TextForm::Slots) {
        slots_[r] = length == 0 ? Slot{} : Slot{std::uint32_t(pending_), std::uint32_t(length)};
        return;
    }
    storeWord(r, scratch_.data(), length);
}

// A text not in this column's pool becomes record r's in a coded column.
void Column::storeWord(std::int64_t r, const char* text, std::size_t length)
{
    if (length == 0) {
        setCode(r, 0);
        return;
    }
    const Slot& last = words_[lastCode_];
    if (last.len == length && std::memcmp(pool_.data() + last.off, text, length) == 0) {
        setCode(r, lastCode_);
        return;
    }
    const std::uint32_t code = intern(text, length);
    if (text_ == TextForm::Slots) {
        slots_[r] = Slot{std::uint32_t(pending_), std::uint32_t(length)};
        return;
    }
    lastCode_ = code;
    setCode(r, code);
}

namespace {

// The hash of the dictionary's words, eight bytes at a time.
// The last 1 to 7 bytes are read as (overlapping) 8 or 4 byte pieces where the text allows.
std::uint64_t wordHash(const char* p, std::size_t n)
{
    std::uint64_t h = 0x9E3779B97F4A7C15ULL ^ n;
    const std::size_t whole = n;
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        h = (h ^ v) * 0xBF58476D1CE4E5B9ULL;
        h ^= h >> 31;
    }
    std::uint64_t v = 0;
    if (n > 0 && whole >= 8) {
        std::memcpy(&v, p + n - 8, 8);
    } else if (n >= 4) {
        std::uint32_t a, b;
        std::memcpy(&a, p, 4);
        std::memcpy(&b, p + n - 4, 4);
        v = (std::uint64_t(a) << 32) | b;
    } else {
        for (std::size_t i = 0; i < n; ++i)
            v |= std::uint64_t(static_cast<unsigned char>(p[i])) << (8 * i);
    }
    h = (h ^ v) * 0x94D049BB133111EBULL;
    return h ^ (h >> 29);
}

} // namespace

// The code of a text (not in the pool): a new word is added to the pool. A new word may widen the
// codes, or turn the column to slots: the text is then at pending_ in the pool.
std::uint32_t Column::intern(const char* text, std::size_t length)
{
    const std::uint64_t h = wordHash(text, length);
    if (wordTable_.empty())
        rehashWords(64);
    const std::size_t mask = wordTable_.size() - 1;
    std::size_t i = std::size_t(h) & mask;
    for (std::uint32_t e; (e = wordTable_[i]) != 0; i = (i + 1) & mask) {
        const Slot& w = words_[e - 1];
        if (w.len == length && std::memcmp(pool_.data() + w.off, text, length) == 0)
            return e - 1;
    }
    const std::size_t off = pool_.size();
    if (off + length > 0xFFFFFFFFu)
        throw EOutOfResources(QStringLiteral("Se excedió la capacidad de texto de una columna"));
    pool_.resize(off + length);
    std::memcpy(pool_.data() + off, text, length);
    const std::size_t code = words_.size();
    if (code >= kMaxWords || (code >= kWordsAlwaysCoded && code * 2 > textsSet_)) {
        codesToSlots();
        pending_ = off;
        return 0;
    }
    if (code == 256 && text_ == TextForm::Codes8)
        widenCodes();
    words_.push_back(Slot{std::uint32_t(off), std::uint32_t(length)});
    wordTable_[i] = std::uint32_t(code + 1);
    if (words_.size() * 2 > wordTable_.size())
        rehashWords(wordTable_.size() * 2);
    return std::uint32_t(code);
}

void Column::rehashWords(std::size_t buckets)
{
    std::vector<std::uint32_t>(buckets, 0).swap(wordTable_);
    const std::size_t mask = buckets - 1;
    for (std::size_t code = 1; code < words_.size(); ++code) {
        const Slot& w = words_[code];
        std::size_t i = std::size_t(wordHash(pool_.data() + w.off, w.len)) & mask;
        while (wordTable_[i] != 0)
            i = (i + 1) & mask;
        wordTable_[i] = std::uint32_t(code + 1);
    }
}

void Column::widenCodes()
{
    codes16_.reserve(codes8_.capacity());
    codes16_.assign(codes8_.begin(), codes8_.end());
    std::vector<std::uint8_t>().swap(codes8_);
    text_ = TextForm::Codes16;
}

// For good: one slot a record into the same pool, which from now on holds every text written;
// it is given room for the records still to come at the mean length seen so far.
void Column::codesToSlots()
{
    std::vector<Slot> perRecord;
    perRecord.reserve(text_ == TextForm::Codes8 ? codes8_.capacity() : codes16_.capacity());
    perRecord.resize(size_);
    for (std::size_t r = 0; r < size_; ++r)
        perRecord[r] = textSlot(std::int64_t(r));
    slots_.swap(perRecord);
    std::vector<Slot>().swap(words_);
    std::vector<std::uint32_t>().swap(wordTable_);
    std::vector<std::uint8_t>().swap(codes8_);
    std::vector<std::uint16_t>().swap(codes16_);
    text_ = TextForm::Slots;
    if (textsSet_ > 0 && size_ > textsSet_)
        pool_.reserve(pool_.size() + (size_ - textsSet_) * (textBytes_ / textsSet_ + 1));
}

// A text given from this column's own pool is read before the pool can move.
void Column::putText(std::int64_t r, const char* data, std::size_t length)
{
    clearNull(r);
    const auto at = reinterpret_cast<std::uintptr_t>(data);
    const auto base = reinterpret_cast<std::uintptr_t>(pool_.data());
    const bool own = length > 0 && at >= base && at < base + pool_.size();
    const std::size_t from = std::size_t(at - base);
    if (text_ != TextForm::Slots && !own) {
        ++textsSet_;
        textBytes_ += length;
        storeWord(r, data, length);
        return;
    }
    char* out = textBuffer(length);
    if (length > 0)
        std::memcpy(out, own ? pool_.data() + from : data, length);
    storeText(r, length);
}

void Column::setUtf8(std::int64_t r, const char* data, std::size_t length)
{
    putText(r, data, length);
}

// Names copied from a lookup repeat: between two coded columns the code of each source word is
// remembered, and a word met again costs no hashing.
void Column::setTextOf(std::int64_t r, const Column& from, std::int64_t fromRow)
{
    const std::string_view text = from.isNull(fromRow) ? std::string_view() : from.getUtf8(fromRow);
    if (&from == this || text.empty() || text_ == TextForm::Slots ||
        from.text_ == TextForm::Slots) {
        putText(r, text.data(), text.size());
        return;
    }
    const std::uint32_t source =
        from.text_ == TextForm::Codes8 ? from.codes8_[fromRow] : from.codes16_[fromRow];
    if (copiedFrom_ != &from || copiedWords_ != from.words_id_) {
        copiedFrom_ = &from;
        copiedWords_ = from.words_id_;
        copiedCodes_.assign(from.words_.size(), kNoCode);
    } else if (source >= copiedCodes_.size()) {
        copiedCodes_.resize(from.words_.size(), kNoCode);
    }
    const std::uint32_t known = copiedCodes_[source];
    if (known != kNoCode) {
        clearNull(r);
        ++textsSet_;
        textBytes_ += text.size();
        setCode(r, known);
        return;
    }
    putText(r, text.data(), text.size());
    if (text_ != TextForm::Slots)
        copiedCodes_[source] = text_ == TextForm::Codes8 ? codes8_[r] : codes16_[r];
}

void Column::setString(std::int64_t r, const QString& v)
{
    const qsizetype n = v.size();
    const char16_t* p = reinterpret_cast<const char16_t*>(v.constData());
    bool ascii = true;
    for (qsizetype i = 0; i < n; ++i) {
        if (p[i] >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        clearNull(r);
        char* out = textBuffer(std::size_t(n));
        for (qsizetype i = 0; i < n; ++i)
            out[i] = char(p[i]);
        storeText(r, std::size_t(n));
        return;
    }
    const QByteArray utf8 = v.toUtf8();
    putText(r, utf8.constData(), std::size_t(utf8.size()));
}

void Column::setLatin1(std::int64_t r, const char* data, std::size_t length)
{
    std::size_t extra = 0;
    for (std::size_t i = 0; i < length; ++i)
        extra += (static_cast<unsigned char>(data[i]) >= 0x80) ? 1 : 0;
    if (extra == 0) {
        putText(r, data, length);
        return;
    }
    clearNull(r);
    char* out = textBuffer(length + extra);
    for (std::size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        if (c < 0x80) {
            *out++ = char(c);
        } else {
            *out++ = char(0xC0 | (c >> 6));
            *out++ = char(0x80 | (c & 0x3F));
        }
    }
    storeText(r, length + extra);
}

void Column::setBytes(std::int64_t r, const QByteArray& v)
{
    clearNull(r);
    bytes_[r] = v;
}

void Column::setValue(std::int64_t r, const Variant& v)
{
    if (v.isClear()) {
        setNull(r);
        return;
    }
    switch (kind_) {
    case StorageKind::I16:
    case StorageKind::I32:
    case StorageKind::I64:
        setInt(r, v.toInt64());
        break;
    case StorageKind::F64:
        setDouble(r, v.type() == VarType::Date ? v.toDate().Value : v.toDouble());
        break;
    case StorageKind::Bool:
        setBool(r, v.toBool());
        break;
    case StorageKind::Str:
        setString(r, v.toString());
        break;
    case StorageKind::Bytes:
        setBytes(r, v.toBinary());
        break;
    }
}

namespace {

template <typename T> int order(const T& a, const T& b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

int sign(int c)
{
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

} // namespace

int Column::compare(std::int64_t a, std::int64_t b) const
{
    const bool na = isNull(a), nb = isNull(b);
    if (na || nb)
        return na == nb ? 0 : (na ? -1 : 1);
    switch (kind_) {
    case StorageKind::I16:
    case StorageKind::I32:
    case StorageKind::I64:
        return order(getInt(a), getInt(b));
    case StorageKind::F64:
        return order(getDouble(a), getDouble(b));
    case StorageKind::Bool:
        return int(b_[a] != 0) - int(b_[b] != 0);
    case StorageKind::Str:
        if (&textSlot(a) == &textSlot(b))
            return 0;
        return sign(getUtf8(a).compare(getUtf8(b)));
    case StorageKind::Bytes:
        return sign(bytes_[a].compare(bytes_[b]));
    }
    return 0;
}

int Column::compareKey(std::int64_t r, const DataSetKey& k) const
{
    const bool n = isNull(r);
    if (n || k.null)
        return n == k.null ? 0 : (n ? -1 : 1);
    switch (kind_) {
    case StorageKind::Str:
        return sign(getUtf8(r).compare(k.utf8));
    case StorageKind::Bytes:
        return sign(bytes_[r].compare(k.bytes));
    default:
        return order(getDouble(r), k.num);
    }
}

bool Column::equalsKey(std::int64_t r, const DataSetKey& k) const
{
    const bool n = isNull(r);
    if (n || k.null)
        return n == k.null;
    if (k.bad)
        return false;
    switch (kind_) {
    case StorageKind::Str:
        return getUtf8(r) == std::string_view(k.utf8);
    case StorageKind::Bytes:
        return bytes_[r] == k.bytes;
    default:
        return getDouble(r) == k.num;
    }
}

std::uint64_t Column::hash(std::int64_t r) const
{
    if (isNull(r))
        return keyhash::kNull;
    switch (kind_) {
    case StorageKind::Str: {
        const std::string_view s = getUtf8(r);
        return keyhash::bytes(s.data(), s.size());
    }
    case StorageKind::Bytes:
        return keyhash::bytes(bytes_[r].constData(), std::size_t(bytes_[r].size()));
    default:
        return keyhash::real(getDouble(r));
    }
}

std::size_t Column::memoryUse() const
{
    std::size_t n = nulls_.capacity() * sizeof(std::uint64_t) + i8_.capacity() +
                    i16_.capacity() * 2 + i32_.capacity() * 4 + i64_.capacity() * 8 +
                    f64_.capacity() * 8 + b_.capacity() + pool_.capacity() +
                    slots_.capacity() * sizeof(Slot) + bytes_.capacity() * sizeof(QByteArray) +
                    words_.capacity() * sizeof(Slot) + wordTable_.capacity() * 4 +
                    codes8_.capacity() + codes16_.capacity() * 2 + scratch_.capacity();
    for (const QByteArray& b : bytes_)
        n += std::size_t(b.capacity());
    return n;
}

namespace {

// Blocks of 64 KiB and more (a column of some 100,000 records) are mapped on their own and go
// back to the system when freed. Left to itself the allocator starts at 128 KiB and raises that
// bound after the first large block is freed (up to 32 MiB); the columns and answers of the
// next selection then come from the heap, where the freed room stays held: each selection in a
// session peaked higher than the one before.
void FixLargeBlockThreshold()
{
    static const bool done = [] {
        mallopt(M_MMAP_THRESHOLD, 64 * 1024);
        return true;
    }();
    (void)done;
}

} // namespace

ColumnStore::ColumnStore()
{
    FixLargeBlockThreshold();
}

// A large dataset dropped leaves free room between the blocks still in use: it goes back to the
// system (HeapReturn decides when), so that a closed selection does not keep its memory in the
// process.
ColumnStore::~ColumnStore()
{
    HeapReturn::released(memoryUse());
}

void ColumnStore::reset(const TFields& fields)
{
    const std::size_t held = memoryUse();
    columns_.clear();
    columns_.reserve(std::size_t(fields.Count()));
    for (TField* f : fields)
        columns_.emplace_back(StorageFor(f->DataType()));
    std::vector<std::uint8_t>().swap(deleted_);
    std::vector<std::uint8_t>().swap(calculated_);
    rows_ = 0;
    allocated_ = 0;
    reserved_ = 0;
    HeapReturn::released(held);
}

void ColumnStore::clearRows()
{
    const std::size_t held = memoryUse();
    for (Column& c : columns_)
        c.clear();
    std::vector<std::uint8_t>().swap(deleted_);
    std::vector<std::uint8_t>().swap(calculated_);
    rows_ = 0;
    allocated_ = 0;
    reserved_ = 0;
    HeapReturn::released(held);
}

// Null records up to n in every column at once: appending a record is then only counting it,
// instead of a null appended to each column.
void ColumnStore::growTo(std::int64_t n)
{
    for (Column& c : columns_)
        c.growNull(std::size_t(n));
    deleted_.resize(std::size_t(n));
    calculated_.resize(std::size_t(n));
    allocated_ = n;
}

// Room only: the columns take memory of the system as their records come (a load gives the
// answer's memory back as fast), in steps within the room, never moving.
void ColumnStore::reserve(std::size_t n)
{
    if (std::int64_t(n) <= reserved_)
        return;
    for (Column& c : columns_)
        c.reserve(n);
    deleted_.reserve(n);
    calculated_.reserve(n);
    reserved_ = std::int64_t(n);
}

std::int64_t ColumnStore::appendRow()
{
    if (rows_ == allocated_) {
        constexpr std::int64_t kStep = 16384;
        growTo(allocated_ < reserved_ ? std::min(reserved_, allocated_ + kStep)
                                      : std::max<std::int64_t>(64, allocated_ * 2));
    }
    return rows_++;
}

std::size_t ColumnStore::memoryUse() const
{
    std::size_t n = deleted_.capacity() + calculated_.capacity();
    for (const Column& c : columns_)
        n += c.memoryUse();
    return n;
}
