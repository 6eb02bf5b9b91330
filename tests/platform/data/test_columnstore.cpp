// The typed column storage: numbers in the narrowest width that holds them, texts kept as codes
// into a column's dictionary or as a slot a record, the change from one form to another while
// records are written, and the same reads, order and hashes in every form.
#include "platform/data/columnstore.h"
#include "platform/data/datasetkey.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

std::string word(std::size_t i)
{
    return "valor-" + std::to_string(i);
}

std::string text(const Column& c, std::int64_t r)
{
    return std::string(c.getUtf8(r));
}

// Record r holds word(r / run % distinct); written in record order, as a load writes them.
Column filled(std::size_t records, std::size_t distinct, std::size_t run = 1)
{
    Column c(StorageKind::Str);
    c.growNull(records);
    for (std::size_t r = 0; r < records; ++r) {
        const std::string w = word(r / run % distinct);
        c.setUtf8(std::int64_t(r), w.data(), w.size());
    }
    return c;
}

struct FormCase
{
    const char* name;
    std::size_t records;
    std::size_t distinct;
    std::size_t run;
    bool coded;
};

class TextForms : public ::testing::TestWithParam<FormCase>
{
};

TEST_P(TextForms, EveryRecordReadsBackItsTextInTheExpectedForm)
{
    const FormCase& k = GetParam();
    const Column c = filled(k.records, k.distinct, k.run);
    EXPECT_EQ(c.textsCoded(), k.coded);
    for (std::size_t r = 0; r < k.records; ++r) {
        ASSERT_FALSE(c.isNull(std::int64_t(r)));
        ASSERT_EQ(text(c, std::int64_t(r)), word(r / k.run % k.distinct)) << "record " << r;
    }
}

INSTANTIATE_TEST_SUITE_P(Column, TextForms,
                         ::testing::Values(
                             // Codes of 8 bits, then 16 bits past 256 words.
                             FormCase{"fewWords", 10000, 7, 1, true},
                             FormCase{"oneByteFull", 5000, 256, 1, true},
                             FormCase{"twoBytes", 20000, 1000, 1, true},
                             // Many words, each repeated as it comes: the dictionary still pays.
                             FormCase{"manyRepeated", 40000, 9000, 3, true},
                             // Mostly new words among the first 8,192 texts: slots from the 4,097th
                             // word on, the earlier records kept.
                             FormCase{"allDistinct", 10000, 10000, 1, false},
                             FormCase{"manyAtFirst", 40000, 9000, 1, false},
                             // Beyond 65,536 words even when repeated.
                             FormCase{"tooManyWords", 3 * 70000, 70000, 3, false}),
                         [](const ::testing::TestParamInfo<FormCase>& i) {
                             return std::string(i.param.name);
                         });

// Nulls, empty texts and rewrites, in a coded column and in one turned to slots.
TEST(ColumnTexts, NullEmptyAndRewrittenRecordsInBothForms)
{
    for (const std::size_t distinct : {std::size_t(3), std::size_t(6000)}) {
        Column c = filled(6000, distinct);
        const bool coded = distinct == 3;
        ASSERT_EQ(c.textsCoded(), coded);
        c.setNull(1);
        c.setUtf8(2, "", 0);
        c.setUtf8(3, "otro", 4);
        c.setUtf8(4, "otro", 4);
        c.growNull(6010);
        EXPECT_TRUE(c.isNull(1));
        EXPECT_EQ(text(c, 1), "");
        EXPECT_FALSE(c.isNull(2));
        EXPECT_EQ(text(c, 2), "");
        EXPECT_EQ(text(c, 3), "otro");
        EXPECT_EQ(text(c, 4), "otro");
        EXPECT_EQ(text(c, 5), word(5 % distinct));
        EXPECT_TRUE(c.isNull(6005));
        EXPECT_EQ(text(c, 6005), "");
        EXPECT_EQ(c.compare(3, 4), 0);
        EXPECT_EQ(c.textsCoded(), coded);
    }
}

// A text read from the column itself is copied right although the pool grows under it, also
// when the copy is the word that turns the column to slots.
TEST(ColumnTexts, TextCopiedFromItsOwnColumn)
{
    Column c(StorageKind::Str);
    c.growNull(10000);
    const std::string first(200, 'x');
    c.setUtf8(0, first.data(), first.size());
    for (std::int64_t r = 1; r < 10000; ++r) {
        if (r % 2 == 1) {
            const std::string w = word(std::size_t(r)) + std::string(100, 'y');
            c.setUtf8(r, w.data(), w.size());
        } else {
            // A part of the previous record: a new word each time.
            const std::string_view prev = c.getUtf8(r - 1);
            c.setUtf8(r, prev.data() + 1, prev.size() - 1);
        }
    }
    EXPECT_FALSE(c.textsCoded());
    for (std::int64_t r = 2; r < 10000; r += 2)
        ASSERT_EQ(text(c, r), (word(std::size_t(r - 1)) + std::string(100, 'y')).substr(1)) << r;
    const std::string_view whole = c.getUtf8(1);
    c.setUtf8(0, whole.data(), whole.size());
    EXPECT_EQ(text(c, 0), text(c, 1));
}

// Each setter stores the same UTF-8 in either form; order is by bytes, hashes are those of the
// key of the same text.
TEST(ColumnTexts, SettersOrderAndHashesAlikeInBothForms)
{
    const QString accented = QString::fromUtf8("Peña Álvarez");
    const QByteArray latin1 = accented.toLatin1();
    for (const bool coded : {true, false}) {
        Column c = filled(coded ? 100 : 5000, coded ? 2 : 5000);
        ASSERT_EQ(c.textsCoded(), coded);
        c.setString(0, accented);
        c.setLatin1(1, latin1.constData(), std::size_t(latin1.size()));
        const QByteArray utf8 = accented.toUtf8();
        c.setUtf8(2, utf8.constData(), std::size_t(utf8.size()));
        c.setUtf8(3, "Z", 1);
        c.setUtf8(4, "a", 1);
        c.setString(5, QStringLiteral("zeta"));
        c.setString(6, QString::fromUtf8("á"));
        for (std::int64_t r : {0, 1, 2}) {
            EXPECT_EQ(c.getString(r), accented) << r;
            EXPECT_EQ(c.hash(r), DataSetKey::of(Variant(accented), StorageKind::Str).hash());
            EXPECT_TRUE(c.equalsKey(r, DataSetKey::of(Variant(accented), StorageKind::Str)));
        }
        EXPECT_EQ(c.compare(0, 1), 0);
        EXPECT_EQ(c.hash(0), c.hash(2));
        EXPECT_LT(c.compare(3, 4), 0); // "Z" < "a"
        EXPECT_LT(c.compare(4, 5), 0); // "a" < "zeta"
        EXPECT_LT(c.compare(5, 6), 0); // "zeta" < "á": by the bytes of the code points
        EXPECT_GT(c.compare(6, 0), 0);
        EXPECT_LT(c.compare(0, 3), 0); // 'P' < 'Z'
    }
}

TEST(ColumnTexts, ClearedColumnStartsCodedAgain)
{
    Column c = filled(8000, 8000);
    ASSERT_FALSE(c.textsCoded());
    c.clear();
    EXPECT_TRUE(c.textsCoded());
    c.growNull(3);
    c.setUtf8(0, "b", 1);
    c.setUtf8(2, "b", 1);
    EXPECT_EQ(text(c, 0), "b");
    EXPECT_TRUE(c.isNull(1));
    EXPECT_EQ(text(c, 2), "b");
}

// Numbers: each case writes its values to records 0.. in order (after a first record left
// null), then reads every one back, with the width the column ends in.
struct NumberCase
{
    const char* name;
    StorageKind kind;
    bool asDouble; // written with setDouble, else setInt
    std::vector<double> values;
    std::vector<double> expected;
    int width;
};

class NumberForms : public ::testing::TestWithParam<NumberCase>
{
};

TEST_P(NumberForms, EveryRecordReadsBackItsValueInTheExpectedWidth)
{
    const NumberCase& k = GetParam();
    Column c(k.kind);
    const std::size_t n = k.values.size() + 1;
    c.growNull(n);
    for (std::size_t i = 0; i < k.values.size(); ++i) {
        if (k.asDouble)
            c.setDouble(std::int64_t(i + 1), k.values[i]);
        else
            c.setInt(std::int64_t(i + 1), std::int64_t(k.values[i]));
    }
    EXPECT_EQ(c.numberWidth(), k.width);
    EXPECT_TRUE(c.isNull(0));
    for (std::size_t i = 0; i < k.expected.size(); ++i) {
        const auto r = std::int64_t(i + 1);
        const double want = k.expected[i];
        ASSERT_FALSE(c.isNull(r));
        const double got = c.getDouble(r);
        if (std::isnan(want)) {
            EXPECT_TRUE(std::isnan(got)) << "record " << r;
            continue;
        }
        EXPECT_EQ(got, want) << "record " << r;
        EXPECT_EQ(std::signbit(got), std::signbit(want)) << "record " << r;
        if (k.kind != StorageKind::F64) {
            EXPECT_EQ(c.getInt(r), std::int64_t(want)) << "record " << r;
        }
        EXPECT_EQ(c.hash(r), DataSetKey::of(Variant(want), k.kind).hash()) << "record " << r;
        EXPECT_TRUE(c.equalsKey(r, DataSetKey::of(Variant(want), k.kind))) << "record " << r;
    }
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Column, NumberForms,
    ::testing::Values(
        NumberCase{"smallCodes", StorageKind::I16, false, {1, 7, -3, 127}, {1, 7, -3, 127}, 1},
        NumberCase{"widenedTo16", StorageKind::I16, false, {5, -128, 300, 9}, {5, -128, 300, 9}, 2},
        // A smallint keeps only its 16 bits, as it always did.
        NumberCase{"smallintWraps", StorageKind::I16, false, {70000, 1}, {4464, 1}, 2},
        NumberCase{"integerTo32",
                   StorageKind::I32,
                   false,
                   {3, 1000, 2000000000, -5},
                   {3, 1000, 2000000000, -5},
                   4},
        NumberCase{"largeintTo64", StorageKind::I64, false, {1, 5e12, -2}, {1, 5e12, -2}, 8},
        // A double written to an integer column is rounded.
        NumberCase{"integerFromDouble", StorageKind::I32, true, {2.5, -2.5, 7.2}, {3, -3, 7}, 1},
        // Dates and whole doubles as integers; a fraction, -0, NaN or a large value turns the
        // column to doubles and keeps the earlier records.
        NumberCase{"datesAsIntegers",
                   StorageKind::F64,
                   true,
                   {45000, 45001, 36526},
                   {45000, 45001, 36526},
                   4},
        NumberCase{"wholeDoubles", StorageKind::F64, true, {1300000, 0, -7}, {1300000, 0, -7}, 4},
        NumberCase{"fraction",
                   StorageKind::F64,
                   true,
                   {45000, 12, 45000.75, 3},
                   {45000, 12, 45000.75, 3},
                   8},
        NumberCase{"negativeZero", StorageKind::F64, true, {4, -0.0, 0}, {4, -0.0, 0}, 8},
        NumberCase{"notANumber", StorageKind::F64, true, {1, kNaN}, {1, kNaN}, 8},
        NumberCase{"beyond32Bits", StorageKind::F64, true, {1, 3e9, -1e300}, {1, 3e9, -1e300}, 8},
        NumberCase{
            "doubleFromInt", StorageKind::F64, false, {12, 5000000000}, {12, 5000000000}, 8}),
    [](const ::testing::TestParamInfo<NumberCase>& i) { return std::string(i.param.name); });

// Order and nulls across a widening: a null stays null and reads 0; order is by value.
TEST(ColumnNumbers, OrderAndNullsAcrossWidening)
{
    Column c(StorageKind::F64);
    c.growNull(4);
    c.setDouble(0, 2);
    c.setDouble(1, 1);
    EXPECT_GT(c.compare(0, 1), 0);
    EXPECT_LT(c.compare(2, 1), 0); // nulls first
    c.setDouble(3, 1.5);
    EXPECT_EQ(c.numberWidth(), 8);
    EXPECT_TRUE(c.isNull(2));
    EXPECT_EQ(c.getDouble(2), 0.0);
    EXPECT_GT(c.compare(3, 1), 0);
    EXPECT_LT(c.compare(3, 0), 0);
    c.setNull(3);
    EXPECT_TRUE(c.isNull(3));
    EXPECT_EQ(c.compare(2, 3), 0);
    c.growNull(200);
    c.setInt(150, 1);
    EXPECT_EQ(c.compare(150, 1), 0);
    c.clear();
    EXPECT_EQ(c.numberWidth(), 1);
}

// Texts copied record by record from another column: the same as writing them, also after the
// source is cleared and filled with other words, turned to slots, or null.
TEST(ColumnTexts, TextsCopiedFromAnotherColumn)
{
    Column names = filled(3000, 40);
    Column copy(StorageKind::Str);
    copy.growNull(9000);
    for (std::int64_t r = 0; r < 3000; ++r)
        copy.setTextOf(r, names, (r * 7) % 3000);
    names.clear();
    names.growNull(3000);
    for (std::int64_t r = 0; r < 3000; ++r) {
        const std::string w = "otro-" + std::to_string(r % 25);
        names.setUtf8(r, w.data(), w.size());
    }
    for (std::int64_t r = 3000; r < 6000; ++r)
        copy.setTextOf(r, names, r % 3000);
    Column distinct = filled(6000, 6000);
    ASSERT_FALSE(distinct.textsCoded());
    for (std::int64_t r = 6000; r < 8000; ++r)
        copy.setTextOf(r, distinct, r - 6000);
    names.setNull(5);
    copy.setTextOf(8000, names, 5);
    copy.setTextOf(8001, copy, 8000 - 1);
    for (std::int64_t r = 0; r < 3000; ++r)
        ASSERT_EQ(text(copy, r), word(std::size_t((r * 7) % 3000) % 40)) << r;
    for (std::int64_t r = 3000; r < 6000; ++r)
        ASSERT_EQ(text(copy, r), "otro-" + std::to_string((r % 3000) % 25)) << r;
    for (std::int64_t r = 6000; r < 8000; ++r)
        ASSERT_EQ(text(copy, r), word(std::size_t(r - 6000))) << r;
    EXPECT_FALSE(copy.isNull(8000));
    EXPECT_EQ(text(copy, 8000), "");
    EXPECT_EQ(text(copy, 8001), text(copy, 7999));
    EXPECT_TRUE(copy.isNull(8500));
}

} // namespace
