// The library against the application server and its database, on a fixture built from the
// real schema: LocalQuerys through provider "DtsPTemporal", DiviPol, the direct connection with
// the engine rules of the embedded database (after-connect, the append clause, conditional
// text, the log statements and the cache), the library through the session as on a network
// client, and the installation settings it reads.
#include "appserver/appserverconfig.h"
#include "appserver/embeddedserver.h"
#include "appserver/passwordhash.h"
#include "appserver/serverdatabase.h"
#include "appserver/sqlvalues.h"
#include "impresion.h"
#include "library/UGnLibre.h"
#include "platform/core/exceptions.h"
#include "platform/data/clientdataset.h"
#include "platform/db/sdatabase.h"
#include "platform/db/squery.h"
#include "platform/remote/sclientdataset.h"
#include "platform/remote/sdcomconnection.h"
#include "sesionadmin.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Creates the parent folder first, so tests can name files in folders that do not exist yet, and
// truncates, so a second call replaces the earlier settings completely. The assertion is fatal
// only to this helper: on failure it returns and the calling test goes on.
void escribir(const QString& ruta, const QByteArray& texto)
{
    QDir().mkpath(QFileInfo(ruta).absolutePath());
    QFile f(ruta);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(texto);
}

// Gives each test its own temporary installation: ZENTAR_HOME points at the folder, the database
// is seeded there and the embedded server is registered over it. Tests that go through the server
// call conectarServidor first; those on the direct connection write their settings file instead.
// The connection is declared after the folder, so it is destroyed before the folder is removed.
class Servidor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes the framework skip the test body, so no test runs without its
        // folder.
        ASSERT_TRUE(raiz.isValid());
        qputenv("ZENTAR_HOME", raiz.path().toUtf8());
        // A password left in the environment of whoever runs the tests would otherwise reach
        // ConfigurarDBGnLibre and change what the connection tests see.
        qunsetenv("ZENTAR_DB_CLAVE");
        config.databaseFile = raiz.filePath(QStringLiteral("Datos/zentar.db"));
        clave = PasswordHash::randomPassword(12);
        {
            // The block closes this handle before the server is registered, so the seed rows are
            // complete and released when the first session opens the file.
            ServerDatabase db(config.databaseFile, ServerDatabase::Creation::Allowed);
            auto x = [&](const QString& sql, const QVariantList& v = {}) { db.exec(sql, v); };
            // The mixed-case spelling matters: later tests look the program up as ZNMRIRET and
            // znmriret and expect this stored form back.
            x(QStringLiteral("INSERT INTO GN_PROGR (COD_PROG, NOM_PROG) VALUES ('ZNmRiret', 'L')"));
            x(QStringLiteral("INSERT INTO GN_EMPRE (COD_EMPR, NOM_EMPR, NIT_EMPR, INI_EMPR) "
                             "VALUES (1, 'Andina', 900, 'AND')"));
            // The password is random for each test and only its hash is stored, so the plain text
            // in clave is the one way to log in. The minimum iteration count keeps the hashing in
            // every SetUp short.
            x(QStringLiteral("INSERT INTO SV_USUAR (COD_USUA, HAS_CLAV, IND_ACTI, IND_BLOQ, "
                             "CAN_FALL) VALUES ('ADMIN', ?, 'S', 'N', 0)"),
              {PasswordHash::make(clave, PasswordHash::kMinIterations)});
            // ADMIN is granted company 1 alone. The session test relies on company 3 having no
            // grant to see its writes refused.
            x(QStringLiteral("INSERT INTO SV_USEMP VALUES ('ADMIN', 1, 'A')"));
            // Country 0 is needed by two tests: the residence names expect it to be filtered out,
            // and VerOrden expects it as one of exactly two rows.
            x(QStringLiteral("INSERT INTO GN_PAISE (COD_PAIS, NOM_PAIS) VALUES (0, 'NINGUNO')"));
            x(QStringLiteral("INSERT INTO GN_PAISE (COD_PAIS, NOM_PAIS) VALUES (1, 'COLOMBIA')"));
            // One table holds the three levels, with 0 for the levels below the row's own: 1-5-0-0
            // is the department, 1-5-1-0 the municipality and 1-5-1-7 the locality. The name sits
            // in NOM_MPIO at every level.
            const char* const divisiones[][5] = {{"1", "5", "0", "0", "ANTIOQUIA"},
                                                 {"1", "5", "1", "0", "MEDELLÍN"},
                                                 {"1", "5", "1", "7", "EL POBLADO"}};
            for (const auto& d : divisiones)
                x(QStringLiteral("INSERT INTO GN_DIVIP (COD_PAIS, COD_DPTO, COD_MPIO, COD_LOCA, "
                                 "NOM_MPIO) VALUES (?, ?, ?, ?, ?)"),
                  {QString(d[0]).toInt(), QString(d[1]).toInt(), QString(d[2]).toInt(),
                   QString(d[3]).toInt(), QString::fromUtf8(d[4])});
        }
        // Comes after the seeding because the configuration passed here names the database file
        // that the sessions will use.
        RegisterEmbeddedAppServer(config);
    }
    void TearDown() override
    {
        // The registration is process-wide, so it is removed before the next test registers a
        // server over another folder.
        UnregisterEmbeddedAppServer();
        qunsetenv("ZENTAR_HOME");
    }

    void conectarServidor() { IniciarSesionAdmin(conexion, clave); }

    QTemporaryDir raiz;
    AppServerConfig config;
    QString clave;
    SDCOMConnection conexion;
};

} // namespace

// Checks each level's name on its own: a code that is absent gives NO EXISTE, while a locality
// that was not given gives an empty name.
TEST_F(Servidor, LocalQuerysNombresDeLaResidencia)
{
    conectarServidor();
    TDtmGnLibre lib;
    struct Caso
    {
        Variant pais, dpto, mpio, loca;
        const char *nomPais, *nomDpto, *nomMpio, *nomLoca;
    };
    // The locality column separates the cases: 7 exists and gives its name, null and 0 both count
    // as not given and yield an empty text, and 9 is a real code with no row, so it yields NO
    // EXISTE. In the fifth case department 6 is missing, and municipality 2 under it is reported
    // missing too.
    const Caso casos[] = {
        {Variant(1), Variant(5), Variant(1), Variant(7), "COLOMBIA", "ANTIOQUIA", "MEDELLÍN",
         "EL POBLADO"},
        {Variant(1), Variant(5), Variant(1), Variant::Null(), "COLOMBIA", "ANTIOQUIA", "MEDELLÍN",
         ""},
        {Variant(1), Variant(5), Variant(1), Variant(0), "COLOMBIA", "ANTIOQUIA", "MEDELLÍN", ""},
        {Variant(1), Variant(5), Variant(1), Variant(9), "COLOMBIA", "ANTIOQUIA", "MEDELLÍN",
         "NO EXISTE"},
        {Variant(1), Variant(6), Variant(2), Variant(0), "COLOMBIA", "NO EXISTE", "NO EXISTE", ""},
        // Country 0 is in the table but outside the client filter.
        {Variant(0), Variant(5), Variant(1), Variant::Null(), "NO EXISTE", "NO EXISTE", "NO EXISTE",
         ""},
    };
    for (const Caso& c : casos) {
        // Declared inside the loop so that a name left by the previous case cannot pass for a
        // result of this one.
        QString p, d, m, l;
        lib.LocalQuerys(&conexion, c.pais, c.dpto, c.mpio, c.loca, p, d, m, l);
        EXPECT_EQ(QString::fromUtf8(c.nomPais), p);
        EXPECT_EQ(QString::fromUtf8(c.nomDpto), d);
        EXPECT_EQ(QString::fromUtf8(c.nomMpio), m);
        EXPECT_EQ(QString::fromUtf8(c.nomLoca), l);
    }
    // The lookups stay open for later calls.
    for (SClientDataSet* ds : {lib.QryPais, lib.QryDpto, lib.QryMpio, lib.QryLoca})
        EXPECT_TRUE(ds->Active()) << ds->Name().toStdString();
    // The department lookup reads its name from the NOM_MPIO column, so the label is what tells
    // the reader that the field holds a department.
    EXPECT_EQ(QStringLiteral("Nombre Departamento"),
              lib.QryDpto->FieldByName(QStringLiteral("nom_mpio"))->DisplayLabel());
}

// DiviPol writes the names straight into the dataset's current record. The field names and the
// codes follow the same order, country first, and fewer names than codes may be given: here four
// codes but only two target fields.
TEST_F(Servidor, DiviPolLlenaLosCamposDelDataset)
{
    conectarServidor();
    TClientDataSet ds;
    ds.AddField(QStringLiteral("NOM_PAIS"), TFieldType::ftString, 40);
    ds.AddField(QStringLiteral("NOM_DPTO"), TFieldType::ftString, 40);
    ds.CreateDataSet();
    // Leaves the dataset with a new record in edit, which DiviPol needs in order to assign the
    // fields. The values are read back below without a Post.
    ds.Append();
    TDtmGnLibre::DiviPol(&conexion, &ds, {QStringLiteral("NOM_PAIS"), QStringLiteral("NOM_DPTO")},
                         {Variant(1), Variant(5), Variant::Null(), Variant::Null()});
    EXPECT_EQ(QStringLiteral("COLOMBIA"), ds.FieldByName(QStringLiteral("NOM_PAIS"))->AsString());
    EXPECT_EQ(QStringLiteral("ANTIOQUIA"), ds.FieldByName(QStringLiteral("NOM_DPTO"))->AsString());
}

// Runs the stored statements against the real embedded file: append to an existing log row, read
// through the parameter cache, then write new rows through the update cache. The steps depend on
// each other, since the row inserted first is the one that is later extended and counted.
TEST_F(Servidor, ConexionDirectaConLasReglasDelMotorEmbebido)
{
    escribir(TDtmGnLibre::ArchivoConexion(), "[DBGnLibre]\nDriverID=SQLITE\n");
    TDtmGnLibre lib;
    lib.ConfigurarDBGnLibre();
    EXPECT_EQ(config.databaseFile, lib.DBGnLibre->Database); // the default: the server's file
    lib.DBGnLibre->Open(); // the "other" kind runs no session statements
    ASSERT_TRUE(lib.DBGnLibre->Connected());
    // The locking hint belongs to a conditional section for another engine, so it must be gone
    // from the text once the driver is SQLITE.
    EXPECT_FALSE(lib.QryInsGnDloge->ExpandedSQL().contains(QStringLiteral("NOLOCK")));

    // Seeds the row by hand with the text 'uno', because the update statement extends an existing
    // text and does not create the row.
    lib.DBGnLibre->ExecSQL(
        QStringLiteral("INSERT INTO GN_DLOGE (ACT_USUA, ACT_ESTA, COD_EMPR, RMT_LOGP, COD_USUA, "
                       "COD_PROG, RMT_THRD, TXT_ERRO) VALUES ('ADMIN', 'A', 1, 77, 'ADMIN', "
                       "'ZNmRiret', 0, 'uno')"));
    // The log key in parameter order: company, process, user, program and thread. The program is
    // given in capitals while the row stores ZNmRiret, so the statements below find it only if
    // they compare without regard to case.
    const QList<Variant> clave{Variant::fromSmallInt(1), Variant(77), Variant("ADMIN"),
                               Variant("ZNMRIRET"), Variant(0)};
    // The stored append statement carries the concatenation clause that runs here.
    SQuery* upd = lib.QryUpdGnDloge;
    // The text is set apart from the key, since it is the sixth parameter and is not part of the
    // list that the two queries share.
    upd->ParamByName(QStringLiteral("PST_TXT_ERRO"))->SetAsString(QStringLiteral("dos"));
    const QStringList nombres{QStringLiteral("PSM_COD_EMPR"), QStringLiteral("PIN_RMT_LOGP"),
                              QStringLiteral("PST_COD_USUA"), QStringLiteral("PST_COD_PROG"),
                              QStringLiteral("PIN_RMT_THRD")};
    for (int i = 0; i < nombres.size(); ++i)
        upd->ParamByName(nombres.at(i))->SetValue(clave.at(i));
    upd->ExecSQL();
    // Exactly one row proves that the key matched; a case-sensitive comparison of the program
    // would give 0.
    EXPECT_EQ(1, upd->RowsAffected());

    lib.ReConsultar(lib.QryGnDlogeCount, clave);
    EXPECT_EQ(1, lib.QryGnDlogeCount->FieldByName(QStringLiteral("CONTEO"))->AsInteger());
    // ReConsultar skips the database when the query is open with the same values: the second call
    // leaves the counter as it was, and the third, with the force argument, raises it by one.
    const auto enviadas = lib.QryGnDlogeCount->StatementsSent();
    lib.ReConsultar(lib.QryGnDlogeCount, clave);
    EXPECT_EQ(enviadas, lib.QryGnDlogeCount->StatementsSent());
    lib.ReConsultar(lib.QryGnDlogeCount, clave, true);
    EXPECT_EQ(enviadas + 1, lib.QryGnDlogeCount->StatementsSent());

    lib.ReConsultar(lib.QryInsGnDloge, clave);
    ASSERT_EQ(1, lib.QryInsGnDloge->RecordCount());
    // The append clause puts a carriage return and line feed between the old text and the new one,
    // so 'uno' followed by 'dos' stays one row with two lines.
    EXPECT_EQ(QStringLiteral("uno\r\ndos"),
              lib.QryInsGnDloge->FieldByName(QStringLiteral("TXT_ERRO"))->AsString());

    // A lowercase code still finds the program and returns it as stored. The result is trimmed, so
    // padding in the column does not affect the comparison.
    lib.ReConsultar(lib.QryGnProgr, {Variant("znmriret")});
    EXPECT_EQ(QStringLiteral("ZNmRiret"),
              lib.QryGnProgr->FieldByName(QStringLiteral("COD_PROG"))->AsString().trimmed());

    // The cache: appended rows go in one call, numbered by the database.
    SQuery* cache = lib.QryInsGnDlogeCache;
    // The query has to be open before rows can be appended to it. RMT_ERRO is left unset in the
    // loop because the database assigns it.
    cache->Open();
    for (int i = 0; i < 3; ++i) {
        cache->Append();
        cache->FieldByName(QStringLiteral("ACT_USUA"))->SetAsString(QStringLiteral("ADMIN"));
        cache->FieldByName(QStringLiteral("ACT_HORA"))->SetAsDateTime(Now());
        cache->FieldByName(QStringLiteral("ACT_ESTA"))->SetAsString(QStringLiteral("A"));
        cache->FieldByName(QStringLiteral("COD_EMPR"))->SetAsSmallInt(1);
        cache->FieldByName(QStringLiteral("RMT_LOGP"))->SetAsInteger(78);
        cache->FieldByName(QStringLiteral("COD_USUA"))->SetAsString(QStringLiteral("ADMIN"));
        cache->FieldByName(QStringLiteral("COD_PROG"))->SetAsString(QStringLiteral("ZNmRiret"));
        cache->FieldByName(QStringLiteral("RMT_THRD"))->SetAsInteger(0);
        cache->FieldByName(QStringLiteral("TXT_ERRO"))
            ->SetAsString(QStringLiteral("error %1").arg(i));
        cache->Post();
    }
    // Post only stores the rows in the cache, so three changes are pending here and nothing has
    // reached the table yet.
    EXPECT_EQ(3, cache->ChangeCount());
    // A limit of -1 lets the call go on whatever the number of failing rows, and the result is the
    // count of errors. Zero errors also empties the pending changes.
    EXPECT_EQ(0, cache->ApplyUpdates(-1));
    EXPECT_EQ(0, cache->ChangeCount());
    SQuery leer(lib.DBGnLibre);
    // Process 78 keeps these rows apart from the one seeded under 77. Counting distinct values
    // that are not null shows that each row got its own number: two rows sharing one would give 2.
    leer.SetSQLText(QStringLiteral("SELECT COUNT(DISTINCT RMT_ERRO) AS N FROM GN_DLOGE "
                                   "WHERE RMT_LOGP = 78 AND RMT_ERRO IS NOT NULL"));
    leer.Open();
    EXPECT_EQ(3, leer.FieldByName(QStringLiteral("N"))->AsInteger());
}

// Nothing calls ConfigurarDBGnLibre here: the first query opens the connection, and opening it
// reads the settings. An empty section is enough, since the defaults lead to the server's own
// file.
TEST_F(Servidor, ConexionSinConfigurarLeeLosAjustesAlAbrir)
{
    escribir(TDtmGnLibre::ArchivoConexion(), "[DBGnLibre]\n");
    TDtmGnLibre lib;
    EXPECT_TRUE(lib.DBGnLibre->Database.isEmpty());
    lib.ReConsultar(lib.QryGnProgr, {Variant("ZNMRIRET")});
    EXPECT_TRUE(lib.DBGnLibre->Connected());
    EXPECT_EQ(config.databaseFile, lib.DBGnLibre->Database);
    EXPECT_EQ(1, lib.QryGnProgr->RecordCount());
    // A refused setting surfaces when the connection opens, not when the module is created.
    lib.DBGnLibre->Close();
    // Clearing the name after closing puts the connection back in its unconfigured state, so the
    // next opening reads the file again and meets the refused password.
    lib.DBGnLibre->Database.clear();
    escribir(TDtmGnLibre::ArchivoConexion(), "[DBGnLibre]\nClave=abc\n");
    // The parameter is the same as before, so the force argument is passed to make sure that the
    // query really goes to the connection.
    EXPECT_THROW(lib.ReConsultar(lib.QryGnProgr, {Variant("ZNMRIRET")}, true), Exception);
    EXPECT_FALSE(lib.DBGnLibre->Connected());
}

// Covers the two static rules without opening a connection. They read the driver differently: the
// session statements ignore case, the concatenation clause does not.
TEST_F(Servidor, ReglasPorMotor)
{
    struct Caso
    {
        const char* driver;
        int sentencias;
        bool clausulaA;
    };
    // The pair MSSQL and mssql shows the difference: both get the two session statements, but only
    // the exact capitals get the NVARCHAR(MAX) clause. Drivers outside the two server kinds get no
    // statements at all.
    const Caso casos[] = {{"MSSQL", 2, true}, {"mssql", 2, false},  {"ORA", 1, false},
                          {"ora", 1, false},  {"SQLITE", 0, false}, {"PG", 0, false}};
    for (const Caso& c : casos) {
        const QString id = QString::fromLatin1(c.driver);
        EXPECT_EQ(c.sentencias, TDtmGnLibre::SentenciasAlConectar(id).size()) << c.driver;
        EXPECT_EQ(c.clausulaA,
                  TDtmGnLibre::ClausulaConcatenacion(id).contains(QStringLiteral("NVARCHAR(MAX)")))
            << c.driver;
    }
    // The list comparison fixes the order as well as the text. Both statements make the session
    // day-month-year and keep the row counts being reported.
    EXPECT_EQ(
        QStringList({QStringLiteral("SET NOCOUNT OFF"), QStringLiteral("SET DATEFORMAT dmy")}),
        TDtmGnLibre::SentenciasAlConectar(QStringLiteral("MSSQL")));
    EXPECT_EQ(QStringList({QStringLiteral("ALTER SESSION SET NLS_DATE_FORMAT = 'DD/MM/YYYY'")}),
              TDtmGnLibre::SentenciasAlConectar(QStringLiteral("ORA")));
}

// Follows the settings from a missing file, through unusable values, to a connection that fails.
// The version falls back to a default, while the date format has none and raises an error instead.
TEST_F(Servidor, AjustesDeLaInstalacion)
{
    TDtmGnLibre lib;
    const QString textos = raiz.filePath(QStringLiteral("Version/Textos.ini"));
    const TDateTime fecha = EncodeDateTime(2024, 3, 17, 14, 30, 0, 0);
    EXPECT_EQ(65, lib.VersionMSSQL()); // no file
    EXPECT_THROW(lib.FechaServidor(fecha), Exception);
    struct Version
    {
        const char* valor;
        std::int16_t numero;
    };
    // Only a whole number is taken: 90 is used as it is, while abc, 9.5 and an empty value each
    // fall back to 65, the same as having no file.
    const Version versiones[] = {{"90", 90}, {"abc", 65}, {"9.5", 65}, {"", 65}};
    for (const Version& v : versiones) {
        escribir(textos, QByteArray("[VERSION]\nMSSQL=") + v.valor +
                             "\n[FormatoFechaServidor]\nFormato=yyyy-mm-dd hh:nn:ss\n");
        EXPECT_EQ(v.numero, lib.VersionMSSQL()) << v.valor;
    }
    // In the pattern mm is the month and nn the minutes, so 17 March 2024 at 14:30 gives 03 in the
    // date and 30 in the time.
    EXPECT_EQ(QStringLiteral("2024-03-17 14:30:00"), lib.FechaServidor(fecha));
    // An empty format is treated as not configured, and the message is compared in full because
    // the user sees it.
    escribir(textos, "[FormatoFechaServidor]\nFormato=\n");
    try {
        lib.FechaServidor(fecha);
        FAIL() << "sin error";
    } catch (const Exception& e) {
        EXPECT_EQ(QStringLiteral("No se ha configurado un formato para fecha de servidor"),
                  e.Message());
    }

    // A password in the settings file itself is refused; one from the environment is used and
    // never shown.
    escribir(TDtmGnLibre::ArchivoConexion(), "[DBGnLibre]\nDriverID=PG\nClave=abc\n");
    EXPECT_THROW(lib.ConfigurarDBGnLibre(), Exception);
    // Port 1 on the local machine is expected to have no server, so the Open below fails at once
    // and produces the message that is checked.
    escribir(TDtmGnLibre::ArchivoConexion(),
             "[DBGnLibre]\nDriverID=PG\nServidor=127.0.0.1\nPuerto=1\nBaseDatos=zentar\n");
    qputenv("ZENTAR_DB_CLAVE", "Secreta-987");
    lib.ConfigurarDBGnLibre();
    // Removed before the checks: HasPassword still being true shows that the password was taken
    // when the connection was configured, not when it opens.
    qunsetenv("ZENTAR_DB_CLAVE");
    EXPECT_TRUE(lib.DBGnLibre->HasPassword());
    try {
        lib.DBGnLibre->Open();
        FAIL() << "sin error";
    } catch (const EDatabaseError& e) {
        // The password must not appear in the error text, because such messages can end up on
        // screen or in a log.
        EXPECT_FALSE(e.Message().contains(QStringLiteral("Secreta-987")));
    }
}

TEST_F(Servidor, SentenciasGuardadasPorMotorConfigurado)
{
    // The stored statements follow the configured engine; the after-connect handler sends its
    // statements (here refused, the connection being closed) only for the two server kinds. The
    // conditional sections and the concatenation clause both read the driver as it stands.
    struct Caso
    {
        const char* driver;
        bool nolock, clausulaA, sentenciasAlConectar;
    };
    // MSSQL in capitals is the only driver that gets the hint and its own clause. In lower case it
    // still sends the session statements, so its row mixes both behaviours and guards against
    // unifying the comparisons unnoticed.
    const Caso casos[] = {{"MSSQL", true, true, true},
                          {"mssql", false, false, true},
                          {"ORA", false, false, true},
                          {"PG", false, false, false},
                          {"SQLITE", false, false, false}};
    for (const Caso& c : casos) {
        escribir(TDtmGnLibre::ArchivoConexion(),
                 QByteArray("[DBGnLibre]\nDriverID=") + c.driver + "\nServidor=srv\n");
        // A new module for each driver, so that no statement text adjusted for the previous engine
        // carries over.
        TDtmGnLibre lib;
        lib.ConfigurarDBGnLibre();
        EXPECT_EQ(QString::fromLatin1(c.driver), lib.DBGnLibre->DriverID());
        const QString ins = lib.QryInsGnDloge->ExpandedSQL();
        EXPECT_EQ(c.nolock, ins.contains(QStringLiteral("GN_DLOGE WITH (NOLOCK)"))) << c.driver;
        // The braces delimit the conditional sections, so one left in the text means that a
        // section was not resolved and would reach the engine as it stands.
        EXPECT_FALSE(ins.contains(QStringLiteral("{"))) << c.driver;
        // The clause is the second line of the stored statement, index 1. Every driver other than
        // the exact MSSQL shares the clause that ORA gets.
        EXPECT_EQ(c.clausulaA ? TDtmGnLibre::ClausulaConcatenacion(QStringLiteral("MSSQL"))
                              : TDtmGnLibre::ClausulaConcatenacion(QStringLiteral("ORA")),
                  lib.QryUpdGnDloge->SQL().value(1))
            << c.driver;
        // Replacing the clause must keep all the parameters, the text and the five key values, or
        // the callers that set them by name would fail.
        EXPECT_EQ(6, lib.QryUpdGnDloge->Params().Count()) << c.driver;
        if (c.sentenciasAlConectar)
            EXPECT_THROW(lib.DBGnLibreAfterConnect(lib.DBGnLibre), EDatabaseError) << c.driver;
        else
            EXPECT_NO_THROW(lib.DBGnLibreAfterConnect(lib.DBGnLibre)) << c.driver;
    }
}

// Runs three orders in turn over the same query, so each call starts from the text the previous
// one left. The new order has to replace the old one, not be added after it.
TEST_F(Servidor, VerOrdenCambiaElOrdenDeLaConsulta)
{
    escribir(TDtmGnLibre::ArchivoConexion(), "[DBGnLibre]\n");
    TDtmGnLibre lib;
    lib.ConfigurarDBGnLibre();
    SQuery q(lib.DBGnLibre, QStringLiteral("QryPaises"));
    // The order clause is a line of its own and in lower case, so the first step also checks that
    // it is recognised whatever its capitals.
    q.SetSQL({QStringLiteral("SELECT COD_PAIS, NOM_PAIS"), QStringLiteral("FROM GN_PAISE"),
              QStringLiteral("order by COD_PAIS")});
    struct Paso
    {
        const char* orden;
        const char* primero;
        int ordenes;
    };
    const Paso pasos[] = {{"NOM_PAIS DESC", "NINGUNO", 1},
                          {"NOM_PAIS", "COLOMBIA", 1},
                          {"   ", "", 0}}; // a blank order leaves the statement unordered
    for (const Paso& p : pasos) {
        TDtmGnLibre::VerOrden(&q, QString::fromLatin1(p.orden));
        ASSERT_TRUE(q.Active());
        EXPECT_EQ(2, q.RecordCount());
        const QString texto = q.SQLText();
        // Counting without regard to case would show 2 if the original lowercase clause had
        // survived next to the new one.
        EXPECT_EQ(p.ordenes, texto.count(QStringLiteral("ORDER BY"), Qt::CaseInsensitive));
        EXPECT_TRUE(texto.startsWith(QStringLiteral("SELECT COD_PAIS, NOM_PAIS\nFROM GN_PAISE")))
            << texto.toStdString();
        if (p.ordenes) {
            // For the first step the text must end in a new line followed by " ORDER BY NOM_PAIS
            // DESC", which puts NINGUNO before COLOMBIA. The blank order is left out, since
            // without a clause the first row is not determined.
            EXPECT_TRUE(texto.endsWith(QStringLiteral("\n ORDER BY ") + p.orden))
                << texto.toStdString();
            EXPECT_EQ(QString::fromLatin1(p.primero),
                      q.FieldByName(QStringLiteral("NOM_PAIS"))->AsString());
        }
    }
}

// A code that is not a number makes the server refuse the request. The error has to reach the
// caller before any field is assigned, so the earlier value in the record survives.
TEST_F(Servidor, DiviPolConErrorDelServidor)
{
    conectarServidor();
    TClientDataSet ds;
    ds.AddField(QStringLiteral("NOM_PAIS"), TFieldType::ftString, 40);
    ds.CreateDataSet();
    ds.Append();
    ds.FieldByName(QStringLiteral("NOM_PAIS"))->SetAsString(QStringLiteral("antes"));
    try {
        TDtmGnLibre::DiviPol(&conexion, &ds, {QStringLiteral("NOM_PAIS")}, {Variant("abc")});
        FAIL() << "sin error";
    } catch (const Exception& e) {
        EXPECT_EQ(QStringLiteral("Los códigos de la división política no son válidos."),
                  e.Message());
    }
    EXPECT_EQ(QStringLiteral("antes"), ds.FieldByName(QStringLiteral("NOM_PAIS"))->AsString());
}

TEST_F(Servidor, ConexionEmbebidaSigueLaBaseDelServidor)
{
    // The server's settings name its database: the library's embedded connection follows them.
    struct Caso
    {
        QByteArray ajuste;
        QString base;
    };
    const QString absoluta = raiz.filePath(QStringLiteral("otra/absoluta.db"));
    // Without the setting the default file applies, a relative path is taken from the installation
    // folder, and an absolute one is used unchanged.
    const Caso casos[] = {
        {QByteArray(), raiz.filePath(QStringLiteral("Datos/zentar.db"))},
        {"[BASEDATOS]\nArchivo=Movida/nomina.db\n",
         raiz.filePath(QStringLiteral("Movida/nomina.db"))},
        {"[BASEDATOS]\nArchivo=" + absoluta.toUtf8() + "\n", absoluta},
    };
    escribir(TDtmGnLibre::ArchivoConexion(), "[DBGnLibre]\nDriverID=SQLITE\n");
    for (const Caso& c : casos) {
        // The first case writes an empty file, which has to behave like having no setting.
        escribir(raiz.filePath(QStringLiteral("Version/AppServer.ini")), c.ajuste);
        TDtmGnLibre lib;
        lib.ConfigurarDBGnLibre();
        // Both sides are normalised, so a difference in separators or redundant parts of the path
        // does not count as another file.
        EXPECT_EQ(QDir::cleanPath(c.base), QDir::cleanPath(lib.DBGnLibre->Database))
            << c.ajuste.constData();
    }
    // An explicit BaseDatos still wins.
    escribir(TDtmGnLibre::ArchivoConexion(), "[DBGnLibre]\nDriverID=SQLITE\nBaseDatos=x.db\n");
    TDtmGnLibre lib;
    lib.ConfigurarDBGnLibre();
    // The server's settings still hold the absolute path of the last case, so this shows which one
    // wins. A relative BaseDatos is also taken from the installation folder.
    EXPECT_EQ(QDir::cleanPath(raiz.filePath(QStringLiteral("x.db"))),
              QDir::cleanPath(lib.DBGnLibre->Database));
}

// DBGnLibre through the session, as on a client of a network server: the program's code, the
// log straight and through its cache, the sequence numbers and the flags are the server's rows,
// with no direct connection opened; a company the session does not serve is refused.
TEST_F(Servidor, LaLibreriaPorLaSesionDelServidor)
{
    conectarServidor();
    TDtmGnLibre lib;
    // The embedded server's session keeps the direct connection.
    lib.UsarSesion(&conexion);
    EXPECT_FALSE(lib.DBGnLibrePorServidor());
    // UsarSesion left the direct connection in place for the embedded server, so the mode of a
    // network client has to be chosen explicitly here.
    lib.UsarServidor(&conexion);
    ASSERT_TRUE(lib.DBGnLibrePorServidor());
    lib.gStCodUsua = QStringLiteral("ADMIN");

    // A separate handle on the server's file, so the checks read what was really stored and not
    // what the library believes it wrote.
    ServerDatabase db(config.databaseFile);
    // Returns the first column of every row as text, so the size of the list also serves as a row
    // count.
    const auto textos = [&db](const char* sql) {
        QStringList out;
        QSqlQuery q = db.exec(QString::fromLatin1(sql));
        while (q.next())
            out << q.value(0).toString();
        return out;
    };
    // A sequence is identified by company, table and column. The first call for a new key gives 1
    // and the next one 2, so the numbering starts without a row prepared beforehand.
    const Variant secuencia(
        VariantArray{Variant::fromSmallInt(1), Variant("GN_LOGPR"), Variant("RMT_LOGP")});
    const std::int32_t proceso = lib.GenerarRMT(secuencia);
    EXPECT_EQ(1, proceso);
    EXPECT_EQ(2, lib.GenerarRMT(secuencia));
    // The program is passed in lower case on purpose: InicLog takes the stored spelling from the
    // server and keeps it for the log rows.
    lib.InicLog(QStringLiteral("znmriret"), 1, proceso, lib.DBGnLibre, QStringLiteral("ADMIN"),
                EncodeDate(2025, 5, 31), QString(), 1);
    EXPECT_EQ(QStringLiteral("ZNmRiret"), lib.gStCodProg);
    lib.GrabarLog(Variant(1001.4), QStringLiteral("uno"));
    lib.GrabarLog(Variant("X"), QStringLiteral("dos"));
    EXPECT_TRUE(lib.gBoIndErro);
    // Both calls land in a single row for the process and thread, the second appended on a new
    // line. The number 1001.4 is written without decimals, while a text code goes in as it is.
    EXPECT_EQ(QStringList{QStringLiteral("<b>1001</b>  uno\r\n<b>X</b>  dos")},
              textos("SELECT TXT_ERRO FROM GN_DLOGE WHERE RMT_LOGP = 1 AND RMT_THRD = 1"));

    // The cache writes in batches of 50 and what is left when asked.
    lib.InicLogCache(QStringLiteral("ZNmRiret"), 1, proceso, lib.DBGnLibre, QStringLiteral("ADMIN"),
                     EncodeDate(2025, 5, 31), QString(), 2);
    // The fiftieth row sends the batch, so the table shows 50 after 51 calls. The last one waits
    // in memory until AplicarLogCache, and the distinct numbers then add up to 51.
    for (int i = 0; i < 51; ++i)
        lib.GrabarLogQ2(QStringLiteral("fila %1").arg(i));
    EXPECT_EQ(50, textos("SELECT TXT_ERRO FROM GN_DLOGE WHERE RMT_THRD = 2").size());
    lib.AplicarLogCache();
    EXPECT_EQ(51, textos("SELECT DISTINCT RMT_ERRO FROM GN_DLOGE WHERE RMT_THRD = 2").size());

    // Flags: the file's lines and the table's numbered rows.
    const QString banderas = raiz.filePath(QStringLiteral("trabajo/banderas.txt"));
    // The order matters: the context is set first, then the file is opened, the flags are
    // generated and the closing call comes last. The rows must be numbered from 1 in the order of
    // the calls.
    lib.InicBanderas(banderas, lib.DBGnLibre, QStringLiteral("ADMIN"), EncodeDate(2025, 5, 31));
    lib.AbrirArchivoBanderas(banderas);
    lib.GenerarBandera(QStringLiteral("empieza"));
    lib.GenerarBandera(QStringLiteral("termina"));
    lib.CerrarBanderas(Now(), Now());
    EXPECT_EQ((QStringList{QStringLiteral("1 empieza"), QStringLiteral("2 termina")}),
              textos("SELECT RMT_FLAG || ' ' || TXT_FLAG FROM GN_DLOGF WHERE COD_EMPR = 1 "
                     "ORDER BY RMT_FLAG"));

    // A company the session does not serve: refused, nothing written.
    lib.InicLog(QStringLiteral("ZNmRiret"), 3, proceso, lib.DBGnLibre, QStringLiteral("ADMIN"),
                EncodeDate(2025, 5, 31), QString(), 1);
    // InicLog accepts company 3 without complaint, so the refusal comes from the server when the
    // row is written. GrabarLog adds its own prefix and keeps the server's text, which names the
    // company.
    try {
        lib.GrabarLog(Variant(7), QStringLiteral("ajena"));
        ADD_FAILURE() << "a row of company 3 was written";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Error GrabarLog: ")))
            << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains(QStringLiteral("empresa 3"))) << e.Message().toStdString();
    }
    lib.InicLogCache(QStringLiteral("ZNmRiret"), 3, proceso, lib.DBGnLibre, QStringLiteral("ADMIN"),
                     EncodeDate(2025, 5, 31), QString(), 1);
    // Only queued here, being below the batch size, so this call does not fail. The error appears
    // when the cache is applied.
    lib.GrabarLogQ2(QStringLiteral("ajena en el caché"));
    EXPECT_THROW(lib.AplicarLogCache(), EDatabaseError);
    EXPECT_THROW(lib.AplicarLogCache(), EDatabaseError); // still pending
    EXPECT_THROW(lib.GenerarRMT(Variant(VariantArray{Variant::fromSmallInt(3), Variant("GN_LOGPR"),
                                                     Variant("RMT_LOGP")})),
                 EDatabaseError);
    // The refusals are confirmed in the tables themselves: no log row and no sequence row was left
    // for company 3.
    EXPECT_TRUE(textos("SELECT TXT_ERRO FROM GN_DLOGE WHERE COD_EMPR = 3").isEmpty());
    EXPECT_TRUE(textos("SELECT RMT_MAXI FROM GN_CORMT WHERE COD_EMPR = 3").isEmpty());
    // The direct connection was never opened.
    EXPECT_FALSE(lib.DBGnLibre->Connected());
}
