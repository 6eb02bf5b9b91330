// The process and error log and the sequence numbers on the embedded database built from the
// application server's schema: straight writes (insert, then append), the 1024 cut, the code
// markup, cleaned driver texts, the cache and its batches, the client list, the statements of
// the other engines as texts, and GenerarRMT with its exclusive transaction over two
// connections.
#include "appserver/serverdatabase.h"
#include "impresion.h"
#include "library/UGnLibre.h"
#include "platform/core/exceptions.h"
#include "platform/data/clientdataset.h"
#include "platform/db/sdatabase.h"
#include "platform/db/squery.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace {

// GoogleTest builds a new fixture for each test, so every test starts with its own directory,
// database file and library object, and no counter or log row carries over.
class Log : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so no test runs without its
        // directory.
        ASSERT_TRUE(dir.isValid());
        archivo = dir.filePath(QStringLiteral("zentar.db"));
        {
            // The inner scope ends this object before the fixture's own connection opens the file.
            // The program code is stored in mixed case on purpose: the tests open the log with
            // "znmriret" and expect the stored spelling back.
            ServerDatabase db(archivo, ServerDatabase::Creation::Allowed);
            db.exec(QStringLiteral("INSERT INTO GN_PROGR (COD_PROG, NOM_PROG) VALUES "
                                   "('ZNmRiret', 'Listado')"));
        }
        abrir(base);
        lib.gStCodUsua = QStringLiteral("ADMIN");
    }

    // Opens any connection on the fixture's file. The concurrency test calls it for its extra
    // connections, each used by one thread.
    void abrir(SDatabase& db)
    {
        db.SetDriverID(QStringLiteral("SQLITE"));
        db.Database = archivo;
        db.Open();
    }

    // Opens run 77 of company 3 as thread 2, with or without the cache. The user passed is OTRO,
    // although SetUp already set ADMIN, so the rows show which of the two wins.
    void iniciar(bool cache = false)
    {
        if (cache)
            lib.InicLogCache(QStringLiteral("znmriret"), 3, 77, &base, QStringLiteral("OTRO"),
                             EncodeDate(2024, 5, 31), QString(), 2);
        else
            lib.InicLog(QStringLiteral("znmriret"), 3, 77, &base, QStringLiteral("OTRO"),
                        EncodeDate(2024, 5, 31), QString(), 2);
    }

    // The texts of the run's rows, in the order of their numbers.
    QStringList textos(int logp = 77)
    {
        SQuery q(&base);
        // Ordering by the row number makes constLast() the row inserted last. An append changes
        // the text of an older row and does not move it. Rows still waiting in the cache are not
        // seen here.
        q.SetSQLText(QStringLiteral("SELECT TXT_ERRO FROM GN_DLOGE WHERE RMT_LOGP = :P "
                                    "ORDER BY RMT_ERRO"));
        q.ParamByName(QStringLiteral("P"))->SetAsInteger(logp);
        q.Open();
        QStringList out;
        for (q.First(); !q.Eof(); q.Next())
            out << q.FieldByName(QStringLiteral("TXT_ERRO"))->AsString();
        return out;
    }

    // Returns the first column of the first row as an integer, so it serves for counts as well as
    // for reading a counter.
    int filas(const QString& sql)
    {
        SQuery q(&base);
        q.SetSQLText(sql);
        q.Open();
        return q.Fields().Fields(0)->AsInteger();
    }

    // Members are destroyed in reverse order, and this order matters: lib, which was given a
    // pointer to base, goes first, then the connection, and the directory with the database file
    // last.
    QTemporaryDir dir;
    QString archivo;
    SDatabase base{QStringLiteral("Prueba")};
    TDtmGnLibre lib;
};

// Builds the key that GenerarRMT takes: company, table and column, in that order, with the company
// as a 16-bit integer.
Variant clave(int empresa, const char* tabla, const char* columna)
{
    return Variant(VariantArray{Variant::fromSmallInt(std::int16_t(empresa)),
                                Variant(QString::fromLatin1(tabla)),
                                Variant(QString::fromLatin1(columna))});
}

} // namespace

TEST_F(Log, InicLogTomaElProgramaDelMaestroYConservaElUsuario)
{
    iniciar();
    EXPECT_EQ(QStringLiteral("ZNmRiret"), lib.gStCodProg); // as the master stores it
    EXPECT_EQ(QStringLiteral("ADMIN"), lib.gStCodUsua);    // a user already set is kept
    EXPECT_EQ(3, lib.gSmCodigoEmpresa);
    EXPECT_EQ(77, lib.gInRmtLogP);
    EXPECT_EQ(2, lib.gInRmtThrd);
    EXPECT_FALSE(lib.gBoIndErro);
    EXPECT_FALSE(lib.gBoCacheLogErrores);
    EXPECT_EQ(&base, lib.QryGnDlogeIns->Connection());
    // The query that looked up the program is closed again once the log is open.
    EXPECT_FALSE(lib.QryGnProgr->Active());

    // A program the master does not hold: the log opens with an empty program code.
    lib.gStCodUsua.clear();
    lib.InicLog(QStringLiteral("NOEXISTE"), 3, 78, &base, QStringLiteral("OTRO"), TDateTime(),
                QString(), 0);
    EXPECT_TRUE(lib.gStCodProg.isEmpty());
    EXPECT_EQ(QStringLiteral("OTRO"), lib.gStCodUsua);
}

TEST_F(Log, GrabarLogInsertaLaPrimeraVezYAgregaDespues)
{
    iniciar();
    lib.GrabarLog(Variant(1234), QStringLiteral("Primer error"));
    EXPECT_TRUE(lib.gBoIndErro);
    EXPECT_EQ(QStringList{QStringLiteral("<b>1234</b>  Primer error")}, textos());
    // Same company, run, user, program and thread as before, so the text goes into the existing
    // row after a line break and no second row appears.
    lib.GrabarLog(Variant(QStringLiteral("E-9")), QStringLiteral("Segundo"));
    EXPECT_EQ(QStringList{QStringLiteral("<b>1234</b>  Primer error\r\n<b>E-9</b>  Segundo")},
              textos());
    EXPECT_EQ(1, filas(QStringLiteral("SELECT COUNT(*) FROM GN_DLOGE WHERE RMT_LOGP = 77 AND "
                                      "RMT_THRD = 2 AND COD_USUA = 'ADMIN' AND COD_PROG = "
                                      "'ZNmRiret' AND ACT_ESTA = 'A' AND COD_EMPR = 3")));
    // Another thread of the run gets its own row.
    lib.gInRmtThrd = 5;
    // GrabarLogQ2 adds no code markup and keeps the blanks at both ends.
    lib.GrabarLogQ2(QStringLiteral("  sin código  "));
    EXPECT_EQ(2, textos().size());
    EXPECT_EQ(QStringLiteral("  sin código  "), textos().at(1));
}

TEST_F(Log, TextoDelErrorConSuCodigo)
{
    struct Caso
    {
        Variant codigo;
        const char* mensaje;
        const char* texto;
    };
    // A fractional code is rounded with halves away from zero, so 12.5 gives 13, not the even 12.
    // Text that reads as a number loses its leading zeros, other text stays whole, and a null
    // leaves the tags empty. From the message go the bracketed driver prefixes, in upper or lower
    // case, and the "dbo." owner; the blank before the last bracket remains.
    const Caso casos[] = {
        {Variant(1234), "falta", "<b>1234</b>  falta"},
        {Variant::fromDouble(12.5), "x", "<b>13</b>  x"},
        {Variant::fromDouble(-7.4), "x", "<b>-7</b>  x"},
        {Variant(QStringLiteral("0042")), "x", "<b>42</b>  x"},
        {Variant(QStringLiteral("ABC-1")), "x", "<b>ABC-1</b>  x"},
        {Variant::Null(), "x", "<b></b>  x"},
        {Variant(QStringLiteral("1")),
         "[Microsoft][ODBC][SQL Server]Violación en dbo.NM_CONTR [sql server]",
         "<b>1</b>  Violación en NM_CONTR "},
    };
    iniciar();
    int hilo = 100;
    for (const Caso& c : casos) {
        // A new thread number for each case forces an insert. With the same number the text would
        // be appended to the previous case's row, and the last row would hold several texts.
        lib.gInRmtThrd = ++hilo;
        lib.GrabarLog(c.codigo, QString::fromUtf8(c.mensaje));
        EXPECT_EQ(QString::fromUtf8(c.texto), textos().constLast()) << c.texto;
        // The client list gets the same code and cleaning, but its text is trimmed, so the blank
        // left by the last case is gone there.
        lib.GrabarLogCli(c.codigo, QString::fromUtf8(c.mensaje));
        EXPECT_EQ(QString::fromUtf8(c.texto).trimmed(),
                  lib.CdsRptErrores->FieldByName(QStringLiteral("TXT_ERRO"))->AsString());
    }
}

TEST_F(Log, CorteDe1024AlInsertarYEnCacheNoAlAgregar)
{
    const QString largo = QString(1100, QLatin1Char('x'));
    iniciar();
    lib.GrabarLog(Variant(1), largo);
    ASSERT_EQ(1, textos().size());
    // The markup counts towards the limit: "<b>1</b>" and two blanks take 10 characters, which
    // leaves room for 1014 of the 1100.
    EXPECT_EQ(1024, textos().at(0).size());
    EXPECT_EQ((QStringLiteral("<b>1</b>  ") + largo).left(1024), textos().at(0));
    lib.GrabarLog(Variant(2), largo);
    // The sum is the stored 1024, the line break of 2, the new markup of 10 and the uncut message
    // of 1100, 2136 in all. SQLite does not enforce a declared text length, so the row can grow
    // past 1024.
    EXPECT_EQ(1024 + 2 + 10 + 1100, textos().at(0).size()); // appended whole
    // GrabarLogQ2 never cuts, not even on insert.
    lib.gInRmtThrd = 9;
    lib.GrabarLogQ2(largo);
    EXPECT_EQ(1100, textos().constLast().size());

    lib.InicLog(); // the client list cuts at the field's width
    lib.GrabarLogQ2Cli(largo);
    EXPECT_EQ(1024, lib.CdsRptErrores->FieldByName(QStringLiteral("TXT_ERRO"))->AsString().size());

    lib.InicLogCache(QStringLiteral("ZNMRIRET"), 3, 90, &base, QString(), TDateTime(), QString(),
                     0);
    // In the cache the cut is made for each row, and AplicarLogCache is needed before textos can
    // see the result.
    lib.GrabarLog(Variant(1), largo);
    lib.AplicarLogCache();
    EXPECT_EQ(1024, textos(90).at(0).size());
}

TEST_F(Log, CacheEscribeCadaCincuentaFilas)
{
    iniciar(true);
    EXPECT_TRUE(lib.gBoCacheLogErrores);
    // Stops one short of a full batch. Up to here the rows exist only as pending changes of the
    // cache, though the error flag is already set.
    for (int i = 1; i <= 49; ++i)
        lib.GrabarLog(Variant(i), QStringLiteral("error %1").arg(i));
    EXPECT_TRUE(lib.gBoIndErro);
    EXPECT_EQ(49, lib.QryInsGnDlogeCache->ChangeCount());
    EXPECT_TRUE(textos().isEmpty());
    // The fiftieth row completes the batch and writes all of it, which leaves no pending change.
    // Unlike the direct mode, each error keeps a row of its own, although run and thread are the
    // same.
    lib.GrabarLog(Variant(50), QStringLiteral("error 50"));
    EXPECT_EQ(0, lib.QryInsGnDlogeCache->ChangeCount());
    const QStringList escritos = textos();
    ASSERT_EQ(50, escritos.size()); // one row per error, numbered by the database
    EXPECT_EQ(QStringLiteral("<b>1</b>  error 1"), escritos.first());
    EXPECT_EQ(QStringLiteral("<b>50</b>  error 50"), escritos.last());
    // GrabarLogQ2 goes through the same cache: this row starts a new batch and stays unseen until
    // it is applied by hand.
    lib.GrabarLogQ2(QStringLiteral("último"));
    EXPECT_EQ(50, textos().size());
    lib.AplicarLogCache();
    EXPECT_EQ(QStringLiteral("último"), textos().constLast());
    EXPECT_EQ(51, filas(QStringLiteral("SELECT COUNT(DISTINCT RMT_ERRO) FROM GN_DLOGE")));
    lib.AplicarLogCache(); // nothing pending: nothing written
    EXPECT_EQ(51, textos().size());
}

TEST_F(Log, AbrirOtroLogEscribeLoPendienteDelAnterior)
{
    iniciar(true);
    for (int i = 0; i < 3; ++i)
        lib.GrabarLog(Variant(i), QStringLiteral("pendiente"));
    EXPECT_EQ(3, lib.QryInsGnDlogeCache->ChangeCount());
    // The new log is run 78 and uses no cache. The three pending rows must be written before the
    // session values change hands, and they must land under run 77, where they were recorded.
    lib.InicLog(QStringLiteral("ZNmRiret"), 3, 78, &base, QString(), TDateTime(), QString(), 0);
    EXPECT_EQ(3, textos(77).size());
    EXPECT_FALSE(lib.gBoCacheLogErrores);
}

TEST_F(Log, CacheConFilasRechazadasLasConservaYLoDice)
{
    iniciar(true);
    lib.GrabarLog(Variant(1), QStringLiteral("bien"));
    lib.gSmCodigoEmpresa = 4;
    // Adds the row straight to the cache, past GrabarLog, which would have filled in the key
    // columns. That makes one row the table accepts and one it refuses in the same batch.
    lib.QryInsGnDlogeCache->Append();
    lib.QryInsGnDlogeCache->FieldByName(QStringLiteral("TXT_ERRO"))->SetAsString("sin llave");
    lib.QryInsGnDlogeCache->Post(); // no company, run or user: the table refuses it
    // One refused row does not undo the others: the valid one is stored, the refused one stays as
    // a pending change, and the exception tells the caller that the batch was not complete.
    EXPECT_THROW(lib.AplicarLogCache(), EDatabaseError);
    EXPECT_EQ(1, lib.QryInsGnDlogeCache->ChangeCount());
    EXPECT_EQ(QStringList{QStringLiteral("<b>1</b>  bien")}, textos());
}

TEST_F(Log, EscrituraSinAbrirElLog)
{
    // A caller that sets the session values and never opens a log: the append works on an
    // existing row, a new row needs the insert that only InicLog builds.
    lib.DBGnLibre->SetDriverID(QStringLiteral("SQLITE"));
    lib.DBGnLibre->Database = archivo;
    lib.gStCodProg = QStringLiteral("ZNmRiret");
    lib.gSmCodigoEmpresa = 3;
    lib.gInRmtLogP = 0;
    try {
        lib.GrabarLog(Variant(5), QStringLiteral("primero"));
        FAIL() << "sin error";
    } catch (const EDatabaseError& e) {
        // The database error reaches the caller with a prefix that names the method that failed.
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Error GrabarLog: "))) << e.what();
    }
    // The flag is raised even though the write failed, so it tells that an error was reported, not
    // that it was stored.
    EXPECT_TRUE(lib.gBoIndErro);
    // The row carries exactly the key the session holds: company 3, run 0, user ADMIN from SetUp,
    // and thread 0. With any other key the next call would find nothing to append to and would
    // fail as before.
    base.ExecSQL(QStringLiteral("INSERT INTO GN_DLOGE (COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG, "
                                "RMT_THRD, TXT_ERRO) VALUES (3, 0, 'ADMIN', 'ZNmRiret', 0, "
                                "'antes')"));
    lib.GrabarLog(Variant(5), QStringLiteral("después"));
    EXPECT_EQ(QStringList{QStringLiteral("antes\r\n<b>5</b>  después")}, textos(0));
}

TEST_F(Log, ListaDelClienteYCerrarLog)
{
    iniciar();
    lib.GrabarLogCli(Variant(8), QStringLiteral("  con blancos  "));
    lib.GrabarLogQ2Cli(QStringLiteral("  texto [SQL Server] "));
    ASSERT_EQ(2, lib.CdsRptErrores->RecordCount());
    lib.CdsRptErrores->First();
    // The message is trimmed before the markup goes in front of it. Trimming only the finished
    // text would leave four blanks after the tag instead of two.
    EXPECT_EQ(QStringLiteral("<b>8</b>  con blancos"),
              lib.CdsRptErrores->FieldByName(QStringLiteral("TXT_ERRO"))->AsString());
    lib.CdsRptErrores->Next();
    EXPECT_EQ(QStringLiteral("texto"),
              lib.CdsRptErrores->FieldByName(QStringLiteral("TXT_ERRO"))->AsString());
    EXPECT_TRUE(textos().isEmpty()); // nothing went to the database
    // InicLog without arguments lowers the error flag and empties the client list.
    lib.InicLog();
    EXPECT_FALSE(lib.gBoIndErro);
    EXPECT_EQ(0, lib.CdsRptErrores->RecordCount());

    TDateTime fin;
    const TDateTime antes = Now();
    // CerrarLog hands the closing time back through its second argument, and it may not be earlier
    // than the start passed in.
    lib.CerrarLog(antes, fin);
    EXPECT_GE(fin, antes);
}

TEST_F(Log, SentenciasPorMotorComoTextos)
{
    // The statement comes as a list of lines, and the join with line feeds is compared whole, so
    // blanks and breaks inside each line count too.
    const QStringList mssql = TDtmGnLibre::SentenciaInsertarLog(QStringLiteral("MSSQL"));
    const QStringList ora = TDtmGnLibre::SentenciaInsertarLog(QStringLiteral("ORA"));
    EXPECT_EQ(QStringLiteral(" INSERT INTO GN_DLOGE (ACT_USUA, ACT_HORA, ACT_ESTA, \n"
                             "                       COD_EMPR, RMT_LOGP, COD_USUA, \n"
                             "                       COD_PROG, FEC_PROC, \n"
                             "                       RMT_THRD, TXT_ERRO  \n) \n"
                             " VALUES (:PST_ACT_USUA, :PDT_ACT_HORA, :PST_ACT_ESTA, \n"
                             "         :PSM_COD_EMPR, :PIN_RMT_LOGP, :PST_COD_USUA, \n"
                             "         :PST_COD_PROG, :PDT_FEC_PROC, \n"
                             "         :PIN_RMT_THRD, :PST_TXT_ERRO  \n) "),
              mssql.join(QLatin1Char('\n')));
    // The ORA form differs in one point: it names RMT_ERRO and gives it a parameter, so the caller
    // must supply the row number. The MSSQL form leaves that column out.
    EXPECT_EQ(QStringLiteral(" INSERT INTO GN_DLOGE (ACT_USUA, ACT_HORA, ACT_ESTA, \n"
                             "                       COD_EMPR, RMT_LOGP, COD_USUA, \n"
                             "                       COD_PROG, FEC_PROC, \n"
                             "                       RMT_THRD, TXT_ERRO  \n, RMT_ERRO \n) \n"
                             " VALUES (:PST_ACT_USUA, :PDT_ACT_HORA, :PST_ACT_ESTA, \n"
                             "         :PSM_COD_EMPR, :PIN_RMT_LOGP, :PST_COD_USUA, \n"
                             "         :PST_COD_PROG, :PDT_FEC_PROC, \n"
                             "         :PIN_RMT_THRD, :PST_TXT_ERRO  \n, :PIN_RMT_ERRO \n) "),
              ora.join(QLatin1Char('\n')));
    // The kind is compared as it stands when statements are built.
    EXPECT_EQ(mssql, TDtmGnLibre::SentenciaInsertarLog(QStringLiteral("ora")));
    EXPECT_EQ(
        QStringLiteral(
            " TXT_ERRO = CAST(TXT_ERRO AS NVARCHAR(MAX)) + CHAR(13) + CHAR(10) + :PST_TXT_ERRO "),
        TDtmGnLibre::SentenciaAgregarLog(QStringLiteral("MSSQL")).at(1));
    EXPECT_EQ(QStringLiteral(" TXT_ERRO = TXT_ERRO || CHR(13)||CHR(10) || :PST_TXT_ERRO "),
              TDtmGnLibre::SentenciaAgregarLog(QStringLiteral("ORA")).at(1));
    EXPECT_EQ(7, TDtmGnLibre::SentenciaAgregarLog(QStringLiteral("ORA")).size());

    struct Sesion
    {
        const char* motor;
        const char *antes, *despues;
    };
    // Here, unlike in the insert, the engine name is matched in either case. An empty text means
    // that the engine needs no statement around the log write.
    const Sesion sesiones[] = {{"MSSQL", "SET NOCOUNT OFF", "SET NOCOUNT ON"},
                               {"mssql", "SET NOCOUNT OFF", "SET NOCOUNT ON"},
                               {"ORA", "", ""},
                               {"SQLITE", "", ""},
                               {"PG", "", ""}};
    for (const Sesion& c : sesiones) {
        EXPECT_EQ(QString::fromLatin1(c.antes),
                  TDtmGnLibre::SentenciaAntesDelLog(QString::fromLatin1(c.motor)))
            << c.motor;
        EXPECT_EQ(QString::fromLatin1(c.despues),
                  TDtmGnLibre::SentenciaDespuesDelLog(QString::fromLatin1(c.motor)))
            << c.motor;
    }

    struct Lectura
    {
        const char* motor;
        const char* texto;
    };
    // The counter must stay locked from this read until its update, or two connections could draw
    // the same number. PG and ora lock with FOR UPDATE and MSSQL with table hints. SQLite has
    // neither, so its text is plain and the lock has to come from the transaction around it. UPPER
    // on both sides makes the table name match in any case.
    const Lectura lecturas[] = {
        {"SQLITE", " SELECT RMT_MAXI  FROM GN_CORMT  WHERE (COD_EMPR = :P_COD_EMPR) AND  (UPPER "
                   "(NOM_TABL) = UPPER (:P_NOM_TABL)) "},
        {"PG", " SELECT RMT_MAXI  FROM GN_CORMT  WHERE (COD_EMPR = :P_COD_EMPR) AND  (UPPER "
               "(NOM_TABL) = UPPER (:P_NOM_TABL))  FOR UPDATE "},
        {"ora", " SELECT RMT_MAXI  FROM GN_CORMT  WHERE (COD_EMPR = :P_COD_EMPR) AND  (UPPER "
                "(NOM_TABL) = UPPER (:P_NOM_TABL))  FOR UPDATE "},
        {"MSSQL", " SELECT RMT_MAXI  FROM GN_CORMT WITH (UPDLOCK, HOLDLOCK)  WHERE (COD_EMPR = "
                  ":P_COD_EMPR) AND  (UPPER (NOM_TABL) = UPPER (:P_NOM_TABL)) "},
    };
    for (const Lectura& l : lecturas)
        EXPECT_EQ(QString::fromLatin1(l.texto),
                  TDtmGnLibre::SentenciaLeerContador(QString::fromLatin1(l.motor)))
            << l.motor;
}

TEST_F(Log, GenerarRMTPorEmpresaYTabla)
{
    const Variant banderas = clave(3, "GN_DLOGF", "RMT_FLAG");
    // Each pair of company and table has its own counter. The first call creates it at 1, the next
    // gives 2, and company 4 starts again at 1.
    EXPECT_EQ(1, TDtmGnLibre::GenerarRMT(&base, banderas));
    EXPECT_EQ(1, filas(QStringLiteral("SELECT RMT_MAXI FROM GN_CORMT WHERE COD_EMPR = 3 AND "
                                      "NOM_TABL = 'GN_DLOGF'")));
    EXPECT_EQ(2, TDtmGnLibre::GenerarRMT(&base, banderas));
    EXPECT_EQ(1, TDtmGnLibre::GenerarRMT(&base, clave(4, "gn_dlogf", "RMT_FLAG")));
    // The table holds 40 and the counter says 10: the number goes above both.
    base.ExecSQL(QStringLiteral("INSERT INTO GN_DLOGF (COD_EMPR, RMT_FLAG) VALUES (5, 40)"));
    base.ExecSQL(QStringLiteral("INSERT INTO GN_CORMT VALUES (5, 'GN_DLOGF', 10)"));
    // The larger of 40 and 10 plus one gives 41, and the counter is raised to it, so the next draw
    // goes on from there.
    EXPECT_EQ(41, TDtmGnLibre::GenerarRMT(&base, clave(5, "GN_DLOGF", "RMT_FLAG")));
    EXPECT_EQ(41, filas(QStringLiteral("SELECT RMT_MAXI FROM GN_CORMT WHERE COD_EMPR = 5")));
    // Without a counter row, the table's maximum starts it.
    base.ExecSQL(QStringLiteral("INSERT INTO GN_DLOGF (COD_EMPR, RMT_FLAG) VALUES (6, 7)"));
    EXPECT_EQ(8, TDtmGnLibre::GenerarRMT(&base, clave(6, "GN_DLOGF", "RMT_FLAG")));
    // A counter row without a number takes the insert and fails on the key.
    base.ExecSQL(QStringLiteral("INSERT INTO GN_CORMT VALUES (7, 'GN_DLOGF', NULL)"));
    EXPECT_THROW(TDtmGnLibre::GenerarRMT(&base, clave(7, "GN_DLOGF", "RMT_FLAG")), EDatabaseError);
    EXPECT_EQ(1, filas(QStringLiteral("SELECT COUNT(*) FROM GN_CORMT WHERE COD_EMPR = 7 AND "
                                      "RMT_MAXI IS NULL")));
    // Names that are not plain identifiers never reach the statement.
    for (const char* malo : {"GN_DLOGF; DROP TABLE GN_CORMT", "", "1X", "A B"})
        EXPECT_THROW(TDtmGnLibre::GenerarRMT(&base, clave(3, malo, "RMT_FLAG")), EDatabaseError)
            << malo;
    // The column name is held to the same rule as the table name.
    EXPECT_THROW(TDtmGnLibre::GenerarRMT(&base, clave(3, "GN_DLOGF", "RMT_FLAG)--")),
                 EDatabaseError);
    // The library's own connection.
    lib.DBGnLibre->Database = archivo;
    // The method on the object draws from the same counter, after the 1 and 2 above. The refused
    // calls for company 3 used up no number.
    EXPECT_EQ(3, lib.GenerarRMT(banderas));
}

TEST_F(Log, GenerarRMTExcluyeAOtraConexion)
{
    // A second connection holds the write lock and moves the counter meanwhile: the first
    // connection's number is read after that commit, never before.
    base.ExecSQL(QStringLiteral("INSERT INTO GN_CORMT VALUES (3, 'GN_DLOGF', 10)"));
    SDatabase otra(QStringLiteral("Otra"));
    abrir(otra);
    // BEGIN IMMEDIATE takes SQLite's write lock at once, before any change, so the thread below
    // cannot start its own write transaction until the COMMIT.
    otra.ExecSQL(QStringLiteral("BEGIN IMMEDIATE"));
    otra.ExecSQL(QStringLiteral("UPDATE GN_CORMT SET RMT_MAXI = 100 WHERE COD_EMPR = 3"));
    base.Close();
    std::atomic<int> numero{0};
    std::atomic<bool> terminado{false};
    // The thread opens a connection of its own. An exception that left the lambda, such as a lock
    // wait that ran out, would end the whole test program.
    std::thread hilo([&] {
        SDatabase propia(QStringLiteral("Hilo"));
        abrir(propia);
        numero = TDtmGnLibre::GenerarRMT(&propia, clave(3, "GN_DLOGF", "RMT_FLAG"));
        terminado = true;
    });
    // Gives the thread time to reach the lock. A slow start cannot fail the next check, since the
    // flag is still false then, but the connection must be willing to wait longer than this pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(terminado.load()); // waiting for the lock
    otra.ExecSQL(QStringLiteral("COMMIT"));
    hilo.join();
    // The counter held 10 before the other transaction and 100 after it. A read made before the
    // commit would have given 11.
    EXPECT_EQ(101, numero.load());

    // Two connections drawing at once never obtain the same number.
    constexpr int kPorHilo = 60;
    std::vector<int> numeros[2];
    std::vector<std::thread> hilos;
    // Each thread fills only its own vector, and the vectors are read after the joins, so they
    // need no lock. Company 9 has no counter row yet, so the threads also compete to create it.
    for (auto& lista : numeros)
        hilos.emplace_back([&, l = &lista] {
            SDatabase propia;
            abrir(propia);
            for (int i = 0; i < kPorHilo; ++i)
                l->push_back(TDtmGnLibre::GenerarRMT(&propia, clave(9, "GN_DLOGF", "RMT_FLAG")));
        });
    for (auto& h : hilos)
        h.join();
    // A set drops duplicates, so 120 elements mean that no number was drawn twice. With 1 as the
    // lowest and 120 as the highest, no number was skipped either.
    std::set<int> todos(numeros[0].begin(), numeros[0].end());
    todos.insert(numeros[1].begin(), numeros[1].end());
    EXPECT_EQ(std::size_t(2 * kPorHilo), todos.size());
    EXPECT_EQ(1, *todos.begin());
    EXPECT_EQ(2 * kPorHilo, *todos.rbegin());
}
