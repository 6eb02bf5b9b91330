// The demo database on PostgreSQL: the rows of a demo SQLite database (its data file and its
// server file) copied into a PostgreSQL database prepared by PgSchema, table by table with COPY,
// so that both engines hold the same rows from the same seed. The tables are emptied first.
#pragma once

#include "pgsql/pgschema.h"

#include <QSqlDatabase>
#include <QString>

class PgDemoCopy
{
public:
    // Raises Exception naming the table on failure; returns the rows copied.
    static qint64 copy(const QString& sqliteDataFile, QSqlDatabase& admin,
                       const PgSchema::Roles& roles);
};
