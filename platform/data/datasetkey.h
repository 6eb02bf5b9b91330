// A search value of Locate, Lookup and FindKey brought to the storage of the field it is
// compared with; the hashing that keys and stored records share; the hash of Locate's exact
// searches. Used only by the dataset and its column storage.
#pragma once

#include "platform/core/variant.h"
#include "platform/data/fieldtypetraits.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace keyhash {

constexpr std::uint64_t kNull = 0x5bd1e995u;

inline std::uint64_t mix(std::uint64_t h, std::uint64_t v)
{
    h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
}

inline std::uint64_t bytes(const char* p, std::size_t n)
{
    std::uint64_t h = 1469598103934665603ULL;
    for (std::size_t i = 0; i < n; ++i) {
        h ^= static_cast<unsigned char>(p[i]);
        h *= 1099511628211ULL;
    }
    return h;
}

inline std::uint64_t real(double d)
{
    if (d == 0.0)
        d = 0.0; // one hash for -0 and +0
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

} // namespace keyhash

struct DataSetKey
{
    // The value as the storage of the kind holds it; a value that cannot be converted is bad
    // (it equals no stored value).
    static DataSetKey of(const Variant& value, StorageKind kind);
    // The hash a stored cell with the same value has (Column::hash).
    std::uint64_t hash() const;

    StorageKind kind = StorageKind::F64;
    bool null = false;
    bool bad = false; // cannot equal any value of the field
    double num = 0.0;
    std::string utf8;
    QString text;
    QByteArray bytes;
};

// Hash of FindKey's searches on the whole index key: the first visible position of each key's
// hash, built on first use and dropped whenever records, order or filter change. A position
// whose record does not hold the key (another key with the same hash) sends the search to the
// binary search. An open-addressing table of (hash, position) pairs: a search touches one slot
// (a lookup of a million records is searched once per row of a selection).
struct FindKeyCache
{
    std::uint64_t version = 0;
    bool built = false;

    // Empties the table and sizes it for n keys.
    void reset(std::size_t n)
    {
        std::size_t capacity = 16;
        while (capacity < n + n / 2)
            capacity *= 2;
        table_.assign(capacity, Slot{});
        mask_ = capacity - 1;
    }
    // Keeps the first position given for a hash.
    void add(std::uint64_t hash, int position)
    {
        for (std::size_t i = spread(hash) & mask_;; i = (i + 1) & mask_) {
            Slot& s = table_[i];
            if (s.position < 0) {
                s = Slot{hash, position};
                return;
            }
            if (s.hash == hash)
                return;
        }
    }
    // The position kept for the hash, -1 when none.
    int find(std::uint64_t hash) const
    {
        if (table_.empty())
            return -1;
        for (std::size_t i = spread(hash) & mask_;; i = (i + 1) & mask_) {
            const Slot& s = table_[i];
            if (s.position < 0)
                return -1;
            if (s.hash == hash)
                return s.position;
        }
    }

private:
    struct Slot
    {
        std::uint64_t hash = 0;
        int position = -1;
    };
    // The key hashes of numbers are their bits: mixed so that nearby numbers spread.
    static std::size_t spread(std::uint64_t h)
    {
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdULL;
        h ^= h >> 33;
        return std::size_t(h);
    }
    std::vector<Slot> table_;
    std::size_t mask_ = 0;
};

// Hash of the exact-match search of Locate and Lookup on a field list, built on first use over
// the visible records and dropped whenever records, order or filter change.
struct LocateCache
{
    std::uint64_t version = 0;
    std::unordered_map<std::uint64_t, std::vector<int>> buckets; // hash -> visible positions
};
