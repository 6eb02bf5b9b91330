// Named markers to PostgreSQL's $n: only real markers are numbered, one number per name; the
// code alone of a text leaves out its quoted texts, names and comments.
#include "pgsql/pgmarkers.h"

#include <gtest/gtest.h>

namespace {

TEST(PgMarkers, OnlyRealMarkersAreNumbered)
{
    struct Case
    {
        const char* sql;
        const char* expected;
        QStringList names;
    };
    // A name is matched without regard to case and keeps its first spelling: in the first case
    // :uno and :UNO are both $1, so three markers need only two values, given in the order of
    // names.
    const Case cases[] = {
        {"SELECT * FROM T WHERE A = :uno AND B = :dos OR A = :UNO",
         "SELECT * FROM T WHERE A = $1 AND B = $2 OR A = $1",
         {"uno", "dos"}},
        {"SELECT ':no', \"a:no\", E'\\':no', x::int FROM T WHERE y = :si",
         "SELECT ':no', \"a:no\", E'\\':no', x::int FROM T WHERE y = $1",
         {"si"}},
        {"SELECT $$ :no $$, $t$ :no $t$ -- :no\n, /* :no /* :no */ */ :si",
         "SELECT $$ :no $$, $t$ :no $t$ -- :no\n, /* :no /* :no */ */ $1",
         {"si"}},
        {"SELECT 'it''s :no' || :a_1 FROM T", "SELECT 'it''s :no' || $1 FROM T", {"a_1"}},
        {"SELECT :fecdesde, :fechasta, :fecdesde", "SELECT $1, $2, $1", {"fecdesde", "fechasta"}},
    };
    // The trace names the text at fault, since the loop goes on after a failed case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        const PgPositional p = ToPgPositional(QString::fromUtf8(c.sql));
        EXPECT_EQ(p.sql, QString::fromUtf8(c.expected));
        EXPECT_EQ(p.names, c.names);
    }
}

TEST(PgMarkers, TheCodeAloneKeepsItsPlacesAndBlanksTextsNamesAndComments)
{
    const QString sql =
        QStringLiteral("/* EXPLAIN */ SELECT 'x; DROP', \"a;b\", $t$ ; $t$ -- ; EXPLAIN\n FROM T;");
    const QString code = PgCodeOnly(sql);
    // Equal length means that a position found in the code alone is the same position in the full
    // text.
    EXPECT_EQ(code.size(), sql.size());
    // simplified() folds the blanks, so the one semicolon left is the last, which really ends the
    // statement.
    EXPECT_EQ(code.simplified(), QStringLiteral("SELECT , , FROM T;"));
}

} // namespace
