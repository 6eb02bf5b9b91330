// Small readers and builders of the Variants that remote calls carry, shared by the server's
// request handlers.
#pragma once

#include "platform/core/exceptions.h"
#include "platform/core/variant.h"

#include <QString>

#include <algorithm>
#include <cstddef>

namespace CallArgs {

inline Variant text(const QString& s)
{
    return Variant::fromOleStr(s);
}

inline QString upperTrim(const Variant& v)
{
    return VarToStr(v).trimmed().toUpper();
}

// The argument at a position, Empty past the end.
inline Variant arg(const VariantArray& args, std::size_t i)
{
    return i < args.size() ? args[i] : Variant();
}

// Makes room for n arguments (outputs the client did not send).
inline void atLeast(VariantArray& args, std::size_t n)
{
    args.resize(std::max(args.size(), n));
}

// A remote-call argument that may be a one-item array or the value itself.
inline Variant firstValue(const Variant& v)
{
    if (v.isArray())
        return v.count() > 0 ? v[0] : Variant();
    return v;
}

inline Variant errorResponse(const QString& message, Exception::Kind kind)
{
    return Variant(VariantArray{Variant(false), Variant(message), Variant::fromInteger(int(kind))});
}

} // namespace CallArgs
