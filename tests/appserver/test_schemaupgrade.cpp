// A database left at schema version 1 by an earlier server: opening it brings it to the latest
// version (the contracts' period indexes, with planner statistics) without touching its rows,
// also when two sessions open it at the same moment.
#include "fixture.h"

#include <QThread>

#include <sqlite3.h>

#include <atomic>
#include <barrier>
#include <thread>

namespace {

// Builds the file as the first server did: the first script, its version row, WAL journal.
void crearVersion1(const QString& archivo)
{
    // sqlite3 is used directly here, so ServerDatabase lends only the text of its first script and
    // none of its opening steps run on the file yet.
    sqlite3* db = nullptr;
    // A failed ASSERT_ returns from this helper alone, not from the test that called it. That is
    // why both tests ask HasFatalFailure() right after the call.
    ASSERT_EQ(sqlite3_open_v2(archivo.toUtf8().constData(), &db,
                              SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
              SQLITE_OK);
    // The journal mode stands before BEGIN because SQLite cannot switch to WAL inside a
    // transaction. The rest is one transaction, so a failing statement leaves no half-made tables.
    // The rows cover what an upgrade could damage: an open contract with a null FEC_DEJA, a closed
    // one, a second company and a number outside ASCII, which is why the script goes out as UTF-8.
    const QByteArray script =
        ("PRAGMA journal_mode=WAL;\nBEGIN;\n" + ServerDatabase::schemaScript(1, "SQLITE") +
         "\nINSERT INTO SV_VERSI (NUM_VERS, DES_VERS, FEC_APLI) VALUES "
         "(1, 'Esquema inicial', '2024-01-01 00:00:00.000');\n"
         "INSERT INTO NM_CONTR (COD_EMPR, COD_EMPL, NRO_CONT, FEC_INGR, FEC_DEJA, TIP_CONT, "
         "IND_ACTI) VALUES (1, 1001, 'C1', '2024-03-01 00:00:00.000', NULL, 'F', 'A'), "
         "(1, 1002, 'C2', '2023-01-02 00:00:00.000', '2024-03-15 00:00:00.000', 'F', 'I'), "
         "(5, 2001, 'Ñ3', '2024-03-05 00:00:00.000', NULL, 'S', 'A');\n"
         "INSERT INTO SV_USUAR (COD_USUA, HAS_CLAV, IND_ACTI, IND_BLOQ, CAN_FALL) VALUES "
         "('VIEJO', 'h', 'S', 'N', 0);\nCOMMIT;")
            .toUtf8();
    // err stays null when the script succeeds, and a std::string must not be built from null,
    // hence the test. The text is copied, then freed with sqlite3_free, and the handle closed, all
    // before the ASSERT_ that may return early.
    char* err = nullptr;
    const int rc = sqlite3_exec(db, script.constData(), nullptr, nullptr, &err);
    const std::string msg = err ? err : "";
    sqlite3_free(err);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << msg;
}

// Gives the names of the indexes created by a CREATE INDEX on NM_CONTR. SQLite's automatic indexes
// for keys and unique columns have a null sql and are left out. The order by name lets a caller
// compare the joined list as one string.
QStringList indicesContratos(ServerDatabase& db)
{
    QStringList l;
    QSqlQuery q = db.exec("SELECT name FROM sqlite_master WHERE type = 'index' AND "
                          "tbl_name = 'NM_CONTR' AND sql IS NOT NULL ORDER BY name");
    while (q.next())
        l << q.value(0).toString();
    return l;
}

} // namespace

TEST(SchemaUpgrade, VersionOneFileReachesTheLatestWithItsRowsIntact)
{
    // Declared before the database so that it is destroyed after it: the connection closes first,
    // then the folder and its files go.
    QTemporaryDir dir;
    const QString archivo = dir.filePath("v1.db");
    crearVersion1(archivo);
    if (HasFatalFailure())
        return;
    // The 7 is written out on purpose. A new schema version stops the test here, before the index
    // names and version descriptions below, which must be brought up to date with it.
    ASSERT_EQ(ServerDatabase::latestSchemaVersion(), 7);

    // The constructor is the whole upgrade: the checks that follow call no other step first.
    ServerDatabase db(archivo);
    EXPECT_EQ(db.schemaVersion(), 7);
    // The server's tables left the data file for the server file, rows and all.
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM main.sqlite_master WHERE name LIKE 'SV\\_%' "
                        "ESCAPE '\\' AND name <> 'SV_VERSI'")
                  .toInt(),
              0);
    // The sv. prefix matters: without it SQLite would also accept a table still left in main, and
    // the check would pass on a table that had not moved.
    EXPECT_EQ(db.scalar("SELECT COD_USUA FROM sv.SV_USUAR").toString(), "VIEJO");
    // The administration's log is the server's, out of the clients' file.
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM sv.SV_BITAC").toInt(), 0);
    EXPECT_TRUE(QFile::exists(ServerDatabase::ServerFileFor(archivo)));
    EXPECT_EQ(indicesContratos(db).join(' '),
              "NM_CONTR_ACTI_INGR NM_CONTR_DEJA_ACTI NM_CONTR_INGR NM_CONTR_MOVI");
    // The planner has statistics for the new indexes.
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM sqlite_stat1 WHERE tbl = 'NM_CONTR' AND idx IN "
                        "('NM_CONTR_ACTI_INGR', 'NM_CONTR_DEJA_ACTI')")
                  .toInt(),
              2);
    // The period indexes name the contracts' employees too.
    for (const char* indice : {"NM_CONTR_INGR", "NM_CONTR_DEJA_ACTI"})
        EXPECT_EQ(db.scalar(QString("SELECT group_concat(name, ';') FROM (SELECT name FROM "
                                    "pragma_index_info('%1') ORDER BY seqno)")
                                .arg(QLatin1String(indice)))
                      .toString()
                      .section(';', -1),
                  "COD_EMPL")
            << indice;
    // The whole history is compared. Version 1 must keep the description inserted by
    // crearVersion1, and the later versions must each have left one row with its own text.
    QSqlQuery v = db.exec("SELECT NUM_VERS, DES_VERS FROM SV_VERSI ORDER BY NUM_VERS");
    QStringList versiones;
    while (v.next())
        versiones << v.value(0).toString() + ":" + v.value(1).toString();
    EXPECT_EQ(versiones.join('|'),
              QString::fromUtf8("1:Esquema inicial|2:Índices de los contratos por periodo|"
                                "3:Tablas del servidor en su propio archivo; intentos fallidos "
                                "por usuario y dirección|4:Índices de los contratos por periodo "
                                "con el empleado|5:Generación de los permisos, que las sesiones "
                                "abiertas comparan; notas por usuario|6:Bitácora de la "
                                "administración del servidor|7:Índices del movimiento de "
                                "personal por centro de costo y residencia"));
    // Every change of users, grants and permissions moves their generation, whoever makes it.
    const qint64 first = db.grantsGeneration();
    // The order counts. The UPDATE and DELETE of SV_USEMP act on the row inserted just before
    // them, and so do those of SV_USPRO; moved ahead of their INSERT they would change no row. The
    // first UPDATE writes the 'S' that VIEJO already has, so even a write of the same value has to
    // move the generation.
    for (const char* change :
         {"UPDATE SV_USUAR SET IND_ACTI = 'S'", "INSERT INTO SV_USEMP VALUES ('VIEJO', 5, 'C')",
          "UPDATE SV_USEMP SET TIP_USUA = 'A' WHERE COD_EMPR = 5",
          "DELETE FROM SV_USEMP WHERE COD_EMPR = 5",
          "INSERT INTO SV_USPRO VALUES ('VIEJO', 'ZNmRiret', 5, 'S', 'S', "
          "'N', 'N', 'N', 'S', 'S')",
          "UPDATE SV_USPRO SET IND_PERM = 'N'", "DELETE FROM SV_USPRO"}) {
        SCOPED_TRACE(change);
        // Read again for each statement, so one that leaves the generation still fails under its
        // own trace instead of hiding behind the others.
        const qint64 before = db.grantsGeneration();
        db.exec(QString::fromLatin1(change));
        EXPECT_GT(db.grantsGeneration(), before);
    }
    EXPECT_GT(db.grantsGeneration(), first);
    EXPECT_EQ(db.setting("NOTAS_USUARIO", "-"), "200");
    EXPECT_EQ(db.setting("NOTAS_MINUTO", "-"), "10");
    // IFNULL turns the null leaving date of an open contract into "-", so a null that became an
    // empty text would show in the joined string.
    QSqlQuery c = db.exec("SELECT COD_EMPR, NRO_CONT, FEC_INGR, IFNULL(FEC_DEJA, '-'), IND_ACTI "
                          "FROM NM_CONTR ORDER BY NRO_CONT");
    QStringList filas;
    while (c.next())
        filas << QString("%1 %2 %3 %4 %5")
                     .arg(c.value(0).toString(), c.value(1).toString(), c.value(2).toString(),
                          c.value(3).toString(), c.value(4).toString());
    EXPECT_EQ(filas.join('|'),
              QString::fromUtf8("1 C1 2024-03-01 00:00:00.000 - A|"
                                "1 C2 2023-01-02 00:00:00.000 2024-03-15 00:00:00.000 I|"
                                "5 Ñ3 2024-03-05 00:00:00.000 - A"));
}

TEST(SchemaUpgrade, TwoSessionsOpeningAVersionOneFileTogetherBothSucceed)
{
    // Whether the two openings really overlap depends on timing, so the race is run five times.
    // Each round needs a new file, since one successful opening leaves it at version 7 with
    // nothing more to upgrade.
    for (int vuelta = 0; vuelta < 5; ++vuelta) {
        SCOPED_TRACE(vuelta);
        QTemporaryDir dir;
        const QString archivo = dir.filePath("v1.db");
        crearVersion1(archivo);
        if (HasFatalFailure())
            return;
        // Holds both threads until the second arrives, so they reach the constructor as close
        // together as possible.
        std::barrier juntos(2);
        // Each thread writes just the element of its own index, and the test reads them after both
        // joins, so no lock is needed.
        QString errores[2];
        int versiones[2] = {0, 0};
        auto sesion = [&](int i) {
            juntos.arrive_and_wait();
            try {
                // Built and destroyed within the thread that uses it, because a Qt SQL connection
                // belongs to the thread that made it.
                ServerDatabase db(archivo);
                versiones[i] = db.schemaVersion();
            } catch (const Exception& e) {
                // An exception that left the thread's function would end the whole program, so its
                // message is kept and checked after the join.
                errores[i] = e.Message();
            }
        };
        std::thread a(sesion, 0), b(sesion, 1);
        a.join();
        b.join();
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(errores[i].toStdString(), "") << "sesión " << i;
            EXPECT_EQ(versiones[i], 7) << "sesión " << i;
        }
        ServerDatabase db(archivo);
        // Seven version rows mean no step was recorded twice; the one user and three contracts
        // show that the rows were neither lost nor doubled by two upgrades at once.
        EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM SV_VERSI").toInt(), 7);
        EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM SV_USUAR").toInt(), 1);
        EXPECT_EQ(indicesContratos(db).size(), 4);
        EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM NM_CONTR").toInt(), 3);
    }
}
