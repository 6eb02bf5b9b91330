// What a client's statement reaches, read from PostgreSQL's own analysis of it: the query tree
// the server prints for a statement it has parsed and resolved (debug_print_parse, in the text
// form of nodeToString). Every function, operator and relation it names appears there by its
// catalogue identifier, whatever the text looked like (a quoted name, a schema, an overload, an
// implicit cast, a call inside a sub-select, a CTE or a FROM list), and so does every kind of
// node the statement is made of. The reader fails closed: a tree it cannot follow, a function
// node without its function, or a node kind off the list is a refusal, never a pass.
#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

struct PgQueryTree
{
    bool readable = false;    // a QUERY whose nodes all closed and carried their identifiers
    QString utility;          // the outer statement's utilityStmt ("?" when not printed)
    QStringList commandTypes; // :commandType of every QUERY, outermost first
    QSet<QString> kinds;      // every node kind, as printed ("FUNCEXPR", "RANGETBLENTRY" ...)
    QSet<quint32> functions;  // pg_proc identifiers (calls, operators' and windows' functions)
    QSet<quint32> operators;  // pg_operator identifiers
    QSet<quint32> relations;  // pg_class identifiers of the tables and views read

    // Reads the printed tree (line breaks of the print are blanks).
    static PgQueryTree read(const QByteArray& printed);

    // The refusal, in the clerk's Spanish, of a tree that is not a plain reading statement
    // (every query in it a SELECT, no utility such as EXPLAIN) made of the allowed node kinds;
    // empty when it is. The functions, operators and relations are checked against the
    // catalogue by the caller.
    QString structureRefusal() const;
};
