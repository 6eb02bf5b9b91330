// Reading PostgreSQL's printed query tree: every function, operator and relation is found by its
// field wherever it stands (also across the print's line breaks), names that hold field-like
// text are not taken for fields, and whatever the reader cannot follow is a refusal, never a
// pass: a tree cut short, a call without its function, a kind off the list, a utility, a query
// inside that writes.
#include "pgsql/pgquerytree.h"

#include <gtest/gtest.h>

namespace {

// Puts the given nodes in the target list of an otherwise empty query, with no utility and no
// range table, so a refusal comes from those nodes alone. The default command 1 is what the
// accepted rows carry; a 4 or a 6 is refused below.
QByteArray query(const QByteArray& inside, const char* command = "1")
{
    return "{QUERY :commandType " + QByteArray(command) +
           " :querySource 0 :utilityStmt <> :rtable <> :targetList (" + inside + ")}";
}

// One table drives both outcomes: PgQueryTree::read parses the print, structureRefusal says
// whether the result can be judged, and the identifier sets count for the rows that pass.
TEST(PgQueryTree, EveryIdentifierIsFoundAndWhatCannotBeFollowedIsRefused)
{
    // A well-formed call, reused cut short and with text before it, so those rows fail for the cut
    // or the prefix and not for the call. Its result type 2278 and parameter type 20 are numbers
    // too, yet the first row expects 2880 alone.
    const QByteArray call =
        "{TARGETENTRY :expr {FUNCEXPR :funcid 2880 :funcresulttype 2278 :args ({PARAM :paramid 1 "
        ":paramtype 20})} :resno 1 :resname pg_advisory_lock}";
    struct Case
    {
        const char* name;
        QByteArray printed;
        QSet<quint32> functions;
        QSet<quint32> operators;
        QSet<quint32> relations;
        // A fragment looked up inside the message, so the rest of its wording can change without
        // touching the table.
        const char* refusal; // empty: the structure passes
    };
    // In the operators row, 96 stands in three fields and is expected once, and the zeros of
    // :sortop, :relid and :startInRangeFunc are left out, while a :funcid of 0 must be kept. In
    // the cut row, left(60) ends just after ":rtable", before its value and with the outer brace
    // still open.
    const Case cases[] = {
        {"a call", query(call), {2880}, {}, {}, ""},
        {"the print's line breaks",
         "{QUERY :commandType 1 :utilityStmt <>\n:targetList ({TARGETENTRY :expr {FUNCEXPR\n"
         ":funcid\n2880 :args <>} :resno 1})}",
         {2880},
         {},
         {},
         ""},
        {"operators, sorts and a relation",
         query("{TARGETENTRY :expr {OPEXPR :opno 96 :opfuncid 65 :args <>}} "
               "{SORTGROUPCLAUSE :eqop 96 :sortop 97} {SORTGROUPCLAUSE :eqop 96 :sortop 0} "
               "{ROWCOMPAREEXPR :opnos (o 95 521)} {RANGETBLENTRY :rtekind 0 :relid 16385} "
               "{RANGETBLENTRY :rtekind 3 :relid 0} {WINDOWCLAUSE :startInRangeFunc 0 "
               ":endInRangeFunc 4134}"),
         {65, 4134},
         {95, 96, 97, 521},
         {16385},
         ""},
        {"a name that looks like a field",
         query("{TARGETENTRY :expr {CONST :consttype 23} :resname \\ :funcid\\ 2880}"),
         {},
         {},
         {},
         ""},
        {"a call's function 0 stays to be refused",
         query("{TARGETENTRY :expr {FUNCEXPR :funcid 0 :args <>}}"),
         {0},
         {},
         {},
         ""},
        {"a call without its function",
         query("{TARGETENTRY :expr {FUNCEXPR :funcresulttype 2278 :args <>}}"),
         {},
         {},
         {},
         "no pudo revisar"},
        {"an aggregate without its function",
         query("{TARGETENTRY :expr {AGGREF :args <>}}"),
         {},
         {},
         {},
         "no pudo revisar"},
        {"cut short", query(call).left(60), {}, {}, {}, "no pudo revisar"},
        {"not a query", "{TARGETENTRY :resno 1}", {}, {}, {}, "no pudo revisar"},
        {"text before the tree", "parse tree: " + query(call), {}, {}, {}, "no pudo revisar"},
        {"nothing", "", {}, {}, {}, "no pudo revisar"},
        {"a utility",
         "{QUERY :commandType 6 :utilityStmt ? :rtable <>}",
         {},
         {},
         {},
         "solo ejecuta una única sentencia SELECT"},
        {"a printed utility",
         "{QUERY :commandType 6 :utilityStmt {EXPLAINSTMT :query {QUERY :commandType 1 "
         ":utilityStmt <>}}}",
         {},
         {},
         {},
         "solo ejecuta una única sentencia SELECT"},
        {"a query inside that writes",
         query("{COMMONTABLEEXPR :ctequery {QUERY :commandType 4 :utilityStmt <>}}"),
         {},
         {},
         {},
         "solo ejecuta una única sentencia SELECT"},
        {"row locks",
         query("{ROWMARKCLAUSE :rti 1 :strength 4}"),
         {},
         {},
         {},
         "FOR UPDATE / FOR SHARE"},
        {"a kind off the list",
         query("{TARGETENTRY :expr {XMLEXPR :op 2 :args <>}}"),
         {},
         {},
         {},
         "XML"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PgQueryTree tree = PgQueryTree::read(c.printed);
        const QString why = tree.structureRefusal();
        // In a refused row the {} sets are filler: nothing is checked about what the reader had
        // collected by then.
        if (*c.refusal == '\0') {
            EXPECT_TRUE(why.isEmpty()) << why.toStdString();
            // Exact equality, so a number too many, such as a type taken for a function, fails as
            // a missing one does.
            EXPECT_EQ(tree.functions, c.functions);
            EXPECT_EQ(tree.operators, c.operators);
            EXPECT_EQ(tree.relations, c.relations);
        } else {
            EXPECT_TRUE(why.contains(QString::fromUtf8(c.refusal))) << why.toStdString();
        }
    }
}

} // namespace
