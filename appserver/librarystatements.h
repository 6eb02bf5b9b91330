// What the general library of a client writes through its session, so that the clerk's desktop
// needs no database connection of its own: the statements EjecutarSQL runs (the deletions of a
// run, the error log row's insert and append, the flag's insert), each only with values of the
// session's own user and of companies where the user may run the program, and the next number
// of a sequence (GenerarRMT), read and written in one write transaction.
//
// The statements are the library's own texts, compared without regard to case or runs of
// blanks; their values arrive by position, in the order of the markers. Markers named after a
// company column (PSM_COD_EMPR, PSMCOD_EMPR) must name a permitted company, markers named after
// a user column (PST_COD_USUA, PST_ACT_USUA and their forms without the underscore) the session's
// user; a statement of the list without both is refused, so a new one cannot slip past them.
//
// A sequence is a company, a table and a column. The table must be one of the data's (never the
// server's own), with a COD_EMPR column and the column named; the number is above both the
// counter in GN_CORMT and the highest number the table holds for the company. The counter is
// read with the engine's row lock (FOR UPDATE on PostgreSQL; SQLite's immediate transaction
// holds the whole file), inside the server's write transaction. The texts written are bounded
// (checkSizes).
#pragma once

#include "platform/core/variant.h"

#include <QString>
#include <QStringList>

class ServerDatabase;
class SessionState;

namespace LibraryStatements {

// True for one of the statements EjecutarSQL runs.
bool isAllowed(const QString& sql);
// Raises Exception, in the clerk's words, unless the values may be bound to the statement's
// markers (names in order, repeats included) for this session.
void checkValues(const QStringList& markers, const VariantArray& values,
                 const SessionState& session);
// Raises Exception naming the bound when the texts would pass it: a new log row's text is at
// most 1024 characters (the library cuts it so), a flag's and a log row's whole text with what
// is appended at most CARACTERES_LOG (SV_PARAM, 2,000,000 by default), so that a client cannot
// fill the database through rows that only ever grow.
void checkSizes(ServerDatabase& db, const QStringList& markers, const VariantArray& values);
constexpr int kNewLogText = 1024;
constexpr int kDefaultLogText = 2000000;
// The next number of the sequence key (company, table name, column name) for this session.
// Raises Exception with the refusal or the database's message; nothing is written then.
std::int32_t nextNumber(ServerDatabase& db, const SessionState& session, const Variant& key);
// The counter's read of the engine ("SQLITE" or "PG"), with its row lock where it has one.
QString counterRead(const QString& engine);

} // namespace LibraryStatements
