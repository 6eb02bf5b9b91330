// SQL functions of the query connections that take the place of SQLite's own where theirs can
// spend one call for far longer than a statement's time limit (the progress handler only runs
// between steps, never inside one call), or fail silently:
//   instr(X, Y)            found with a linear search (SQLite's compares Y at every place of X:
//                          the product of the lengths);
//   replace(X, Y, Z)       the same;
//   trim, ltrim, rtrim(X, Y) with a set of characters Y looked up in a table, not compared one
//                          by one at every character of X;
//   printf, format         rendered by SQLite's own formatter conversion by conversion, and an
//                          error (not an empty text) when the result passes the connection's
//                          length limit.
// Each gives what SQLite's function of the same name gives for the same arguments. LIKE and GLOB
// stay SQLite's own: their cost is bounded by the pattern and value length limits the
// connection sets.
#pragma once

struct sqlite3;

// Returns false when the engine refuses a function (the message says which).
bool InstallClientFunctions(sqlite3* db, const char** failedName);
