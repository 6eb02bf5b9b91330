// The entries' wide strings: layout in memory and round trips through the C++ and C helpers.
#include "platform/core/widestring.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A string is a pointer to its UTF-16 units, with the length in bytes in the 4 bytes before them
// and a zero unit after them.
TEST(WideString, LayoutAndRoundTrip)
{
    // The emoji takes two units, and the text with a zero inside shows that the length comes from
    // the prefix, not from a search for the terminator.
    const QString texts[] = {QString(), QStringLiteral("ZNmRiret"), QStringLiteral("Nómina ñ €"),
                             QStringLiteral("😀 fuera del plano básico"),
                             QString(QLatin1String("a\0b", 3))};
    for (const QString& t : texts) {
        ZWideString s = ZWideStrAlloc(t);
        ASSERT_NE(s, nullptr);
        std::uint32_t bytes;
        // memcpy reads the prefix without aliasing the character data as an integer.
        std::memcpy(&bytes, reinterpret_cast<const char*>(s) - 4, 4);
        EXPECT_EQ(bytes, std::uint32_t(t.size() * 2));
        EXPECT_EQ(ZWideStrLen(s), std::uint32_t(t.size()));
        EXPECT_EQ(s[t.size()], u'\0');
        EXPECT_EQ(std::memcmp(s, t.utf16(), size_t(t.size()) * 2), 0);
        EXPECT_EQ(ZWideStrToQString(s), t);
        ZWideStrFree(s);
    }
}

TEST(WideString, NullAndHostHelpers)
{
    // A null pointer counts as an empty string, and both ways of freeing accept it.
    EXPECT_EQ(ZWideStrLen(nullptr), 0u);
    EXPECT_TRUE(ZWideStrToQString(nullptr).isEmpty());
    ZWideStrFree(nullptr);
    ZWideStrRelease(nullptr);

    const char16_t units[] = u"Hola";
    char16_t* s = ZWideStrAllocUnits(units, 4);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(ZWideStrUnits(s), 4u);
    EXPECT_EQ(ZWideStrToQString(s), QStringLiteral("Hola"));
    ZWideStrFree(s); // either side frees what the other made

    // With no source the units are zeroed, and the length is still 3.
    char16_t* blank = ZWideStrAllocUnits(nullptr, 3);
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(ZWideStrToQString(blank), QString(3, QChar(0)));
    ZWideStrRelease(blank);

    // 0x80000000 units of 2 bytes make 2^32, one more than the 32-bit prefix can hold.
    EXPECT_EQ(ZWideStrAllocUnits(units, 0x80000000u), nullptr); // byte length would not fit
}

} // namespace
