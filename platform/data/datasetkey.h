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
// binary search.
struct FindKeyCache
{
    std::uint64_t version = 0;
    bool built = false;
    std::unordered_map<std::uint64_t, int> first;
};

// Hash of the exact-match search of Locate and Lookup on a field list, built on first use over
// the visible records and dropped whenever records, order or filter change.
struct LocateCache
{
    std::uint64_t version = 0;
    std::unordered_map<std::uint64_t, std::vector<int>> buckets; // hash -> visible positions
};
