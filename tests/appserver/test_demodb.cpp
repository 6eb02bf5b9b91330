// The demo database: what a new user finds in it (companies, contracts of every kind, the four
// users through the real login), the private profile files, and the same rows from the same seed.
#include "fixture.h"
#include "tools/demo-db/demogenerator.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// One database is generated for the whole suite, and each test opens its own AppServerSession on
// it. Rows that one test changed would be seen by those that run after it, so a test that needs
// other options generates into a second file in the same directory.
class DemoDatabaseTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        // The password reaches the generator through the environment and is unset again once
        // generation is done. The same literal is repeated in login() and in the profile checks,
        // so the copies must change together.
        qputenv("ZENTAR_DEMO_CLAVE", "clave-de-la-demo");
        options = new DemoOptions;
        options->databaseFile = dir->filePath("Datos/zentar.db");
        options->profileFile = dir->filePath("Version/demo-profile.ini");
        options->usersFile = dir->filePath("Version/demo-usuarios.ini");
        // A fixed end month keeps the monthly counts below independent of the day the tests run.
        options->endMonth = QDate(2025, 6, 1);
        GenerateDemoDatabase(*options);
        qunsetenv("ZENTAR_DEMO_CLAVE");
    }
    static void TearDownTestSuite()
    {
        delete options;
        // Deleting the QTemporaryDir removes the directory and the files in it. The last test's
        // session is gone by then, because it belongs to the fixture object of that test.
        delete dir;
    }
    void SetUp() override
    {
        AppServerConfig config;
        config.databaseFile = options->databaseFile;
        session = std::make_unique<AppServerSession>(config);
    }
    QVariant scalar(const QString& sql) { return session->database().scalar(sql); }
    // Takes the first column of each row as text, in the order the query gives, so callers that
    // compare whole lists need an ORDER BY.
    QStringList column(const QString& sql)
    {
        QStringList out;
        QSqlQuery q = session->database().exec(sql);
        while (q.next())
            out << q.value(0).toString();
        return out;
    }
    // The login's answer: result code, permission string and company codes.
    int login(const char* user, int company, QString* permissions, QString* error = nullptr)
    {
        VariantArray request{Variant(QString()),
                             Variant(user),
                             Variant("clave-de-la-demo"),
                             Variant("C"),
                             Variant::fromInteger(company),
                             Variant("ZNmRiret"),
                             Variant(""),
                             Variant("DCOM")};
        // The call goes through dispatch() as a message: the word Call, the method name, then
        // three arguments, the last two left empty for the server to fill. In the reply, r[1][0]
        // is the result code and r[1][1] the arguments, so out[1] holds the result items and
        // out[2] the error text.
        Variant r = session->dispatch(
            Variant(VariantArray{Variant("Call"), Variant("ProgramLogin"),
                                 Variant(VariantArray{Variant(request), Variant(), Variant()})}));
        const VariantArray out = r[1][1].items();
        if (error)
            *error = VarToStr(out[2]);
        // Item 11 is the permission string and item 4 the blocked mark, joined here so that a
        // caller checks both in one string. With fewer than 12 items the caller's string stays as
        // it was.
        if (out[1].count() > 11)
            *permissions = VarToStr(out[1][11]) + (out[1][4].toBool() ? "|bloqueado" : "");
        return r[1][0].toInteger();
    }

    static QTemporaryDir* dir;
    static DemoOptions* options;
    std::unique_ptr<AppServerSession> session;
};
QTemporaryDir* DemoDatabaseTest::dir = nullptr;
DemoOptions* DemoDatabaseTest::options = nullptr;

TEST_F(DemoDatabaseTest, HoldsWhatTheListingShows)
{
    EXPECT_EQ(column("SELECT COD_EMPR FROM GN_EMPRE ORDER BY 1"),
              QStringList({"1", "2", "3", "5"}));
    EXPECT_EQ(scalar("SELECT PAI_EMPR FROM GN_EMPRE WHERE COD_EMPR = 5").toInt(), 6);
    // The count equals the number of companies listed above, so every company has one.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM GN_EMPRE WHERE LENGTH(BMP_REPO) > 100").toInt(), 4);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM NM_PARAM WHERE SAL_MINL > 0").toInt(), 4);
    EXPECT_GE(scalar("SELECT COUNT(*) FROM BI_EMPLE").toInt(), 2000);
    EXPECT_GT(scalar("SELECT COUNT(*) FROM BI_EMPLE WHERE PAI_RESI IS NULL").toInt(), 0);
    EXPECT_GT(scalar("SELECT COUNT(*) FROM BI_EMPLE WHERE SEX_EMPL IS NULL").toInt(), 0);
    EXPECT_GT(scalar("SELECT COUNT(*) FROM BI_EMPLE WHERE LENGTH(APE_EMPL) >= 20").toInt(), 0);
    EXPECT_GT(scalar("SELECT COUNT(*) FROM BI_EMPLE WHERE APE_EMPL LIKE '%ñ%'").toInt(), 0);
    // An exact list: a state that disappears or a new one fails the test. The contract types below
    // are held only to a minimum.
    EXPECT_EQ(column("SELECT DISTINCT IND_ACTI FROM NM_CONTR ORDER BY 1"),
              QStringList({"A", "B", "I", "J", "P", "R"}));
    const QStringList types = column("SELECT DISTINCT TIP_CONT FROM NM_CONTR ORDER BY 1");
    for (const char* t : {"F", "I", "S"})
        EXPECT_TRUE(types.contains(t)) << t;
    EXPECT_GT(types.size(), 3);
    // Code and value are joined into one text, so VAR_MUER with S reads VAR_MUERS. The list
    // demands both variables, each with N and with S, and nothing else.
    EXPECT_EQ(column("SELECT DISTINCT COD_VARI || VAL_VARI FROM NM_DECON ORDER BY 1"),
              QStringList({"REC_SBOEN", "REC_SBOES", "VAR_MUERN", "VAR_MUERS"}));
    EXPECT_GT(scalar("SELECT COUNT(*) FROM NM_CONTR C, NM_PARAM P WHERE C.COD_EMPR = P.COD_EMPR "
                     "AND C.SUE_BASI > 4 * P.SAL_MINL")
                  .toInt(),
              0);
    // Hires and terminations in every month of the last three years, in every company.
    for (int company : {1, 2, 3, 5}) {
        SCOPED_TRACE(company);
        const QString since = "'2022-07-01'";
        // The first seven characters of the date are its year and month. From 2022-07 to 2025-06
        // there are 6 + 12 + 12 + 6 = 36 months, so 36 distinct values mean that no month is
        // empty. Comparing the dates as text works because the year comes first.
        EXPECT_EQ(scalar(QString("SELECT COUNT(DISTINCT SUBSTR(FEC_INGR, 1, 7)) FROM NM_CONTR "
                                 "WHERE COD_EMPR = %1 AND FEC_INGR >= %2 AND FEC_INGR < "
                                 "'2025-07-01'")
                             .arg(company)
                             .arg(since))
                      .toInt(),
                  36);
        // Only ended contracts count here; the planned end of a contract in force must not stand
        // in for a termination.
        EXPECT_EQ(scalar(QString("SELECT COUNT(DISTINCT SUBSTR(FEC_DEJA, 1, 7)) FROM NM_CONTR "
                                 "WHERE COD_EMPR = %1 AND IND_ACTI = 'I' AND FEC_DEJA >= %2 AND "
                                 "FEC_DEJA < '2025-07-01'")
                             .arg(company)
                             .arg(since))
                      .toInt(),
                  36);
    }
}

TEST_F(DemoDatabaseTest, FourUsersAnswerTheLoginAsTheirGrantsSay)
{
    struct Case
    {
        const char* user;
        int company;
        int result;
        const char* permissions; // the company's digits, the type letter, then the flags
    } cases[] = {
        {"DEMO", 1, 0, "1C"},  {"DEMO", 5, 0, "5C"},     {"DEMO", 3, 0, "3C"},
        {"ADMIN", 3, 0, "3A"}, {"CONSULTA", 1, 0, "1C"}, {"BLOQUEO", 1, 0, "1C"},
    };
    // Runs parallel to cases by index, so a new case needs its flag at the same place.
    const char* programFlag[] = {"S", "S", "N", "S", "N", "S"};
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(QString("%1 %2").arg(c.user).arg(c.company).toStdString());
        QString p, error;
        EXPECT_EQ(login(c.user, c.company, &p, &error), c.result) << error.toStdString();
        EXPECT_TRUE(p.startsWith(c.permissions)) << p.toStdString();
        // The flag is the fifth character after the type letter: for 1C the prefix has length 2,
        // and 2 + 4 gives index 6.
        EXPECT_EQ(p.mid(int(strlen(c.permissions)) + 4, 1), programFlag[i++]);
        // A blocked user also gets result 0, so only the mark that login() appends tells the two
        // apart.
        EXPECT_EQ(p.endsWith("|bloqueado"), QString(c.user) == "BLOQUEO");
    }
}

TEST_F(DemoDatabaseTest, ProfileFilesAreForTheOwnerOnly)
{
    for (const QString& f : {options->profileFile, options->usersFile, options->databaseFile}) {
        SCOPED_TRACE(f.toStdString());
        ASSERT_TRUE(QFile::exists(f));
        // Clearing the read and write bits of the owner must leave nothing; a group, other or
        // execute bit fails the check. Qt reports the owner and the current user as separate bits,
        // hence both pairs.
        EXPECT_EQ(QFile::permissions(f) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser |
                                            QFileDevice::ReadOwner | QFileDevice::WriteOwner),
                  QFileDevice::Permissions());
    }
    QFile profile(options->profileFile);
    ASSERT_TRUE(profile.open(QIODevice::ReadOnly));
    const QByteArray text = profile.readAll();
    EXPECT_TRUE(text.contains("[SESION]"));
    EXPECT_TRUE(text.contains("Usuario=DEMO"));
    EXPECT_TRUE(text.contains("Credencial=clave-de-la-demo"));
    EXPECT_TRUE(text.contains("EmpresaTipo=1C"));
    // The stored hash is not the password.
    EXPECT_EQ(
        scalar("SELECT COUNT(*) FROM SV_USUAR WHERE HAS_CLAV LIKE '%clave-de-la-demo%'").toInt(),
        0);
}

TEST_F(DemoDatabaseTest, SameSeedGivesTheSameRows)
{
    DemoOptions again = *options;
    again.databaseFile = dir->filePath("otra.db");
    // The password variable is unset by now, and the comparison covers contracts only, so no users
    // are needed.
    again.makeUsers = false;
    GenerateDemoDatabase(again);
    // Hashes every column of every contract in key order, so the physical order of the rows does
    // not matter. The bar after each value keeps neighbours apart: without it, 1 and 23 would hash
    // like 12 and 3.
    auto digest = [](const QString& file) {
        AppServerConfig c;
        c.databaseFile = file;
        ServerDatabase db(file);
        QCryptographicHash h(QCryptographicHash::Sha256);
        QSqlQuery q = db.exec("SELECT * FROM NM_CONTR ORDER BY COD_EMPR, COD_EMPL, NRO_CONT");
        while (q.next())
            for (int i = 0; i < q.record().count(); ++i)
                h.addData(q.value(i).toString().toUtf8() + '|');
        return h.result().toHex();
    };
    EXPECT_EQ(digest(options->databaseFile), digest(again.databaseFile));
    // An existing file is not replaced unless asked.
    EXPECT_THROW(GenerateDemoDatabase(again), Exception);
}

// Death is the reason of an employee's last contract, ended, and the death variable says so;
// no other contract carries a death.
TEST_F(DemoDatabaseTest, DeathsAreLastContractsWithTheirVariable)
{
    // Ends in AND so that each use adds its own last condition; 1 = 1 counts all the rows.
    const QString decon = "SELECT COUNT(*) FROM NM_DECON D JOIN NM_CONTR C ON D.COD_EMPR = "
                          "C.COD_EMPR AND D.COD_EMPL = C.COD_EMPL AND D.NRO_CONT = C.NRO_CONT "
                          "WHERE D.COD_VARI = 'VAR_MUER' AND D.VAL_VARI = 'S' AND ";
    // Without at least one death the zero counts below would prove nothing.
    EXPECT_GT(scalar("SELECT COUNT(*) FROM NM_CONTR WHERE COD_MDEJ = '07'").toInt(), 0);
    // The NULL test is needed because in SQL a comparison with NULL is not true, so a contract
    // without a reason would slip past the inequality.
    EXPECT_EQ(
        scalar(decon + "(C.COD_MDEJ IS NULL OR C.COD_MDEJ <> '07' OR C.IND_ACTI <> 'I')").toInt(),
        0);
    EXPECT_EQ(scalar(decon + "1 = 1").toInt(),
              scalar("SELECT COUNT(*) FROM NM_CONTR WHERE COD_MDEJ = '07'").toInt());
    // Pairs each death with later contracts of the same employee in the same company; a single
    // pair would mean a hire after the death.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM NM_CONTR C, NM_CONTR L WHERE C.COD_MDEJ = '07' AND "
                     "L.COD_EMPR = C.COD_EMPR AND L.COD_EMPL = C.COD_EMPL AND "
                     "L.FEC_INGR > C.FEC_INGR")
                  .toInt(),
              0);
}

// A database of the current month: nothing has happened after today, except the planned end
// of fixed-term contracts in force; a contract in force has no leaving date but for those and
// the one deliberate case per company (ended in the last month, still marked in force).
TEST_F(DemoDatabaseTest, NothingHappensAfterToday)
{
    DemoOptions now = *options;
    now.databaseFile = dir->filePath("hoy.db");
    now.makeUsers = false;
    now.employees = 600;
    now.contracts = 1000;
    now.endMonth = QDate::currentDate();
    GenerateDemoDatabase(now);
    ServerDatabase db(now.databaseFile);
    // Dates are compared as text. The suffix sorts after any time of day, so 2025-06-15 23:59:59
    // is still below 2025-06-15 99, while 2025-06-16 is above it. Today therefore counts as
    // already happened.
    const QString today = QDate::currentDate().toString("yyyy-MM-dd") + " 99";
    auto count = [&](const QString& where) {
        return db.scalar("SELECT COUNT(*) FROM NM_CONTR WHERE " + where).toInt();
    };
    EXPECT_EQ(count(QString("FEC_INGR > '%1'").arg(today)), 0);
    EXPECT_EQ(
        count(QString("FEC_DEJA > '%1' AND NOT (IND_ACTI = 'A' AND TIP_CONT = 'F')").arg(today)),
        0);
    // Shows that the exception in the previous check is really exercised.
    EXPECT_GT(count(QString("FEC_DEJA > '%1'").arg(today)), 0); // planned ends exist
    EXPECT_EQ(
        count(QString("IND_ACTI <> 'A' AND (FEC_DEJA IS NULL OR FEC_DEJA > '%1')").arg(today)), 0);
    // The four deliberate cases, one for each company.
    EXPECT_EQ(count(QString("IND_ACTI = 'A' AND FEC_DEJA <= '%1'").arg(today)), 4);
    EXPECT_EQ(db.scalar(QString("SELECT COUNT(*) FROM NM_DECON D, NM_CONTR C WHERE "
                                "D.COD_EMPR = C.COD_EMPR AND D.COD_EMPL = C.COD_EMPL AND "
                                "D.NRO_CONT = C.NRO_CONT AND D.COD_VARI = 'VAR_MUER' AND "
                                "D.VAL_VARI = 'S' AND (C.IND_ACTI <> 'I' OR C.FEC_DEJA > '%1')")
                            .arg(today))
                  .toInt(),
              0);
}

} // namespace
