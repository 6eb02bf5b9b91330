// The one map of SQLite's declared column types, name by name, and the statement owner: a failed
// prepare owns nothing, the tail points after the first statement, a moved statement is
// finalised once.
#include "platform/db/sqlitecolumntype.h"
#include "platform/db/sqlitestatement.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

// Runs SqliteColumnTypeOf over a table of declared types, then drives SqliteStatement against a
// fresh in-memory database for each fixture test. Every table row is checked for both type and
// width. The statement tests look at what a prepare leaves behind and at who owns the handle after
// a move, and the fixture's close then acts as the leak check, since SQLite refuses to close a
// connection that still has statements.
struct Caso
{
    const char* declarado;
    TFieldType tipo;
    int ancho;
};

// A width is expected only for character types declared with a length: VARCHAR(80) gives 80, while
// NUMERIC(18,2) and VARBINARY(10) give 0. CHAR and VARCHAR without a length become memos, as there
// is no width to give a fixed or string field. Letter case and stray spaces must not matter.
const Caso kCasos[] = {
    {"", TFieldType::ftUnknown, 0},
    {"   ", TFieldType::ftUnknown, 0},
    {"SMALLINT", TFieldType::ftSmallint, 0},
    {"smallint", TFieldType::ftSmallint, 0},
    {"INT2", TFieldType::ftSmallint, 0},
    {"TINYINT", TFieldType::ftSmallint, 0},
    {"BIGINT", TFieldType::ftLargeint, 0},
    {"INT8", TFieldType::ftLargeint, 0},
    {"INTEGER", TFieldType::ftInteger, 0},
    {"INT", TFieldType::ftInteger, 0},
    {"INT4", TFieldType::ftInteger, 0},
    {"MEDIUMINT", TFieldType::ftInteger, 0},
    {"DATETIME", TFieldType::ftDateTime, 0},
    {"TIMESTAMP", TFieldType::ftDateTime, 0},
    {"TIMESTAMP WITH TIME ZONE", TFieldType::ftDateTime, 0},
    {"DATE", TFieldType::ftDate, 0},
    {"TIME", TFieldType::ftTime, 0},
    {"BOOL", TFieldType::ftBoolean, 0},
    {"BOOLEAN", TFieldType::ftBoolean, 0},
    {"BLOB", TFieldType::ftBlob, 0},
    {"BYTEA", TFieldType::ftBlob, 0},
    {"VARBINARY(10)", TFieldType::ftBlob, 0},
    {"CHAR(1)", TFieldType::ftFixedChar, 1},
    {"CHAR (8)", TFieldType::ftFixedChar, 8},
    {"NCHAR(3)", TFieldType::ftFixedChar, 3},
    {"CHARACTER(20)", TFieldType::ftFixedChar, 20},
    {"VARCHAR(80)", TFieldType::ftString, 80},
    {" varchar( 12 ) ", TFieldType::ftString, 12},
    {"NVARCHAR(40)", TFieldType::ftString, 40},
    {"CHARACTER VARYING(30)", TFieldType::ftString, 30},
    {"VARCHAR2(5)", TFieldType::ftString, 5},
    {"CHAR", TFieldType::ftMemo, 0},
    {"VARCHAR", TFieldType::ftMemo, 0},
    {"TEXT", TFieldType::ftMemo, 0},
    {"CLOB", TFieldType::ftMemo, 0},
    {"REAL", TFieldType::ftFloat, 0},
    {"FLOAT", TFieldType::ftFloat, 0},
    {"DOUBLE", TFieldType::ftFloat, 0},
    {"DOUBLE PRECISION", TFieldType::ftFloat, 0},
    {"NUMERIC(18,2)", TFieldType::ftFloat, 0},
    {"DECIMAL(10, 4)", TFieldType::ftFloat, 0},
    {"MONEY", TFieldType::ftFloat, 0},
    {"JSON", TFieldType::ftUnknown, 0},
    {"XYZ(4)", TFieldType::ftUnknown, 0},
};

TEST(TipoColumnaSqlite, CadaNombreDeclaradoTieneSuTipoYAncho)
{
    for (const Caso& c : kCasos) {
        const SqliteColumnType t = SqliteColumnTypeOf(QByteArrayView(c.declarado));
        EXPECT_EQ(int(t.type), int(c.tipo)) << c.declarado;
        EXPECT_EQ(t.size, c.ancho) << c.declarado;
    }
}

class Conexion : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK); }
    // The statements are locals of the test body, so they are destroyed before this runs. One left
    // unfinalised makes sqlite3_close return SQLITE_BUSY.
    void TearDown() override { EXPECT_EQ(sqlite3_close(db), SQLITE_OK) << "sentencia sin cerrar"; }
    sqlite3* db = nullptr;
};

TEST_F(Conexion, PrepararDaElRestoYUnErrorNoDejaSentencia)
{
    const QByteArray texto("SELECT 1;  SELECT 2");
    SqliteStatement s(db, texto);
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(s.prepareResult(), SQLITE_OK);
    // The first statement with its semicolon takes 9 bytes, so the tail starts at offset 9 and
    // keeps both spaces.
    EXPECT_EQ(texto.mid(s.tailOffset()), QByteArray("  SELECT 2"));
    EXPECT_EQ(sqlite3_step(s.get()), SQLITE_ROW);

    SqliteStatement malo(db, "SELEC 1");
    EXPECT_FALSE(malo.ok());
    EXPECT_EQ(malo.prepareResult(), SQLITE_ERROR);

    // SQLite reports success for text holding only blanks or comments but gives no statement, so
    // ok() has to depend on the handle and not on the result code.
    SqliteStatement vacio(db, "  -- nada\n");
    EXPECT_FALSE(vacio.ok());
    EXPECT_EQ(vacio.prepareResult(), SQLITE_OK);
}

TEST_F(Conexion, MoverLaSentenciaLaCierraUnaSolaVez)
{
    SqliteStatement a(db, "SELECT 1");
    SqliteStatement b(std::move(a));
    EXPECT_FALSE(a.ok());
    ASSERT_TRUE(b.ok());
    SqliteStatement c(db, "SELECT 2");
    // The target already owns SELECT 2, which must be finalised here or the close in TearDown
    // fails. Reading 1 below proves that c now holds the statement that began in a.
    c = std::move(b);
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(sqlite3_step(c.get()), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(c.get(), 0), 1);
}

} // namespace
