// znmriret-batch run as a user runs it, on a temporary installation with the demo database:
// its exit codes, standard output holding only the JSON, the company and permission checks of
// the module's own login, an unreachable server, and a condition value that cannot change the
// statement.
#include "netserver/servercertificate.h"
#include "tools/demo-db/demogenerator.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace {

// Runs the real command as a separate process against one installation that the whole suite
// shares. Building the database once keeps the suite short, but a test must leave database,
// profile and Version folder as it found them, because the tests after it use the same ones.
class BatchTest : public ::testing::Test
{
protected:
    // Runs once, before the first test. The variable is set just while the generator works in this
    // process and is removed afterwards, so the commands started later, which inherit this
    // environment, do not receive it.
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        qputenv("ZENTAR_DEMO_CLAVE", "clave-del-lote");
        DemoOptions o;
        // Datos and Version lie under the folder that correr() passes as ZENTAR_HOME, which is how
        // the command finds them without being given a path.
        o.databaseFile = dir->filePath("Datos/zentar.db");
        o.profileFile = dir->filePath("Version/demo-profile.ini");
        o.usersFile = dir->filePath("Version/demo-usuarios.ini");
        // The same month as kJunio asks for, so the tests that add that period find contracts in
        // it.
        o.endMonth = QDate(2025, 6, 1);
        GenerateDemoDatabase(o);
        qunsetenv("ZENTAR_DEMO_CLAVE");
    }
    // Deleting the QTemporaryDir also removes the folder with all that the tests wrote in it.
    static void TearDownTestSuite() { delete dir; }

    struct Resultado
    {
        int codigo = -1;
        QByteArray salida;
        QByteArray errores;
    };
    // Runs the command to its end and returns its exit code and both streams, kept apart so that a
    // test can tell the JSON from the messages. The arguments travel as a list with no shell
    // between, so quotes, spaces and semicolons arrive as written.
    static Resultado correr(QStringList args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ZENTAR_HOME", dir->path());
        // Without DISPLAY the command has to draw its reports with no X server to connect to, as
        // in a scheduled run.
        env.remove("DISPLAY");
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(ZENTAR_BIN_DIR "/znmriret-batch"), args);
        // Waits up to two minutes. A command that does not start or does not end in time fails
        // here, before its exit code is looked at.
        EXPECT_TRUE(p.waitForFinished(120000));
        return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
    }
    static QString ruta(const char* nombre) { return dir->filePath(nombre); }
    // A short mark of the contracts table: the number of rows and the total length of their
    // numbers. Three contracts with numbers of two characters give "3/6". It shows rows added or
    // deleted, but not a change in another column.
    static QByteArray huellaContratos()
    {
        QByteArray h;
        {
            // The connection has its own name, apart from Qt's default one. The inner braces
            // destroy the query and the connection object before removeDatabase(), which must not
            // be called while either is in use.
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "huella");
            db.setDatabaseName(dir->filePath("Datos/zentar.db"));
            EXPECT_TRUE(db.open());
            QSqlQuery q("SELECT COUNT(*), SUM(LENGTH(NRO_CONT)) FROM NM_CONTR", db);
            if (q.next())
                h = q.value(0).toByteArray() + '/' + q.value(1).toByteArray();
        }
        QSqlDatabase::removeDatabase("huella");
        return h;
    }

    // Static because SetUpTestSuite() is static and the installation outlives each test's own
    // fixture object.
    static QTemporaryDir* dir;
};
QTemporaryDir* BatchTest::dir = nullptr;

// Added by the tests to the end of their arguments.
const QStringList kJunio = {"--desde", "01/06/2025", "--hasta", "30/06/2025"};

// Every kind of output the command writes, with the former file it would replace.
struct Salida
{
    // Shown in the trace, to tell which output failed.
    const char* nombre;
    // The file name has to stay in second place: the tests that go through this table put their
    // folder in front of args[1].
    QStringList args;
    const char* anterior;
};
// In the BMP row the former file differs from the name asked for: pages are numbered, so r.bmp is
// written as r_001.bmp, and that is the file at risk.
const Salida kSalidas[] = {
    {"plano separado", {"--plano", "SSRETIRO.csv"}, "SSRETIRO.csv"},
    {"plano con cabeza y cierre", {"--plano", "VARCAFAM.txt", "--cabeza-cierre"}, "VARCAFAM.txt"},
    {"texto", {"--texto", "grilla.txt"}, "grilla.txt"},
    {"reporte pdf", {"--reporte", "r.pdf"}, "r.pdf"},
    {"reporte rtf", {"--reporte", "r.rtf"}, "r.rtf"},
    {"reporte xlsx por división", {"--reporte", "r.xlsx", "--tipo", "division"}, "r.xlsx"},
    {"reporte bmp", {"--reporte", "r.bmp"}, "r_001.bmp"},
};

TEST_F(BatchTest, TextExportWithJsonOnStandardOutput)
{
    const Resultado r =
        correr(QStringList{"--empresa", "1", "--texto", ruta("junio.txt"), "--json"} + kJunio);
    ASSERT_EQ(r.codigo, 0) << r.errores.toStdString();
    // fromJson() gives an empty object if anything but one JSON document is on standard output, so
    // the next check also proves that no other text was mixed in.
    const QJsonObject j = QJsonDocument::fromJson(r.salida).object();
    ASSERT_FALSE(j.isEmpty()) << r.salida.toStdString();
    EXPECT_EQ(j["empresa"].toInt(), 1);
    EXPECT_EQ(j["desde"].toString(), "2025-06-01");
    EXPECT_EQ(j["hasta"].toString(), "2025-06-30");
    EXPECT_EQ(j["tipo"].toString(), "estandar");
    EXPECT_GT(j["seleccionados"].toInt(), 0);
    EXPECT_EQ(j["escritos"].toInt(), j["seleccionados"].toInt());
    EXPECT_EQ(j["archivo"].toString(), ruta("junio.txt"));
    // The default is true so that a missing "vacia" fails the check instead of passing as false.
    EXPECT_FALSE(j["vacia"].toBool(true));
    QFile f(ruta("junio.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // One line per contract and no heading, so the line breaks equal the contracts selected.
    EXPECT_EQ(f.readAll().count('\n'), j["seleccionados"].toInt());
    EXPECT_TRUE(r.errores.isEmpty()) << r.errores.toStdString();
}

// The staff movement: its figures in the summary, with or without its report; 24 months when
// asked; a span before the first contract is refused as bad input, writing nothing.
TEST_F(BatchTest, StaffMovementFiguresAndReport)
{
    // The closing date falls in mid-month on purpose: whole calendar months are counted, so twelve
    // months up to 15/12/2024 run from 2024-01 to 2024-12.
    const Resultado r =
        correr({"--empresa", "1", "--tipo", "movimiento", "--hasta", "15/12/2024", "--json"});
    ASSERT_EQ(r.codigo, 0) << r.errores.toStdString();
    const QJsonObject j = QJsonDocument::fromJson(r.salida).object();
    EXPECT_EQ(j["tipo"].toString(), "movimiento");
    EXPECT_EQ(j["desde"].toString(), "2024-01-01");
    const QJsonObject m = j["movimiento"].toObject();
    const QJsonArray meses = m["meses"].toArray();
    ASSERT_EQ(meses.size(), 12);
    EXPECT_EQ(meses.first()["mes"].toString(), "2024-01");
    EXPECT_EQ(meses.last()["mes"].toString(), "2024-12");
    int ingresos = 0;
    for (const QJsonValue& v : meses)
        ingresos += v["ingresos"].toInt();
    // Guards the comparison after it, which would also hold if both sides were zero.
    EXPECT_GT(ingresos, 0);
    EXPECT_EQ(m["total"]["ingresos"].toInt(), ingresos);
    // Hirings add up over the months, but the final staff is a level, not a flow: the total must
    // repeat the last month's figure and not the sum of the twelve.
    EXPECT_EQ(m["total"]["plantaFinal"].toInt(), meses.last()["plantaFinal"].toInt());
    EXPECT_FALSE(m["centros"].toArray().isEmpty());
    EXPECT_FALSE(m["departamentos"].toArray().isEmpty());
    EXPECT_TRUE(r.errores.isEmpty()) << r.errores.toStdString();

    const Resultado p = correr({"--empresa", "1", "--tipo", "movimiento", "--meses", "24",
                                "--hasta", "31/12/2024", "--reporte", ruta("mov.pdf"), "--json"});
    ASSERT_EQ(p.codigo, 0) << p.errores.toStdString();
    const QJsonObject jp = QJsonDocument::fromJson(p.salida).object();
    EXPECT_EQ(jp["movimiento"]["meses"].toArray().size(), 24);
    EXPECT_EQ(jp["archivos"].toArray().first().toString(), ruta("mov.pdf"));
    EXPECT_TRUE(QFile::exists(ruta("mov.pdf")));

    const Resultado antes = correr({"--empresa", "1", "--tipo", "movimiento", "--hasta",
                                    "31/12/2000", "--reporte", ruta("antes.pdf")});
    EXPECT_EQ(antes.codigo, 2);
    EXPECT_TRUE(antes.errores.contains("el primer contrato de la empresa 1"))
        << antes.errores.toStdString();
    EXPECT_FALSE(QFile::exists(ruta("antes.pdf")));
}

// The text export of the demo database's standard selections is, line for line, what the
// database holds for the exported fields as the grid shows them: codes as they are, dates as
// dd/mm/yyyy, whole numbers without a decimal part, empty for a null, tabs and CR LF.
TEST_F(BatchTest, TextExportHoldsTheDatabasesValuesByteForByte)
{
    const struct
    {
        const char* empresa;
        const char* desde;
        const char* hasta;
    } casos[] = {
        {"1", "01/06/2025", "30/06/2025"},
        {"1", "01/01/2000", "30/06/2025"}, // every contract of the company
        {"2", "01/05/2025", "31/05/2025"},
        {"1", "01/01/2020", "31/12/2021"},
    };
    // The expected text is read straight from the database file, on a connection of the test's
    // own, so the export is not checked against its own code.
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "texto");
    db.setDatabaseName(dir->filePath("Datos/zentar.db"));
    ASSERT_TRUE(db.open());
    for (const auto& c : casos) {
        SCOPED_TRACE(testing::Message() << c.empresa << " " << c.desde << " " << c.hasta);
        const QString archivo = ruta("texto-demo.txt");
        const Resultado r = correr(
            {"--empresa", c.empresa, "--desde", c.desde, "--hasta", c.hasta, "--texto", archivo});
        ASSERT_EQ(r.codigo, 0) << r.errores.toStdString();
        // Turns a date of the command line into its stored form: "30/06/2025" becomes "2025-06-30
        // 00:00:00.000". With the year first, comparing the texts in SQL is comparing the dates.
        auto guardada = [](const char* dmy) {
            const QByteArray t(dmy);
            return QString::fromLatin1(t.mid(6, 4) + '-' + t.mid(3, 2) + '-' + t.mid(0, 2) +
                                       " 00:00:00.000");
        };
        QSqlQuery q(db);
        // A contract belongs to the period if it began in it, or if it ended in it and is
        // inactive; a leaving date on a contract still active does not select it. The columns
        // stand in the order of the exported fields, and the loop below relies on their positions.
        ASSERT_TRUE(q.prepare(R"(
SELECT PA.COD_EMPR, CO.COD_EMPL, CO.NRO_CONT, CO.COD_CCOS, CO.FEC_INGR, CO.FEC_DEJA, CO.COD_MDEJ,
       CO.TIP_CONT, CO.IND_ACTI, PA.SAL_MINL, CO.SUE_BASI, CO.COD_TNOM, CO.COD_GPRO, CO.RMT_NIVE,
       CO.COD_NIV1, CO.COD_NIV2, CO.COD_NIV3, CO.COD_NIV4, CO.COD_NIV5, CO.COD_NIV6, CO.COD_NIV7,
       CO.FEC_CONT
  FROM NM_PARAM PA JOIN NM_CONTR CO ON CO.COD_EMPR = PA.COD_EMPR
 WHERE PA.COD_EMPR = :empresa
   AND ((CO.FEC_INGR >= :desde AND CO.FEC_INGR <= :hasta)
     OR (CO.FEC_DEJA >= :desde AND CO.FEC_DEJA <= :hasta AND CO.IND_ACTI = 'I')))"));
        q.bindValue(":empresa", QString::fromLatin1(c.empresa).toInt());
        q.bindValue(":desde", guardada(c.desde));
        q.bindValue(":hasta", guardada(c.hasta));
        ASSERT_TRUE(q.exec());
        QList<QByteArray> esperadas;
        while (q.next()) {
            QByteArrayList campos;
            // Columns 4, 5 and 21 are FEC_INGR, FEC_DEJA and FEC_CONT. Any change to the SELECT's
            // list has to be carried over to these positions and to the 22.
            for (int i = 0; i < 22; ++i) {
                const QVariant v = q.value(i);
                QByteArray t;
                // A null leaves the field empty and has to be tested first: further down, a null
                // date would come out as "//".
                if (v.isNull()) {
                } else if (i == 4 || i == 5 || i == 21) {
                    // Takes the pieces of the stored text: "2025-06-30 00:00:00.000" gives
                    // "30/06/2025".
                    const QByteArray f = v.toByteArray();
                    t = f.mid(8, 2) + '/' + f.mid(5, 2) + '/' + f.mid(0, 4);
                } else if (v.typeId() == QMetaType::Double) {
                    // SQLite may hand over a whole amount as a real. Going through an integer
                    // writes 1300000, where the default format for a double would give 1.3e+06.
                    // The assertion makes sure that no decimals are dropped on the way.
                    const double d = v.toDouble();
                    ASSERT_EQ(d, std::trunc(d)) << "the demo database holds whole numbers";
                    t = QByteArray::number(qint64(d));
                } else {
                    t = v.toString().toUtf8();
                }
                campos << t;
            }
            esperadas << campos.join('\t') + "\r\n";
        }
        // Without rows the comparison would prove nothing.
        ASSERT_FALSE(esperadas.isEmpty());
        QFile f(archivo);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray escrito = f.readAll();
        ASSERT_TRUE(escrito.endsWith("\r\n"));
        // Taking off the last "\n" keeps split() from giving an empty piece at the end.
        // "a\r\nb\r\n" becomes "a\r" and "b\r", and the loop puts back the "\n", so a line with a
        // wrong ending still shows as different.
        QList<QByteArray> lineas = escrito.chopped(1).split('\n');
        for (QByteArray& l : lineas)
            l += '\n';
        // The selection's order is the database's; each line is compared whole.
        std::sort(lineas.begin(), lineas.end());
        std::sort(esperadas.begin(), esperadas.end());
        // Sizes first, since the loop indexes both lists by the same number.
        ASSERT_EQ(lineas.size(), esperadas.size());
        for (qsizetype i = 0; i < lineas.size(); ++i)
            ASSERT_EQ(lineas[i].toStdString(), esperadas[i].toStdString()) << "line " << i;
    }
}

// A BMP report: "archivos" lists the pages written, named alike for one page and for several;
// "archivo" stays the name asked for, which is not itself written.
TEST_F(BatchTest, BmpPagesAreListedInTheJson)
{
    const struct
    {
        const char* nombre;
        QStringList donde;
        int paginas; // 0: more than one
    } casos[] = {
        {"una", {"--donde", "cod_ccos=10"}, 1},
        {"varias", {}, 0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // A folder for each case, so that what is found on disk can only come from this run.
        QTemporaryDir carpeta;
        const QString pedido = carpeta.filePath(QString::fromLatin1(c.nombre) + ".bmp");
        const Resultado r =
            correr(QStringList{"--empresa", "1", "--reporte", pedido, "--json"} + c.donde + kJunio);
        ASSERT_EQ(r.codigo, 0) << r.errores.toStdString();
        const QJsonObject j = QJsonDocument::fromJson(r.salida).object();
        EXPECT_EQ(j["archivo"].toString(), pedido);
        QStringList archivos;
        for (const QJsonValue& v : j["archivos"].toArray())
            archivos << v.toString();
        QStringList enDisco;
        // Sorted by name, which is page order as long as the numbers have three digits, so both
        // lists can be compared as they are.
        for (const QString& f : QDir(carpeta.path()).entryList(QDir::Files, QDir::Name))
            enDisco << carpeta.filePath(f);
        EXPECT_EQ(archivos.join(' ').toStdString(), enDisco.join(' ').toStdString());
        ASSERT_FALSE(archivos.isEmpty());
        // An exact count is asked just of the single page; the longer report may change its number
        // of pages without breaking the test.
        if (c.paginas == 1)
            EXPECT_EQ(archivos.size(), 1);
        else
            EXPECT_GT(archivos.size(), 1);
        // Pages count from 1, filled with zeros to three digits: the first of "una" is
        // una_001.bmp, numbered even though it is alone.
        for (int i = 0; i < archivos.size(); ++i)
            EXPECT_EQ(archivos[i].toStdString(),
                      carpeta
                          .filePath(QStringLiteral("%1_%2.bmp")
                                        .arg(QLatin1String(c.nombre))
                                        .arg(i + 1, 3, 10, QLatin1Char('0')))
                          .toStdString());
        EXPECT_FALSE(QFile::exists(pedido));
    }
}

TEST_F(BatchTest, ExitCodes)
{
    struct Caso
    {
        QStringList args;
        int codigo;
        const char* mensaje;
    };
    // The codes seen here are 2 for a command line or value that is not valid, 3 for a session
    // refused and 4 for a profile or file that cannot be used. Company 99 expects an empty
    // fragment, which any text contains, so its case checks the code alone.
    const Caso casos[] = {
        {{"--empresa", "1"}, 2, "falta la salida"},
        {{"--empresa", "1", "--texto", "x", "--desde", "31/06/2025"}, 2, "fecha desde no válida"},
        {{"--empresa", "1", "--donde", "cod_ccos=diez", "--texto", "x"}, 2, "no es válido"},
        // DEMO may see company 3 but not use this program there; company 99 does not exist.
        {{"--empresa", "3", "--texto", "x"},
         3,
         "znmriret-batch: No se inició la sesión en el servidor: El usuario DEMO no tiene permiso "
         "para usar el programa ZNMRIRET en la empresa 3. Pida el permiso al administrador de la "
         "nómina.\n"},
        {{"--empresa", "99", "--texto", "x"}, 3, ""},
        {{"--empresa", "1", "--perfil", "/nonexistent/perfil.ini", "--texto", "x"}, 4, "perfil"},
        {{"--empresa", "1", "--texto", "/nonexistent/folder/x.txt"}, 4, "/nonexistent/folder"},
    };
    for (const Caso& c : casos) {
        // kJunio goes last, so the case with 31/06/2025 carries a bad --desde followed by a good
        // one, and the bad one still has to be refused.
        const Resultado r = correr(c.args + kJunio);
        EXPECT_EQ(r.codigo, c.codigo) << c.args.join(' ').toStdString() << "\n"
                                      << r.errores.toStdString();
        EXPECT_TRUE(QString::fromUtf8(r.errores).contains(QString::fromUtf8(c.mensaje)))
            << r.errores.toStdString();
        // No case asks for --json, so a failure must leave standard output empty.
        EXPECT_TRUE(r.salida.isEmpty()) << r.salida.toStdString();
    }
}

// A small file system of its own, mounted by the test (only the superuser may: CI runs as root),
// filled to the last byte: every kind of output fails with its reason and a non-zero exit, and
// leaves the former file of its name as it was and no temporary beside it.
TEST_F(BatchTest, FullDiskFailsEveryOutputAndKeepsTheFormerFile)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system needs the superuser";
    // Declared before desmontar and therefore destroyed after it: the file system is unmounted
    // before its folder is removed.
    QTemporaryDir punto;
    ASSERT_TRUE(punto.isValid());
    const QString carpeta = punto.path();
    // Any result but 0 skips the test, including the negative values execute() gives when mount
    // cannot be started or crashes. The 128 KB are quick to fill.
    if (QProcess::execute("mount",
                          {"-t", "tmpfs", "-o", "size=128k,mode=0700", "tmpfs", carpeta}) != 0)
        GTEST_SKIP() << "this machine does not let the test mount a tmpfs";
    // Unmounts on leaving the test by any path, also when an ASSERT_ returns halfway.
    struct Desmontar
    {
        QString carpeta;
        ~Desmontar() { QProcess::execute("umount", {carpeta}); }
    } desmontar{carpeta};

    for (const Salida& c : kSalidas) {
        SCOPED_TRACE(c.nombre);
        const QString anterior = carpeta + '/' + QLatin1String(c.anterior);
        {
            // The former file is written while there is still room. The braces close it, which
            // puts its content on the disk before the filling starts.
            QFile f(anterior);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("ANTERIOR");
        }
        // Fill what is left to the last byte.
        {
            // Unbuffered, so that write() reports what the disk took; with a buffer it would go on
            // accepting bytes after the disk was full.
            QFile relleno(carpeta + QStringLiteral("/relleno"));
            ASSERT_TRUE(relleno.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            const QByteArray bloque(4096, 'x');
            // Whole blocks until one is refused or cut short, then single bytes to use up what a
            // block could not.
            while (relleno.write(bloque) == bloque.size()) {
            }
            while (relleno.write("x", 1) == 1) {
            }
        }
        QStringList args = c.args;
        args[1] = carpeta + '/' + args[1];
        const Resultado r = correr(QStringList{"--empresa", "1", "--json"} + args + kJunio);
        EXPECT_EQ(r.codigo, 4) << r.errores.toStdString();
        EXPECT_TRUE(QString::fromUtf8(r.errores).contains("no queda espacio en el disco"))
            << r.errores.toStdString();
        // The summary is written even though the run failed. The default of -1 below makes a
        // missing "escritos" fail instead of counting as 0.
        const QJsonObject j = QJsonDocument::fromJson(r.salida).object();
        EXPECT_EQ(j["escritos"].toInt(-1), 0) << r.salida.toStdString();
        EXPECT_TRUE(j["archivos"].toArray().isEmpty()) << r.salida.toStdString();
        EXPECT_TRUE(j["motivo"].toString().contains("no queda espacio en el disco"))
            << r.salida.toStdString();
        QFile f(anterior);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), "ANTERIOR");
        // Hidden files are listed too, so a leftover temporary whose name begins with a dot would
        // be found.
        QStringList quedan = QDir(carpeta).entryList(QDir::Files | QDir::Hidden);
        quedan.removeOne(QStringLiteral("relleno"));
        EXPECT_EQ(quedan, QStringList{QLatin1String(c.anterior)});
        // Both files go so that the next output starts with free space, enough at least for its
        // own former file.
        QFile::remove(anterior);
        QFile::remove(carpeta + QStringLiteral("/relleno"));
    }
}

TEST_F(BatchTest, ConditionValueIsBoundAndMatchesNothing)
{
    // If the value became part of the statement, the OR would select contracts and the DELETE
    // would empty the table. Bound as a parameter, it is one long contract number that no row has.
    // The mark is taken before the run and compared after it.
    const QByteArray antes = huellaContratos();
    const Resultado r = correr(QStringList{"--empresa", "1", "--donde",
                                           "nro_cont=x' OR '1'='1'; DELETE FROM NM_CONTR; --",
                                           "--texto", ruta("nada.txt"), "--json"} +
                               kJunio);
    EXPECT_EQ(r.codigo, 5) << r.errores.toStdString(); // an empty selection writes nothing
    EXPECT_EQ(QJsonDocument::fromJson(r.salida).object()["seleccionados"].toInt(-1), 0);
    EXPECT_FALSE(QFile::exists(ruta("nada.txt")));
    EXPECT_EQ(huellaContratos(), antes);
}

// A profile naming a server that cannot be reached is a failure (4), not a refused session (3):
// no trust file to check it with, then nothing listening where it names.
TEST_F(BatchTest, AnUnreachableServerIsAFailureNotARefusal)
{
    // Port 0 lets the system pick a free port. Closing the socket leaves a number with nobody
    // listening, where a connection is refused at once instead of waiting for a timeout.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    QFile demo(ruta("Version/demo-profile.ini"));
    ASSERT_TRUE(demo.open(QIODevice::ReadOnly));
    const QString perfil = ruta("Version/perfil-red.ini");
    {
        QFile f(perfil);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // The demo profile with just its server changed, so the rest of it gives the command no
        // other reason to fail.
        f.write(QString::fromUtf8(demo.readAll())
                    .replace(QStringLiteral("Servidor=localhost"),
                             QStringLiteral("Servidor=127.0.0.1:%1").arg(port))
                    .toUtf8());
    }
    // The order matters: the first case needs the certificate to be absent, and the second creates
    // it.
    const struct
    {
        const char* caso;
        bool confianza;
        const char* mensaje;
    } casos[] = {
        {"no trust file", false, "No se encontró el certificado de confianza"},
        {"nothing listening", true, "No es posible conectarse al servidor de aplicaciones"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        if (c.confianza)
            ServerCertificate::generate(ruta("Version/zentar-appserver.crt"),
                                        ruta("Version/zentar-appserver.key"),
                                        {QStringLiteral("127.0.0.1")});
        const Resultado r =
            correr(QStringList{"--empresa", "1", "--perfil", perfil, "--texto", "x"} + kJunio);
        EXPECT_EQ(r.codigo, 4) << r.errores.toStdString();
        EXPECT_TRUE(QString::fromUtf8(r.errores).contains(QString::fromUtf8(c.mensaje)))
            << r.errores.toStdString();
        EXPECT_TRUE(r.salida.isEmpty()) << r.salida.toStdString();
    }
    // The installation is shared by the suite, so the certificate and its key are taken away
    // again.
    QFile::remove(ruta("Version/zentar-appserver.crt"));
    QFile::remove(ruta("Version/zentar-appserver.key"));
}

// A month without movements: every output answers the same, exit 5, a line that says the
// selection has no contracts and that the file was not written, and the JSON says the selection
// was empty; no file is written and a former file of that name stays as it was.
TEST_F(BatchTest, AnEmptySelectionWritesNothingWhateverTheOutput)
{
    const QStringList sinMovimiento = {"--desde", "01/01/1990", "--hasta", "31/01/1990"};
    QTemporaryDir carpeta;
    ASSERT_TRUE(carpeta.isValid());
    for (const Salida& c : kSalidas) {
        SCOPED_TRACE(c.nombre);
        const QString anterior = carpeta.filePath(QLatin1String(c.anterior));
        {
            QFile f(anterior);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("ANTERIOR");
        }
        QStringList args = c.args;
        args[1] = carpeta.filePath(args[1]);
        const Resultado r = correr(QStringList{"--empresa", "1", "--json"} + args + sinMovimiento);
        EXPECT_EQ(r.codigo, 5) << r.errores.toStdString();
        // The message names the path asked for. For the BMP output that is r.bmp, although the
        // page would have been r_001.bmp.
        const QString motivo =
            QStringLiteral("la selección no tiene contratos; no se escribió %1").arg(args[1]);
        // The whole of standard error is compared, so a second line or a warning from a library
        // would fail here.
        EXPECT_EQ(QString::fromUtf8(r.errores).toStdString(),
                  ("znmriret-batch: " + motivo + "\n").toStdString());
        const QJsonObject j = QJsonDocument::fromJson(r.salida).object();
        // With no default given, a missing "vacia" reads as false and fails.
        EXPECT_TRUE(j["vacia"].toBool()) << r.salida.toStdString();
        EXPECT_EQ(j["seleccionados"].toInt(-1), 0);
        EXPECT_EQ(j["escritos"].toInt(-1), 0);
        EXPECT_TRUE(j["archivos"].toArray().isEmpty()) << r.salida.toStdString();
        EXPECT_EQ(j["motivo"].toString(), motivo);
        QFile f(anterior);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), "ANTERIOR");
        // The folder must hold the former file and nothing else, hidden or not. For the BMP output
        // this also shows that r.bmp was not created.
        EXPECT_EQ(QDir(carpeta.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QLatin1String(c.anterior)});
        f.close();
        QFile::remove(anterior);
    }
}

TEST_F(BatchTest, HelpAndVersionNeedNoSession)
{
    // No company, period or output is given: both options have to be answered, on standard output
    // and with code 0, without the data a session would need.
    const Resultado h = correr({"--help"});
    EXPECT_EQ(h.codigo, 0);
    EXPECT_TRUE(h.salida.contains("--empresa"));
    const Resultado v = correr({"--version"});
    EXPECT_EQ(v.codigo, 0);
    EXPECT_TRUE(v.salida.startsWith("znmriret-batch "));
}

} // namespace
