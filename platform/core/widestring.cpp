// The length-prefixed wide strings of the exported entries: allocation, freeing and reading.
// The block is one malloc: a 32-bit byte count, the code units, a zero unit.
#include "platform/core/widestring.h"

#include "platform/core/exceptions.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// The C++ and C allocation entries both end in allocate, which returns a pointer just past the
// prefix, and freeing and length reading step back by kPrefix to reach the block. Failure is a
// null pointer from allocate and the C entry, an exception from ZWideStrAlloc.
constexpr std::size_t kPrefix = sizeof(std::uint32_t);
// Largest count whose byte length fits the prefix: (4294967295 - 1) / 2 = 2147483647 units,
// 4294967294 bytes.
constexpr std::uint64_t kMaxUnits = (std::numeric_limits<std::uint32_t>::max() - 1) / 2;

char16_t* allocate(const char16_t* units, std::uint64_t count)
{
    if (count > kMaxUnits)
        return nullptr;
    const std::size_t bytes = std::size_t(count) * sizeof(char16_t);
    auto* block = static_cast<unsigned char*>(std::malloc(kPrefix + bytes + sizeof(char16_t)));
    if (!block)
        return nullptr;
    const std::uint32_t length = std::uint32_t(bytes);
    std::memcpy(block, &length, kPrefix);
    auto* text = reinterpret_cast<char16_t*>(block + kPrefix);
    if (units && bytes)
        std::memcpy(text, units, bytes);
    else if (bytes)
        std::memset(text, 0, bytes);
    text[count] = u'\0';
    return text;
}

} // namespace

ZWideString ZWideStrAlloc(const char16_t* units, qsizetype count)
{
    // Checked ahead of allocate so that a null from it can only mean malloc failed.
    if (count < 0 || std::uint64_t(count) > kMaxUnits)
        throw EOutOfResources(QStringLiteral("Texto demasiado largo (%1 caracteres)").arg(count));
    char16_t* s = allocate(units, std::uint64_t(count));
    if (!s)
        throw EOutOfMemory();
    return s;
}

ZWideString ZWideStrAlloc(const QString& text)
{
    // An empty text still gets a block of its own, 6 bytes of prefix and zero unit, which has to
    // be freed.
    return ZWideStrAlloc(reinterpret_cast<const char16_t*>(text.utf16()), text.size());
}

void ZWideStrFree(ZWideString s)
{
    if (s)
        std::free(reinterpret_cast<unsigned char*>(s) - kPrefix);
}

std::uint32_t ZWideStrLen(const char16_t* s)
{
    if (!s)
        return 0;
    std::uint32_t bytes;
    std::memcpy(&bytes, reinterpret_cast<const unsigned char*>(s) - kPrefix, kPrefix);
    return bytes / sizeof(char16_t);
}

QString ZWideStrToQString(const char16_t* s)
{
    if (!s)
        return QString();
    // Passing the stored length keeps embedded zeros, where a scan would stop at the first.
    return QString::fromUtf16(s, qsizetype(ZWideStrLen(s)));
}

extern "C" {

char16_t* ZWideStrAllocUnits(const char16_t* units, std::uint32_t count)
{
    return allocate(units, count);
}

void ZWideStrRelease(char16_t* s)
{
    ZWideStrFree(s);
}

std::uint32_t ZWideStrUnits(const char16_t* s)
{
    return ZWideStrLen(s);
}
}
