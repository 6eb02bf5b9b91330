// zentar-admin as an administrator runs it: the real program over a scratch installation, its
// changes seen through the server's real login (in process, SQLite and PostgreSQL), its refusals
// (options, the wrong user, a running server), its log, and the settings it reads.
#include "appserver/appserversession.h"
#include "appserver/serverdatabase.h"
#include "pgsql/pgserversession.h"
#include "pgsql/pgsettings.h"
#include "platform/os/serverlock.h"
#include "platform/remote/netsettings.h"
#include "platform/remote/programlogin.h"
#include "tests/netserver/serverprocess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>

namespace {

// The code stays at -1 unless the program ended normally, so a crash cannot pass for one of its
// own exit codes.
struct Outcome
{
    int code = -1;
    QString out, err;
};

// The ASSERT leaves only this helper, not the test that called it. The mode is applied last, once
// the text is written, so that the umask has no say in it.
void writeFile(const QString& path, const QByteArray& text, QFile::Permissions mode)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
    f.close();
    QFile::setPermissions(path, mode);
}

struct Login
{
    int code = -1;
    QString error, companies, permissions, blockMessage;
    bool blocked = false;
};

// Calls ProgramLogin as a client would: the first argument packs the eight login values in a fixed
// order, and the two empty variants after it are filled in by the call with the error and the
// result.
Login loginOn(AppServerSession& s, const QString& user, const QString& password, int company,
              const char* address = "127.0.0.1")
{
    VariantArray args{Variant(VariantArray{Variant(QString()), Variant(user), Variant(password),
                                           Variant("C"), Variant::fromInteger(company),
                                           Variant("ZNmRiret"), Variant(address), Variant("DCOM")}),
                      Variant(), Variant()};
    Login l;
    l.code = s.callMethod(QStringLiteral("ProgramLogin"), args).toInteger();
    l.error = VarToStr(args[LoginCall::Error]);
    // A refused login is left with empty lists and blocked false, so a test that expects blocked
    // to be true also proves that the login was not refused.
    if (l.code != LoginCall::kRefused) {
        const Variant& r = args[LoginCall::Result];
        l.companies = VarToStr(r[LoginResult::CodigosEmpresas]);
        l.permissions = VarToStr(r[LoginResult::Permisos]);
        l.blocked = r[LoginResult::Bloqueado].toBool();
        l.blockMessage = VarToStr(r[LoginResult::MensajeBloqueo]);
    }
    return l;
}

class AdminTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        home = dir.filePath(QStringLiteral("raiz"));
        systemIni = dir.filePath(QStringLiteral("etc/appserver.ini"));
        QDir().mkpath(home);
        // The program and the sessions opened here read the same settings.
        qputenv("ZENTAR_HOME", QFile::encodeName(home));
        qputenv("ZENTAR_APPSERVER_INI", QFile::encodeName(systemIni));
    }

    // Takes home and systemIni as they are at the moment of the call. A test that reassigns them
    // redirects the program, but not the sessions opened in this process, which follow the
    // variables set in SetUp.
    Outcome admin(const QStringList& args, const QByteArray& input = {})
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZENTAR_HOME"), home);
        env.insert(QStringLiteral("ZENTAR_APPSERVER_INI"), systemIni);
        // Without this, a suite started through sudo would hand the program a variable that an
        // ordinary run does not have.
        env.remove(QStringLiteral("SUDO_USER"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(ZENTAR_ADMIN_BIN), args);
        // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns
        // a value.
        EXPECT_TRUE(p.waitForStarted(5000));
        p.write(input);
        // Ends the program's standard input, so an order that reads a password sees the end
        // instead of waiting. With no input given it reads nothing at all, which the "no trajo
        // ninguna contraseña" case relies on.
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(60000));
        Outcome r;
        r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    // One in-process session of the server per login, as a clerk's connection gets.
    virtual std::unique_ptr<AppServerSession> session()
    {
        // The settings are read again for each session, so a login follows what the files say at
        // that moment.
        AppServerConfig c = AppServerConfig::fromInstallation();
        return std::make_unique<AppServerSession>(c);
    }

    // The session lasts only for this call, so each login starts on a new one and sees what the
    // program has just changed.
    Login login(const QString& user, const QString& password, int company = 1,
                const char* address = "127.0.0.1")
    {
        std::unique_ptr<AppServerSession> s = session();
        return loginOn(*s, user, password, company, address);
    }

    // Worked out from home on each call, so it follows a test that moves it.
    QString dataFile() const { return home + QStringLiteral("/Datos/zentar.db"); }

    QTemporaryDir dir;
    QString home, systemIni;
};

// A macro, so that a failure is reported at the line of the order that failed. The run is
// evaluated once, and its output is shown because the exit code alone says little.
#define EXPECT_RUN(run, expected)                                                                  \
    do {                                                                                           \
        const Outcome r_ = (run);                                                                  \
        EXPECT_EQ(r_.code, expected) << r_.out.toStdString() << r_.err.toStdString();              \
    } while (0)

TEST_F(AdminTest, VersionAndHelpAnswerWithoutTouchingAnything)
{
    const QString untouched = dir.filePath(QStringLiteral("nada"));
    // A path that does not exist: if answering help or version created so much as the directory,
    // the last check would see it.
    home = untouched;
    for (const QStringList& args :
         {QStringList{"--version"}, QStringList{"--help"}, QStringList{"-h"},
          QStringList{"--ayuda"}, QStringList{"usuarios", "--help"},
          QStringList{"crear-base", "--version"}}) {
        const Outcome r = admin(args);
        EXPECT_EQ(r.code, 0) << args.join(' ').toStdString();
        EXPECT_TRUE(r.out.startsWith("Uso: zentar-admin") || r.out.startsWith("zentar-admin 1."))
            << r.out.toStdString();
        EXPECT_TRUE(r.err.isEmpty());
    }
    EXPECT_FALSE(QFileInfo::exists(untouched));
}

// Options are judged before the order does its work: the exit code is 2, apart from the 1 of an
// order that was refused and the 3 of the wrong user or a server still running.
TEST_F(AdminTest, WrongOptionsAreRefusedNamingWhatIsWrong)
{
    struct Case
    {
        QStringList args;
        const char* says;
    } cases[] = {
        {{}, "falta la orden"},
        {{"borrar-todo"}, "orden desconocida: borrar-todo"},
        {{"--nombre", "x"}, "opción desconocida: --nombre"},
        {{"crear-usuario"}, "crear-usuario pide 1 argumento"},
        {{"usuarios", "ANA"}, "argumento inesperado: ANA"},
        {{"usuarios", "--nombre", "x"}, "usuarios no lleva la opción --nombre"},
        {{"crear-usuario", "ANA", "--nombre"}, "falta el valor de --nombre"},
        {{"clave", "ANA", "--generar=si"}, "--generar no lleva valor"},
        // A password never goes in the arguments, not even the database superuser's.
        {{"crear-base", "--admin-pg", "user=postgres password=secreta"}, "no va en la línea"},
        {{"clave", "ANA", "secreta"}, "argumento inesperado: secreta"},
    };
    for (const Case& c : cases) {
        const Outcome r = admin(c.args);
        EXPECT_EQ(r.code, 2) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("zentar-admin --help")) << r.err.toStdString();
    }
    // Two of the cases involve crear-base or an unknown order; none may have got as far as making
    // the database.
    EXPECT_FALSE(QFileInfo::exists(dataFile()));
}

TEST_F(AdminTest, CreatesAnEmptyDatabaseOnceWithTheProgramRegistered)
{
    const Outcome made = admin({"crear-base"});
    ASSERT_EQ(made.code, 0) << made.err.toStdString();
    EXPECT_TRUE(made.out.contains("sin datos"));
    for (const QString& f : {dataFile(), home + QStringLiteral("/Datos/zentar-servidor.db")}) {
        ASSERT_TRUE(QFileInfo::exists(f));
        // Masks out all but the read bits of group and others; what remains must be empty,
        // whatever the owner may do.
        EXPECT_EQ(QFileInfo(f).permissions() & (QFile::ReadGroup | QFile::ReadOther),
                  QFile::Permissions());
    }
    {
        // The block closes this connection before the program is run again on the same file.
        ServerDatabase db(dataFile(), ServerDatabase::Creation::Refuse);
        EXPECT_EQ(db.schemaVersion(), ServerDatabase::latestSchemaVersion());
        EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM GN_EMPRE").toInt(), 0);
        EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM SV_USUAR").toInt(), 0);
        EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM NM_CONTR").toInt(), 0);
        EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM GN_PROGR WHERE COD_PROG = 'ZNmRiret'").toInt(),
                  1);
    }
    // A second creation leaves the database as it is.
    const Outcome again = admin({"crear-base", "--demostracion"});
    EXPECT_EQ(again.code, 1);
    EXPECT_TRUE(again.err.contains("Ya existe la base de datos")) << again.err.toStdString();
    ServerDatabase db(dataFile(), ServerDatabase::Creation::Refuse);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM GN_EMPRE").toInt(), 0);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM SV_BITAC").toInt(), 1);

    // Empty, it is not ready for clerks, and the check says why.
    const Outcome check = admin({"comprobar-base"});
    EXPECT_EQ(check.code, 1);
    EXPECT_TRUE(check.out.contains("FALLA: 0 empresa(s)")) << check.out.toStdString();
}

// Every change of an account reaches the next login; the log keeps each with who made it and no
// password anywhere but as its hash.
class AdminAccounts : public AdminTest
{
protected:
    void SetUp() override
    {
        // The base SetUp comes first because admin needs the paths it works out. The demonstration
        // data brings the companies 1 and 3 that the account steps hand out.
        AdminTest::SetUp();
        const Outcome made = admin({"crear-base", "--demostracion"});
        ASSERT_EQ(made.code, 0) << made.err.toStdString();
    }

    // One long sequence shared by the SQLite and PostgreSQL tests; the logins go through the
    // virtual session(), so each runs against its own engine. The order matters: each step starts
    // from the account as the step before left it.
    void accountsReachTheLogin()
    {
        // The name is given in lower case and the login uses capitals, and further down the other
        // way round. The line end after the password is not part of it.
        EXPECT_RUN(admin({"crear-usuario", "ana", "--nombre", "Ana Pérez"}, "clave-de-ana\n"), 0);
        Login l = login("ANA", "clave-de-ana");
        EXPECT_EQ(l.code, 0) << l.error.toStdString();
        // An account with no company can log in, but its list is empty.
        EXPECT_EQ(l.companies, "");

        EXPECT_RUN(admin({"dar-empresa", "ANA", "1"}), 0);
        EXPECT_RUN(admin({"dar-permiso", "ANA", "1"}), 0);
        l = login("ana", "clave-de-ana");
        EXPECT_EQ(l.companies, "1");
        // consult, insert, modify, delete, this program, print, export
        EXPECT_EQ(l.permissions, "1CSNNNSSS");
        EXPECT_RUN(admin({"dar-empresa", "ANA", "3", "--tipo", "A"}), 0);
        // Company 3 is listed without a dar-permiso of its own, having been given as type A.
        // Company 1, given without a type, needed one.
        EXPECT_EQ(login("ANA", "clave-de-ana").companies, "1,3");
        EXPECT_RUN(admin({"quitar-empresa", "ANA", "1"}), 0);
        // Logs in on company 3, since company 1 has just been taken away.
        EXPECT_EQ(login("ANA", "clave-de-ana", 3).companies, "3");
        EXPECT_RUN(admin({"dar-empresa", "ANA", "1"}), 0);
        EXPECT_RUN(admin({"dar-permiso", "ANA", "1", "--operaciones", "consultar"}), 0);
        // The second dar-permiso replaces the first instead of adding to it. After "1C" come the
        // seven flags: consult S, then N for insert, modify and delete, S for the program, and now
        // N for print and export, which were S before.
        EXPECT_EQ(login("ANA", "clave-de-ana").permissions, "1CSNNNSNN");
        EXPECT_RUN(admin({"quitar-permiso", "ANA", "1"}), 0);
        // Only the permission on company 1 is gone, not the company itself: it drops out of the
        // login's list, yet the usuarios listing further down still shows it as "1 (C)".
        EXPECT_EQ(login("ANA", "clave-de-ana", 3).companies, "3");

        // Refusals change nothing.
        struct Refused
        {
            QStringList args;
            QByteArray input;
            const char* says;
        } refused[] = {
            {{"crear-usuario", "ANA"}, "otra-clave-1\n", "Ya existe la cuenta ANA"},
            {{"crear-usuario", "LUIS"}, "corta\n", "al menos 8 caracteres"},
            {{"crear-usuario", "LUIS"}, "", "no trajo ninguna contraseña"},
            {{"crear-usuario", "NOMBRELARGO"}, "clave-de-luis\n", "no sirve"},
            {{"dar-empresa", "ANA", "77"}, "", "La empresa 77 no existe"},
            {{"dar-empresa", "ANA", "1", "--tipo", "X"}, "", "tipo de usuario «X» no sirve"},
            {{"dar-empresa", "PEDRO", "1"}, "", "No existe la cuenta PEDRO"},
            {{"dar-permiso", "ANA", "2"}, "", "no tiene la empresa 2"},
            {{"dar-permiso", "ANA", "1", "--operaciones", "volar"}, "", "«volar» no existe"},
            {{"dar-permiso", "ANA", "1", "--programa", "ZOtro"}, "", "ZOtro no está"},
        };
        // ANA still has company 1 here, so the two last dar-permiso rows fail for their option and
        // not for the company. "corta" has 5 characters, under the minimum of 8. These exit with
        // 1, as the orders themselves were well formed.
        for (const Refused& c : refused) {
            const Outcome r = admin(c.args, c.input);
            EXPECT_EQ(r.code, 1) << c.args.join(' ').toStdString();
            EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << r.err.toStdString();
        }
        // None of the refused creations may have left an account behind.
        EXPECT_EQ(login("LUIS", "clave-de-luis").code, LoginCall::kRefused);

        // A new password from a file only its owner reads; the old one no longer serves.
        const QString file = dir.filePath(QStringLiteral("clave.txt"));
        writeFile(file, "nueva-clave-2\n", QFile::ReadOwner | QFile::WriteOwner);
        EXPECT_RUN(admin({"clave", "ANA", "--archivo-clave", file}), 0);
        EXPECT_EQ(login("ANA", "clave-de-ana").code, LoginCall::kRefused);
        EXPECT_EQ(login("ANA", "nueva-clave-2").code, 0);
        // The same file rewritten with one more bit, read by others. The order must refuse it, and
        // the login below proves that the password from before still stands.
        writeFile(file, "tercera-clave\n", QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
        const Outcome shared = admin({"clave", "ANA", "--archivo-clave", file});
        EXPECT_EQ(shared.code, 1);
        EXPECT_TRUE(shared.err.contains("puede ser leído por otros")) << shared.err.toStdString();
        EXPECT_EQ(login("ANA", "nueva-clave-2").code, 0);

        // Failed logins (from another machine) lock the account; unlocking takes that lock away
        // too.
        for (int i = 0; i < 6; ++i)
            login("ANA", "equivocada", 1, "10.0.0.9");
        EXPECT_EQ(login("ANA", "nueva-clave-2").code, LoginCall::kRefused);
        EXPECT_RUN(admin({"desbloquear", "ANA"}), 0);
        EXPECT_EQ(login("ANA", "nueva-clave-2").code, 0);

        // A generated password is shown once, and it is the one that works.
        const Outcome generated = admin({"clave", "ANA", "--generar"});
        ASSERT_EQ(generated.code, 0);
        // Everything after the first ": " without the line end, so the program's message may have
        // no other ": " ahead of the password. The length check catches a change of that wording.
        const QString shown = generated.out.section(QStringLiteral(": "), 1).trimmed();
        ASSERT_EQ(shown.size(), 12) << generated.out.toStdString();
        EXPECT_EQ(login("ANA", shown).code, 0);

        EXPECT_RUN(admin({"bloquear", "ANA", "--motivo", "Vacaciones hasta el lunes"}), 0);
        l = login("ANA", shown);
        // A block made by the administrator is not a refusal: the login answers with a result that
        // carries the flag and the reason, unlike the lock after failed attempts.
        EXPECT_TRUE(l.blocked);
        EXPECT_EQ(l.blockMessage, "Vacaciones hasta el lunes");
        EXPECT_RUN(admin({"desbloquear", "ANA"}), 0);
        EXPECT_FALSE(login("ANA", shown).blocked);

        const Outcome list = admin({"usuarios"});
        EXPECT_EQ(list.code, 0);
        // The gaps are matched as one or more spaces, so column widths may change, but the order
        // of the columns may not.
        EXPECT_TRUE(list.out.contains(QRegularExpression("ANA +sí +no +0 +1 \\(C\\), 3 \\(A\\) +3 "
                                                         "+Ana Pérez")))
            << list.out.toStdString();
        const Outcome open = admin({"sesiones"});
        EXPECT_EQ(open.code, 0);
        // The program is listed in capitals although the login gave it as ZNmRiret.
        EXPECT_TRUE(open.out.contains(QRegularExpression("\\n\\d+ +ANA +ZNMRIRET +1 ")))
            << open.out.toStdString();

        EXPECT_RUN(admin({"borrar-usuario", "ANA"}), 0);
        // The password is the one that worked last, so only the missing account can explain the
        // refusal.
        EXPECT_EQ(login("ANA", shown).code, LoginCall::kRefused);

        // The limit is well above the number of changes made here, so the oldest row, crear-base,
        // is still listed.
        const Outcome log = admin({"bitacora", "--ultimas", "100"});
        EXPECT_EQ(log.code, 0);
        const QString me = QString::fromLocal8Bit(qgetenv("USER"));
        // Each action is looked for between spaces; otherwise the row of "desbloquear" would also
        // satisfy "bloquear".
        for (const char* action :
             {"crear-base", "crear-usuario", "dar-empresa", "quitar-empresa", "dar-permiso",
              "quitar-permiso", "clave", "bloquear", "desbloquear", "borrar-usuario"})
            EXPECT_TRUE(log.out.contains(QRegularExpression(QStringLiteral(" %1 ").arg(action))))
                << action;
        EXPECT_FALSE(log.out.contains("LUIS")) << "a refused change leaves no row";
        // One password given on standard input, one from a file and one generated: the three ways
        // of setting it.
        for (const QString& secret :
             {QStringLiteral("clave-de-ana"), QStringLiteral("nueva-clave-2"), shown}) {
            EXPECT_FALSE(log.out.contains(secret));
        }
    }
};

TEST_F(AdminAccounts, EachChangeReachesTheNextLoginAndTheLog)
{
    accountsReachTheLogin();
    // No password is kept as text in either file.
    for (const QString& f : {dataFile(), home + QStringLiteral("/Datos/zentar-servidor.db")}) {
        // The raw bytes are searched instead of the tables, so text left in a place that no query
        // would look at is found too.
        QFile in(f);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        const QByteArray bytes = in.readAll();
        EXPECT_FALSE(bytes.contains("clave-de-ana"));
        EXPECT_FALSE(bytes.contains("nueva-clave-2"));
    }
}

TEST_F(AdminTest, RefusesAnotherUsersInstallation)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the installation to another user";
    ASSERT_EQ(admin({"crear-base"}).code, 0);
    // Only the directory itself changes hands; the files in it still belong to root. The owner of
    // the installation's root is therefore enough for the refusal.
    ASSERT_EQ(::chown(QFile::encodeName(home).constData(), 65534, 65534), 0);
    // An order that only lists is refused just like those that write.
    for (const QStringList& args :
         {QStringList{"usuarios"}, QStringList{"crear-base"}, QStringList{"actualizar-base"}}) {
        const Outcome r = admin(args);
        EXPECT_EQ(r.code, 3) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains("ejecútelo como su dueño (sudo -u ")) << r.err.toStdString();
    }
    // Nor does root make an installation that the server's user could not use.
    home = dir.filePath(QStringLiteral("nueva"));
    const Outcome r = admin({"crear-base"});
    EXPECT_EQ(r.code, 3);
    EXPECT_TRUE(r.err.contains("no la crea como root")) << r.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(home));
}

TEST_F(AdminTest, UpgradeWaitsForTheServerToStopAndTakesAnOlderDatabaseUp)
{
    ASSERT_EQ(admin({"crear-base", "--demostracion"}).code, 0);
    {
        // The database as the previous version left it.
        ServerDatabase db(dataFile(), ServerDatabase::Creation::Refuse);
        // Without these two indexes and the row of version 7, the database counts as version 6,
        // which is what the log line "versión 6 a 7" confirms at the end.
        db.exec("DROP INDEX NM_CONTR_MOVI");
        db.exec("DROP INDEX BI_EMPLE_RESI");
        db.exec("DELETE FROM SV_VERSI WHERE NUM_VERS = 7");
    }
    // By socket convention port 0 lets the system pick a free one, so the test does not collide
    // with another server on the machine.
    writeFile(home + "/Version/AppServer.ini", "[RED]\nPuerto=0\n",
              QFile::ReadOwner | QFile::WriteOwner);
    {
        // The server lives only in this block. While it runs the lock is held and the upgrade must
        // exit with 3; after terminate the lock has to be free again, or the upgrade below would
        // be refused as well.
        ServerProcess server(home);
        ASSERT_NE(server.start(), 0) << server.log().toStdString();
        EXPECT_TRUE(ServerLock::inUse(ServerLock::defaultFile()));
        const Outcome r = admin({"actualizar-base"});
        EXPECT_EQ(r.code, 3);
        EXPECT_TRUE(r.err.contains("zentar-appserver está atendiendo")) << r.err.toStdString();
        EXPECT_EQ(server.terminate(), 0);
    }
    EXPECT_FALSE(ServerLock::inUse(ServerLock::defaultFile()));
    {
        // The database as the previous version left it.
        ServerDatabase db(dataFile(), ServerDatabase::Creation::Refuse);
        // Taken back once more after the server has had the database open, so that the upgrade
        // starts from version 6 even if the server brought it up to date when starting.
        db.exec("DROP INDEX NM_CONTR_MOVI");
        db.exec("DROP INDEX BI_EMPLE_RESI");
        db.exec("DELETE FROM SV_VERSI WHERE NUM_VERS = 7");
    }
    const Outcome r = admin({"actualizar-base"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("actualizada a la versión 7")) << r.out.toStdString();
    EXPECT_TRUE(admin({"bitacora"}).out.contains("versión 6 a 7"));
    // Running it again changes nothing and still answers, so an administrator may repeat it.
    EXPECT_TRUE(admin({"actualizar-base"}).out.contains("ya estaba en la versión 7"));
}

TEST_F(AdminTest, TheRootsOwnSettingsOverrideTheSystemFileKeyByKey)
{
    // A relative Archivo is placed under the installation's root: Datos/sistema.db ends up in
    // home.
    writeFile(systemIni, "[BASEDATOS]\nArchivo=Datos/sistema.db\n[RED]\nPuerto=7300\n",
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    ASSERT_EQ(admin({"crear-base"}).code, 0);
    EXPECT_TRUE(QFileInfo::exists(home + "/Datos/sistema.db"));
    // Names only Archivo, with an absolute path outside home, and leaves out the RED section.
    writeFile(home + "/Version/AppServer.ini",
              "[BASEDATOS]\nArchivo=/" + dir.path().toUtf8() + "/propia.db\n",
              QFile::ReadOwner | QFile::WriteOwner);
    // Succeeds although a database was already made, because the setting now points to a different
    // file.
    ASSERT_EQ(admin({"crear-base"}).code, 0);
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("propia.db")));
    // 7300 stands only in the system file, so the root's file has replaced one key and not the
    // whole set.
    EXPECT_EQ(NetSettings::fromInstallation().port, 7300);
}

// The same on PostgreSQL: the schema, roles and policies installed by a superuser's connection,
// the server's role with a password file made for it, its sessions seen by the upgrade.
class AdminPg : public AdminAccounts
{
protected:
    void SetUp() override
    {
        pgText = qEnvironmentVariable("ZENTAR_PG_TEST");
        // The skip returns before the base SetUp, so nothing has been prepared when TearDown runs.
        if (pgText.isEmpty())
            GTEST_SKIP() << "ZENTAR_PG_TEST no está definido (scripts/pg-private.sh lo define)";
        // Goes straight to AdminTest and passes over the SetUp of AdminAccounts: here crear-base
        // needs --admin-pg, and the test runs it itself to check what it makes.
        AdminTest::SetUp();
        superuser = PgSettings::fromConnectionText(pgText);
        // The process number keeps two suites on the same cluster apart; the DROP before each
        // CREATE clears what an earlier run with the same number may have left.
        base = QStringLiteral("zentar_admin_%1").arg(::getpid());
        superuserSql({QStringLiteral("DROP DATABASE IF EXISTS %1").arg(base),
                      QStringLiteral("CREATE DATABASE %1").arg(base),
                      QStringLiteral("DROP DATABASE IF EXISTS %1_b").arg(base),
                      QStringLiteral("CREATE DATABASE %1_b").arg(base)});
        writeFile(systemIni, pgIni(base), QFile::ReadOwner | QFile::WriteOwner);
        // Carries no password, since the program refuses one among its arguments.
        adminArg = QStringLiteral("host=%1 port=%2 user=%3")
                       .arg(superuser.host)
                       .arg(superuser.port)
                       .arg(superuser.user);
    }
    void TearDown() override
    {
        // gtest calls TearDown after a skip too, when there is no connection to drop anything
        // with.
        if (pgText.isEmpty())
            return;
        // FORCE ends connections that are still open, which would otherwise make PostgreSQL refuse
        // the DROP.
        superuserSql({QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(base),
                      QStringLiteral("DROP DATABASE IF EXISTS %1_b WITH (FORCE)").arg(base)});
    }
    QByteArray pgIni(const QString& database) const
    {
        return QStringLiteral("[BASEDATOS]\nMotor=PG\n[POSTGRESQL]\nServidor=%1\nPuerto=%2\n"
                              "Base=%3\nArchivoClave=Version/pg-servidor.clave\n")
            .arg(superuser.host)
            .arg(superuser.port)
            .arg(database)
            .toUtf8();
    }
    void superuserSql(const QStringList& statements)
    {
        {
            QSqlDatabase a = superuser.open(QStringLiteral("admin-prueba"));
            // One statement per query: PostgreSQL runs several sent together as one transaction,
            // and CREATE DATABASE cannot run inside one.
            for (const QString& s : statements)
                QSqlQuery(a).exec(s);
        }
        // The inner block has already destroyed the handle and its queries; Qt requires that
        // before a connection is removed by name.
        QSqlDatabase::removeDatabase(QStringLiteral("admin-prueba"));
    }
    std::unique_ptr<AppServerSession> session() override
    {
        // With this override the inherited account steps log in through PostgreSQL without being
        // written twice.
        AppServerConfig c = AppServerConfig::fromInstallation();
        return PgServerSession::open(c, PgSettings::fromInstallation());
    }

    QString pgText, base, adminArg;
    PgSettings superuser;
};

TEST_F(AdminPg, CreatesTheDatabaseAndItsAccountsAndUpgradesOnlyWithNoServerOnIt)
{
    // The roles belong to the cluster: another test's run may have left a password on them.
    superuserSql({QStringLiteral("ALTER ROLE zentar_servidor PASSWORD NULL")});
    const Outcome made = admin({"crear-base", "--admin-pg", adminArg, "--demostracion"});
    ASSERT_EQ(made.code, 0) << made.err.toStdString();
    const QFileInfo key(home + "/Version/pg-servidor.clave");
    ASSERT_TRUE(key.exists());
    EXPECT_EQ(key.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    // The password is read back from the file that crear-base made, to be sure that its output
    // does not give it away.
    EXPECT_FALSE(made.out.contains(PgSettings::fromInstallation().password));
    EXPECT_RUN(admin({"comprobar-base"}), 1); // no account yet
    accountsReachTheLogin();

    // A server's connection open on the database keeps the schema from changing under it.
    {
        // Held to the end of the block for its connection alone. The same order succeeds just
        // after, so the open connection was the only obstacle.
        std::unique_ptr<AppServerSession> serving = session();
        const Outcome r = admin({"actualizar-base", "--admin-pg", adminArg});
        EXPECT_EQ(r.code, 3);
        EXPECT_TRUE(r.err.contains("conexión(es) del servidor")) << r.err.toStdString();
    }
    EXPECT_RUN(admin({"actualizar-base", "--admin-pg", adminArg}), 0);

    // A second database on the same cluster: its installation may not change the password the
    // first server logs in with; with the same password file it goes ahead.
    const QString firstHome = home;
    // From here admin() works on a second installation, while this process's variables still name
    // the first.
    home = dir.filePath(QStringLiteral("segunda"));
    systemIni = dir.filePath(QStringLiteral("etc/segunda.ini"));
    QDir().mkpath(home);
    writeFile(systemIni, pgIni(base + "_b"), QFile::ReadOwner | QFile::WriteOwner);
    const Outcome refused = admin({"crear-base", "--admin-pg", adminArg});
    EXPECT_EQ(refused.code, 1);
    EXPECT_TRUE(refused.err.contains("ya existe en este PostgreSQL con su contraseña"))
        << refused.err.toStdString();
    // The refusal must leave no password file, since one that does not match the role would
    // mislead the next attempt.
    EXPECT_FALSE(QFileInfo::exists(home + "/Version/pg-servidor.clave"));
    QDir().mkpath(home + "/Version");
    // With the first installation's password in place the role needs no change, and the same order
    // that was refused now succeeds.
    ASSERT_TRUE(QFile::copy(key.filePath(), home + "/Version/pg-servidor.clave"));
    EXPECT_RUN(admin({"crear-base", "--admin-pg", adminArg}), 0);
    home = firstHome;
    systemIni = dir.filePath(QStringLiteral("etc/appserver.ini"));
    // Back on the first installation: reading its log shows that its server's password still works
    // after the second one was set up.
    EXPECT_EQ(admin({"bitacora"}).code, 0);
}

} // namespace
