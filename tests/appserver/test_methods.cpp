// Remote methods after the login: company change, exit notice, the log deletions of
// EjecutarSQL and their whitelist, DiviPol, notes, the remote-function dispatcher, and the
// serialised path through the in-process registry.
#include "appserver/embeddedserver.h"
#include "fixture.h"
#include "platform/remote/wire.h"

namespace {
// The whitelisted deletions name four parameters in the order company, process number, user,
// program, which is the order in which ejecutar lists its values after the SQL. User and program
// are compared in upper case, so "demo" matches rows stored as "DEMO", and "ZNMRIRET" matches rows
// stored as "ZNmRiret".
const char* const kDetail =
    " DELETE FROM GN_DLOGE  WHERE (COD_EMPR = :PSM_COD_EMPR)    AND (RMT_LOGP = :PIN_RMT_LOGP)"
    "    AND (UPPER(RTRIM(COD_USUA)) = UPPER(RTRIM(:PST_COD_USUA)))    AND "
    "(UPPER(RTRIM(COD_PROG)) = UPPER(RTRIM(:PST_COD_PROG))) ";
const char* const kHeader =
    " DELETE FROM GN_LOGPR  WHERE (COD_EMPR = :PSM_COD_EMPR)    AND (RMT_LOGP = :PIN_RMT_LOGP)"
    "    AND (UPPER(RTRIM(COD_USUA)) = UPPER(RTRIM(:PST_COD_USUA)))    AND "
    "(UPPER(RTRIM(COD_PROG)) = UPPER(RTRIM(:PST_COD_PROG))) ";
// Unlike the two log deletions, this one filters on RMT_IPRO and compares without RTRIM, so
// trailing blanks in a user or program would count here.
const char* const kRegistry =
    " DELETE FROM GN_RGPRO  WHERE (COD_EMPR = :PSM_COD_EMPR) AND        (RMT_IPRO = :PIN_RMT_IPRO)"
    " AND        (UPPER (COD_USUA) = UPPER (:PST_COD_USUA)) AND        (UPPER (COD_PROG) = UPPER "
    "(:PST_COD_PROG)) ";
} // namespace

// Each test starts logged in as DEMO on company 1, with the same log rows in companies 1 and 3.
// DEMO may run the program in 1 but not in 3, so the rows of 3 show whether a refused deletion
// touched anything.
class MethodTest : public ServerFixture
{
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on without
        // a session.
        ASSERT_EQ(login("DEMO", password, 1), 0);
        // The rows are written straight through the session's database, not through a remote
        // method, so company 3 can be filled although DEMO has no permission for the program
        // there.
        auto& db = session->database();
        for (int company : {1, 3}) {
            db.exec("INSERT INTO GN_DLOGE (COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG, RMT_THRD, "
                    "TXT_ERRO) VALUES (?, 7, 'DEMO', 'ZNmRiret', 1, 'uno')",
                    {company});
            db.exec("INSERT INTO GN_DLOGE (COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG, RMT_THRD, "
                    "TXT_ERRO) VALUES (?, 7, 'DEMO', 'ZNmRiret', 2, 'dos')",
                    {company});
            db.exec("INSERT INTO GN_LOGPR (COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG) VALUES "
                    "(?, 7, 'DEMO', 'ZNmRiret')",
                    {company});
            db.exec("INSERT INTO GN_RGPRO (COD_EMPR, RMT_IPRO, COD_USUA, COD_PROG) VALUES "
                    "(?, 7, 'DEMO', 'ZNmRiret')",
                    {company});
        }
        // Same company, process number and program as DEMO's rows: only the user condition of the
        // deletion can spare this row.
        db.exec("INSERT INTO GN_DLOGE (COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG, RMT_THRD, "
                "TXT_ERRO) VALUES (1, 7, 'OTRO', 'ZNmRiret', 1, 'ajeno')");
    }
    // Calls EjecutarSQL as a client would, always for process 7 and program ZNMRIRET, the values
    // SetUp stored. Returns the method's code: 0 when the deletion ran, 1 when it was refused.
    int ejecutar(const QString& sql, int company, const QString& user, QString* message = nullptr)
    {
        VariantArray in{Variant(sql), Variant::fromSmallInt(std::int16_t(company)),
                        Variant::fromInteger(7), Variant(user), Variant("ZNMRIRET")};
        // The two empty arguments are outputs, read back from outArgs at their own positions: 1 is
        // the number of rows deleted, 2 the message.
        int r = call("EjecutarSQL", {Variant(in), Variant(), Variant()}).toInteger();
        if (message)
            *message = VarToStr(outArgs[2]);
        return r;
    }
    int count(const char* table, int company)
    {
        // A table name cannot be a bound parameter, so it is put into the text; the company is
        // bound.
        return session->database()
            .scalar(QString("SELECT COUNT(*) FROM %1 WHERE COD_EMPR = ?").arg(table), {company})
            .toInt();
    }
};

TEST_F(MethodTest, LogRowsGetNumbersFromTheDatabase)
{
    // SetUp inserts no RMT_ERRO, so the database must supply it. Two rows in each of two companies
    // plus the one of OTRO make 5; a number used twice would give less.
    EXPECT_EQ(session->database().scalar("SELECT COUNT(DISTINCT RMT_ERRO) FROM GN_DLOGE").toInt(),
              5);
    EXPECT_EQ(
        session->database().scalar("SELECT COUNT(*) FROM GN_DLOGE WHERE RMT_ERRO IS NULL").toInt(),
        0);
}

TEST_F(MethodTest, EjecutarSQLRunsOnlyTheThreeLogDeletionsOfTheSessionUser)
{
    // The lower-case user must pass both the check against the session user and the comparison in
    // the statement; the two rows of DEMO go.
    EXPECT_EQ(ejecutar(kDetail, 1, "demo"), 0);
    EXPECT_EQ(outArgs[1].toInteger(), 2);
    EXPECT_EQ(count("GN_DLOGE", 1), 1); // the other user's row stays
    EXPECT_EQ(ejecutar(kHeader, 1, "DEMO"), 0);
    EXPECT_EQ(count("GN_LOGPR", 1), 0);
    EXPECT_EQ(ejecutar(kRegistry, 1, "DEMO"), 0);
    EXPECT_EQ(count("GN_RGPRO", 1), 0);

    // The first three cases use company 3, where the permission is missing too, yet expect the
    // message about the statement: the text is checked before the permission. The OTRO case uses
    // company 1, where DEMO has the permission, so only the user can be the reason.
    struct Case
    {
        QString sql;
        int company;
        const char* user;
        const char* message;
    } refused[] = {
        {"DELETE FROM NM_CONTR WHERE COD_EMPR = :PSM_COD_EMPR", 3, "DEMO", "no está autorizada"},
        {QString(kDetail) + "; DELETE FROM NM_CONTR", 3, "DEMO", "no está autorizada"},
        {QString(kDetail).replace("GN_DLOGE", "NM_CONTR"), 3, "DEMO", "no está autorizada"},
        {kDetail, 1, "OTRO", "propio usuario"},
        // no permission for the program; not granted at all
        {kDetail, 3, "DEMO", "no tiene permiso para usar el programa ZNMRIRET en la empresa 3."},
        {kDetail, 2, "DEMO", "no tiene permiso para usar el programa ZNMRIRET en la empresa 2."},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.sql.toStdString());
        QString message;
        EXPECT_EQ(ejecutar(c.sql, c.company, c.user, &message), 1);
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.message))) << message.toStdString();
    }
    // Company 3 still has both rows and company 1 the single row of OTRO left by the accepted
    // deletion, so no refusal deleted anything.
    EXPECT_EQ(count("GN_DLOGE", 3), 2);
    EXPECT_EQ(count("GN_DLOGE", 1), 1);
    EXPECT_EQ(session->database().scalar("SELECT COUNT(*) FROM NM_CONTR").toInt(), 3);
}

TEST_F(MethodTest, AsignaEmpresaAcceptsOnlyGrantedCompanies)
{
    // Moving from the login's company 1 to 12 first lets the loop tell a kept company from one
    // reset to the login's.
    call("AsignaEmpresa", {Variant(VariantArray{Variant::fromInteger(12)})});
    EXPECT_EQ(session->state().company, 12);
    // 2 is not granted, 3 is granted without the program's permission, 99 does not exist.
    for (int company : {2, 3, 99}) {
        SCOPED_TRACE(company);
        EXPECT_THROW(call("AsignaEmpresa", {Variant(VariantArray{Variant::fromInteger(company)})}),
                     Exception);
        EXPECT_EQ(session->state().company, 12);
    }
}

TEST_F(MethodTest, DiviPolNamesTheResidenceDivisions)
{
    // The codes go from the widest division to the narrowest, and the answer has one name for each
    // code sent. A code of 0 gives an empty name, while an unknown one gives "NO EXISTE": 1, 5, 9,
    // 0 keeps the first two names, fails on the third and leaves the fourth blank.
    struct Case
    {
        VariantArray codes;
        QStringList names;
    } cases[] = {
        {{Variant::fromInteger(1), Variant::fromInteger(5), Variant::fromInteger(1),
          Variant::fromInteger(7)},
         {"COLOMBIA", "ANTIOQUIA", QString::fromUtf8("MEDELLÍN"), "EL POBLADO"}},
        {{Variant::fromInteger(1), Variant::fromInteger(5), Variant::fromInteger(9),
          Variant::fromInteger(0)},
         {"COLOMBIA", "ANTIOQUIA", "NO EXISTE", ""}},
        {{Variant::fromInteger(9)}, {"NO EXISTE"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(call("DiviPol", {Variant(c.codes), Variant(), Variant()}).toInteger(), 0);
        QStringList got;
        for (const Variant& v : outArgs[1].items())
            got << v.toString();
        EXPECT_EQ(got, c.names);
    }
    // A code that is not a number is answered with 1, not with an exception.
    EXPECT_EQ(
        call("DiviPol", {Variant(VariantArray{Variant("x")}), Variant(), Variant()}).toInteger(),
        1);
}

TEST_F(MethodTest, NotesOfAFormAreListedAndAdded)
{
    EXPECT_FALSE(call("ExistenNotas", {Variant("FrmNmRiret")}).toBool());
    call("AgregarNota", {Variant("FrmNmRiret"), Variant("Revisar retiros de marzo")});
    // With three arguments the text is the last one, and the "OTRO" in the middle does not become
    // the author.
    call("AgregarNota", {Variant("FrmNmRiret"), Variant("OTRO"), Variant("Segunda")});
    EXPECT_TRUE(call("ExistenNotas", {Variant("FrmNmRiret")}).toBool());
    // The return value is the number of notes; the list comes in the second argument, oldest first
    // here, each note holding author, date and text.
    EXPECT_EQ(call("LeerNotas", {Variant("FrmNmRiret"), Variant()}).toInteger(), 2);
    ASSERT_EQ(outArgs[1].count(), 2);
    EXPECT_EQ(outArgs[1][1][0].toString(), "DEMO"); // the author is the session's user
    EXPECT_EQ(outArgs[1][1][2].toString(), "Segunda");
    EXPECT_EQ(outArgs[1][0][1].type(), VarType::Date);
}

TEST_F(MethodTest, ExecRemoteFunctionDispatchesByName)
{
    // Registration belongs to the class, not to one session. The name is registered as "Eco" and
    // called as "eco", so the lookup ignores case.
    AppServerSession::registerRemoteFunction(
        "Eco", [](AppServerSession&, const Variant& in, Variant& out, QString&) {
            out = in;
            return 0;
        });
    EXPECT_EQ(call("ExecRemoteFunction", {Variant("eco"), Variant("hola"), Variant(), Variant()})
                  .toInteger(),
              0);
    // Here the function's name takes position 0, so data comes back in 2 and the error in 3; in
    // the direct call below, data comes back in 1.
    EXPECT_EQ(outArgs[2].toString(), "hola");
    EXPECT_EQ(
        call("ExecRemoteFunction", {Variant("NoHay"), Variant(), Variant(), Variant()}).toInteger(),
        1);
    EXPECT_TRUE(VarToStr(outArgs[3]).contains("NoHay"));
    // The ancestor form's call: the function's own name with (data in, out data, out error).
    EXPECT_EQ(call("Eco", {Variant("directo"), Variant(), Variant()}).toInteger(), 0);
    EXPECT_EQ(outArgs[1].toString(), "directo");
    EXPECT_EQ(call("FechaServidor", {Variant(), Variant(), Variant()}).toInteger(), 0);
    EXPECT_EQ(outArgs[1].type(), VarType::Date);
    EXPECT_THROW(call("MetodoInexistente", {}), Exception);
}

TEST_F(MethodTest, ExitNoticeEndsTheSession)
{
    call("ActualizarSalidas", {Variant("ZNmRiret")});
    EXPECT_FALSE(session->state().loggedIn);
    // The row of the login stays in SV_SESIO and gets its exit date; SetUp logged in once, hence
    // 1.
    EXPECT_EQ(session->database()
                  .scalar("SELECT COUNT(*) FROM SV_SESIO WHERE FEC_SALI IS NOT NULL")
                  .toInt(),
              1);
}

TEST_F(MethodTest, RegisteredServerAnswersSerialisedRequestsUnderEveryIdentity)
{
    // Registration must come before create, which finds the server by key; after the unregistering
    // at the end the same key gives a null endpoint.
    RegisterEmbeddedAppServer(config);
    for (const char* key : {"{A53132B4-DD72-4A5A-AA44-05EBEB0E08E5}", "ZNmRiret.ZNmRiretDmr",
                            "{29500CDF-7280-4A70-8A7A-32A2635463E7}", "ZNmRiretBD.ZNmRiret"}) {
        SCOPED_TRACE(key);
        auto endpoint = InProcessServers::create(key, QString());
        ASSERT_TRUE(endpoint);
        // The request is one array, the method name followed by its arguments, serialised both
        // ways. In the reply, item 0 tells success and item 2 the kind of exception. The fixture's
        // own session is logged in, but that does not carry over to the endpoint.
        Variant before = DeserializeVariant(endpoint->handle(SerializeVariant(Variant(VariantArray{
            Variant("Open"), Variant("DtsPGnDpto"), Variant(""), Variant(VariantArray{})}))));
        EXPECT_FALSE(before[0].toBool()); // a new connection starts without a session
        EXPECT_EQ(before[2].toInteger(), int(Exception::Kind::Other));
    }
    UnregisterEmbeddedAppServer();
    EXPECT_FALSE(InProcessServers::create("ZNmRiret.ZNmRiretDmr", QString()));
}
