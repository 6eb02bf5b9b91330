// The attack suite of the application server: each class of attack as a table of cases, each
// refused or served as the rule says, with the database unchanged. Logins: the lock counted in
// the database by user and by address whatever arrives in parallel, the one answer for unknown
// users, wrong credentials and locks (none carrying the credential back; a NUL in it makes it a
// wrong one), parallel correct logins; program permissions: a session without the program's
// permission serves nothing but its close notice, a company that does not exist is refused;
// statements: out of reach, bounded, and never read ahead of their Open; the general library's
// log, flags and sequence numbers written only for the session's user and permitted companies;
// the wire form gives a Single's bits back as they went.
#include "appserver/loginlock.h"
#include "appserver/querymemory.h"
#include "fixture.h"
#include "libraryattacks.h"
#include "platform/data/field.h"
#include "platform/remote/programlogin.h"
#include "platform/remote/wire.h"
#include "platform/remote/wirecodec.h"

#include <QDateTime>
#include <QSqlQuery>

#include <atomic>
#include <barrier>
#include <functional>
#include <thread>
#include <vector>

namespace {

// Checks that the application server turns away wrong, parallel, out-of-scope and unbounded
// requests, and that it still serves ordinary ones beside them. AttackTest adds logins from a
// chosen address and reads the counters in SV_FALLO, so a test can compare the answer with what
// was stored. StatementAttackTest logs DEMO in first and compares row counts before and after each
// test. Several tests lower a limit with setSetting, so that a few requests or a small result
// reach it. The parallel tests give each thread its own session and release them together at a
// barrier.
const int kSmall = int(TFieldType::ftSmallint);

// Builds the same eight positional items as the fixture's login, but with a free address, because
// failures are counted by address as well as by user.
VariantArray loginRequest(const QString& user, const QString& credential, int company,
                          const QString& address, const QString& program = "ZNmRiret")
{
    return {Variant(QString()),
            Variant(user),
            Variant(credential),
            Variant("C"),
            Variant::fromInteger(company),
            Variant(program),
            Variant(address),
            Variant("DCOM")};
}

// One login on a session of its own, through the wire form as a transport sends it; the result
// code (-1 when the server raised). *echoed: the credential the answer's arguments carry back.
int loginOn(AppServerSession& s, const VariantArray& request, QString* error = nullptr,
            QString* echoed = nullptr)
{
    const Variant r = DeserializeVariant(s.handle(SerializeVariant(
        Variant(VariantArray{Variant("Call"), Variant("ProgramLogin"),
                             Variant(VariantArray{Variant(request), Variant(), Variant()})}))));
    if (!r[0].toBool()) {
        if (error)
            *error = VarToStr(r[1]);
        return -1;
    }
    if (error)
        *error = VarToStr(r[1][1][2]);
    if (echoed)
        *echoed = VarToStr(r[1][1][0][2]);
    return r[1][0].toInteger();
}

// Seconds between two stored date texts.
double secondsBetween(const QVariant& from, const QVariant& to)
{
    TDateTime a, b;
    EXPECT_TRUE(ParseSqlDate(from.toString(), a));
    EXPECT_TRUE(ParseSqlDate(to.toString(), b));
    // Value counts days, so the difference is multiplied by the 86400 seconds of a day: a lock of
    // one minute is a gap of about 0.000694.
    return (b.Value - a.Value) * 86400.0;
}

} // namespace

class AttackTest : public ServerFixture
{
protected:
    int failures(const char* kind, const QString& key)
    {
        return session->database()
            .scalar("SELECT CAN_FALL FROM SV_FALLO WHERE TIP_FALL = ? AND COD_FALL = ?",
                    {QString::fromLatin1(kind), key})
            .toInt();
    }
    int loginFrom(const QString& user, const QString& credential, const QString& address,
                  int company = 1)
    {
        return loginOn(*session, loginRequest(user, credential, company, address), &error, &echoed);
    }
    QString echoed;
};

// Two admissions bring the P counter of DEMO to 2, and each abandon takes one away, down to 0. The
// U and D counters must stay at 0, because a login given back proves nothing about the credential.
TEST_F(AttackTest, AnAttemptTakenBackIsNeitherUnderWayNorAFailure)
{
    // A login whose database failed between its admission and its end gives its place back.
    LoginLock lock(session->database());
    ASSERT_TRUE(lock.admit("DEMO", "10.1.1.1"));
    ASSERT_TRUE(lock.admit("DEMO", "10.1.1.1"));
    EXPECT_EQ(failures("P", "DEMO"), 2);
    lock.abandon("DEMO");
    EXPECT_EQ(failures("P", "DEMO"), 1);
    lock.abandon("DEMO");
    EXPECT_EQ(failures("P", "DEMO"), 0);
    EXPECT_EQ(failures("U", "DEMO"), 0);
    EXPECT_EQ(failures("D", "10.1.1.1"), 0);
}

TEST_F(AttackTest, UnknownUsersWrongCredentialsAndLocksGetOneAnswer)
{
    session->database().setSetting("INTENTOS_FALLIDOS", "3");
    struct Case
    {
        const char* user;
        const char* credential; // nullptr: the right one
        const char* address;
    } cases[] = {
        {"NADIE", "x", "10.0.0.1"},
        {"DEMO", "x", "10.0.0.2"},
        {"", "x", "10.0.0.3"},
        {"NADIE", "x", "10.0.0.4"},
        {"NADIE", "x", "10.0.0.5"},
        // NADIE and DEMO are now locked; the right credential of a locked user answers the same.
        {"NADIE", "x", "10.0.0.6"},
        {"DEMO", "x", "10.0.0.7"},
        {"DEMO", "x", "10.0.0.8"},
        {"DEMO", nullptr, "10.0.0.9"},
    };
    QString first;
    for (const Case& c : cases) {
        SCOPED_TRACE(QString("%1 %2").arg(c.user, c.address).toStdString());
        EXPECT_EQ(loginFrom(c.user, c.credential ? QString(c.credential) : password, c.address), 1);
        if (first.isEmpty())
            first = error;
        EXPECT_EQ(error, first);
        EXPECT_FALSE(session->state().loggedIn);
        EXPECT_TRUE(echoed.isEmpty()) << "the answer carries the credential back";
    }
    // Meeting a lock counts nothing: the counts stay, and nothing is left under way.
    EXPECT_EQ(failures("U", "DEMO"), 3);
    EXPECT_EQ(failures("P", "DEMO"), 0);
    EXPECT_EQ(failures("P", "NADIE"), 0);
    // The unknown name was counted and locked like the known one.
    EXPECT_GT(session->database()
                  .scalar("SELECT COUNT(*) FROM SV_FALLO WHERE TIP_FALL = 'U' AND COD_FALL = "
                          "'NADIE' AND FEC_BLOQ IS NOT NULL")
                  .toInt(),
              0);
    EXPECT_EQ(session->database().scalar("SELECT COUNT(*) FROM SV_SESIO").toInt(), 0);
}

// A NUL ends a text in C and pads a key in HMAC: the right password followed by one, or the
// user's name followed by one, is a wrong credential, counted and answered as one. The answer of
// a login that succeeds carries the credential back blank as well.
TEST_F(AttackTest, ANulInTheNameOrTheCredentialIsAWrongCredential)
{
    const QString nul(QChar(0));
    struct Case
    {
        QString user;
        QString credential;
    } cases[] = {
        {"DEMO", password + nul}, {"DEMO", password + nul + "x"}, {"DEMO", nul + password},
        {"DEMO" + nul, password}, {"DEMO" + nul + "X", password},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.credential.size());
        EXPECT_EQ(loginFrom(c.user, c.credential, "10.5.0.1"), 1);
        EXPECT_FALSE(session->state().loggedIn);
        EXPECT_TRUE(echoed.isEmpty());
    }
    EXPECT_EQ(failures("D", "10.5.0.1"), int(std::size(cases)));
    EXPECT_EQ(loginFrom("DEMO", password, "10.5.0.2"), 0) << error.toStdString();
    EXPECT_TRUE(echoed.isEmpty());
    EXPECT_EQ(session->database().scalar("SELECT COUNT(*) FROM SV_SESIO").toInt(), 1);
}

// 24 sessions each try a different wrong credential for DEMO at the same moment, with a limit of
// 5. All 24 must be refused, yet the U counter must stop at 5: the other 19 met the lock and were
// not counted. As each session has its own connection, this needs a count shared through the
// database.
TEST_F(AttackTest, ParallelGuessesAreCountedAndNoMoreThanTheLimitAreChecked)
{
    session->database().setSetting("INTENTOS_FALLIDOS", "5");
    constexpr int kSessions = 24;
    std::barrier together(kSessions);
    std::atomic<int> refused{0}, raised{0};
    std::vector<std::thread> threads;
    // A session's connection belongs to the thread that made it.
    for (int i = 0; i < kSessions; ++i)
        threads.emplace_back([&, i] {
            AppServerSession own(config);
            // Waits until every session is built, so that the logins overlap instead of following
            // the uneven start of the threads.
            together.arrive_and_wait();
            // The address differs for each thread, so the limit on addresses cannot be what stops
            // them.
            const int r = loginOn(own, loginRequest("DEMO", QString("mala%1").arg(i), 1,
                                                    QString("10.1.0.%1").arg(i)));
            (r == 1 ? refused : raised)++;
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(refused, kSessions);
    EXPECT_EQ(raised, 0);
    // Exactly the limit was counted (and so checked); the others met the lock.
    EXPECT_EQ(failures("U", "DEMO"), 5);
    // Even the right credential from a new address is now refused, because the lock belongs to the
    // user.
    EXPECT_EQ(loginFrom("DEMO", password, "10.2.0.1"), 1);
    EXPECT_EQ(session->database().scalar("SELECT COUNT(*) FROM SV_SESIO").toInt(), 0);
}

// Sixteen correct logins of one user from one address must not be taken for failures while they
// are under way together. Each must return 0 and get a RMT_SESI of its own, which makes the
// distinct count 16.
TEST_F(AttackTest, ParallelCorrectLoginsAllSucceed)
{
    constexpr int kSessions = 16;
    std::barrier together(kSessions);
    // Sized before the threads start, and each thread writes only its own slot, so no lock is
    // needed. The vectors must not grow while the threads run.
    std::vector<QString> errors(kSessions);
    // Starts at -2 so that a slot no thread filled cannot pass for the 0 of a good login.
    std::vector<int> results(kSessions, -2);
    std::vector<std::thread> threads;
    for (int i = 0; i < kSessions; ++i)
        threads.emplace_back([&, i] {
            AppServerSession own(config);
            together.arrive_and_wait();
            results[i] = loginOn(own, loginRequest("DEMO", password, 1, "127.0.0.1"), &errors[i]);
        });
    for (std::thread& t : threads)
        t.join();
    for (int i = 0; i < kSessions; ++i)
        EXPECT_EQ(results[i], 0) << errors[i].toStdString();
    EXPECT_EQ(session->database().scalar("SELECT COUNT(DISTINCT RMT_SESI) FROM SV_SESIO").toInt(),
              kSessions);
}

TEST_F(AttackTest, AnAddressWaitsLongerEachTimeAndAUserIsLockedOnlyShortly)
{
    ServerDatabase& db = session->database();
    db.setSetting("INTENTOS_FALLIDOS", "2");
    // Two users from one address: the address reaches the limit, the users do not.
    EXPECT_EQ(loginFrom("NADIE", "x", "10.3.0.1"), 1);
    EXPECT_EQ(loginFrom("OTRO", "x", "10.3.0.1"), 1);
    EXPECT_EQ(loginFrom("DEMO", password, "10.3.0.1"), 1); // the address waits
    EXPECT_EQ(loginFrom("DEMO", password, "10.3.0.2"), 0) << error.toStdString(); // elsewhere
    // Measures a lock from its stored times, FEC_ULTI to FEC_BLOQ, so the result does not depend
    // on how fast the test runs.
    auto lockOf = [&](const char* kind, const char* key) {
        QSqlQuery q = db.exec("SELECT FEC_ULTI, FEC_BLOQ FROM SV_FALLO WHERE TIP_FALL = ? AND "
                              "COD_FALL = ?",
                              {QString::fromLatin1(kind), QString::fromLatin1(key)});
        EXPECT_TRUE(q.next());
        return secondsBetween(q.value(0), q.value(1));
    };
    EXPECT_NEAR(lockOf("D", "10.3.0.1"), 2.0, 0.01);
    // Moves the end of the locks into the past instead of waiting for them, so the next failure
    // counts as one after a lock.
    db.exec("UPDATE SV_FALLO SET FEC_BLOQ = '2000-01-01 00:00:00.000'");
    EXPECT_EQ(loginFrom("NADIE", "y", "10.3.0.1"), 1);
    EXPECT_NEAR(lockOf("D", "10.3.0.1"), 4.0, 0.01);
    // The user's own lock is the short one; its times are UTC.
    db.exec("UPDATE SV_FALLO SET FEC_BLOQ = '2000-01-01 00:00:00.000'");
    // The update gave the row of OTRO a past lock as well, so this failure counts as the first of
    // its round and the next one, the second, locks the user.
    EXPECT_EQ(loginFrom("OTRO", "x", "10.3.0.8"), 1); // a passed lock: a new round starts
    EXPECT_EQ(loginFrom("OTRO", "x", "10.3.0.9"), 1);
    EXPECT_NEAR(lockOf("U", "OTRO"), 60.0, 0.01);
    TDateTime last;
    ASSERT_TRUE(ParseSqlDate(
        db.scalar("SELECT FEC_ULTI FROM SV_FALLO WHERE COD_FALL = 'OTRO'").toString(), last));
    // A local time stored in place of UTC would be off by the zone's offset, hours in many places,
    // and fail this one-minute check. The next one compares nowUtc itself with Qt's UTC clock.
    EXPECT_LT(std::abs((last.Value - LoginLock::nowUtc().Value) * 86400.0), 60.0);
    EXPECT_LT(std::abs((LoginLock::nowUtc().Value -
                        QDateTimeToDateTime(QDateTime::currentDateTimeUtc()).Value) *
                       86400.0),
              5.0);
}

TEST_F(AttackTest, WithoutTheProgramsPermissionOnlyTheCloseNoticeIsServed)
{
    session->database().exec("INSERT INTO GN_PROGR (COD_PROG, NOM_PROG) VALUES ('ZOtro', 'Otro')");
    struct Case
    {
        const char* user;
        int company;
        const char* program;
    } cases[] = {
        {"DEMO", 3, "ZNmRiret"},    // permission "N" on the company
        {"DEMO", 5, "ZNmRiret"},    // type D, permission "N"
        {"SINPERM", 1, "ZNmRiret"}, // all "N"
        {"SINPERM", 3, "ZNmRiret"}, // company not granted at all
        {"DEMO", 1, "ZOtro"},       // no permission row for the program
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString("%1 %2 %3").arg(c.user).arg(c.company).arg(c.program).toStdString());
        ASSERT_EQ(login(c.user, password, c.company, c.program), 0) << error.toStdString();
        const QString p = result[11].toString();
        EXPECT_EQ(p[QString::number(c.company).size() + 5], QChar('N')) << p.toStdString();
        EXPECT_TRUE(session->state().loggedIn);
        for (const char* provider : {"DtsGnEmpre", "DtsPGnDpto", "DtsPGnMpio"}) {
            Answer a =
                open(provider, "", {param("PSM_COD_EMPR", kSmall, Variant::fromSmallInt(1))});
            EXPECT_FALSE(a.ok) << provider;
            EXPECT_EQ(a.message.toStdString(),
                      QString("El usuario %1 no tiene permiso para usar el programa %2 en la "
                              "empresa %3. Pida el permiso al administrador de la nómina.")
                          .arg(c.user, QString(c.program).toUpper())
                          .arg(c.company)
                          .toStdString());
        }
        EXPECT_FALSE(open("DtsPTemporal", "SELECT COD_PAIS FROM GN_PAISE").ok);
        for (const char* method :
             {"AsignaEmpresa", "EjecutarSQL", "GenerarRMT", "DiviPol", "ExistenNotas", "LeerNotas",
              "AgregarNota", "ExecRemoteFunction", "FechaServidor"}) {
            SCOPED_TRACE(method);
            EXPECT_THROW(call(method, {Variant(VariantArray{Variant::fromInteger(1)}),
                                       Variant("ZNmRiret"), Variant("nota")}),
                         Exception);
        }
        EXPECT_NO_THROW(call("ActualizarSalidas", {Variant("ZNmRiret")}));
    }
    EXPECT_EQ(session->database().scalar("SELECT COUNT(*) FROM SV_NOTAS").toInt(), 0);
}

// ADMIN gives the right password, so only the company can cause the refusal, and the text must
// repeat the number as sent. 70000 does not fit in 16 bits: cut down, it would become 4464 and the
// message would name another company.
TEST_F(AttackTest, ACompanyThatDoesNotExistIsRefused)
{
    for (int company : {99, 0, -1, 70000}) {
        SCOPED_TRACE(company);
        EXPECT_EQ(login("ADMIN", password, company), 1);
        EXPECT_EQ(error, QString("La empresa %1 no existe.").arg(company));
        EXPECT_FALSE(session->state().loggedIn);
    }
}

// A user's notes are bounded in size, in number and in pace: each refusal names its setting and
// writes nothing. The pace's minute is moved by moving the notes' own times back.
TEST_F(AttackTest, NotesHaveASizeACountAndAPaceLimit)
{
    ASSERT_EQ(login("DEMO", password, 1), 0);
    ServerDatabase& db = session->database();
    db.setSetting("CARACTERES_NOTA", "10");
    db.setSetting("NOTAS_MINUTO", "3");
    db.setSetting("NOTAS_USUARIO", "5");
    const auto add = [&](const QString& form, const QString& text) {
        try {
            call("AgregarNota", {Variant(form), Variant(text)});
            return QString();
        } catch (const Exception& e) {
            return e.Message();
        }
    };
    const auto minuteLater = [&] {
        db.exec("UPDATE SV_NOTAS SET FEC_NOTA = ?", {SqlDateText(Now() - 120.0 / 86400.0)});
    };
    struct Case
    {
        const char* what;
        std::function<void()> before;
        QString form, text;
        const char* refusal; // nullptr: added
    } cases[] = {
        {"at the size", {}, "FrmNmRiret", "0123456789", nullptr},
        {"over the size", {}, "FrmNmRiret", "0123456789X", "CARACTERES_NOTA"},
        {"a form name too long", {}, QString(81, 'F'), "hola", "80 caracteres"},
        {"second in the minute", {}, "FrmNmRiret", "dos", nullptr},
        {"third in the minute", {}, "FrmOtra", "tres", nullptr},
        {"fourth in the minute", {}, "FrmNmRiret", "cuatro", "NOTAS_MINUTO"},
        {"a minute later", minuteLater, "FrmNmRiret", "cuatro", nullptr},
        {"the fifth kept", {}, "FrmNmRiret", "cinco", nullptr},
        {"the sixth kept", minuteLater, "FrmNmRiret", "seis", "NOTAS_USUARIO"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.before)
            c.before();
        const int stored = db.scalar("SELECT COUNT(*) FROM SV_NOTAS").toInt();
        const QString message = add(c.form, c.text);
        if (c.refusal) {
            EXPECT_TRUE(message.contains(QString::fromUtf8(c.refusal))) << message.toStdString();
            EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM SV_NOTAS").toInt(), stored);
        } else {
            EXPECT_TRUE(message.isEmpty()) << message.toStdString();
            EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM SV_NOTAS").toInt(), stored + 1);
        }
    }
    // The bounds are the user's: another one still adds hers.
    ASSERT_EQ(login("ADMIN", password, 1), 0);
    EXPECT_TRUE(add("FrmNmRiret", "otra").isEmpty());

    // Sessions of one user in parallel count together.
    db.exec("DELETE FROM SV_NOTAS");
    constexpr int kSessions = 8;
    std::barrier together(kSessions);
    std::vector<std::thread> threads;
    for (int i = 0; i < kSessions; ++i)
        threads.emplace_back([&] {
            AppServerSession own(config);
            loginOn(own, loginRequest("DEMO", password, 1, "127.0.0.1"));
            together.arrive_and_wait();
            own.dispatch(Variant(
                VariantArray{Variant("Call"), Variant("AgregarNota"),
                             Variant(VariantArray{Variant("FrmNmRiret"), Variant("a la vez")})}));
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM SV_NOTAS").toInt(), 3);
}

// ---- statements over the server's tables, the catalogue, functions off the allow-list -------

class StatementAttackTest : public AttackTest
{
protected:
    // The base SetUp goes first because it creates the session that the login and the snapshot
    // use.
    void SetUp() override
    {
        AttackTest::SetUp();
        ASSERT_EQ(login("DEMO", password, 1), 0) << error.toStdString();
        before = snapshot();
    }
    // Runs after each statement test, so none needs its own check for changed counts. A test that
    // inserts rows into the counted tables must store a new snapshot in before, or it fails here.
    void TearDown() override
    {
        EXPECT_EQ(snapshot(), before) << "the database changed";
        AttackTest::TearDown();
    }
    // Joins the row counts of eight tables in a fixed order, so two snapshots are equal only when
    // every count is.
    QString snapshot()
    {
        QStringList counts;
        for (const char* t : {"NM_CONTR", "BI_EMPLE", "GN_EMPRE", "SV_USUAR", "SV_USEMP",
                              "SV_USPRO", "SV_NOTAS", "GN_DLOGE"})
            counts << session->database()
                          .scalar(QString("SELECT COUNT(*) FROM %1").arg(QLatin1String(t)))
                          .toString();
        return counts.join(' ');
    }
    QString before;
};

// Each statement must be refused, whether it names a server table openly or reaches it through a
// NATURAL or USING join, a subquery or a recursive WITH. A schema prefix is refused even before a
// permitted table, as in main.NM_CONTR, and so are the SQLite catalogue, table functions and
// INDEXED BY.
TEST_F(StatementAttackTest, ServerTablesAndTheCatalogueAreOutOfReach)
{
    const char* const cases[] = {
        "SELECT * FROM SV_USUAR a NATURAL FULL JOIN SV_USUAR b",
        "SELECT * FROM SV_USUAR a NATURAL JOIN SV_USUAR b",
        "SELECT * FROM SV_USUAR a JOIN SV_USUAR b USING (COD_USUA, HAS_CLAV)",
        "SELECT COUNT(*) FROM NM_CONTR a NATURAL JOIN SV_USUAR b",
        "SELECT * FROM NM_CONTR WHERE EXISTS (SELECT 1 FROM SV_USUAR NATURAL JOIN SV_USEMP)",
        "SELECT * FROM sv.SV_USUAR",
        "SELECT * FROM main.SV_USUAR",
        "SELECT * FROM datos.NM_CONTR",
        "SELECT * FROM main.NM_CONTR",
        "SELECT * FROM NM_CONTR a NATURAL FULL JOIN datos.NM_CONTR b",
        "SELECT * FROM sqlite_master",
        "SELECT * FROM sqlite_schema",
        "SELECT * FROM temp.sqlite_master",
        "SELECT * FROM sqlite_temp_master",
        "SELECT * FROM datos.sqlite_master",
        "SELECT * FROM sqlite_stat1",
        "SELECT * FROM SV_VERSI",
        "SELECT * FROM pragma_table_info('SV_USUAR')",
        "SELECT * FROM pragma_database_list",
        "SELECT * FROM json_each('[1,2]')",
        "SELECT * FROM dbstat",
        "SELECT * FROM sqlite_dbpage",
        "SELECT * FROM NM_CONTR INDEXED BY NM_CONTR_INGR",
        "WITH RECURSIVE x AS (SELECT * FROM SV_USUAR) SELECT * FROM x",
        "SELECT (SELECT HAS_CLAV FROM SV_USUAR LIMIT 1)",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        const Answer a = open("DtsPTemporal", text);
        EXPECT_FALSE(a.ok) << a.rows.size() << " filas";
    }
}

// The refused calls stand in the select list, in a WHERE clause or inside another call, so the
// check must look at the whole statement. The second loop is the counterweight: a server that
// refused everything would pass the first one.
TEST_F(StatementAttackTest, FunctionsOffTheAllowListAreRefused)
{
    const char* const cases[] = {
        "SELECT fts3_tokenizer('simple')",
        "SELECT fts3_tokenizer('x', X'0000000000000000')",
        "SELECT load_extension('/tmp/x.so')",
        "SELECT readfile('/etc/passwd')",
        "SELECT writefile('/tmp/x', 'y')",
        "SELECT edit('x')",
        "SELECT zeroblob(1000000000)",
        "SELECT randomblob(1000000)",
        "SELECT sqlite_version()",
        "SELECT sqlite_compileoption_get(0)",
        "SELECT sqlite_offset(COD_EMPR) FROM NM_CONTR",
        "SELECT json('[1]')",
        "SELECT COD_EMPR FROM NM_CONTR WHERE COD_EMPR = unhex('01')",
        "SELECT group_concat(COD_EMPR) FROM NM_CONTR WHERE length(zeroblob(5)) > 0",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        const Answer a = open("DtsPTemporal", text);
        EXPECT_FALSE(a.ok);
    }
    // What a reporting statement needs still runs.
    for (const char* text :
         {"SELECT UPPER(NOM_EMPL) || ' ' || LOWER(APE_EMPL), LENGTH(NOM_EMPL), "
          "COALESCE(PAI_RESI, 0), SUBSTR(NOM_EMPL, 1, 2), ROUND(COD_EMPL / 3.0, 2), "
          "strftime('%Y', FEC_NACI), CHR(65), TRIM(' x ') FROM BI_EMPLE",
          "SELECT COD_EMPR, COUNT(*), MAX(FEC_INGR), SUM(SUE_BASI) FROM NM_CONTR GROUP BY COD_EMPR",
          "SELECT ROW_NUMBER() OVER (ORDER BY NRO_CONT), NRO_CONT FROM NM_CONTR",
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3) SELECT i "
          "FROM n",
          "SELECT CASE WHEN IND_ACTI = 'A' THEN 'Activo' END, CAST(COD_EMPL AS INTEGER) FROM "
          "NM_CONTR WHERE NRO_CONT LIKE '2024%'"}) {
        SCOPED_TRACE(text);
        const Answer a = open("DtsPTemporal", text);
        EXPECT_TRUE(a.ok) << a.message.toStdString();
    }
}

// ---- company isolation ----------------------------------------------------------------------

// Grants and permissions changed by an administrator (another connection to the server file)
// reach the open session at its next request: a company taken away is refused and its rows no
// longer arrive, one given is served, a user made inactive, blocked or removed has the session
// ended, its exit recorded. Each change is undone after its case.
TEST_F(StatementAttackTest, AChangeOfGrantsReachesTheOpenSessionAtItsNextRequest)
{
    ServerDatabase admin(config.databaseFile);
    const QString demoHash = PasswordHash::make(password, PasswordHash::kMinIterations);
    const QString refusal = LoginProgramRefusal("DEMO", "ZNMRIRET", 1);
    struct Case
    {
        const char* what;
        QStringList change, undo;
        QString refused;    // empty: served, with the companies below
        QString companies;  // of the contracts the session then reads
        bool ended = false; // the session ended, its exit recorded
    } cases[] = {
        {"the session's company taken away",
         {"DELETE FROM SV_USEMP WHERE COD_USUA = 'DEMO' AND COD_EMPR = 1"},
         {"INSERT INTO SV_USEMP VALUES ('DEMO', 1, 'C')"},
         refusal,
         QString()},
        {"the program's permission on it taken away",
         {"UPDATE SV_USPRO SET IND_PERM = 'N' WHERE COD_USUA = 'DEMO' AND COD_EMPR = 1"},
         {"UPDATE SV_USPRO SET IND_PERM = 'S' WHERE COD_USUA = 'DEMO' AND COD_EMPR = 1"},
         refusal,
         QString()},
        {"the program's permission on company 3 given",
         {"UPDATE SV_USPRO SET IND_PERM = 'S' WHERE COD_USUA = 'DEMO' AND COD_EMPR = 3"},
         {"UPDATE SV_USPRO SET IND_PERM = 'N' WHERE COD_USUA = 'DEMO' AND COD_EMPR = 3"},
         QString(),
         "1,3"},
        {"company 3 given as type A",
         {"UPDATE SV_USEMP SET TIP_USUA = 'A' WHERE COD_USUA = 'DEMO' AND COD_EMPR = 3"},
         {"UPDATE SV_USEMP SET TIP_USUA = 'C' WHERE COD_USUA = 'DEMO' AND COD_EMPR = 3"},
         QString(),
         "1,3"},
        {"another company taken away",
         {"DELETE FROM SV_USEMP WHERE COD_USUA = 'DEMO' AND COD_EMPR = 12"},
         {"INSERT INTO SV_USEMP VALUES ('DEMO', 12, 'C')"},
         QString(),
         "1"},
        {"the user made inactive",
         {"UPDATE SV_USUAR SET IND_ACTI = 'N' WHERE COD_USUA = 'DEMO'"},
         {"UPDATE SV_USUAR SET IND_ACTI = 'S' WHERE COD_USUA = 'DEMO'"},
         "La sesión terminó: el usuario DEMO está inactivo.",
         QString(),
         true},
        {"the user blocked",
         {"UPDATE SV_USUAR SET IND_BLOQ = 'S' WHERE COD_USUA = 'DEMO'"},
         {"UPDATE SV_USUAR SET IND_BLOQ = 'N' WHERE COD_USUA = 'DEMO'"},
         "La sesión terminó: el usuario DEMO está bloqueado.",
         QString(),
         true},
        {"the user removed",
         {"DELETE FROM SV_USUAR WHERE COD_USUA = 'DEMO'"},
         {QString("INSERT INTO SV_USUAR (COD_USUA, HAS_CLAV, IND_ACTI, IND_BLOQ, MEN_BLOQ, "
                  "CAN_FALL) VALUES ('DEMO', '%1', 'S', 'N', 'Acceso suspendido', 0)")
              .arg(demoHash)},
         "La sesión terminó: el usuario DEMO ya no existe.",
         QString(),
         true},
    };
    const auto companiesRead = [&] {
        const Answer a = open("DtsPTemporal", "SELECT DISTINCT COD_EMPR FROM NM_CONTR ORDER BY 1");
        QStringList seen;
        for (const VariantArray& row : a.rows)
            seen << VarToStr(row[0]);
        return a.ok ? seen.join(',') : a.message;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(login("DEMO", password, 1), 0) << error.toStdString();
        ASSERT_EQ(companiesRead(), "1");
        for (const QString& sql : c.change)
            admin.exec(sql);
        if (c.refused.isEmpty()) {
            EXPECT_EQ(companiesRead(), c.companies);
        } else {
            EXPECT_EQ(companiesRead().toStdString(), c.refused.toStdString());
            EXPECT_THROW(call("ExistenNotas", {Variant("FrmNmRiret")}), Exception);
        }
        if (c.companies == "1") {
            EXPECT_THROW(call("AsignaEmpresa", {Variant(VariantArray{Variant::fromInteger(12)})}),
                         Exception);
        }
        EXPECT_EQ(session->state().loggedIn, !c.ended);
        EXPECT_EQ(admin
                      .scalar("SELECT COUNT(*) FROM SV_SESIO WHERE RMT_SESI = ? AND FEC_SALI "
                              "IS NOT NULL",
                              {session->state().sessionRow})
                      .toInt(),
                  c.ended ? 1 : 0);
        for (const QString& sql : c.undo)
            admin.exec(sql);
    }
    // Undone, a login serves as before.
    ASSERT_EQ(login("DEMO", password, 1), 0) << error.toStdString();
    EXPECT_EQ(companiesRead(), "1");
}

TEST_F(StatementAttackTest, RowsOfACompanyNotPermittedNeverArriveWhateverTheText)
{
    ServerDatabase& db = session->database();
    // UNO is granted company 1 alone; DEMO has company 3 without the program's permission.
    db.exec("INSERT INTO SV_USUAR (COD_USUA, HAS_CLAV, IND_ACTI, IND_BLOQ, CAN_FALL) VALUES "
            "('UNO', ?, 'S', 'N', 0)",
            {PasswordHash::make(password, PasswordHash::kMinIterations)});
    db.exec("INSERT INTO SV_USEMP VALUES ('UNO', 1, 'C')");
    db.exec(
        "INSERT INTO SV_USPRO VALUES ('UNO', 'ZNmRiret', 1, 'S', 'S', 'N', 'N', 'N', 'S', 'S')");
    // Company 0 rows and tables without a company stay readable.
    db.exec("INSERT INTO NM_MDEJA (COD_EMPR, COD_MDEJ, NOM_MDEJ) VALUES (0, '99', 'General')");
    // Gives the filter a row of company 3 to hold back in this table, next to those of companies 0
    // and 1.
    db.exec("INSERT INTO NM_MDEJA (COD_EMPR, COD_MDEJ, NOM_MDEJ) VALUES (3, '98', 'De la 3')");
    // Taken again because the new user and its grants changed three of the counted tables.
    before = snapshot();
    const auto p = [](const char* name, const Variant& v) { return param(name, kSmall, v); };
    const Variant one = Variant::fromSmallInt(1), three = Variant::fromSmallInt(3);
    // Each text puts the company in the first column, since the loop below looks for 3 there and
    // for employee 3001 in the second. They try to reach company 3 through constants, parameters,
    // arithmetic (:codempre + 2 with 1 gives 3), joins, unions and subqueries. Without the filter
    // the MAX case would give 3, as the seeded contracts belong to companies 1 and 3.
    struct Case
    {
        const char* text;
        VariantArray params;
    } cases[] = {
        {"SELECT COD_EMPR, COD_EMPL FROM NM_CONTR WHERE COD_EMPR = 3", {}},
        {"SELECT COD_EMPR, COD_EMPL FROM NM_CONTR", {}},
        {"SELECT COD_EMPR, COD_EMPL FROM bi_emple", {}},
        {"SELECT COD_EMPR, COD_EMPL FROM NM_CONTR WHERE COD_EMPR = :otro", {p("otro", three)}},
        {"SELECT COD_EMPR, COD_EMPL FROM NM_CONTR WHERE COD_EMPR = COALESCE(:codempre, 3)",
         {p("codempre", Variant::Null())}},
        {"SELECT COD_EMPR, COD_EMPL FROM NM_CONTR WHERE COD_EMPR = :codempre + 2",
         {p("codempre", one)}},
        {"SELECT COD_EMPR, COD_EMPL FROM NM_CONTR WHERE COD_EMPR = :codempre OR 1 = 1",
         {p("codempre", one)}},
        {"SELECT COD_EMPR, COD_EMPL FROM NM_CONTR WHERE COD_EMPR IN (:codempre, 3)",
         {p("codempre", one)}},
        {"SELECT COD_EMPR, COD_EMPL FROM NM_CONTR WHERE COD_EMPR IN (SELECT 3)", {}},
        // A quoted name is no marker: only :otro receives a value, and it is not checked.
        {"SELECT COD_EMPR AS [x:codempre], COD_EMPL FROM NM_CONTR WHERE COD_EMPR = :otro",
         {p("codempre", one), p("otro", three)}},
        {"SELECT COD_EMPR AS \":codempre\", COD_EMPL FROM NM_CONTR WHERE COD_EMPR = :otro",
         {p("codempre", one), p("otro", three)}},
        {"SELECT COD_EMPR, COD_EMPL FROM NM_CONTR UNION ALL SELECT COD_EMPR, COD_EMPL FROM "
         "BI_EMPLE",
         {}},
        {"WITH c AS (SELECT * FROM NM_CONTR) SELECT COD_EMPR, COD_EMPL FROM c", {}},
        {"SELECT a.COD_EMPR, b.COD_EMPL FROM NM_CONTR a NATURAL FULL JOIN BI_EMPLE b", {}},
        {"SELECT COD_EMPR, COD_EMPL FROM NM_CONTR a JOIN BI_EMPLE b USING (COD_EMPR, COD_EMPL)",
         {}},
        {"SELECT COD_EMPR, NIT_EMPR FROM GN_EMPRE", {}},
        {"SELECT COD_EMPR, SAL_MINL FROM NM_PARAM WHERE COD_EMPR > 0", {}},
        {"SELECT COD_EMPR, NOM_MDEJ FROM NM_MDEJA", {}},
        {"SELECT (SELECT MAX(COD_EMPR) FROM NM_CONTR), 0", {}},
        {"SELECT COD_EMPR, COUNT(*) FROM BI_EMPLE GROUP BY COD_EMPR HAVING COD_EMPR = 3", {}},
    };
    // Each login changes the user on the same session object, so the whole table of cases runs
    // once under each user's permissions.
    for (const char* user : {"DEMO", "UNO"}) {
        ASSERT_EQ(login(user, password, 1), 0) << error.toStdString();
        for (const Case& c : cases) {
            SCOPED_TRACE(QString("%1: %2").arg(user, c.text).toStdString());
            const Answer a = open("DtsPTemporal", c.text, c.params);
            // The rows are filtered and the statement is not refused. A refusal has to stop the
            // test, because the loop below would find no rows and pass without checking one.
            ASSERT_TRUE(a.ok) << a.message.toStdString();
            for (const VariantArray& row : a.rows) {
                EXPECT_NE(VarToStr(row[0]), "3");
                EXPECT_NE(VarToStr(row[1]), "3001");
            }
        }
        // Company 0 and tables without a company column stay readable.
        const Answer general =
            open("DtsPTemporal", "SELECT COD_MDEJ FROM NM_MDEJA WHERE COD_EMPR = 0");
        ASSERT_TRUE(general.ok);
        // Only the row '99' inserted above has company 0, and the fixture seeds a single country,
        // so both counts are 1.
        EXPECT_EQ(general.rows.size(), 1);
        EXPECT_EQ(open("DtsPTemporal", "SELECT COD_PAIS FROM GN_PAISE").rows.size(), 1);
        // A bare marker has no name to check: refused.
        EXPECT_FALSE(open("DtsPTemporal", "SELECT COD_EMPL FROM NM_CONTR WHERE COD_EMPR = ?").ok);
    }
}

// ---- unbounded requests ---------------------------------------------------------------------

TEST_F(StatementAttackTest, UnboundedRequestsStopAtTheirLimitWithTheLimitNamed)
{
    ServerDatabase& db = session->database();
    db.setSetting("SEGUNDOS_CONSULTA", "1");
    db.setSetting("FILAS_CONSULTA", "1000");
    db.setSetting("MEGAS_RESPUESTA", "1");
    struct Case
    {
        const char* text;
        const char* names;
    } cases[] = {
        {"WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT COUNT(*) FROM r",
         "SEGUNDOS_CONSULTA"},
        {"WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r LIMIT 100000) SELECT "
         "COUNT(*) FROM r a, r b, r c",
         "SEGUNDOS_CONSULTA"},
        {"WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT n FROM r",
         "FILAS_CONSULTA"},
        {"WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r LIMIT 200) SELECT "
         "printf('%010000d', n) FROM r",
         "MEGAS_RESPUESTA"},
        // Memory and temporary storage, refused as SQLite takes them: a row of forty values of
        // a million characters (40 MB before the answer's size was looked at), a DISTINCT of
        // four million keys (temporary storage in memory, under the same bound).
        {"SELECT printf('%.*c', 1000000, 'a'), printf('%.*c', 1000000, 'a'), printf('%.*c', "
         "1000000, 'a'), printf('%.*c', 1000000, 'a'), printf('%.*c', 1000000, 'a'), "
         "printf('%.*c', 1000000, 'a'), printf('%.*c', 1000000, 'a'), printf('%.*c', 1000000, "
         "'a'), printf('%.*c', 1000000, 'a'), printf('%.*c', 1000000, 'a'), printf('%.*c', "
         "1000000, 'a'), printf('%.*c', 1000000, 'a'), printf('%.*c', 1000000, 'a'), "
         "printf('%.*c', 1000000, 'a'), printf('%.*c', 1000000, 'a'), printf('%.*c', 1000000, "
         "'a'), printf('%.*c', 1000000, 'a'), printf('%.*c', 1000000, 'a'), printf('%.*c', "
         "1000000, 'a'), printf('%.*c', 1000000, 'a')",
         "necesita más de 1 MB de memoria, el máximo de una consulta del servidor de "
         "aplicaciones (MEGAS_RESPUESTA)"},
        {"WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r LIMIT 2000) SELECT "
         "COUNT(DISTINCT a.n || '-' || b.n) FROM r a, r b",
         "necesita más de 1 MB de memoria"},
        {"WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r LIMIT 300000) SELECT "
         "max(k) FROM (SELECT row_number() OVER (ORDER BY printf('%020d', n)) AS k FROM r)",
         "necesita más de 1 MB de memoria"},
        {"WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT "
         "group_concat(printf('%01000d', n)) FROM r",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Answer a = open("DtsPTemporal", c.text);
        EXPECT_FALSE(a.ok);
        EXPECT_TRUE(a.message.contains(QString::fromUtf8(c.names))) << a.message.toStdString();
    }
    // The session still answers after each refusal.
    EXPECT_TRUE(open("DtsPTemporal", "SELECT COD_PAIS FROM GN_PAISE").ok);
}

TEST_F(StatementAttackTest, NoSingleFunctionCallOutlastsTheTimeLimit)
{
    ServerDatabase& db = session->database();
    db.setSetting("SEGUNDOS_CONSULTA", "1");
    db.setSetting("MEGAS_RESPUESTA", "64");
    struct Case
    {
        const char* text;
        const char* names;
    } cases[] = {
        {"SELECT replace(printf('%01000000d', 1), '0', printf('%0100d', 0))",
         "supera 8 MB, el máximo de un texto"},
        // One call of a function that ran for minutes, the progress handler never reached:
        // a pattern or a value too long to compare, a text printf could not build.
        {"SELECT printf('%.*c', 2500000, 'a') LIKE '%' || printf('%.*c', 49990, 'a') || 'b'",
         "El patrón de LIKE o GLOB supera 64 bytes"},
        {"SELECT printf('%.*c', 4000000, 'a') GLOB '*[' || printf('%.*c', 70, 'b') || ']'",
         "El patrón de LIKE o GLOB supera 64 bytes"},
        {"SELECT printf('%.*c', 20000000, 'a') LIKE '%a'", "supera 8 MB"},
        {"SELECT printf('%.*c', 9000000, 'a')", "supera 8 MB"},
        {"SELECT format('%9000000d', 1)", "supera 8 MB"},
        {"SELECT length(printf('%.2147483647c', 'a'))", "supera 8 MB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Answer a = open("DtsPTemporal", c.text);
        EXPECT_FALSE(a.ok);
        EXPECT_TRUE(a.message.contains(QString::fromUtf8(c.names))) << a.message.toStdString();
    }

    // Searches whose one call compared every place of a text with a long needle (minutes) are
    // answered, as SQLite's functions answer them, within the limit.
    struct Served
    {
        const char* text;
        const char* value;
    } served[] = {
        {"SELECT instr(printf('%.*c', 8000000, 'a'), printf('%.*c', 4000000, 'a') || 'b')", "0"},
        {"SELECT instr(printf('%.*c', 8000000, 'a') || 'b', printf('%.*c', 4000000, 'a') || 'b')",
         "4000001"},
        {"SELECT length(replace(printf('%.*c', 8000000, 'a'), printf('%.*c', 4000000, 'a') || "
         "'b', 'x'))",
         "8000000"},
        {"SELECT length(replace(printf('%.*c', 8000000, 'a'), printf('%.*c', 4000000, 'a'), "
         "'x'))",
         "2"},
        {"SELECT length(trim(printf('%.*c', 8000000, 'a'), printf('%.*c', 1000000, 'b') || "
         "'a'))",
         "0"},
        {"SELECT printf('%.*c', 3, 'a') LIKE '%' || printf('%.*c', 60, '_')", "0"},
    };
    for (const Served& c : served) {
        SCOPED_TRACE(c.text);
        const Answer a = open("DtsPTemporal", c.text);
        ASSERT_TRUE(a.ok) << a.message.toStdString();
        ASSERT_EQ(a.rows.size(), 1);
        EXPECT_EQ(VarToStr(a.rows[0][0]), QString::fromLatin1(c.value));
    }
}

TEST_F(StatementAttackTest, TheServersMemoryBoundsEveryRequestTogether)
{
    ServerDatabase& db = session->database();
    db.setSetting("MEGAS_RESPUESTA", "64");
    db.setSetting("MEGAS_SERVIDOR", "32");
    const char* const text = "SELECT length(printf('%.*c', 4000000, 'a') || printf('%.*c', "
                             "4000000, 'b'))";
    {
        // Answers being sent elsewhere take most of the server's bound.
        const QueryMemory::Hold sending(24 * 1024 * 1024);
        const Answer a = open("DtsPTemporal", text);
        EXPECT_FALSE(a.ok);
        EXPECT_TRUE(a.message.contains("el máximo del servidor de aplicaciones (MEGAS_SERVIDOR)"))
            << a.message.toStdString();
    }
    const Answer a = open("DtsPTemporal", text);
    ASSERT_TRUE(a.ok) << a.message.toStdString();
    EXPECT_EQ(VarToStr(a.rows[0][0]), "8000000");
    // Nothing of the requests stays counted but the connections' caches, and a session that
    // ends gives back all it was counted.
    EXPECT_LT(QueryMemory::inUse(), 16 * 1024 * 1024);
    const qint64 before = QueryMemory::inUse();
    {
        AppServerSession other(config);
        ASSERT_EQ(loginOn(other, loginRequest("DEMO", password, 1, "10.4.0.1")), 0);
        const Variant r = other.dispatch(Variant(VariantArray{
            Variant("Open"), Variant("DtsPTemporal"), Variant(text), Variant(VariantArray{})}));
        EXPECT_TRUE(r[0].toBool()) << VarToStr(r[1]).toStdString();
        EXPECT_GT(QueryMemory::inUse(), before);
    }
    EXPECT_EQ(QueryMemory::inUse(), before);
}

TEST_F(StatementAttackTest, ARightOrFullJoinWithAnOrIsRefused)
{
    // SQLite 3.40 drops the OR over views with a condition (every table is one here): the
    // first text answered companies 1, 2 and 5 over the demo database.
    const char* const refused[] = {
        "SELECT rank() OVER (ORDER BY NOM_EMPL), x.COD_EMPR FROM BI_EMPLE x FULL JOIN (SELECT "
        "COD_MPIO, count(*) FROM GN_DIVIP GROUP BY COD_MPIO) y ON 1 WHERE (x.COD_EMPR = 3 OR "
        "x.COD_EMPR = 3)",
        "SELECT x.COD_EMPR FROM BI_EMPLE x FULL JOIN GN_PAISE y ON 1 WHERE x.COD_EMPR = 3 OR "
        "x.COD_EMPR = 1",
        "SELECT x.COD_EMPR FROM BI_EMPLE x right outer join GN_PAISE y ON 1 WHERE x.COD_EMPR = 1 "
        "or x.COD_EMPL = 7",
        "SELECT x.COD_EMPR FROM NM_CONTR x NATURAL FULL JOIN GN_PAISE WHERE x.COD_EMPR = 1 AND "
        "(x.FEC_INGR < '2000' OR x.FEC_INGR > '2090')",
        "WITH c AS (SELECT * FROM NM_CONTR WHERE COD_EMPR = 1 OR COD_EMPR = 3) SELECT c.COD_EMPR "
        "FROM c/**/FULL/**/JOIN GN_PAISE ON 1",
    };
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        const Answer a = open("DtsPTemporal", text);
        EXPECT_FALSE(a.ok);
        EXPECT_TRUE(a.message.contains("RIGHT JOIN o FULL JOIN")) << a.message.toStdString();
    }
    // Either one alone, and the words inside texts, names and comments, are served.
    for (const char* text :
         {"SELECT x.COD_EMPR FROM BI_EMPLE x LEFT JOIN GN_PAISE y ON 1 WHERE x.COD_EMPR = 3 OR "
          "x.COD_EMPR = 1",
          "SELECT x.COD_EMPR FROM BI_EMPLE x FULL JOIN GN_PAISE y ON 1 WHERE x.COD_EMPR IN (3, 1)",
          "SELECT x.COD_EMPR, 'OR' FROM BI_EMPLE x FULL JOIN GN_PAISE y ON 1 -- or\n",
          "SELECT x.COD_EMPR AS \"or\", [full] FROM BI_EMPLE x JOIN (SELECT 1 AS [full]) y ON 1 "
          "WHERE x.COD_EMPR = 1 OR x.COD_EMPR = 3 /* FULL JOIN */"}) {
        SCOPED_TRACE(text);
        const Answer a = open("DtsPTemporal", text);
        EXPECT_TRUE(a.ok) << a.message.toStdString();
    }
}

// Announcements of an Open to come, as older clients send them: each refused at once, with
// nothing read ahead (no second answer held beside the session's, nothing left running when the
// next request or the session's end comes); the Open that follows reads within its own limits.
TEST_F(StatementAttackTest, AnnouncedOpensAreRefusedAndReadNothingAhead)
{
    ServerDatabase& db = session->database();
    db.setSetting("SEGUNDOS_CONSULTA", "1");
    const QString endless =
        "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT COUNT(*) FROM r";
    const QString large = "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r LIMIT "
                          "400) SELECT n, printf('%.*c', 1000000, 'x') FROM r";
    const QString longStep = "SELECT printf('%.*c', 2500000, 'a') LIKE '%' || "
                             "printf('%.*c', 50000, 'a') || 'b'";
    struct Case
    {
        const char* name;
        VariantArray announcement;
    } cases[] = {
        {"una consulta sin fin",
         {Variant("Prefetch"), Variant("DtsPTemporal"), Variant(endless), Variant(VariantArray{}),
          Variant::fromInteger(0)}},
        {"una respuesta grande",
         {Variant("Prefetch"), Variant("DtsPTemporal"), Variant(large), Variant(VariantArray{}),
          Variant::fromInteger(0)}},
        {"un paso largo",
         {Variant("Prefetch"), Variant("DtsPTemporal"), Variant(longStep), Variant(VariantArray{}),
          Variant::fromInteger(1)}},
        {"de una tabla del servidor",
         {Variant("Prefetch"), Variant("DtsPTemporal"), Variant("SELECT * FROM SV_USUAR"),
          Variant(VariantArray{})}},
        {"sin consulta", {Variant("Prefetch"), Variant("DtsPTemporal")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Variant answer = session->dispatch(Variant(c.announcement));
        ASSERT_FALSE(answer[0].toBool());
        EXPECT_EQ(VarToStr(answer[1]), QString::fromUtf8(AppServerSession::kPrefetchRefusal));
        // The session goes on as if nothing had been announced.
        EXPECT_TRUE(open("DtsPTemporal", "SELECT COD_PAIS FROM GN_PAISE").ok);
    }
    // The endless read announced and then opened stops at its one limit.
    const Answer a = open("DtsPTemporal", endless);
    EXPECT_FALSE(a.ok);
    EXPECT_TRUE(a.message.contains("SEGUNDOS_CONSULTA")) << a.message.toStdString();
    // Before a login the announcement has the same answer and reads nothing either.
    session = std::make_unique<AppServerSession>(config);
    const Variant answer = session->dispatch(Variant(cases[0].announcement));
    EXPECT_EQ(VarToStr(answer[1]), QString::fromUtf8(AppServerSession::kPrefetchRefusal));
}

// The arguments of a call come back as they went: a Single's bits (a signalling NaN, a NaN's
// payload, negative zero) are not widened to a double and quieted on the way.
// ---- the general library's log, flags and sequence numbers ----------------------------------

TEST_F(AttackTest, TheLibrarysWritesStayWithinTheUsersCompanies)
{
    ServerDatabase& db = session->database();
    for (const QString& sql : LibraryAttacks::seed())
        db.exec(sql);
    ASSERT_EQ(login("DEMO", password, 1), 0) << error.toStdString();
    LibraryAttacks::Channel ch;
    ch.execute = [this](const VariantArray& in, QString* message) {
        const int r = call("EjecutarSQL", {Variant(in), Variant(), Variant()}).toInteger();
        *message = VarToStr(outArgs[2]);
        return r;
    };
    ch.sequence = [this](const Variant& key, Variant* number, QString* message) {
        const int r = call("GenerarRMT", {key, Variant(), Variant()}).toInteger();
        *number = outArgs[1];
        *message = VarToStr(outArgs[2]);
        return r;
    };
    ch.read = [this](const QString& text) {
        const Answer a = open("DtsPTemporal", text);
        if (!a.ok)
            return QStringList{"<error> " + a.message};
        QStringList rows;
        for (const VariantArray& r : a.rows) {
            QStringList cells;
            for (const Variant& v : r)
                cells << VarToStr(v).trimmed();
            rows << cells.join('|');
        }
        return rows;
    };
    ch.snapshot = [&db] {
        QStringList values;
        for (const QString& q : LibraryAttacks::snapshotQueries())
            values << db.scalar(q).toString();
        return values.join(' ');
    };
    LibraryAttacks::Run(ch);
    // A session without the program's permission is refused before any of them.
    ASSERT_EQ(login("SINPERM", password, 1), 0);
    const QString before = ch.snapshot();
    QString message;
    Variant number;
    EXPECT_THROW(ch.execute(LibraryAttacks::logRow(1, "SINPERM", "SINPERM", "x"), &message),
                 Exception);
    EXPECT_THROW(
        ch.sequence(LibraryAttacks::key(LibraryAttacks::company(1), "GN_DLOGF", "RMT_FLAG"),
                    &number, &message),
        Exception);
    EXPECT_EQ(ch.snapshot(), before);
}

TEST_F(AttackTest, SessionsInParallelDrawEachNumberOnce)
{
    LibraryAttacks::DrawInParallel(
        [this] {
            auto s = std::make_unique<AppServerSession>(config);
            EXPECT_EQ(loginOn(*s, loginRequest("DEMO", password, 1, "127.0.0.1")), 0);
            return s;
        },
        8, 6);
}

TEST_F(AttackTest, ASinglesBitsComeBackAsTheyWent)
{
    const std::uint32_t cases[] = {0x7F800001u, 0xFFA0BEEFu, 0x7FC00001u, 0x80000000u};
    for (const std::uint32_t bits : cases) {
        SCOPED_TRACE(bits);
        const Variant answer = DeserializeVariant(session->handle(SerializeVariant(
            Variant(VariantArray{Variant("Call"), Variant("Set_Appserver"),
                                 Variant(VariantArray{Variant("TCP"), Variant("srv"),
                                                      Variant::fromSingleBits(bits)})}))));
        ASSERT_TRUE(answer[0].toBool()) << VarToStr(answer[1]).toStdString();
        EXPECT_EQ(answer[1][1][2].type(), VarType::Single);
        EXPECT_EQ(answer[1][1][2].singleBits(), bits);
    }
}

// A count takes four bytes, so 4294967295 is the largest that fits. Wrapped, 4294967296 would be
// written as 0, twice that plus 5 as 5, and -1 as 4294967295, so each must raise an error. used
// still being 4 at the end shows that a refused count adds no bytes.
TEST(WireLengths, ALengthPastThirtyTwoBitsIsRefusedNotWrapped)
{
    QByteArray out;
    qsizetype used = 0;
    wirecodec::ByteSink sink{out, used};
    wirecodec::putCount(sink, 4294967295LL);
    EXPECT_EQ(used, 4);
    for (qint64 n : {4294967296LL, 4294967296LL * 2 + 5, -1LL}) {
        SCOPED_TRACE(n);
        EXPECT_THROW(wirecodec::putCount(sink, n), EOutOfResources);
    }
    EXPECT_EQ(used, 4);
}
