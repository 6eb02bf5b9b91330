// The one reading of SQLite's declared column types for the whole project: the direct
// connection's queries and the application server's answers both take a column's kind from
// here. SQLite keeps whatever type name a table declares; the names the suite's schemas use map
// as follows (case and blanks ignored, "(n)" gives the width of a text):
//   SMALLINT, INT2, TINYINT            -> Smallint      BIGINT, INT8           -> Largeint
//   any other name holding INT         -> Integer       BOOL, BOOLEAN          -> Boolean
//   DATETIME, TIMESTAMP...             -> DateTime      DATE                   -> Date
//   TIME...                            -> Time          BLOB, BYTEA, ...BINARY -> Blob
//   CHAR(n), NCHAR(n), CHARACTER(n)    -> FixedChar n   VARCHAR(n), NVARCHAR(n),
//   CHAR, TEXT, CLOB (no width)        -> Memo            CHARACTER VARYING(n) -> String n
//   REAL, FLOAT, DOUBLE..., NUMERIC, DECIMAL, MONEY    -> Float
// Anything else (and no declared type: an expression) is Unknown, and the caller takes the kind
// the values have.
#pragma once

#include "platform/data/field.h"

#include <QByteArrayView>

struct SqliteColumnType
{
    TFieldType type = TFieldType::ftUnknown;
    int size = 0; // declared text width, else 0

    bool operator==(const SqliteColumnType&) const = default;
};

SqliteColumnType SqliteColumnTypeOf(QByteArrayView declared);
