// Comma-text: company code and name lists with commas, blanks and quotes.
#include "platform/core/commatext.h"

#include <gtest/gtest.h>

namespace {

// Blank text gives no items, while a quoted empty string gives one empty item. Each comma keeps a
// place, so a,,b has three items, but a run of blanks separates only once.
TEST(CommaText, Split)
{
    const struct
    {
        const char* text;
        QStringList expected;
    } cases[] = {
        {"", {}},
        {"   ", {}},
        {"1,2,3", {"1", "2", "3"}},
        {"1 2  3", {"1", "2", "3"}}, // blanks outside quotes separate
        {" 1 , 2 ,3 ", {"1", "2", "3"}},
        {"\"EMPRESA UNO, S.A.\",\"DOS\"", {"EMPRESA UNO, S.A.", "DOS"}},
        {"\"Café \"\"El Sol\"\"\",Otra", {"Café \"El Sol\"", "Otra"}},
        {"\"\"", {""}},
        {"a,,b", {"a", "", "b"}}, // the place is kept
        {",a", {"", "a"}},
        {"a,", {"a", ""}},
        {"a, ", {"a", ""}},
        {"a\tb\nc", {"a", "b", "c"}},
        {"\"sin cierre, aquí", {"sin cierre, aquí"}},
        {"\"a\"b", {"a", "b"}},
        {"ACME\"x", {"ACME\"x"}}, // a quote inside a bare item
    };
    for (const auto& c : cases)
        EXPECT_EQ(CommaTextSplit(QString::fromUtf8(c.text)), c.expected) << c.text;
}

// Items with commas or quotes are quoted, with inner quotes doubled. Empty items are quoted as
// well: a list of one empty item would otherwise join to an empty text, which splits into no
// items.
TEST(CommaText, JoinRoundTrips)
{
    const struct
    {
        QStringList items;
        const char* expected;
    } cases[] = {
        {{}, ""},
        {{"1", "2", "3"}, "1,2,3"},
        {{"EMPRESA UNO, S.A.", "DOS"}, "\"EMPRESA UNO, S.A.\",DOS"},
        {{"Café \"El Sol\""}, "\"Café \"\"El Sol\"\"\""},
        {{"a", "", "b"}, "a,\"\",b"},
        {{""}, "\"\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CommaTextJoin(c.items), QString::fromUtf8(c.expected));
        // Splitting the joined text has to return the same items in the same order.
        EXPECT_EQ(CommaTextSplit(CommaTextJoin(c.items)), c.items);
    }
}

} // namespace
