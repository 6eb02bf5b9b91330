// Fuzz target: the application server's check of client statements (ClientConnection). Any text
// either passes the check or is refused with an Exception; a text that passes runs under the
// time limit and reads only the company-filtered views, never a server table.
#include "appserver/clientconnection.h"
#include "appserver/serverdatabase.h"
#include "platform/core/exceptions.h"

#include <QDir>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>

namespace {

// A small data file (the real schema, two companies' rows) and its client connection, made once.
ClientConnection& connection()
{
    static QTemporaryDir dir;
    static ClientConnection* c = [] {
        const QString file = dir.filePath("fuzz.db");
        {
            ServerDatabase db(file);
            db.exec("INSERT INTO BI_EMPLE (COD_EMPR, COD_EMPL, NOM_EMPL, APE_EMPL) VALUES "
                    "(1, 100, 'ANA', 'PEREZ'), (3, 300, 'LUIS', 'ROJAS-Q7ZK3WX9')");
            db.exec("INSERT INTO SV_USUAR (COD_USUA, HAS_CLAV, IND_ACTI, IND_BLOQ, CAN_FALL) "
                    "VALUES ('demo', 'hash-J4VT8PL2', 'S', 'N', 0)");
        }
        auto* made = new ClientConnection(file);
        made->setCompanies({1});
        return made;
    }();
    return *c;
}

// A text's hash. The protected values are recognised by it, not by comparing texts: libFuzzer
// takes the operands of a text comparison into its dictionary, and would soon write the value as
// a literal of its own ("SELECT 'ROJAS'"), which is no leak. For the same reason the values are
// long and odd, so that no mutation writes them by chance.
std::uint64_t huella(const char* t)
{
    std::uint64_t h = 1469598103934665603ull;
    for (; *t; ++t)
        h = (h ^ std::uint8_t(*t)) * 1099511628211ull;
    return h;
}

bool protegido(const char* t)
{
    static const std::uint64_t empleado = huella("ROJAS-Q7ZK3WX9"), clave = huella("hash-J4VT8PL2");
    const std::uint64_t h = huella(t);
    return h == empleado || h == clave;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    ClientConnection& c = connection();
    try {
        SqliteStatement st = c.prepareClient(text);
        c.startClock(1);
        for (int rows = 0; rows < 1000 && sqlite3_step(st.get()) == SQLITE_ROW; ++rows) {
            for (int i = 0; i < sqlite3_column_count(st.get()); ++i) {
                const char* t = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), i));
                // Company 3's employee and the server's hash never arrive.
                if (t && protegido(t))
                    std::abort();
            }
        }
        c.stopClock();
    } catch (const Exception&) {
        c.stopClock();
    }
    return 0;
}
