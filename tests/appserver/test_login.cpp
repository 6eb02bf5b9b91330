// ProgramLogin: the result items, each refusal, the permission string layout, the company lists
// and the lock after repeated wrong credentials.
#include "appserver/sha256ni.h"
#include "fixture.h"
#include "platform/core/commatext.h"
#include "platform/core/exceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>

#include <openssl/evp.h>

using LoginTest = ServerFixture;

TEST_F(LoginTest, HappyPathAnswersSixteenTypedItems)
{
    // The name is typed in lower case on purpose: the session state checked at the end holds DEMO.
    ASSERT_EQ(login("demo", password, 1), 0) << error.toStdString();
    // An ASSERT, because the checks below index up to item 15.
    ASSERT_EQ(result.count(), 16);
    EXPECT_EQ(result[0].toString(), "SQLITE"); // not "PG", "MSSQL" or "ORA": the other branches
    EXPECT_EQ(result[1].toString(), "zentar");
    EXPECT_FALSE(result[4].toBool());
    EXPECT_TRUE(result[6].toBool());
    // Only the companies where the user may run the program: DEMO lacks it on 3 and 5.
    EXPECT_EQ(CommaTextSplit(result[7].toString()), QStringList({"1", "12", "123"}));
    // Items 7 and 8 are parallel lists of codes and names, so index 2 is company 123 in both.
    // value() gives an empty string for a short list instead of failing on the index.
    EXPECT_EQ(CommaTextSplit(result[8].toString()).value(2),
              QString::fromUtf8("Ciento veintitrés"));
    EXPECT_EQ(result[9].toString(), "1.0.0");
    EXPECT_EQ(result[13].toString(), "dd/mm/yyyy");
    // The type is checked apart from the value, since toInteger() alone would not show which
    // integer type was sent.
    EXPECT_EQ(result[14].type(), VarType::SmallInt);
    EXPECT_EQ(result[14].toInteger(), 1);
    EXPECT_EQ(result[15].type(), VarType::Boolean);
    EXPECT_TRUE(session->state().loggedIn);
    EXPECT_EQ(session->state().user, "DEMO");
    EXPECT_EQ(session->state().company, 1);
}

TEST_F(LoginTest, CompanyNamesWithCommasAndQuotesSurviveCommaText)
{
    ASSERT_EQ(login("ADMIN", password, 1), 0);
    // The second name holds a comma and double quotes, both part of the comma text syntax. If they
    // were not escaped, the name would break into pieces and the size would not be 3.
    const QStringList names = CommaTextSplit(result[8].toString());
    ASSERT_EQ(names.size(), 3);
    EXPECT_EQ(names[1], QString::fromUtf8("Otra, \"La Ñ\" S.A."));
    EXPECT_EQ(names[2], QString::fromUtf8("Oriental C.A."));
}

TEST_F(LoginTest, RefusalsAnswerOneWithASpanishTextAndNoSession)
{
    // The expected text is only the start of the message. An unknown user, an empty name and a
    // wrong password share one text, so the answer does not tell which names exist. The
    // unregistered program comes back in capitals: ZXxNoHay is named as ZXXNOHAY.
    struct Case
    {
        const char* user;
        bool rightPassword;
        const char* program;
        const char* expected;
    } cases[] = {
        {"NADIE", true, "ZNmRiret", "Usuario o contraseña no válidos."},
        {"DEMO", false, "ZNmRiret", "Usuario o contraseña no válidos."},
        {"DEMO", true, "ZXxNoHay", "El programa ZXXNOHAY no está registrado"},
        {"INACT", true, "ZNmRiret", "El usuario INACT está inactivo."},
        {"", true, "ZNmRiret", "Usuario o contraseña no válidos."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        const QString credential = c.rightPassword ? password : password + "x";
        EXPECT_EQ(login(c.user, credential, 1, c.program), 1);
        EXPECT_TRUE(error.startsWith(QString::fromUtf8(c.expected))) << error.toStdString();
        // The wrong credential is the right one plus an x, so this also catches a message that
        // repeats what was typed.
        EXPECT_FALSE(error.contains(password));
        EXPECT_FALSE(session->state().loggedIn);
    }
}

TEST_F(LoginTest, BlockedUserGetsTheMessageButNoSession)
{
    // The result code is 0 although access is denied. A caller must read item 4 as well, and item
    // 3 carries the text to show.
    EXPECT_EQ(login("BLOQ", password, 1), 0);
    EXPECT_TRUE(result[4].toBool());
    EXPECT_EQ(result[3].toString(), "Acceso suspendido");
    EXPECT_FALSE(session->state().loggedIn);
    // A data request after the blocked login is refused, which shows that the missing session has
    // an effect and is not just a flag.
    EXPECT_FALSE(open("DtsPGnDpto", "").ok);
}

TEST_F(LoginTest, MenuHandOffSettingAnswersTwo)
{
    session->database().setSetting("REQUIERE_MENU", "S");
    // Code 2 is a success and not a refusal: the session is open afterwards.
    EXPECT_EQ(login("DEMO", password, 1), 2);
    EXPECT_TRUE(session->state().loggedIn);
}

TEST_F(LoginTest, PermissionStringPutsTypeAndProgramFlagWhereTheHostTextDoes)
{
    // The company code comes first without padding, so the type letter moves with its length:
    // company 12 puts it at place 3 and company 123 at place 4. A missing grant does not refuse
    // the login, as DEMO on company 3 shows; it only turns the program flag to N.
    struct Case
    {
        const char* user;
        int company;
        int position; // 1-based place of the type letter in the host's text
        QChar type;
        QChar program;
    } cases[] = {
        {"DEMO", 12, 3, 'C', 'S'},   {"DEMO", 3, 2, 'C', 'N'},  {"DEMO", 123, 4, 'C', 'S'},
        {"DEMO", 5, 2, 'D', 'N'},    {"ADMIN", 1, 2, 'A', 'S'}, {"SINPERM", 1, 2, 'C', 'N'},
        {"SINPERM", 3, 2, 'C', 'N'}, // a company not granted never shows a grant
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString("%1 %2").arg(c.user).arg(c.company).toStdString());
        ASSERT_EQ(login(c.user, password, c.company), 0);
        const QString p = result[11].toString();
        // Guards the last index read below: position + 4 exists only if the string has at least
        // position + 5 characters.
        ASSERT_GE(p.size(), c.position + 5);
        EXPECT_EQ(p.left(c.position - 1), QString::number(c.company));
        EXPECT_EQ(p[c.position - 1], c.type);
        // For company 123 the position is 4, so the type is at index 3 and the program flag at
        // index 8, five characters later.
        EXPECT_EQ(p[c.position + 4], c.program);
    }
}

TEST_F(LoginTest, RepeatedWrongCredentialsLockTheUserForAWhile)
{
    // Set low so that three wrong attempts are enough; the fourth, with the right password, must
    // then be refused.
    session->database().setSetting("INTENTOS_FALLIDOS", "3");
    QString wrong;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(login("DEMO", "mala", 1), 1);
        wrong = error;
    }
    EXPECT_EQ(login("DEMO", password, 1), 1);
    // The lock answers as a wrong credential does, and says that it may be a lock.
    EXPECT_EQ(error, wrong);
    EXPECT_TRUE(error.contains("bloqueado temporalmente")) << error.toStdString();
    // Once the lock has passed, the right credential works again and clears the counts.
    session->database().exec("UPDATE SV_FALLO SET FEC_BLOQ = ?",
                             {SqlDateText(EncodeDate(2000, 1, 1))});
    EXPECT_EQ(login("DEMO", password, 1), 0) << error.toStdString();
    EXPECT_EQ(session->database().scalar("SELECT COUNT(*) FROM SV_FALLO").toInt(), 0);
}

// The writers of one file in one process take turns at its write lock: a login that meets
// another session's open write transaction waits as long as the write wait, then is refused in
// words (two connections of one thread would otherwise wait for each other for ever); once the
// transaction ends the login goes on, and it is counted once.
TEST_F(LoginTest, AWriteHeldByAnotherSessionIsARefusalNotAHang)
{
    AppServerSession other(config);
    other.database().transaction();
    session->database().setWriteWait(100);
    QString refusal;
    try {
        login("DEMO", password, 1);
    } catch (const Exception& e) {
        refusal = e.Message();
    }
    EXPECT_TRUE(refusal.startsWith(QString::fromUtf8("Otra sesión del servidor de aplicaciones "
                                                     "lleva más de 0.1 segundos escribiendo")))
        << refusal.toStdString();
    EXPECT_FALSE(session->state().loggedIn);
    other.database().commit();
    EXPECT_EQ(login("DEMO", password, 1), 0) << error.toStdString();
    EXPECT_EQ(session->database().scalar("SELECT COUNT(*) FROM SV_SESIO").toInt(), 1);
    EXPECT_EQ(session->database().scalar("SELECT COUNT(*) FROM SV_FALLO").toInt(), 0);
}

TEST_F(LoginTest, StoredHashIsSlowAndSalted)
{
    const QString a = PasswordHash::make("clave");
    const QString b = PasswordHash::make("clave");
    EXPECT_NE(a, b);
    EXPECT_GE(a.section('$', 1, 1).toInt(), 100000);
    EXPECT_TRUE(PasswordHash::verify("clave", a));
    EXPECT_FALSE(PasswordHash::verify("Clave", a));
    EXPECT_FALSE(PasswordHash::verify("clave", "pbkdf2-sha256$x$$"));
    // HMAC pads its key with zeros: a NUL after the password would otherwise give its digest.
    EXPECT_FALSE(PasswordHash::verify(QStringLiteral("clave") + QChar(0), a));
    EXPECT_FALSE(PasswordHash::verify(QStringLiteral("clave") + QChar(0) + QChar(0), a));
    EXPECT_THROW(PasswordHash::make(QStringLiteral("cla") + QChar(0) + QStringLiteral("ve")),
                 Exception);
    // Published PBKDF2-HMAC-SHA256 vectors ("password", "salt").
    EXPECT_EQ(PasswordHash::pbkdf2Sha256("password", "salt", 1, 32).toHex(),
              "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b");
    EXPECT_EQ(PasswordHash::pbkdf2Sha256("password", "salt", 2, 32).toHex(),
              "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43");
}

// The derivation gives OpenSSL's PKCS5_PBKDF2_HMAC result for keys shorter than, as long as and
// longer than the hash block (64), empty and long salts, and lengths that end inside a block.
TEST(PasswordHashDerivation, MatchesOpenSslForEveryKeySaltAndLength)
{
    struct Case
    {
        int password, salt, iterations, length;
    };
    // Passwords of 63, 64 and 65 bytes surround the block size, because HMAC first hashes a key
    // longer than a block. Each output block has 32 bytes, so length 33 takes a single byte from
    // the second block and length 100 takes 4 from the fourth.
    const Case cases[] = {{0, 16, 1, 32},     {1, 0, 2, 32},       {16, 16, 1000, 32},
                          {63, 8, 3, 16},     {64, 16, 5, 33},     {65, 16, 7, 64},
                          {200, 100, 4, 100}, {12, 16, 120000, 32}};
    for (const Case& c : cases) {
        QByteArray password(c.password, '\0'), salt(c.salt, '\0');
        // The term i & 64 adds 64 to the bytes from 64 to 127, and again from 192. At i = 64 the
        // value is 97 + 12 + 64 = 173, so long passwords also hold bytes outside ASCII.
        for (int i = 0; i < c.password; ++i)
            password[i] = char('a' + i % 26 + (i & 64));
        for (int i = 0; i < c.salt; ++i)
            salt[i] = char(i * 37 + 11);
        QByteArray expected(c.length, '\0');
        ASSERT_EQ(PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()),
                                    reinterpret_cast<const unsigned char*>(salt.constData()),
                                    int(salt.size()), c.iterations, EVP_sha256(), c.length,
                                    reinterpret_cast<unsigned char*>(expected.data())),
                  1);
        EXPECT_EQ(PasswordHash::pbkdf2Sha256(password, salt, c.iterations, c.length).toHex(),
                  expected.toHex())
            << c.password << " " << c.salt << " " << c.iterations << " " << c.length;
        // Both functions must give the same bytes, or a hash derived with one would not verify
        // with the other.
        EXPECT_EQ(PasswordHash::pbkdf2Sha256Evp(password, salt, c.iterations, c.length).toHex(),
                  expected.toHex())
            << c.password << " " << c.salt << " " << c.iterations << " " << c.length;
    }
    // Published vector ("Password", "NaCl", 80000 iterations, 64 bytes).
    EXPECT_EQ(PasswordHash::pbkdf2Sha256("Password", "NaCl", 80000, 64).toHex(),
              "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
              "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d");
    // Zero iterations or zero length is an error, not an empty key.
    EXPECT_THROW(PasswordHash::pbkdf2Sha256("clave", "sal", 0, 32), Exception);
    EXPECT_THROW(PasswordHash::pbkdf2Sha256("clave", "sal", 1, 0), Exception);
}

// The hash on the SHA instructions gives OpenSSL's digest for messages ending before, at and
// after the place of the length in their last block, over one and several blocks.
TEST(PasswordHashDerivation, ShaInstructionsHashAsOpenSsl)
{
    if (!Sha256Ni::available())
        GTEST_SKIP() << "this processor has no SHA instructions";
    // The padding takes one byte and the message length eight. A message of 55 bytes fills a block
    // exactly (55 + 1 + 8 = 64), while 56 needs another. 119 and 120 repeat that edge in the
    // second block.
    for (int size : {0, 1, 3, 55, 56, 63, 64, 65, 119, 120, 127, 128, 1000}) {
        QByteArray message(size, '\0');
        for (int i = 0; i < size; ++i)
            message[i] = char(i * 131 + 7);
        unsigned char expected[32], got[32];
        unsigned int n = 0;
        ASSERT_EQ(
            EVP_Digest(message.constData(), std::size_t(size), expected, &n, EVP_sha256(), nullptr),
            1);
        Sha256Ni::State state;
        Sha256Ni::init(state);
        // The whole message goes to finish() in one call, so it has to process the full blocks as
        // well as the padded end.
        Sha256Ni::finish(state, 0, reinterpret_cast<const unsigned char*>(message.constData()),
                         std::size_t(size), got);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(got), 32).toHex(),
                  QByteArray(reinterpret_cast<const char*>(expected), 32).toHex())
            << size;
    }
}

TEST(AppServerSettings, DatabaseFileComesFromTheInstallationSettings)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // The environment belongs to the whole process, so the value is kept here and put back at the
    // end for the tests that follow.
    const QByteArray saved = qgetenv("ZENTAR_HOME");
    qputenv("ZENTAR_HOME", root.path().toUtf8());
    QDir(root.path()).mkpath("Version");
    // A missing file and an empty value both give the default under the installation root. Section
    // and key are found in either case, a relative path starts at the root, and an absolute one is
    // kept but cleaned, so /srv/zentar/../zentar/z.db becomes /srv/zentar/z.db.
    struct Case
    {
        const char* ini; // nullptr: no settings file
        QString file;
    } cases[] = {
        {nullptr, root.filePath("Datos/zentar.db")},
        {"[BASEDATOS]\nArchivo=\n", root.filePath("Datos/zentar.db")},
        {"[basedatos]\narchivo=Otra/nomina.db\n", root.filePath("Otra/nomina.db")},
        {"[BASEDATOS]\nArchivo=/srv/zentar/../zentar/z.db\n", "/srv/zentar/z.db"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini ? c.ini : "(none)");
        // Removes the file left by the previous case, so that a case without settings really has
        // none.
        QFile::remove(root.filePath("Version/AppServer.ini"));
        if (c.ini) {
            // The file object ends with this block, which closes the file and writes out its text
            // before fromInstallation() reads it.
            QFile f(root.filePath("Version/AppServer.ini"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.ini);
        }
        const AppServerConfig config = AppServerConfig::fromInstallation();
        EXPECT_EQ(config.databaseFile, c.file);
        EXPECT_EQ(config.engine, "SQLITE");
    }
    qputenv("ZENTAR_HOME", saved);
}

TEST_F(LoginTest, EmbeddedServerAnswersOnlyForItsOwnEngine)
{
    AppServerConfig other = config;
    other.engine = "PG";
    // The engine is refused in the constructor, so no session object exists for a foreign engine.
    EXPECT_THROW(AppServerSession s(other), EDatabaseError);
    // A new database file holds password hashes: its owner alone may read it.
    const QFileDevice::Permissions p = QFile::permissions(config.databaseFile);
    EXPECT_FALSE(p & (QFileDevice::ReadGroup | QFileDevice::ReadOther));
}

TEST_F(LoginTest, MissingOrUnreadableDatabaseIsRefusedNamingItAndNothingIsCreated)
{
    const QString missing = dir.filePath("NoHay/zentar.db");
    const QString empty = dir.filePath("vacia.db");
    const QString garbage = dir.filePath("otra.db");
    const QString withoutServer = dir.filePath("sinservidor.db");
    {
        QFile e(empty);
        ASSERT_TRUE(e.open(QIODevice::WriteOnly));
        QFile g(garbage);
        ASSERT_TRUE(g.open(QIODevice::WriteOnly));
        g.write("esto no es una base de datos, aunque sea larga");
    }
    ASSERT_TRUE(QFile::copy(config.databaseFile, withoutServer));
    struct Case
    {
        QString file;
        const char* says;
    } cases[] = {
        {missing, "No existe la base de datos del servidor de aplicaciones"},
        {empty, "no es una base de datos del servidor de aplicaciones"},
        {garbage, "no es una base de datos del servidor de aplicaciones"},
        {withoutServer, "No existe el archivo de usuarios y permisos"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        AppServerConfig other = config;
        other.databaseFile = c.file;
        try {
            AppServerSession s(other);
            ADD_FAILURE() << "abrió la base de datos";
        } catch (const EDatabaseError& e) {
            EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.says)))
                << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains(c.file)) << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains("zentar-admin crear-base"))
                << e.Message().toStdString();
        }
    }
    EXPECT_FALSE(QFile::exists(missing));
    EXPECT_FALSE(QDir(dir.filePath("NoHay")).exists());
    EXPECT_EQ(QFileInfo(empty).size(), 0);
    EXPECT_FALSE(QFile::exists(ServerDatabase::ServerFileFor(empty)));
    EXPECT_FALSE(QFile::exists(ServerDatabase::ServerFileFor(withoutServer)));
}

// A database cut short by a full disk or a copy that stopped, or with a page overwritten: the
// server says the file is damaged and to restore the copy, whichever statement met the damage
// (the session's opening, the login, or a client's statement reading the rows), and the session
// that failed holds no connection to it.
TEST_F(LoginTest, ADamagedDatabaseSaysSoAndToRestoreTheCopy)
{
    session.reset(); // every connection closed: the files hold everything
    const QString data = config.databaseFile;
    const QString server = ServerDatabase::ServerFileFor(data);
    int contractsPage = 0;
    int pageSize = 0;
    {
        ServerDatabase db(data, ServerDatabase::Creation::Refuse);
        contractsPage =
            db.scalar("SELECT rootpage FROM sqlite_master WHERE name = 'NM_CONTR'").toInt();
        pageSize = db.scalar("PRAGMA page_size").toInt();
    }
    ASSERT_GT(contractsPage, 1);
    const QStringList connections = QSqlDatabase::connectionNames();
    enum class Damage
    {
        HalfOfTheData,
        HalfOfTheServerFile,
        ContractsPage
    };
    const struct
    {
        const char* name;
        Damage damage;
        bool namesTheServerFile; // the connection that met it holds both files
    } cases[] = {
        {"datos cortados a la mitad", Damage::HalfOfTheData, true},
        {"archivo del servidor cortado a la mitad", Damage::HalfOfTheServerFile, true},
        {"página de los contratos sobrescrita", Damage::ContractsPage, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir folder(dir.filePath(QString::fromUtf8(c.name)));
        ASSERT_TRUE(folder.mkpath("."));
        const QString copy = folder.filePath("zentar.db");
        const QString copyServer = ServerDatabase::ServerFileFor(copy);
        ASSERT_TRUE(QFile::copy(data, copy));
        ASSERT_TRUE(QFile::copy(server, copyServer));
        {
            QFile f(c.damage == Damage::HalfOfTheServerFile ? copyServer : copy);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            if (c.damage == Damage::ContractsPage) {
                ASSERT_TRUE(f.seek(qint64(contractsPage - 1) * pageSize));
                f.write(QByteArray(pageSize, '\xff'));
            } else {
                ASSERT_TRUE(f.resize(f.size() / 2));
            }
        }
        AppServerConfig other = config;
        other.databaseFile = copy;
        QString message;
        try {
            session = std::make_unique<AppServerSession>(other);
            if (login("DEMO", password, 1) != 0) {
                message = error;
            } else {
                const Answer a =
                    open("DtsPTemporal", "SELECT COD_EMPL, NRO_CONT, SUE_BASI FROM NM_CONTR");
                message = a.ok ? QString() : a.message;
            }
        } catch (const Exception& e) {
            message = e.Message();
        }
        session.reset();
        const QString expected =
            c.namesTheServerFile
                ? QString("La base de datos está dañada (archivos %1 y %2). Recupere la copia de "
                          "seguridad de la base de datos, con todos sus archivos, o pida al "
                          "administrador que la recupere.")
                      .arg(copy, copyServer)
                : QString("El archivo de la base de datos %1 está dañado. Recupere la copia de "
                          "seguridad de la base de datos, o pida al administrador que la "
                          "recupere.")
                      .arg(copy);
        EXPECT_EQ(message.toStdString(), expected.toStdString());
        // The failed session left no connection holding the damaged file.
        EXPECT_EQ(QSqlDatabase::connectionNames(), connections);
    }
}
