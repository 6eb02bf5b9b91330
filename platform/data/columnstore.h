// The record storage of a dataset: one typed column per field, addressed by physical record
// number. Used only by TDataSet.
//
// Representation: numbers (integers, doubles, also dates and currency) in the narrowest of 8-,
// 16-, 32- or 64-bit integers that holds every value written so far, widened when a value needs
// it; a double column holds whole values up to 32 bits as integers and turns to doubles at the
// first value that is not one. Booleans in a byte vector, binaries as one QByteArray per record.
// Texts are UTF-8 bytes in one growing pool per column. A text column starts as a dictionary: each
// distinct text is kept once in the pool and each record holds its 8- or 16-bit code (codes, flags
// and names repeated over many records cost one or two bytes a record). When most texts are
// distinct, or there are more than 65,536 of them, the column turns for good to an (offset, length)
// slot per record into the same pool; the bytes stay where they are. A rewritten text adds its
// bytes and leaves the old ones until the records are dropped. A view of a text stays valid until
// the column is next written or cleared. A null bitmap per column and a deleted flag and a
// "calculated fields computed" flag per record. Texts compare as UTF-8 bytes, which is the order of
// their code points. A text column holds at most 4 GiB of bytes.
#pragma once

#include "platform/data/field.h"
#include "platform/data/fieldtypetraits.h"

#include <QByteArray>
#include <QString>

#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

[[noreturn]] void RaiseNotStored(TFieldType t);

// The storage of a type; raises EDatabaseError for a type that cannot be stored. Inline: the
// typed reads ask it on every call.
inline StorageKind StorageFor(TFieldType t)
{
    const FieldTypeTraits& traits = TraitsOf(t);
    if (!traits.stored)
        RaiseNotStored(t);
    return traits.storage;
}

struct DataSetKey;

class Column final
{
public:
    explicit Column(StorageKind kind);
    // Not copied: a copy would share its dictionary's identity with the column it came from.
    Column(const Column&) = delete;
    Column& operator=(const Column&) = delete;
    Column(Column&&) noexcept = default;
    Column& operator=(Column&&) noexcept = default;

    StorageKind kind() const { return kind_; }
    void clear();
    void reserve(std::size_t n);
    // Grows to n records (n not below the present count); the new ones are null.
    void growNull(std::size_t n);

    bool isNull(std::int64_t r) const { return (nulls_[r >> 6] >> (r & 63)) & 1u; }
    void setNull(std::int64_t r);

    // Inline, as getDouble. A double column gives 0.
    std::int64_t getInt(std::int64_t r) const
    {
        if (IsIntegerStorage(kind_))
            return intAt(r);
        return kind_ == StorageKind::Bool ? b_[r] : 0;
    }
    // Inline: the keyed search's comparisons read it on every step.
    double getDouble(std::int64_t r) const
    {
        switch (num_) {
        case NumForm::I8:
            return i8_[r];
        case NumForm::I16:
            return i16_[r];
        case NumForm::I32:
            return i32_[r];
        case NumForm::I64:
            return double(i64_[r]);
        case NumForm::F64:
            return f64_[r];
        case NumForm::None:
            break;
        }
        return kind_ == StorageKind::Bool ? b_[r] : 0.0;
    }
    bool getBool(std::int64_t r) const { return b_[r] != 0; }
    std::string_view getUtf8(std::int64_t r) const
    {
        const Slot& s = textSlot(r);
        return std::string_view(pool_.data() + s.off, s.len);
    }
    QString getString(std::int64_t r) const;
    const QByteArray& getBytes(std::int64_t r) const { return bytes_[r]; }

    // Inline: a load writes every number through them. A smallint or integer keeps the low 16
    // or 32 bits of v; a double written to a whole-number column is rounded.
    void setInt(std::int64_t r, std::int64_t v)
    {
        clearNull(r);
        switch (kind_) {
        case StorageKind::I16:
            storeInt(r, std::int16_t(v));
            break;
        case StorageKind::I32:
            storeInt(r, std::int32_t(v));
            break;
        case StorageKind::I64:
            storeInt(r, v);
            break;
        case StorageKind::F64:
            storeReal(r, double(v));
            break;
        case StorageKind::Bool:
            b_[r] = v != 0;
            break;
        default:
            break;
        }
    }
    void setDouble(std::int64_t r, double v)
    {
        if (kind_ == StorageKind::F64) {
            clearNull(r);
            storeReal(r, v);
        } else {
            setInt(r, std::llround(v));
        }
    }
    void setBool(std::int64_t r, bool v);
    void setString(std::int64_t r, const QString& v);
    void setUtf8(std::int64_t r, const char* data, std::size_t length);
    // The text of another column's record (empty when that one is null), as setUtf8 of it
    // would store it; a word of a coded column already copied here is given its code at once.
    void setTextOf(std::int64_t r, const Column& from, std::int64_t fromRow);
    void setLatin1(std::int64_t r, const char* data, std::size_t length);
    void setBytes(std::int64_t r, const QByteArray& v);
    // Any value (Empty and Null make the cell null), converted as the storage holds it.
    void setValue(std::int64_t r, const Variant& v);

    // Order of two cells (nulls first; texts by their UTF-8 bytes).
    int compare(std::int64_t a, std::int64_t b) const;
    // Order of a cell and a key of the column's storage (nulls first).
    int compareKey(std::int64_t r, const DataSetKey& k) const;
    bool equalsKey(std::int64_t r, const DataSetKey& k) const;
    // The same for equal values, also for a key (DataSetKey::hash).
    std::uint64_t hash(std::int64_t r) const;

    // Bytes held, for the figures of memory use.
    std::size_t memoryUse() const;
    // Whether the texts are kept as codes into the column's dictionary (else a slot a record).
    bool textsCoded() const { return text_ != TextForm::Slots; }
    // Bytes a number takes in the column (0 for texts, booleans and binaries).
    int numberWidth() const;

private:
    struct Slot
    {
        std::uint32_t off = 0;
        std::uint32_t len = 0;
    };
    enum class NumForm : std::uint8_t
    {
        I8,
        I16,
        I32,
        I64,
        F64,
        None
    };
    // Calls f with the vector that holds the values in the column's present form.
    template <typename F> void forValues(F f);
    std::int64_t intAt(std::int64_t r) const
    {
        switch (num_) {
        case NumForm::I8:
            return i8_[r];
        case NumForm::I16:
            return i16_[r];
        case NumForm::I32:
            return i32_[r];
        case NumForm::I64:
            return i64_[r];
        default:
            return 0;
        }
    }
    // Inline: every number of a load is written through it.
    void storeInt(std::int64_t r, std::int64_t v)
    {
        switch (num_) {
        case NumForm::I8:
            if (v >= INT8_MIN && v <= INT8_MAX) {
                i8_[r] = std::int8_t(v);
                return;
            }
            break;
        case NumForm::I16:
            if (v >= INT16_MIN && v <= INT16_MAX) {
                i16_[r] = std::int16_t(v);
                return;
            }
            break;
        case NumForm::I32:
            if (v >= INT32_MIN && v <= INT32_MAX) {
                i32_[r] = std::int32_t(v);
                return;
            }
            break;
        case NumForm::I64:
            i64_[r] = v;
            return;
        case NumForm::F64:
            f64_[r] = double(v);
            return;
        case NumForm::None:
            return;
        }
        widenAndStore(r, v);
    }
    void widenAndStore(std::int64_t r, std::int64_t v);
    // A double column keeps whole values of up to 32 bits as integers (not -0, which they could
    // not tell from 0); any other value turns it to doubles.
    void storeReal(std::int64_t r, double v)
    {
        if (num_ != NumForm::F64 && v >= -2147483648.0 && v <= 2147483647.0) {
            const auto whole = std::int64_t(v);
            if (double(whole) == v && (whole != 0 || !std::signbit(v))) {
                storeInt(r, whole);
                return;
            }
        }
        storeDouble(r, v);
    }
    void storeDouble(std::int64_t r, double v);
    void widenNumbers(NumForm to);
    template <typename T> void numbersTo(std::vector<T>& to);
    enum class TextForm : std::uint8_t
    {
        Codes8,
        Codes16,
        Slots
    };
    const Slot& textSlot(std::int64_t r) const
    {
        switch (text_) {
        case TextForm::Codes8:
            return words_[codes8_[r]];
        case TextForm::Codes16:
            return words_[codes16_[r]];
        case TextForm::Slots:
            break;
        }
        return slots_[r];
    }
    void clearNull(std::int64_t r) { nulls_[r >> 6] &= ~(std::uint64_t(1) << (r & 63)); }
    // Room for a text of the given length to be written; then storeText gives it to a record.
    char* textBuffer(std::size_t length);
    void storeText(std::int64_t r, std::size_t length);
    void putText(std::int64_t r, const char* data, std::size_t length);
    void setCode(std::int64_t r, std::uint32_t code)
    {
        if (text_ == TextForm::Codes8)
            codes8_[r] = std::uint8_t(code);
        else
            codes16_[r] = std::uint16_t(code);
    }
    void storeWord(std::int64_t r, const char* text, std::size_t length);
    std::uint32_t intern(const char* text, std::size_t length);
    void rehashWords(std::size_t buckets);
    void widenCodes();
    void codesToSlots();
    void resetTexts();

    StorageKind kind_;
    NumForm num_ = NumForm::None;
    std::size_t size_ = 0;
    std::vector<std::uint64_t> nulls_;
    std::vector<std::int8_t> i8_;
    std::vector<std::int16_t> i16_;
    std::vector<std::int32_t> i32_;
    std::vector<std::int64_t> i64_;
    std::vector<double> f64_;
    std::vector<std::uint8_t> b_;
    std::vector<char> pool_;
    std::vector<Slot> slots_;
    std::vector<QByteArray> bytes_;
    // Texts as codes: the dictionary's words (code 0 is the empty text, also of null records),
    // an open-addressed table of code + 1 by the words' hash, each record's code.
    TextForm text_ = TextForm::Codes8;
    std::vector<Slot> words_;
    std::vector<std::uint32_t> wordTable_;
    std::vector<std::uint8_t> codes8_;
    std::vector<std::uint16_t> codes16_;
    std::size_t textsSet_ = 0;   // texts written since the column was cleared
    std::size_t textBytes_ = 0;  // and their bytes
    std::size_t pending_ = 0;    // where the text written starts in the pool (slots)
    std::uint32_t lastCode_ = 0; // the word written last
    std::uint64_t words_id_ = 0; // tells this dictionary from any other, past or present
    // setTextOf: the code here of each word of the column copied from (kNoCode: not yet).
    const Column* copiedFrom_ = nullptr;
    std::uint64_t copiedWords_ = 0;
    std::vector<std::uint32_t> copiedCodes_;
    std::vector<char> scratch_; // the text being written to a coded column
};

class ColumnStore final
{
public:
    ColumnStore();
    ~ColumnStore();
    ColumnStore(const ColumnStore&) = delete;
    ColumnStore& operator=(const ColumnStore&) = delete;
    // Drops every record and makes one empty column per field.
    void reset(const TFields& fields);
    // Drops every record, keeping the columns.
    void clearRows();
    void reserve(std::size_t n);
    // Appends a record with every field null; returns its number.
    std::int64_t appendRow();

    std::int64_t rowCount() const { return rows_; }
    int columnCount() const { return int(columns_.size()); }
    Column& column(int i) { return columns_[i]; }
    const Column& column(int i) const { return columns_[i]; }

    bool deleted(std::int64_t r) const { return deleted_[r] != 0; }
    void setDeleted(std::int64_t r) { deleted_[r] = 1; }
    bool calculated(std::int64_t r) const { return calculated_[r] != 0; }
    void setCalculated(std::int64_t r, bool v) { calculated_[r] = v ? 1 : 0; }

    std::size_t memoryUse() const;

private:
    std::vector<Column> columns_;
    std::vector<std::uint8_t> deleted_;
    std::vector<std::uint8_t> calculated_;
    std::int64_t rows_ = 0;
    std::int64_t allocated_ = 0; // records the columns hold (null past rows_)
    std::int64_t reserved_ = 0;  // records the columns have room for
    void growTo(std::int64_t n);
};
