// The wire form of values and results: every kind survives the round trip exactly, and damaged
// bytes are refused with a conversion error instead of being read past their end.
#include "platform/core/exceptions.h"
#include "platform/remote/resultset.h"
#include "platform/remote/wire.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// One value for the round trip tests, with a label that shows up in the failure message.
struct Case
{
    const char* what;
    Variant value;
};

// Wraps an integer in depth arrays of one item, from the inside out: nested(2) is [[2]], and
// nested(0) is the bare integer 0.
Variant nested(int depth)
{
    Variant v = Variant::fromInteger(depth);
    for (int i = 0; i < depth; ++i)
        v = Variant(VariantArray{v});
    return v;
}

// The list is built once and shared by the round trip and the truncation tests, so a kind added
// here is covered by both. Mostly edge values: the smallest and largest of the integer types, NaN,
// infinity, empty and odd texts, zero bytes.
const std::vector<Case>& everyKind()
{
    // The deep array has to stay under the nesting limit of 64 with one level to spare, because
    // the truncation test puts every case inside one more array: nested(60) becomes 61 levels
    // there.
    static const std::vector<Case> cases = {
        {"empty", Variant()},
        {"null", Variant::Null()},
        {"shortint min", Variant::fromShortInt(-128)},
        {"byte max", Variant::fromByte(255)},
        {"smallint min", Variant::fromSmallInt(-32768)},
        {"word max", Variant::fromWord(65535)},
        {"integer min", Variant::fromInteger(std::numeric_limits<std::int32_t>::min())},
        {"longword max", Variant::fromLongWord(4294967295u)},
        {"int64 min", Variant::fromInt64(std::numeric_limits<std::int64_t>::min())},
        {"uint64 max", Variant::fromUInt64(std::numeric_limits<std::uint64_t>::max())},
        {"single", Variant::fromSingle(0.1f)},
        {"single nan", Variant::fromSingle(std::numeric_limits<float>::quiet_NaN())},
        {"double", Variant::fromDouble(1234567.890123456789)},
        {"double -0", Variant::fromDouble(-0.0)},
        {"double inf", Variant::fromDouble(-std::numeric_limits<double>::infinity())},
        {"currency", Variant::fromCurrencyScaled(-922337203685477580LL)},
        {"date", Variant::fromDate(TDateTime(45291.999988426))},
        {"date before zero", Variant::fromDate(TDateTime(-1.25))},
        {"olestr", Variant::fromOleStr(QStringLiteral("Año ñandú €"))},
        {"string", Variant::fromAnsiString(QStringLiteral("NOM_EMPL"))},
        {"ustring empty", Variant(QString())},
        {"ustring lone surrogate", Variant(QString(QChar(0xD800)) + QStringLiteral("x"))},
        {"true", Variant(true)},
        {"false", Variant(false)},
        {"binary with zeros", Variant::fromBinary(QByteArray("\0\1\2\xff", 4))},
        {"binary empty", Variant::fromBinary(QByteArray())},
        {"empty array", Variant(VariantArray{})},
        {"mixed array",
         Variant(VariantArray{Variant(), Variant::Null(), Variant::fromSmallInt(7),
                              Variant(QStringLiteral("x")),
                              Variant(VariantArray{Variant(true), Variant::fromCurrency(1.5)})})},
        {"deep array", nested(60)},
    };
    return cases;
}

TEST(Wire, EveryKindRoundTripsExactly)
{
    for (const Case& c : everyKind()) {
        SCOPED_TRACE(c.what);
        const Variant back = DeserializeVariant(SerializeVariant(c.value));
        // Checked apart from the value, so a value that comes back equal but as another type is
        // reported as such.
        EXPECT_EQ(back.type(), c.value.type());
        EXPECT_TRUE(back.identical(c.value));
    }
    // The sign of negative zero is kept (identical compares by value).
    EXPECT_TRUE(std::signbit(DeserializeVariant(SerializeVariant(Variant(-0.0))).rawDouble()));
}

// A Single's 32 bits travel as they are: widening one to a double on the way would quiet a
// signalling NaN and lose a NaN's payload.
TEST(Wire, ASinglesBitsSurviveTheRoundTrip)
{
    // In order: a signalling NaN, a negative signalling NaN with all its payload bits set, a quiet
    // NaN with a payload, infinity, negative zero, the smallest subnormal and 0.1f.
    const std::uint32_t cases[] = {0x7F800001u, 0xFFBFFFFFu, 0x7FC12345u, 0x7F800000u,
                                   0x80000000u, 0x00000001u, 0x3DCCCCCDu};
    for (const std::uint32_t bits : cases) {
        SCOPED_TRACE(bits);
        const Variant v = Variant::fromSingleBits(bits);
        const QByteArray bytes = SerializeVariant(v);
        // Three bytes of magic, version and kind come before the four bytes of the Single, which
        // is why the bits are read at offset 3 below.
        ASSERT_EQ(bytes.size(), 7);
        EXPECT_EQ(qFromLittleEndian<quint32>(bytes.constData() + 3), bits);
        const Variant back = DeserializeVariant(bytes);
        EXPECT_EQ(back.type(), VarType::Single);
        EXPECT_EQ(back.singleBits(), bits);
        // The same bits must also survive as an item of an array, where the value is read as part
        // of another one.
        EXPECT_EQ(DeserializeVariant(SerializeVariant(Variant(VariantArray{back})))[0].singleBits(),
                  bits);
    }
    float f = 0;
    const std::uint32_t signalling = 0x7FA00000u;
    // The bits are copied because assigning the integer to the float would convert its number
    // instead. 0x7FA00000 has the quiet bit clear, so any arithmetic conversion on the way could
    // change it.
    std::memcpy(&f, &signalling, sizeof f);
    EXPECT_EQ(DeserializeVariant(SerializeVariant(Variant::fromSingle(f))).singleBits(),
              signalling);
    // Two NaNs of different bits are different Singles.
    EXPECT_FALSE(
        Variant::fromSingleBits(0x7F800001u).identical(Variant::fromSingleBits(0x7FC00000u)));
}

TEST(Wire, EveryTruncationIsRefused)
{
    // All the kinds go into one array, so that the cuts below fall inside the header, the counts,
    // the lengths and the payloads of every kind.
    const Variant all = [] {
        VariantArray items;
        for (const Case& c : everyKind())
            items.push_back(c.value);
        return Variant(items);
    }();
    const QByteArray bytes = SerializeVariant(all);
    // Each proper prefix is tried, from no bytes at all to one byte short. The full length is left
    // out because it is the valid value.
    for (qsizetype n = 0; n < bytes.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_THROW(DeserializeVariant(bytes.left(n)), EConvertError);
    }
}

TEST(Wire, MalformedBytesAreRefused)
{
    // A whole valid value, so that the extra byte appended to it below is the only thing wrong.
    const QByteArray good = SerializeVariant(Variant::fromInteger(5));
    struct Bad
    {
        const char* what;
        QByteArray bytes;
    };
    // The lengths are given because most of these literals contain zero bytes, and a QByteArray
    // built without a length stops at the first one. The huge cases announce up to 4294967295
    // bytes or items with next to nothing behind them, so a length has to be checked against what
    // is left before it is used.
    const std::vector<Bad> bad = {
        {"wrong magic", QByteArray("\x00\x01\x06\x05\0\0\0", 7)},
        {"wrong version", QByteArray("\x5A\x09\x06\x05\0\0\0", 7)},
        {"unknown kind", QByteArray("\x5A\x01\x7F", 3)},
        {"boolean 2", QByteArray("\x5A\x01\x11\x02", 4)},
        {"huge text", QByteArray("\x5A\x01\x10\xff\xff\xff\xff", 7)},
        {"huge binary", QByteArray("\x5A\x01\x12\xff\xff\xff\x7f", 7)},
        {"huge array", QByteArray("\x5A\x01\x13\xff\xff\xff\xff\x00", 8)},
        {"trailing bytes", good + QByteArray("\x00", 1)},
        // 200 nested arrays of one item: more nesting than is accepted.
        {"too deep", QByteArray("\x5A\x01", 2) +
                         QByteArray("\x13\x01\x00\x00\x00", 5).repeated(200) +
                         QByteArray("\x00", 1)},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        EXPECT_THROW(DeserializeVariant(b.bytes), EConvertError);
    }
    // The writer keeps the same nesting limit as the reader, so it does not produce bytes that the
    // other side would refuse.
    EXPECT_THROW(SerializeVariant(nested(200)), EConvertError);
    // Nesting far past the limit is refused by its count, without exhausting the stack.
    const QByteArray deep = QByteArray("\x5A\x01", 2) +
                            QByteArray("\x13\x01\x00\x00\x00", 5).repeated(100000) +
                            QByteArray("\x00", 1);
    // Caught by hand instead of with EXPECT_THROW because the message matters here: it shows that
    // the nesting count refused the bytes and not some other check.
    try {
        DeserializeVariant(deep);
        FAIL() << "accepted";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Los datos recibidos del servidor de aplicaciones no "
                                              "son válidos: anida más de 64 arreglos"));
    }
    // Exactly 64 arrays around an integer are still accepted; the limit refuses only what goes
    // beyond.
    EXPECT_TRUE(DeserializeVariant(SerializeVariant(nested(64))).isArray());
}

TEST(ResultSet, ColumnsAndCellsRoundTrip)
{
    const QList<ResultColumn> cols = {{QStringLiteral("COD_EMPR"), VarType::SmallInt, 0},
                                      {QStringLiteral("NOM_EMPL"), VarType::String, 25},
                                      {QStringLiteral("FEC_INGR"), VarType::Date, 0}};
    ResultSetWriter w(cols);
    // The first row goes in whole and the second cell by cell; both ways must give the same kind
    // of row to the reader.
    w.addRow({Variant::fromSmallInt(1), Variant::fromAnsiString(QStringLiteral("ANA")),
              Variant::fromDate(TDateTime(45000))});
    w.beginRow();
    w.addCell(Variant::fromSmallInt(2));
    w.addCell(Variant::Null());
    w.addCell(Variant::Null());
    EXPECT_EQ(w.rowCount(), 2);
    const QByteArray bytes = w.finish();

    ResultSetReader r(bytes);
    ASSERT_EQ(r.columns().size(), 3);
    EXPECT_EQ(r.columns()[1].name, QStringLiteral("NOM_EMPL"));
    EXPECT_EQ(r.columns()[1].type, VarType::String);
    EXPECT_EQ(r.columns()[1].size, 25);
    EXPECT_EQ(r.rowCount(), 2);
    std::vector<Variant> cells;
    // Cells come out row after row in column order, so with three columns cells[1] is the name of
    // the first row and cells[4] the name of the second.
    while (!r.atEnd())
        cells.push_back(r.nextCell());
    ASSERT_EQ(cells.size(), 6u);
    EXPECT_TRUE(cells[1].identical(Variant::fromAnsiString(QStringLiteral("ANA"))));
    EXPECT_TRUE(cells[4].isNull());
    // Asking for a cell after the last one raises EListError, not the conversion error kept for
    // damaged bytes.
    EXPECT_THROW(r.nextCell(), EListError);

    // A cut may be noticed by the constructor or only while reading cells, so both stand inside
    // the check. A cut that falls exactly between two cells must be refused too, not taken for a
    // shorter answer.
    for (qsizetype n = 0; n < bytes.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_ANY_THROW({
            ResultSetReader t(bytes.left(n));
            while (!t.atEnd())
                t.nextCell();
        });
    }
}

TEST(ResultSet, TextsTravelAsUtf8)
{
    // An empty text, plain ASCII, and characters that take two, three and four bytes in UTF-8.
    const QString names[] = {QString(), QStringLiteral("ANA"), QStringLiteral("Muñoz Peña"),
                             QStringLiteral("€ 100 — 𝄞"),
                             QStringLiteral("una línea larga de más de ocho letras: ñandú")};
    ResultSetWriter w({{QStringLiteral("NOMBRE"), VarType::UString, 40},
                       {QStringLiteral("OTRO"), VarType::String, 0}});
    for (const QString& n : names) {
        const QByteArray utf8 = n.toUtf8();
        w.beginRow();
        // The length is passed in bytes, not characters: Muñoz Peña has 10 characters and 12
        // bytes.
        w.addText(utf8.constData(), utf8.size());
        w.addCell(Variant::fromOleStr(n));
    }
    // Bytes that are not UTF-8 go as what they read as.
    w.beginRow();
    w.addText("a\xFF", 2);
    w.addCell(Variant::fromAnsiString(QStringLiteral("ñ")));
    const QByteArray bytes = w.finish();
    EXPECT_TRUE(bytes.contains("Muñoz Peña")); // as UTF-8, not widened

    ResultSetReader r(bytes);
    for (const QString& n : names) {
        SCOPED_TRACE(n.toStdString());
        const char* text = nullptr;
        qsizetype length = -1;
        // Each row holds the same text twice, once added as raw bytes and once as a Variant, so
        // reading alternates between nextText and nextCell to keep in step with the columns.
        ASSERT_TRUE(r.nextText(text, length));
        EXPECT_EQ(QByteArray(text, length), n.toUtf8());
        EXPECT_TRUE(r.nextCell().identical(Variant::fromOleStr(n)));
    }
    EXPECT_TRUE(r.nextCell().identical(Variant(QStringLiteral("a\uFFFD"))));
    EXPECT_TRUE(r.nextCell().identical(Variant::fromAnsiString(QStringLiteral("ñ"))));
    EXPECT_TRUE(r.atEnd());
}

TEST(ResultSet, TextsThatAreNotUtf8AreRefused)
{
    struct Bytes
    {
        const char* what;
        QByteArray text;
        bool valid;
    };
    // The cases sit on both sides of each boundary of UTF-8: U+D7FF and U+E000 are accepted while
    // the surrogates between them are not, and U+10FFFF is the last code point. Those with eight
    // or more ASCII letters in front check that a fast path over plain text still looks at what
    // follows. None contains a zero byte, so no lengths are needed.
    const std::vector<Bytes> cases = {
        {"two bytes, highest", "\xDF\xBF", true},
        {"three bytes, lowest", "\xE0\xA0\x80", true},
        {"last before the surrogates", "\xED\x9F\xBF", true},
        {"first after the surrogates", "\xEE\x80\x80", true},
        {"highest code point", "\xF4\x8F\xBF\xBF", true},
        {"non-ASCII after eight ASCII", "abcdefgh\xC3\xB1", true},
        {"overlong two bytes", "\xC0\x80", false},
        {"overlong two bytes, C1", "\xC1\xBF", false},
        {"overlong three bytes", "\xE0\x9F\xBF", false},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false},
        {"F5 lead", "\xF5\x80\x80\x80", false},
        {"lone continuation", "\x80", false},
        {"cut at the end", "abc\xE2\x82", false},
        {"bad continuation", "\xE2\x28\xA1", false},
        {"after eight ASCII", "abcdefghij\xFF", false},
    };
    for (const Bytes& c : cases) {
        SCOPED_TRACE(c.what);
        // A placeholder of the same length, then the bytes put in its place.
        const QByteArray placeholder(c.text.size(), 'x');
        ResultSetWriter w({{QStringLiteral("T"), VarType::UString, 0}});
        w.beginRow();
        // The bad bytes cannot go through addText, which would replace them with U+FFFD before
        // they reached the reader.
        w.addText(placeholder.constData(), placeholder.size());
        QByteArray bytes = w.finish();
        // Searched from the end because the text is the last thing written, so that a matching
        // byte in the header is not patched instead.
        const qsizetype at = bytes.lastIndexOf(placeholder);
        ASSERT_GT(at, 0);
        // The replacement has the same size as the placeholder, so the length stored before the
        // text stays right and only its content can be the cause of a refusal.
        bytes.replace(at, c.text.size(), c.text);
        const char* text = nullptr;
        qsizetype length = 0;
        if (c.valid) {
            // A new reader is made for each way of reading, since each one moves its reader past
            // the cell.
            EXPECT_TRUE(ResultSetReader(bytes).nextText(text, length));
            EXPECT_EQ(QByteArray(text, length), c.text);
            EXPECT_EQ(ResultSetReader(bytes).nextCell().rawString(), QString::fromUtf8(c.text));
        } else {
            // The three ways of reading a text, alone, as a Variant and within a whole row, must
            // all refuse the same bytes.
            EXPECT_THROW(ResultSetReader(bytes).nextText(text, length), EConvertError);
            EXPECT_THROW(ResultSetReader(bytes).nextCell(), EConvertError);
            std::vector<ResultCell> cells;
            std::vector<Variant> others;
            EXPECT_THROW(ResultSetReader(bytes).nextRow(cells, others), EConvertError);
        }
    }
}

TEST(ResultSet, ScalarsReadWithoutVariants)
{
    // The column is declared Integer but its cells are of many kinds: each cell carries its own
    // kind, and the reader goes by that and not by the column.
    ResultSetWriter w({{QStringLiteral("A"), VarType::Integer, 0}});
    // The signed values are negative and the unsigned ones have their top bit set, such as 200 in
    // a byte, so a wrong sign extension shows: 200 read as signed would be -56. The Int64 does not
    // fit in 32 bits.
    const std::vector<Variant> cells = {Variant::Null(),
                                        Variant(),
                                        Variant::fromShortInt(-5),
                                        Variant::fromByte(200),
                                        Variant::fromSmallInt(-30000),
                                        Variant::fromWord(60000),
                                        Variant::fromInteger(-2000000000),
                                        Variant::fromLongWord(4000000000u),
                                        Variant::fromInt64(-(std::int64_t(1) << 40)),
                                        Variant::fromDouble(-1.25),
                                        Variant::fromDate(TDateTime(45000.5)),
                                        Variant(true),
                                        Variant(false),
                                        Variant::fromUInt64(7),
                                        Variant::fromCurrencyScaled(12345),
                                        Variant(QStringLiteral("x"))};
    for (const Variant& c : cells) {
        w.beginRow();
        w.addCell(c);
    }
    const QByteArray bytes = w.finish();
    ResultSetReader r(bytes);
    for (const Variant& c : cells) {
        SCOPED_TRACE(c.type() == VarType::Null ? "Null" : c.toString().toStdString());
        // Starts as Array, which no cell here is, so a reader that forgets to set the kind fails
        // the comparison below.
        VarType kind = VarType::Array;
        std::int64_t whole = 0;
        double real = 0;
        // UInt64, Currency and texts are not handed out as scalars; for these nextScalar answers
        // false.
        const bool scalar =
            c.type() != VarType::UInt64 && c.type() != VarType::Currency && !c.isText();
        ASSERT_EQ(r.nextScalar(kind, whole, real), scalar);
        if (!scalar) {
            EXPECT_TRUE(r.nextCell().identical(c)); // left unread for nextCell
            continue;
        }
        EXPECT_EQ(kind, c.type());
        // Doubles and dates arrive in real, integers and booleans in whole, a boolean as 0 or 1.
        // For an empty or null cell only the kind counts.
        if (c.type() == VarType::Double || c.type() == VarType::Date) {
            EXPECT_EQ(real, c.rawDouble());
        } else if (!c.isClear()) {
            EXPECT_EQ(whole, c.type() == VarType::Boolean ? (c.toBool() ? 1 : 0) : c.rawInt());
        }
    }
    EXPECT_TRUE(r.atEnd());
    VarType kind;
    std::int64_t whole;
    double real;
    // At the end nextScalar answers false instead of raising as nextCell does, so callers need
    // atEnd to tell the end from a cell that is not a scalar.
    EXPECT_FALSE(r.nextScalar(kind, whole, real));
    // A cut value and a boolean out of range are refused.
    for (qsizetype n = 0; n < bytes.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_ANY_THROW({
            ResultSetReader t(bytes.left(n));
            while (!t.atEnd())
                if (!t.nextScalar(kind, whole, real))
                    t.nextCell();
        });
    }
    ResultSetWriter b({{QStringLiteral("B"), VarType::Boolean, 0}});
    b.beginRow();
    b.addCell(Variant(true));
    QByteArray bad = b.finish();
    // The last byte of this answer is the payload of its only cell, so true changes from 1 to 2,
    // which is neither boolean value.
    bad[bad.size() - 1] = 2;
    EXPECT_THROW(ResultSetReader(bad).nextScalar(kind, whole, real), EConvertError);
}

TEST(ResultSet, OtherVersionsAreRefused)
{
    ResultSetWriter w({{QStringLiteral("A"), VarType::Integer, 0}});
    QByteArray bytes = w.finish();
    // The second byte holds the format version. There are no rows, so the refusal has to come from
    // the constructor, before any cell is read.
    bytes[1] = 1;
    try {
        ResultSetReader r(bytes);
        FAIL() << "accepted";
    } catch (const EConvertError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("versión de formato 1 no soportada")));
    }
}

// A provider's answer is the value [true, rows] on the wire; the rows of a ResultSetWriter get
// their envelope in front without being copied, and are taken back out the same way.
TEST(ResultSet, OpenAnswersCarryTheRowsWithoutCopies)
{
    ResultSetWriter w({{QStringLiteral("A"), VarType::UString, 0}});
    for (int i = 0; i < 1000; ++i) {
        w.beginRow();
        w.addText("texto", 5);
    }
    QByteArray rows = w.finish();
    // While the writer shared the buffer, changing it would detach and copy it, and the address
    // checks below would fail.
    w = ResultSetWriter({}); // the writer lets go of its bytes
    // A real copy of the bytes; a plain assignment would share the buffer and force the same
    // detach.
    const QByteArray copy(rows.constData(), rows.size());
    // Built through the general serialization, so the shortcut must give the same bytes as the
    // ordinary way.
    const QByteArray expected =
        SerializeVariant(Variant(VariantArray{Variant(true), Variant::fromBinary(copy)}));
    const char* at = rows.constData();
    QByteArray answer = SerializeOpenAnswer(std::move(rows));
    EXPECT_EQ(answer, expected);
    // The envelope is written into room kept in front of the rows, so the answer begins
    // kOpenAnswerEnvelope bytes before the old start while the rows stay at their address.
    EXPECT_EQ(answer.constData() + kOpenAnswerEnvelope, at) << "the rows were copied";
    // Strips the envelope from answer itself; the rows then start again at the address they had at
    // first.
    ASSERT_TRUE(TakeOpenAnswer(answer));
    EXPECT_EQ(answer, copy);
    EXPECT_EQ(answer.constData(), at);
    EXPECT_EQ(ResultSetReader(answer).rowCount(), 1000);
    // Bytes without room in front get the same envelope.
    EXPECT_EQ(SerializeOpenAnswer(copy), expected);

    // Anything else is left for the general reading.
    const QByteArray others[] = {
        SerializeVariant(Variant(VariantArray{Variant(false), Variant(QStringLiteral("error"))})),
        SerializeVariant(Variant(VariantArray{Variant(true), Variant(VariantArray{})})),
        SerializeVariant(
            Variant(VariantArray{Variant(true), Variant::fromBinary(copy), Variant(1)})),
        expected.left(expected.size() - 1),
        expected + QByteArray("x"),
        expected.left(5),
        QByteArray()};
    for (const QByteArray& other : others) {
        // TakeOpenAnswer changes its argument, so it works on a second handle; on a refusal the
        // bytes must be left as they were for the general reading.
        QByteArray bytes = other;
        EXPECT_FALSE(TakeOpenAnswer(bytes));
        EXPECT_EQ(bytes, other);
    }
}

// Releasing what was read leaves the rest of the answer readable, and never touches bytes that
// someone else still holds.
TEST(ResultSet, ReleasingWhatWasReadKeepsTheRest)
{
    ResultSetWriter w(
        {{QStringLiteral("N"), VarType::Integer, 0}, {QStringLiteral("T"), VarType::UString, 0}});
    // Many rows, so that there are plenty of read bytes to release while others are still waiting.
    const int rows = 200000;
    for (int i = 0; i < rows; ++i) {
        w.beginRow();
        w.addInteger(i);
        const QByteArray t = QByteArray::number(i);
        w.addText(t.constData(), t.size());
    }
    const QByteArray kept = w.finish();
    for (bool shared : {false, true}) {
        SCOPED_TRACE(shared);
        QByteArray bytes(kept.constData(), kept.size()); // a buffer of its own
        // In the shared pass this second handle holds the same buffer as the reader; in the other
        // pass the reader is the only owner and is free to give memory back.
        const QByteArray other = shared ? bytes : QByteArray();
        ResultSetReader r(std::move(bytes));
        for (int i = 0; i < rows; ++i) {
            // Also called at row 0, when no cell has been read yet, which must do no harm.
            if (i % 1000 == 0)
                r.releaseRead();
            VarType kind;
            std::int64_t whole = -1;
            double real;
            ASSERT_TRUE(r.nextScalar(kind, whole, real));
            ASSERT_EQ(whole, i);
            const char* text = nullptr;
            qsizetype length = 0;
            ASSERT_TRUE(r.nextText(text, length));
            // The text is compared before the next release, because the pointer refers to bytes
            // already read, which a release may drop.
            ASSERT_EQ(QByteArray(text, length), QByteArray::number(i));
        }
        r.releaseRead();
        EXPECT_TRUE(r.atEnd());
        if (shared) {
            // kept has a buffer of its own, so it still shows what the shared bytes looked like
            // before the releases.
            EXPECT_EQ(other, kept);
        }
    }
}

// A row read whole gives what its cells read one by one give, and is refused where they are.
TEST(ResultSet, RowsReadWholeAsCellByCell)
{
    ResultSetWriter w({{QStringLiteral("A"), VarType::Integer, 0},
                       {QStringLiteral("B"), VarType::UString, 0},
                       {QStringLiteral("C"), VarType::Double, 0},
                       {QStringLiteral("D"), VarType::Binary, 0}});
    // Only this row matches the declared column types. The other two mix in nulls, dates,
    // booleans, currency and an array, so nextRow must go by the kind of each cell.
    w.addRow({Variant::fromInteger(-7), Variant(QStringLiteral("Peña")), Variant::fromDouble(2.5),
              Variant::fromBinary(QByteArray("\x01\x02", 2))});
    w.addRow({Variant::Null(), Variant::fromOleStr(QString()), Variant::fromDate(TDateTime(1.5)),
              Variant::fromWord(65535)});
    w.addRow({Variant::fromInt64(1), Variant(true), Variant::fromCurrencyScaled(5),
              Variant(VariantArray{Variant(1)})});
    const QByteArray bytes = w.finish();
    ResultSetReader byCell(bytes), byRow(bytes);
    // Both vectors are reused from row to row, so a field may still hold something from an earlier
    // row; the kind of the cell tells which one to read.
    std::vector<ResultCell> cells;
    std::vector<Variant> others;
    for (int row = 0; row < 3; ++row) {
        byRow.nextRow(cells, others);
        ASSERT_EQ(cells.size(), 4u);
        for (size_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(testing::Message() << row << "/" << i);
            const Variant v = byCell.nextCell();
            const ResultCell& c = cells[i];
            EXPECT_EQ(c.kind, v.type());
            if (v.isText()) {
                EXPECT_EQ(QString::fromUtf8(c.text, c.length), v.rawString());
            } else if (v.type() == VarType::Double || v.type() == VarType::Date) {
                EXPECT_EQ(c.real, v.rawDouble());
            } else if (v.isOrdinal() && v.type() != VarType::UInt64) {
                // The expected boolean is simply 1 because the only one in these rows is true.
                EXPECT_EQ(c.whole, v.type() == VarType::Boolean ? 1 : v.rawInt());
            } else if (!v.isClear()) {
                // What does not fit a ResultCell, here binary, currency and arrays, comes as a
                // Variant in others at the index of its column, not packed at the front.
                EXPECT_TRUE(others[i].identical(v));
            }
        }
    }
    EXPECT_TRUE(byRow.atEnd());
    EXPECT_THROW(byRow.nextRow(cells, others), EListError);
    for (qsizetype n = 0; n < bytes.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_ANY_THROW({
            ResultSetReader t(bytes.left(n));
            while (!t.atEnd())
                t.nextRow(cells, others);
        });
    }
}

TEST(ResultSet, WriterRefusesRowsOfTheWrongWidth)
{
    ResultSetWriter w({{QStringLiteral("A"), VarType::Integer, 0}});
    EXPECT_THROW(w.addRow({Variant(1), Variant(2)}), Exception);
    // This succeeds only if the row refused above left nothing open behind it.
    w.beginRow();
    EXPECT_THROW(w.beginRow(), Exception); // the open row has no cell yet
    w.addCell(Variant(1));
    EXPECT_THROW(w.addCell(Variant(2)), Exception);
    // The typed cells are refused the same way: past the row's width, outside a row, after the
    // end; the answer keeps what was accepted.
    EXPECT_THROW(w.addInteger(2), Exception);
    // Allowed now because the previous row has all its cells.
    w.beginRow();
    w.addInteger(3);
    EXPECT_THROW(w.addSmallInt(4), Exception);
    EXPECT_THROW(w.addText("x", 1), Exception);
    const QByteArray bytes = w.finish();
    // After finish the writer takes neither cells nor new rows.
    EXPECT_THROW(w.addInteger(5), Exception);
    EXPECT_THROW(w.beginRow(), Exception);
    ResultSetReader r(bytes);
    // Only the accepted values 1 and 3 are there; none of the refused calls left a cell or a row
    // behind.
    ASSERT_EQ(r.rowCount(), 2);
    EXPECT_TRUE(r.nextCell().identical(Variant::fromInteger(1)));
    EXPECT_TRUE(r.nextCell().identical(Variant::fromInteger(3)));
    ResultSetWriter noRow({{QStringLiteral("A"), VarType::Integer, 0}});
    // A cell needs an open row, even the first one of the answer.
    EXPECT_THROW(noRow.addDouble(1.0), Exception);
    // No columns and no rows is still a complete answer that the reader accepts.
    ResultSetWriter empty({});
    EXPECT_EQ(ResultSetReader(empty.finish()).rowCount(), 0);
}

} // namespace
