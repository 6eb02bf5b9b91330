// Search keys of the dataset (see datasetkey.h).
#include "platform/data/datasetkey.h"

#include "platform/core/exceptions.h"

// Converts a search value to the form in which a field's storage kind holds it, then hashes that
// form. A null value sets only its flag, and a failed conversion marks the key bad instead of
// throwing.
DataSetKey DataSetKey::of(const Variant& v, StorageKind kind)
{
    DataSetKey k;
    k.kind = kind;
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

std::uint64_t DataSetKey::hash() const
{
    // The bad flag plays no part in the hash, so it has to be tested separately.
    if (null)
        return keyhash::kNull;
    switch (kind) {
    case StorageKind::Str:
        // Text is hashed by its UTF-8 bytes.
        return keyhash::bytes(utf8.data(), utf8.size());
    case StorageKind::Bytes:
        return keyhash::bytes(bytes.constData(), std::size_t(bytes.size()));
    default:
        return keyhash::real(num);
    }
}
