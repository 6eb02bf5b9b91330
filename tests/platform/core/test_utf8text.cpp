// UTF-8 cells read as text: every U+FEFF is kept, at the start as anywhere else.
#include "platform/core/utf8text.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf8Text, KeepsEveryCharacter)
{
    const QString bom(QChar(0xFEFF));
    const struct
    {
        QByteArray utf8;
        QString expected;
    } cases[] = {
        {"", ""},
        {"ANA", "ANA"},
        {"\xEF\xBB\xBF", bom},
        {"\xEF\xBB\xBF"
         "ANA",
         bom + "ANA"},
        {"\xEF\xBB\xBF\xEF\xBB\xBF"
         "A",
         bom + bom + "A"},
        {"AN\xEF\xBB\xBF"
         "A",
         "AN" + bom + "A"},
        {"ANA\xEF\xBB\xBF", "ANA" + bom},
        {"MU\xC3\x91OZ", QString::fromUtf8("MU\xC3\x91OZ")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextFromUtf8(c.utf8.constData(), c.utf8.size()), c.expected)
            << c.utf8.toHex().constData();
}

} // namespace
