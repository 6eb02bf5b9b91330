// SQL functions that the suite's statements use and the embedded SQLite engine lacks or does
// differently, installed on every SQLite connection of the direct database library:
//   CHR(n)            the character of code point n (Oracle's CHR; NULL for NULL or no such
//                     character), so "TXT || CHR(13) || CHR(10) || :P" runs as on Oracle;
//   UPPER(x), LOWER(x) letter case of every Unicode letter (SQLite's own only knows ASCII),
//                     so codes with accents and "ñ" compare as on the servers.
#pragma once

struct sqlite3;

// Returns false when the engine refuses a function (the message says which).
bool InstallSqliteFunctions(sqlite3* db, const char** failedName);
