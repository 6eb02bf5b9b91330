// The query connections' own instr, replace, trim and printf: for every argument in the tables
// they answer what SQLite's functions of the same name answer (kind and bytes), on a
// connection without them; past the length limit printf and replace fail as too big instead of
// answering an empty text.
#include "appserver/clientfunctions.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

// Owns one private in-memory database, closed when the object goes out of scope. Copying is
// deleted because two copies would close the same handle.
class Connection
{
public:
    explicit Connection(bool ours)
    {
        sqlite3_open(":memory:", &db_);
        // Without the flag the connection keeps SQLite's built-in functions and so serves as the
        // reference. A fatal gtest assertion cannot be used in a constructor, hence EXPECT.
        if (ours) {
            EXPECT_TRUE(InstallClientFunctions(db_, nullptr));
        }
    }
    ~Connection() { sqlite3_close(db_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // typeof, hex and the result code of one expression.
    QString eval(const QString& expression)
    {
        // The kind is needed beside the bytes because hex works on a number's text: integer 123
        // and text '123' both give 313233. It also tells NULL from an empty text, since hex gives
        // nothing for either.
        const QByteArray sql =
            ("SELECT typeof(v), hex(v) FROM (SELECT " + expression + " AS v)").toUtf8();
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, sql.constData(), -1, &st, nullptr) != SQLITE_OK)
            return "prepare: " + QString::fromUtf8(sqlite3_errmsg(db_));
        const int rc = sqlite3_step(st);
        // The code stands as the answer unless a row arrives, so a runtime error reads as a bare
        // number, while a value reads like "integer 37".
        QString out = QString::number(rc);
        if (rc == SQLITE_ROW)
            out = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) +
                  " " +
                  QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
        // The column texts belong to the statement, so they are copied into out first. An
        // unfinalized statement would make sqlite3_close refuse to close the database.
        sqlite3_finalize(st);
        return out;
    }
    // Public so that a test can change limits on the handle.
    sqlite3* db_ = nullptr;
};

void expectSame(const std::initializer_list<const char*>& expressions)
{
    Connection sqlite(false), ours(true);
    for (const char* e : expressions) {
        // A failed EXPECT does not end the loop, so the trace shows which expression differed.
        SCOPED_TRACE(e);
        EXPECT_EQ(ours.eval(e).toStdString(), sqlite.eval(e).toStdString());
    }
}

} // namespace

TEST(ClientFunctions, InstrFindsWhatSqliteFinds)
{
    // Positions count characters unless both arguments are blobs, which count bytes. 'ñu' in
    // 'ñandú ñu' is at 7, where a byte count would give 9; x'0203' in x'00010203' is at 3.
    expectSame({"instr('abcabc', 'ca')",   "instr('abc', '')",
                "instr('', 'a')",          "instr('', '')",
                "instr(NULL, 'a')",        "instr('a', NULL)",
                "instr('ñandú ñu', 'ñu')", "instr('aaa', 'aaaa')",
                "instr(12345, 34)",        "instr(x'00010203', x'0203')",
                "instr(x'00010203', x'')", "instr(x'', x'01')",
                "instr(x'616263', 'bc')",  "instr('abc', x'63')",
                "instr('ñ', x'b1')",       "instr(x'c3b1b1', x'b1')",
                "instr('xñb', x'b1')",     "instr(1.5, '.')",
                "instr('abc', 'c')",       "instr(printf('%.*c', 5000, 'a') || 'b', 'ab')"});
}

TEST(ClientFunctions, ReplaceGivesWhatSqliteGives)
{
    // Matches do not overlap, so 'aaaa' with 'aa' to 'b' gives 'bb'. An empty pattern leaves the
    // input alone, which the numeric and NULL-replacement cases probe together with the result's
    // kind.
    expectSame(
        {"replace('abcabc', 'b', 'XY')", "replace('aaaa', 'aa', 'b')", "replace('abc', '', 'x')",
         "replace(123, '', 'x')", "replace(NULL, 'a', 'b')", "replace('abc', NULL, 'b')",
         "replace('abc', 'b', NULL)", "replace('abc', '', NULL)", "replace('ñandú', 'ñ', 'n')",
         "replace('abc', 'abc', '')", "replace('abc', 'abcd', 'x')", "replace(12.5, '.', ',')",
         "replace(x'616263', 'b', 'z')", "replace('', 'a', 'b')", "replace('aXa', 'X', '')"});
}

TEST(ClientFunctions, TrimsTakeWhatSqlitesTake)
{
    // The second argument is a set of characters, not a prefix: 'abchicba' with 'cab' leaves 'hi'.
    // Since ñ and é share their first byte in UTF-8, a bytewise set would cut characters apart;
    // the blobs probe broken sequences.
    expectSame({"trim('xxhixx', 'x')",
                "ltrim('xxhixx', 'x')",
                "rtrim('xxhixx', 'x')",
                "trim('  hi  ', ' ')",
                "trim('abchicba', 'cab')",
                "trim('hi', '')",
                "trim(NULL, 'x')",
                "trim('hi', NULL)",
                "trim('ññhiñ', 'ñ')",
                "rtrim('hié', 'é')",
                "trim('éhié', 'e')",
                "trim(12300, '0')",
                "ltrim(x'c3b1c3b161', x'c3')",
                "rtrim(x'61c3b1', x'b1')",
                "trim(x'61c3b1b1', x'c3b1')",
                "rtrim(x'61c3b1b1', x'c3b1b1')",
                "trim(x'b1c3b161b1', x'b1c3')",
                "trim(x'c3b1c3', x'c3' || 'ñ')",
                "rtrim(x'61c3b1', 'ñ' || x'b1')",
                "trim('aaa', 'a')",
                "rtrim('', 'a')"});
}

TEST(ClientFunctions, PrintfRendersAsSqlitesDoes)
{
    // Each star takes its own argument ahead of the value, and a negative width aligns left, so
    // '%-*d' with -4 and 2 gives '2' and three spaces. With %c the precision repeats the
    // character: '%.*c' with 3 and 'ab' gives 'aaa', which other tests use to build long texts.
    expectSame(
        {"printf('')",
         "printf(NULL)",
         "printf('%s', NULL)",
         "printf('%d')",
         "printf('x')",
         "printf('%5%|%-5c|%5.3c|%!.2s|%q|%Q|%w', 'ñb', 'xy', 'ñandú', 'it''s', NULL, 'a\"b')",
         "printf('%d|%lld|%u|%x|%X|%o|%#x|%#o|%+d|% d|%05d|%-05d|%,d|%r|%p', -5, "
         "123456789012, -1, 255, 255, 8, 255, 8, 5, 5, 42, 42, 1234567, 3, 255)",
         "printf('%5.2f|%e|%g|%E|%G|%!.3f|%.0f|%#g|%-10.3e|', 3.14159, 1e10, 0.1, 2.5, "
         "1e-7, 2.0, 2.5, 1.0, -3.5)",
         "printf('%z|%n|end', 'zz')",
         "printf('%T rest', 1)",
         "printf('%S', 1)",
         "printf('a%')",
         "printf('a%5')",
         "printf('a%y b', 1)",
         "printf('%n')",
         "printf('%*d|%-*d|%.*s|%*.*f', 5, 1, -4, 2, 2, 'abcdef', 8, 2, 3.14159)",
         "printf('%c', 'é')",
         "printf('%c', '')",
         "printf('%c', NULL)",
         "printf('%.3c|%5.3c|%-6.2c|%-3c|', 'x', 'y', 'z', 'w')",
         "printf('%!5.2s|', 'ñañ')",
         "printf('%.*c', 3, 'ab')",
         "printf('%.*c', -3, 'ab')",
         "printf('%*c', -4, 'é')",
         "printf('%5.3c', 'ñ')",
         "printf('%c', x'b1')",
         "printf('%c', x'c3b1b1b1b1')",
         "printf('%ld %lu %lx', -1, -1, -1)",
         "printf('%l')",
         "printf('%5l.2f', 1.0)",
         "printf('%.2ld', 7)",
         "printf('%2147483648d', 1)",
         "printf('%-+ #0,10.3d', 12345)",
         "printf('%+ d % +d', 1, 1)",
         "printf('%s', 1.5)",
         "printf('%d', '12abc')",
         "printf('%f', 'x')",
         "printf('%s %s', x'414243', 7)",
         "format('%d-%s', 3, 'x')",
         "printf('%.3q|%!.2Q|%.1w', 'a''b''c', 'ñ''x', '\"x')",
         "printf('%!s', 'ñ')",
         "printf('%.0c|', 'x')",
         "printf('%%%%')"});
}

TEST(ClientFunctions, ResultsPastTheLengthLimitAreErrorsNotEmptyTexts)
{
    Connection ours(true);
    // The limit holds for this connection alone and counts bytes.
    sqlite3_limit(ours.db_, SQLITE_LIMIT_LENGTH, 1000);
    const QString tooBig = QString::number(SQLITE_TOOBIG);
    // The joined case has two pieces of 600 that each fit, but their 1200 together do not; the
    // replace case grows 900 bytes to 1800.
    for (const char* e :
         {"printf('%.*c', 1001, 'a')", "printf('%2000d', 1)", "printf('%.2000f', 1.0)",
          "printf('%s%s', printf('%.*c', 600, 'a'), printf('%.*c', 600, 'b'))",
          "printf('%.2147483647c', 'a')", "format('%.*c', 5000, 'x')",
          "replace(printf('%.*c', 900, 'a'), 'a', 'bb')"}) {
        SCOPED_TRACE(e);
        // An empty text would come back as a row starting with "text", so it cannot pass for the
        // error code.
        EXPECT_EQ(ours.eval(e), tooBig);
    }
    // Just under the limit the call must still succeed. Taking length inside keeps eval's own hex
    // small, as 999 bytes would become 1998 digits and break the limit. The number 999 reads as
    // 393939.
    EXPECT_EQ(ours.eval("length(printf('%.*c', 999, 'a'))"), "integer 393939");
    EXPECT_EQ(ours.eval("length(replace(printf('%.*c', 499, 'a'), 'a', 'bb'))"), "integer 393938");
}
