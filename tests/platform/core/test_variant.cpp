// Variants: the two non-values, kinds kept exactly, strict conversions and loose equality.
#include "platform/core/exceptions.h"
#include "platform/core/variant.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace {

// Empty is what a default Variant holds, and Null has to be asked for. Each equals itself but not
// the other, nor 0; Null does not equal an empty text either.
TEST(Variant, EmptyAndNullAreDistinct)
{
    const Variant empty, null = Variant::Null();
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_FALSE(empty.isNull());
    EXPECT_TRUE(null.isNull());
    EXPECT_FALSE(null.isEmpty());
    // isClear answers for both non-values at once, for callers that need not tell them apart.
    EXPECT_TRUE(empty.isClear() && null.isClear());
    EXPECT_FALSE(empty == null);
    EXPECT_TRUE(null == Variant::Null());
    EXPECT_TRUE(empty == Variant());
    EXPECT_FALSE(null == Variant(0));
    EXPECT_FALSE(empty == Variant(0));
    EXPECT_FALSE(null == Variant(""));

    // Empty converts to zero values; Null raises.
    EXPECT_EQ(empty.toInteger(), 0);
    EXPECT_EQ(empty.toSmallInt(), 0);
    EXPECT_EQ(empty.toDouble(), 0.0);
    EXPECT_EQ(empty.toString(), QString());
    EXPECT_EQ(empty.toDate(), ZeroDate);
    EXPECT_FALSE(empty.toBool());
    // Wrapping the calls in std::function<void()> drops their different return types, so one loop
    // can check them all.
    const std::function<void()> nullUses[] = {
        [&] { null.toInteger(); }, [&] { null.toSmallInt(); }, [&] { null.toInt64(); },
        [&] { null.toDouble(); },  [&] { null.toString(); },   [&] { null.toDate(); },
        [&] { null.toBool(); },
    };
    for (const auto& use : nullUses)
        EXPECT_THROW(use(), EConvertError);
    // VarToStr is the lenient way to text: it gives an empty string for Null, where toString
    // raises.
    EXPECT_EQ(VarToStr(null), QString());
    EXPECT_EQ(VarToDebugStr(null), QStringLiteral("Null"));
    EXPECT_EQ(VarToDebugStr(empty), QStringLiteral("Unassigned"));
}

// Building a variant must not widen or merge its kind. The named functions choose kinds that a
// plain constructor call would not, such as SmallInt, Currency or the older string kinds.
TEST(Variant, KindsAreKept)
{
    const struct
    {
        Variant v;
        VarType kind;
    } cases[] = {
        {Variant::fromShortInt(-8), VarType::ShortInt},
        {Variant::fromByte(200), VarType::Byte},
        {Variant::fromSmallInt(-300), VarType::SmallInt},
        {Variant::fromWord(60000), VarType::Word},
        {Variant(std::int32_t(70000)), VarType::Integer},
        {Variant::fromLongWord(4000000000u), VarType::LongWord},
        {Variant(9000000000LL), VarType::Int64},
        {Variant::fromUInt64(18000000000000000000ull), VarType::UInt64},
        {Variant::fromSingle(1.5f), VarType::Single},
        {Variant(1.5), VarType::Double},
        {Variant::fromCurrency(12.3456), VarType::Currency},
        {Variant(TDateTime(46023.5)), VarType::Date},
        {Variant::fromOleStr(QStringLiteral("a")), VarType::OleStr},
        {Variant::fromAnsiString(QStringLiteral("a")), VarType::String},
        {Variant(QStringLiteral("a")), VarType::UString},
        {Variant(true), VarType::Boolean},
        {Variant::fromBinary(QByteArray("\x00\x01", 2)), VarType::Binary},
        {Variant(VariantArray{Variant(1), Variant("x")}), VarType::Array},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.v.type(), c.kind) << VarTypeName(c.kind).toStdString();
    // Currency is held as an integer count of ten-thousandths: 12.3456 * 10000 = 123456.
    EXPECT_EQ(Variant::fromCurrency(12.3456).currencyScaled(), 123456);
    // This and the next two checks use values above the signed limit of the same width; read as
    // signed, 200 would come out as -56 and 60000 as -5536.
    EXPECT_EQ(Variant::fromByte(200).toInteger(), 200);
    EXPECT_EQ(Variant::fromWord(60000).toInteger(), 60000);
    EXPECT_EQ(Variant::fromLongWord(4000000000u).toInt64(), 4000000000LL);
}

TEST(Variant, IntegerConversions)
{
    const struct
    {
        Variant v;
        bool ok;
        std::int32_t value;
    } toInt[] = {
        {Variant("12"), true, 12},
        {Variant(" -7 "), true, -7},
        {Variant("12a"), false, 0},
        {Variant(""), false, 0},
        {Variant("2147483648"), false, 0}, // out of range
        {Variant(2.5), true, 2},           // ties to even
        {Variant(3.5), true, 4},
        {Variant(-2.5), true, -2},
        {Variant(1e10), false, 0},
        {Variant(9000000000LL), false, 0},
        {Variant::fromLongWord(4000000000u), false, 0},
        {Variant::fromUInt64(std::numeric_limits<std::uint64_t>::max()), false, 0},
        {Variant(true), true, -1},
        {Variant(false), true, 0},
        {Variant::fromCurrency(7.5), true, 8},
        {Variant(TDateTime(46023.75)), true, 46024},
        {Variant::fromBinary(QByteArray("1")), false, 0},
        {Variant(VariantArray{}), false, 0},
    };
    for (const auto& c : toInt) {
        if (c.ok) {
            EXPECT_EQ(c.v.toInteger(), c.value) << VarToDebugStr(c.v).toStdString();
        } else {
            // The label uses the debug text because toString itself raises for some of these
            // kinds, such as Binary.
            EXPECT_THROW(c.v.toInteger(), EConvertError) << VarToDebugStr(c.v).toStdString();
        }
    }
    // The edges of 16 bits: 32767 is accepted and 32768 is not, although both fit an Integer. Text
    // is held to the same range, so "40000" fails while "16" passes.
    const struct
    {
        Variant v;
        bool ok;
        std::int16_t value;
    } toSmall[] = {
        {Variant(std::int32_t(32767)), true, 32767},
        {Variant(std::int32_t(-32768)), true, -32768},
        {Variant(std::int32_t(32768)), false, 0},
        {Variant("40000"), false, 0},
        {Variant("16"), true, 16},
    };
    for (const auto& c : toSmall) {
        if (c.ok)
            EXPECT_EQ(c.v.toSmallInt(), c.value);
        else
            EXPECT_THROW(c.v.toSmallInt(), EConvertError);
    }
}

// The message of a failed conversion names the kind asked for, as the error display shows it.
TEST(Variant, FailedConversionsNameTheKindAskedFor)
{
    // There are two messages. A value that cannot be read as a number names its own kind and the
    // target; one that is a number but out of range names the target alone. 70000 fits an Integer
    // but passes 32767, so it is an overflow for Smallint.
    const struct
    {
        // Each row carries its conversion as a function, so that it runs inside the try block
        // below and not while the table is built.
        std::function<void()> use;
        const char* message;
    } cases[] = {
        {[] { Variant("x").toSmallInt(); },
         "No se puede convertir una variante de tipo (UnicodeString) en tipo (Smallint)"},
        {[] { Variant("x").toInteger(); },
         "No se puede convertir una variante de tipo (UnicodeString) en tipo (Integer)"},
        {[] { Variant::Null().toSmallInt(); },
         "No se puede convertir una variante de tipo (Null) en tipo (Smallint)"},
        {[] { Variant(1e10).toInteger(); },
         "Desbordamiento al convertir una variante a tipo (Integer)"},
        {[] { Variant(70000).toSmallInt(); },
         "Desbordamiento al convertir una variante a tipo (Smallint)"},
        {[] { Variant::fromBinary("1").toSmallInt(); },
         "No se puede convertir una variante de tipo (Array Byte) en tipo (Smallint)"},
    };
    for (const auto& c : cases) {
        try {
            c.use();
            // Runs when nothing was raised; the expected message tells which row it was.
            ADD_FAILURE() << c.message;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), QString::fromUtf8(c.message));
        }
    }
}

// Text is written and read with the Spanish separators and with the day before the month.
TEST(Variant, TextDoubleAndDateConversions)
{
    EXPECT_EQ(Variant(1.5).toString(), QStringLiteral("1,5"));
    EXPECT_EQ(Variant::fromCurrency(2.25).toString(), QStringLiteral("2,25"));
    EXPECT_EQ(Variant::fromSmallInt(-3).toString(), QStringLiteral("-3"));
    EXPECT_EQ(Variant::fromUInt64(18000000000000000000ull).toString(),
              QStringLiteral("18000000000000000000"));
    // As text a Boolean is a word, although as a number it is -1.
    EXPECT_EQ(Variant(true).toString(), QStringLiteral("True"));
    // A date at midnight is written without its time; the next check has a time and shows it.
    EXPECT_EQ(Variant(EncodeDate(2026, 4, 9)).toString(), QStringLiteral("09/04/2026"));
    EXPECT_EQ(Variant(EncodeDateTime(2026, 4, 9, 10, 11, 12, 0)).toString(),
              QStringLiteral("09/04/2026 10:11:12"));
    EXPECT_THROW(Variant::fromBinary(QByteArray("x")).toString(), EConvertError);

    EXPECT_DOUBLE_EQ(Variant("1,25").toDouble(), 1.25);
    // The point is refused rather than skipped as a thousand separator, which would have given
    // 125.
    EXPECT_THROW(Variant("1.25").toDouble(), EConvertError);
    EXPECT_THROW(Variant("abc").toDouble(), EConvertError);
    EXPECT_EQ(Variant(true).toDouble(), -1.0);

    EXPECT_EQ(Variant("09/04/2026").toDate(), EncodeDate(2026, 4, 9));
    // Seconds may be left out and count as zero.
    EXPECT_EQ(Variant("09/04/2026 10:30").toDate(), EncodeDateTime(2026, 4, 9, 10, 30, 0, 0));
    // A number becomes a date by taking it as the day number, fraction included.
    EXPECT_EQ(Variant(46023.5).toDate().Value, 46023.5);
    EXPECT_THROW(Variant("31/02/2026").toDate(), EConvertError);
    // Although True converts to the number -1, it is not accepted as day -1.
    EXPECT_THROW(Variant(true).toDate(), EConvertError);
}

// Equality looks at values across kinds, while identical also asks for the same kind.
TEST(Variant, LooseEquality)
{
    // Integers must be compared as integers. 9007199254740993 is 2^53 + 1, which a double cannot
    // hold, so going through doubles would make it equal to its neighbour. Likewise -1 and the
    // largest unsigned 64-bit value share their bits but differ in value. Arrays compare item by
    // item under the same loose rule.
    const struct
    {
        Variant a, b;
        bool equal;
    } cases[] = {
        {Variant::fromSmallInt(5), Variant(std::int32_t(5)), true},
        {Variant::fromByte(5), Variant(5.0), true},
        {Variant(5), Variant(5.5), false},
        {Variant::fromInt64(-1), Variant::fromUInt64(std::numeric_limits<std::uint64_t>::max()),
         false},
        {Variant::fromInt64(9007199254740993LL), Variant::fromInt64(9007199254740992LL), false},
        {Variant::fromCurrency(1.5), Variant(1.5), true},
        {Variant("5"), Variant(5), true}, // a text that reads as a number
        {Variant("abc"), Variant(5), false},
        {Variant("A"), Variant("a"), false}, // texts compare exactly
        {Variant::fromOleStr(QStringLiteral("x")), Variant::fromAnsiString(QStringLiteral("x")),
         true},
        {Variant(true), Variant(true), true},
        {Variant(true), Variant(-1), true},
        {Variant(TDateTime(2)), Variant(2), true},
        {Variant(VariantArray{Variant(1), Variant("a")}),
         Variant(VariantArray{Variant(1.0), Variant("a")}), true},
        {Variant(VariantArray{Variant(1)}), Variant(VariantArray{Variant(2)}), false},
        {Variant::fromBinary(QByteArray("ab")), Variant::fromBinary(QByteArray("ab")), true},
        {Variant::fromBinary(QByteArray("ab")), Variant("ab"), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal)
            << VarToDebugStr(c.a).toStdString() << " vs " << VarToDebugStr(c.b).toStdString();
        // Checked in both orders, since mixed kinds could otherwise give an answer that depends on
        // which one stands on the left.
        EXPECT_EQ(c.b == c.a, c.equal);
    }
    EXPECT_FALSE(Variant::fromSmallInt(5).identical(Variant(std::int32_t(5))));
    EXPECT_TRUE(Variant::fromSmallInt(5).identical(Variant::fromSmallInt(5)));
}

TEST(Variant, Arrays)
{
    const Variant a(VariantArray{Variant(1), Variant("dos"), Variant::Null()});
    EXPECT_EQ(a.count(), 3);
    // The highest index, one less than the count.
    EXPECT_EQ(a.highBound(), 2);
    EXPECT_EQ(a[1].toString(), QStringLiteral("dos"));
    EXPECT_TRUE(a[2].isNull());
    // The index equal to the count is the first one out of range.
    EXPECT_THROW(a[3], EListError);
    // A variant that is no array gives -1, so a loop from 0 to highBound does nothing.
    EXPECT_EQ(Variant(7).highBound(), -1);
}

} // namespace
