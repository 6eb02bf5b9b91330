// The wide-string layout of the module's exported entries: a 32-bit byte length, the UTF-16
// code units, then a zero unit. A string is handed around as a pointer to its first code unit,
// so it reads as a zero-terminated UTF-16 text and its length (which may count embedded zeros)
// sits in the four bytes before it. The null pointer stands for the empty text.
//
// Strings are allocated and freed only through these functions, so that the module and the host
// that frees the module's results (or the reverse) use the same allocator; the C-callable ones
// are for the host.
#pragma once

#include <QString>

#include <cstdint>

using ZWideString = char16_t*;

// A new string holding the text. Raises EOutOfMemory when no memory is left and
// EOutOfResources when the text is too long for the 32-bit length.
ZWideString ZWideStrAlloc(const QString& text);
// A new string of `count` code units copied from `units` (zeros when `units` is null).
ZWideString ZWideStrAlloc(const char16_t* units, qsizetype count);
// Frees a string made by ZWideStrAlloc; the null pointer is accepted.
void ZWideStrFree(ZWideString s);
// Length in code units; 0 for the null pointer.
std::uint32_t ZWideStrLen(const char16_t* s);
// The text of a string; the empty text for the null pointer.
QString ZWideStrToQString(const char16_t* s);

// A string owned for the time of one call: made from a text, freed when it goes. The host and
// the tests hand the load entry its arguments through it.
class ZWideStrArg
{
public:
    explicit ZWideStrArg(const QString& text) : p(ZWideStrAlloc(text)) {}
    ~ZWideStrArg() { ZWideStrFree(p); }
    ZWideStrArg(const ZWideStrArg&) = delete;
    ZWideStrArg& operator=(const ZWideStrArg&) = delete;

    ZWideString p;
};

extern "C" {
// Allocation for the host: a copy of `count` code units (zeros when `units` is null); null when
// no memory is left or the length does not fit.
__attribute__((visibility("default"))) char16_t* ZWideStrAllocUnits(const char16_t* units,
                                                                    std::uint32_t count);
// Frees a string from either side; the null pointer is accepted.
__attribute__((visibility("default"))) void ZWideStrRelease(char16_t* s);
// Length in code units; 0 for the null pointer.
__attribute__((visibility("default"))) std::uint32_t ZWideStrUnits(const char16_t* s);
}
