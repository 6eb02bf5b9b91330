// The login's shape: a result shorter than sixteen items (the last two are optional) or no array
// at all reads as Empty items at the missing positions, never as an index error.
#include "platform/remote/programlogin.h"

#include <gtest/gtest.h>

TEST(ProgramLoginShape, MissingItemsReadAsEmpty)
{
    VariantArray fourteen(LoginResult::kItems - 2, Variant(QStringLiteral("x")));
    fourteen[LoginResult::FormatoFecha] = Variant(QStringLiteral("dd/mm/yyyy"));
    const Variant shortResult(fourteen);
    const Variant notAnArray(QStringLiteral("texto"));
    struct Case
    {
        const char* what;
        const Variant& items;
        int position;
        bool present;
    } cases[] = {
        {"last item of a short result", shortResult, LoginResult::FormatoFecha, true},
        {"optional thread count missing", shortResult, LoginResult::CantHilos, false},
        {"optional trace mode missing", shortResult, LoginResult::Traza, false},
        {"negative position", shortResult, -1, false},
        {"a text is no array", notAnArray, LoginResult::Motor, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LoginHasItem(c.items, c.position), c.present);
        const Variant item = LoginItem(c.items, c.position);
        EXPECT_EQ(item.type() == VarType::Empty, !c.present);
    }
    EXPECT_EQ(LoginItem(shortResult, LoginResult::FormatoFecha).toString(), "dd/mm/yyyy");
}
