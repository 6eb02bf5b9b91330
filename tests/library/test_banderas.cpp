// Process flags, the log text file and work files on the embedded database built from the
// application server's schema: flags as lines of their file and numbered rows of GN_DLOGF,
// title lines, the numbered and random-suffixed file names and the in-use check.
#include "appserver/serverdatabase.h"
#include "impresion.h"
#include "library/UGnLibre.h"
#include "platform/core/exceptions.h"
#include "platform/db/sdatabase.h"
#include "platform/db/squery.h"
#include "platform/os/textfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// A file that cannot be opened gives a marker text instead of an empty array, so a comparison can
// tell a missing file from an empty one.
QByteArray contenido(const QString& ruta)
{
    QFile f(ruta);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<no existe>");
}

// Leaves an empty, closed file, and empties one that already exists. A failed ASSERT leaves this
// helper but not the test that called it.
void crear(const QString& ruta)
{
    QFile f(ruta);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

// Each test gets its own folder, database and library object, so flag numbers and file names start
// afresh. The base connection serves both the library calls and the reading back of the table.
class Banderas : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        archivo = dir.filePath(QStringLiteral("zentar.db"));
        {
            // The block ends the server's object before base opens the same file, so the schema is
            // in place and the builder is gone by then.
            ServerDatabase db(archivo);
        }
        base.SetDriverID(QStringLiteral("SQLITE"));
        base.Database = archivo;
        base.Open();
        lib.DBGnLibre->Database = archivo;
        // These two values return in the flag rows as COD_EMPR and RMT_LOGP, the 3 and the 55 of
        // the expected texts.
        lib.gSmCodigoEmpresa = 3;
        lib.gInRmtLogP = 55;
    }

    // Returns the table as one text per row, the columns joined with "|" in the order of the
    // SELECT. Values are trimmed so that column padding does not matter, and the sort by RMT_FLAG
    // makes the order fixed.
    QStringList banderas()
    {
        SQuery q(&base);
        q.SetSQLText(QStringLiteral("SELECT RMT_FLAG, TXT_FLAG, COD_USUA, COD_PROG, COD_EMPR, "
                                    "RMT_LOGP, ACT_ESTA FROM GN_DLOGF ORDER BY RMT_FLAG"));
        q.Open();
        QStringList out;
        for (q.First(); !q.Eof(); q.Next()) {
            QStringList fila;
            for (int i = 0; i < q.Fields().Count(); ++i)
                fila << q.Fields().Fields(i)->AsString().trimmed();
            out << fila.join(QLatin1Char('|'));
        }
        return out;
    }

    QTemporaryDir dir;
    QString archivo;
    SDatabase base{QStringLiteral("Prueba")};
    TDtmGnLibre lib;
};

} // namespace

TEST_F(Banderas, BanderasEnSuArchivoYEnLaTabla)
{
    const QString ruta = dir.filePath(QStringLiteral("wrk/nm/banderas.txt"));
    // Preparing creates the missing folders and fills the user, the program and gDataIB, but does
    // not open the file. That takes the separate call to AbrirArchivoBanderas.
    lib.InicBanderas(ruta, &base, QStringLiteral("ADMIN"), EncodeDate(2024, 5, 31));
    EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("wrk/nm"))).exists());
    EXPECT_EQ(QStringLiteral("ADMIN"), lib.gStCodUsua);
    EXPECT_FALSE(lib.gStCodProg.isEmpty()); // the running program's name
    EXPECT_EQ(3, lib.gDataIB[0].toInteger());
    EXPECT_EQ(QStringLiteral("GN_DLOGF"), VarToStr(lib.gDataIB[1]));
    EXPECT_EQ(QStringLiteral("RMT_FLAG"), VarToStr(lib.gDataIB[2]));

    // The file is not open yet: the flag fails before anything reaches the database.
    EXPECT_THROW(lib.GenerarBandera(QStringLiteral("antes")), Exception);
    EXPECT_TRUE(banderas().isEmpty());

    // Replaces the name of the test executable, so that the expected rows do not depend on how the
    // test was built.
    lib.gStCodProg = QStringLiteral("ZNmRiret");
    lib.AbrirArchivoBanderas(ruta);
    EXPECT_TRUE(lib.gBoBanderasAbierto);
    EXPECT_TRUE(TDtmGnLibre::ArchivoenUso(ruta));
    lib.GenerarBandera(QStringLiteral("Inicio del cálculo"));
    lib.GenerarBandera(QStringLiteral("Fin"));
    // The first row reads as flag 1, its text, user ADMIN, program ZNmRiret, company 3, log 55 and
    // state A. The second call takes number 2.
    EXPECT_EQ(QStringList({QStringLiteral("1|Inicio del cálculo|ADMIN|ZNmRiret|3|55|A"),
                           QStringLiteral("2|Fin|ADMIN|ZNmRiret|3|55|A")}),
              banderas());
    lib.CerrarBanderas(TDateTime(), TDateTime());
    EXPECT_FALSE(lib.gBoBanderasAbierto);
    EXPECT_FALSE(TDtmGnLibre::ArchivoenUso(ruta));
    // The file holds single-byte text, with "á" as the byte E1, and lines ending in CR LF, while
    // the table gives the same text back as Unicode.
    EXPECT_EQ(QByteArray("Inicio del c\xe1lculo\r\nFin\r\n"), contenido(ruta));
    EXPECT_THROW(lib.GenerarBandera(QStringLiteral("después")), Exception);

    // Prepared again, the file is appended to and the numbers go on.
    lib.InicBanderas(ruta, &base, QStringLiteral("OTRO"), EncodeDate(2024, 6, 1));
    lib.AbrirArchivoBanderas(ruta);
    lib.GenerarBandera(QStringLiteral("Segunda corrida"));
    lib.CerrarBanderas(TDateTime(), TDateTime());
    EXPECT_EQ(3, banderas().size());
    // The second preparation passes OTRO, yet the row still carries ADMIN, the user set by the
    // first one.
    EXPECT_TRUE(banderas().constLast().startsWith(QStringLiteral("3|Segunda corrida|ADMIN")));
    EXPECT_EQ(QByteArray("Inicio del c\xe1lculo\r\nFin\r\nSegunda corrida\r\n"), contenido(ruta));
}

TEST_F(Banderas, TituloEnElArchivoDelLog)
{
    EXPECT_THROW(lib.GrabarTitulo(QStringLiteral("sin archivo")), Exception);
    const QString ruta = dir.filePath(QStringLiteral("log/errores.txt"));
    lib.AbrirArchivoErrores(ruta);
    lib.GrabarTitulo(QStringLiteral("PROCESO DE NÓMINA"));
    lib.GrabarTitulo(QString());
    lib.CerrarArchivoErrores();
    // Each title is followed by a space and CR LF, so the empty title still leaves a line holding
    // one space. "Ó" is written as the single byte D3.
    EXPECT_EQ(QByteArray("PROCESO DE N\xd3MINA \r\n \r\n"), contenido(ruta));
}

// With false the result is the first number whose file does not exist. With true an existing file
// is accepted as long as nobody holds it open. The steps build on the files that earlier steps
// created.
TEST_F(Banderas, NombreNumerado)
{
    const QString carpeta = dir.filePath(QStringLiteral("wrk"));
    QDir().mkpath(carpeta);
    const QString nombre = carpeta + QStringLiteral("/SSRETIRO.txt");
    auto numerado = [&](const char* sufijo) { return carpeta + QLatin1Char('/') + sufijo; };

    crear(nombre); // the plain name does not count
    EXPECT_EQ(numerado("SSRETIRO_001.txt"), TDtmGnLibre::GenerarSecuenciaArchivo(nombre, false));
    crear(numerado("SSRETIRO_001.txt"));
    EXPECT_EQ(numerado("SSRETIRO_001.txt"), TDtmGnLibre::GenerarSecuenciaArchivo(nombre, true));
    EXPECT_EQ(numerado("SSRETIRO_002.txt"), TDtmGnLibre::GenerarSecuenciaArchivo(nombre, false));
    {
        // Append keeps _001 open until the block ends, which is what makes it count as in use for
        // both calls inside.
        TTextFile enUso;
        enUso.Append(numerado("SSRETIRO_001.txt"));
        crear(numerado("SSRETIRO_002.txt"));
        // _001 is held: with pBoUseExist the next existing free one, _002, serves.
        EXPECT_EQ(numerado("SSRETIRO_002.txt"), TDtmGnLibre::GenerarSecuenciaArchivo(nombre, true));
        // Existence alone decides here: _001 and _002 are both present, held or not, so the next
        // number is 3.
        EXPECT_EQ(numerado("SSRETIRO_003.txt"),
                  TDtmGnLibre::GenerarSecuenciaArchivo(nombre, false));
    }
    // Without extension the whole name is the base; past 999 the number has four digits.
    EXPECT_EQ(numerado("VARCAFAM_001"),
              TDtmGnLibre::GenerarSecuenciaArchivo(numerado("VARCAFAM"), false));
    // Fills all the three-digit numbers, 001 to 999, so that the search has to go on to 1000.
    for (int i = 1; i <= 999; ++i)
        crear(carpeta + QStringLiteral("/MUCHOS_%1.csv").arg(i, 3, 10, QLatin1Char('0')));
    EXPECT_EQ(numerado("MUCHOS_1000.csv"),
              TDtmGnLibre::GenerarSecuenciaArchivo(numerado("MUCHOS.csv"), false));
}

TEST_F(Banderas, NombreConSufijoAlAzarTerminaSiempre)
{
    const QString base = dir.filePath(QStringLiteral("ERR"));
    QString elegido;
    TDtmGnLibre::GenerarSecuenciaArchivo(base, QStringLiteral("txt"), elegido);
    ASSERT_TRUE(elegido.startsWith(base));
    EXPECT_TRUE(elegido.endsWith(QStringLiteral(".txt")));
    // Reads the three digits after the base and builds the name again from them. A draw of 7 must
    // give "ERR007.txt", which proves the zero padding, and the limit below keeps the range at 000
    // to 099.
    const int numero = elegido.mid(base.size(), 3).toInt();
    EXPECT_EQ(base + QStringLiteral("%1.txt").arg(numero, 3, 10, QLatin1Char('0')), elegido);
    EXPECT_LT(numero, 100);

    // Every name exists and is held open but one: that one is found.
    std::vector<std::unique_ptr<TTextFile>> retenidos;
    // The objects are kept in the vector because a file counts as held only while its TTextFile is
    // open.
    for (int n = 0; n < 100; ++n) {
        const QString c = base + QStringLiteral("%1.txt").arg(n, 3, 10, QLatin1Char('0'));
        retenidos.push_back(std::make_unique<TTextFile>());
        retenidos.back()->Append(c);
    }
    // The file 037 still exists after closing, so a name qualifies by being free, not by being
    // new.
    retenidos[37]->Close();
    TDtmGnLibre::GenerarSecuenciaArchivo(base, QStringLiteral("txt"), elegido);
    EXPECT_EQ(base + QStringLiteral("037.txt"), elegido);
    // All held: the search ends with an error instead of drawing for ever.
    retenidos[37]->Append(base + QStringLiteral("037.txt"));
    // A known text beforehand shows that a failed search leaves the output argument untouched.
    elegido = QStringLiteral("sin cambio");
    try {
        TDtmGnLibre::GenerarSecuenciaArchivo(base, QStringLiteral("txt"), elegido);
        FAIL() << "sin error";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("100 nombres"))) << e.what();
    }
    EXPECT_EQ(QStringLiteral("sin cambio"), elegido);
}

TEST_F(Banderas, ArchivoEnUso)
{
    const QString ruta = dir.filePath(QStringLiteral("plano.txt"));
    EXPECT_FALSE(TDtmGnLibre::ArchivoenUso(ruta)); // missing
    crear(ruta);
    EXPECT_FALSE(TDtmGnLibre::ArchivoenUso(ruta));
    TTextFile f;
    // The check also notices a file held by this same process, not just by another one, and the
    // result turns false again as soon as the file is closed.
    f.Rewrite(ruta);
    EXPECT_TRUE(TDtmGnLibre::ArchivoenUso(ruta));
    f.Close();
    EXPECT_FALSE(TDtmGnLibre::ArchivoenUso(ruta));
}
