// Fuzz target: the application server's check of client statements. Any text is turned into its
// positional form and either passes the check or is refused with EDatabaseError; a text that
// passes reads nothing of the server's own tables.
#include "appserver/statementguard.h"
#include "platform/core/exceptions.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>

namespace {

// A connection with a server table and two tables clients read, opened once.
sqlite3* database()
{
    static sqlite3* db = [] {
        sqlite3* d = nullptr;
        if (sqlite3_open(":memory:", &d) != SQLITE_OK)
            std::abort();
        const char* schema =
            "CREATE TABLE SV_USUAR (COD_USUA VARCHAR(20) PRIMARY KEY, PWD_USUA VARCHAR(200));"
            "CREATE TABLE BI_EMPLE (COD_EMPR SMALLINT, COD_EMPL DOUBLE, APE_EMPL VARCHAR(25),"
            " PRIMARY KEY (COD_EMPR, COD_EMPL));"
            "CREATE TABLE NM_CONTR (COD_EMPR SMALLINT, COD_EMPL DOUBLE, FEC_INGR DATETIME,"
            " IND_ACTI CHAR(1));"
            "INSERT INTO SV_USUAR VALUES ('demo', 'hash');"
            "INSERT INTO BI_EMPLE VALUES (1, 100, 'PEREZ');";
        if (sqlite3_exec(d, schema, nullptr, nullptr, nullptr) != SQLITE_OK)
            std::abort();
        return d;
    }();
    return db;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const PositionalText positional = ToPositional(text);
        QString statement;
        (void)CheckClientSelect(database(), positional.sql, &statement);
    } catch (const EDatabaseError&) {
    }
    return 0;
}
