// Text files written line by line in Windows-1252 with CR LF, their advisory lock, and the
// in-use check: missing, closed, held by the suite's writers, open for writing elsewhere in
// this process or in another one, locked with flock, or only read.
#include "platform/core/exceptions.h"
#include "platform/os/fileinuse.h"
#include "platform/os/outputfile.h"
#include "platform/os/textfile.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <sys/stat.h>

namespace {

QByteArray contenido(const QString& ruta)
{
    QFile f(ruta);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<no existe>");
}

// Starts a shell that holds the file as the command says until it is killed; waits until the
// shell has opened it.
class Retenedor
{
public:
    Retenedor(const QString& comando, const QString& ruta)
    {
        const QString listo = ruta + QStringLiteral(".listo");
        p_.start(QStringLiteral("sh"),
                 {QStringLiteral("-c"), comando, QStringLiteral("sh"), ruta, listo});
        for (int i = 0; i < 200 && !QFile::exists(listo); ++i)
            QThread::msleep(10);
        QFile::remove(listo);
    }
    ~Retenedor()
    {
        p_.kill();
        p_.waitForFinished();
    }

private:
    QProcess p_;
};

} // namespace

TEST(TextFile, LineasEnAnsiConCrLf)
{
    QTemporaryDir dir;
    const QString ruta = dir.filePath(QStringLiteral("log.txt"));
    TTextFile f;
    try {
        f.WriteLine(QStringLiteral("x"));
        FAIL() << "sin error";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Error de entrada/salida")));
    }
    f.Rewrite(ruta);
    f.WriteLine(QStringLiteral("Año €"));
    f.WriteLine(QString());
    f.Close();
    EXPECT_EQ(QByteArray("A\xf1o \x80\r\n\r\n"), contenido(ruta));
    f.Append(ruta);
    f.WriteLine(QStringLiteral("más"));
    f.Close();
    EXPECT_EQ(QByteArray("A\xf1o \x80\r\n\r\nm\xe1s\r\n"), contenido(ruta));
    f.Rewrite(ruta);
    f.Close();
    EXPECT_EQ(QByteArray(), contenido(ruta));
    EXPECT_THROW(f.Append(dir.filePath(QStringLiteral("no/existe.txt"))), Exception);
}

TEST(TextFile, UnSegundoEscritorEsRechazadoYNoVaciaElArchivo)
{
    QTemporaryDir dir;
    const QString ruta = dir.filePath(QStringLiteral("banderas.txt"));
    TTextFile primero;
    primero.Append(ruta);
    primero.WriteLine(QStringLiteral("uno"));
    TTextFile segundo;
    EXPECT_THROW(segundo.Rewrite(ruta), Exception);
    EXPECT_FALSE(segundo.IsOpen());
    EXPECT_EQ(QByteArray("uno\r\n"), contenido(ruta));
    primero.Close();
    segundo.Append(ruta); // free again
    EXPECT_TRUE(segundo.IsOpen());
}

TEST(TextFile, UnArchivoQueNoSePuedeAbrirDiceElMotivoEnEspanol)
{
    QTemporaryDir dir;
    const QString ruta = dir.filePath(QStringLiteral("no/hay/log.txt"));
    TTextFile archivo;
    try {
        archivo.Append(ruta);
        ADD_FAILURE() << "se abrió " << qPrintable(ruta);
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("No se pudo abrir el archivo %1: la carpeta %2 no "
                                              "existe. Elija una carpeta existente")
                                   .arg(ruta, dir.filePath(QStringLiteral("no/hay"))));
    }
    EXPECT_FALSE(archivo.IsOpen());
}

// Both ways of opening check the name as the output file does: what is not a regular file of
// the user's (a device, a folder, a FIFO, a link from a shared folder) is refused and stays as
// it was; a file made is the owner's only, whatever the umask.
TEST(TextFile, SoloArchivosComunesYPropios)
{
    QTemporaryDir dir, compartida;
    ::chmod(QFile::encodeName(compartida.path()).constData(), 01777);
    const QString fifo = dir.filePath(QStringLiteral("tuberia"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString propio = dir.filePath(QStringLiteral("propio.txt"));
    const QString enlace = compartida.filePath(QStringLiteral("enlace.txt"));
    ASSERT_TRUE(QFile::link(propio, enlace));
    const struct
    {
        QString ruta;
        int error;
    } casos[] = {
        {QStringLiteral("/dev/full"), EPERM},
        {QStringLiteral("/dev/zentar.log"), EPERM},
        {dir.path(), EISDIR},
        {fifo, EINVAL},
        {enlace, ELOOP},
    };
    for (const bool vaciar : {false, true})
        for (const auto& c : casos) {
            TTextFile f;
            try {
                vaciar ? f.Rewrite(c.ruta) : f.Append(c.ruta);
                ADD_FAILURE() << "se abrió " << qPrintable(c.ruta);
            } catch (const EInOutError& e) {
                EXPECT_EQ(e.ErrorCode(), c.error) << qPrintable(c.ruta);
                EXPECT_TRUE(e.Message().startsWith(QStringLiteral("No se pudo abrir el archivo ")))
                    << qPrintable(e.Message());
            }
            EXPECT_FALSE(f.IsOpen());
        }
    EXPECT_FALSE(QFile::exists(propio));
    EXPECT_FALSE(QFile::exists(QStringLiteral("/dev/zentar.log")));
    struct stat st = {};
    ASSERT_EQ(::stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    const mode_t antes = ::umask(0);
    TTextFile f;
    f.Append(propio);
    ::umask(antes);
    f.WriteLine(QStringLiteral("uno"));
    ASSERT_EQ(::stat(QFile::encodeName(propio).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// A line the disk refuses part way, or at its first byte, is not left cut in the file.
TEST(TextFile, UnaLineaQueElDiscoRechazaNoQuedaCortada)
{
    QTemporaryDir dir;
    const QString ruta = dir.filePath(QStringLiteral("log.txt"));
    TTextFile f;
    f.Append(ruta);
    f.WriteLine(QStringLiteral("uno"));
    for (const qint64 n : {1, 3}) {
        OutputFileFaults::arm(OutputFileFaults::Point::Write, n, ENOSPC);
        try {
            f.WriteLine(QStringLiteral("dos"));
            ADD_FAILURE() << "sin error";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.ErrorCode(), ENOSPC);
            EXPECT_EQ(e.Message(), QStringLiteral("Error de entrada/salida al escribir en %1: no "
                                                  "queda espacio en el disco de la carpeta %2. "
                                                  "Libere espacio o elija otra carpeta")
                                       .arg(ruta, dir.path()));
        }
        OutputFileFaults::disarm();
        EXPECT_EQ(contenido(ruta), QByteArray("uno\r\n"));
    }
    f.WriteLine(QStringLiteral("tres"));
    EXPECT_EQ(contenido(ruta), QByteArray("uno\r\ntres\r\n"));
}

TEST(FileInUse, CasosDeUso)
{
    QTemporaryDir dir;
    const QString ruta = dir.filePath(QStringLiteral("trabajo.txt"));
    EXPECT_FALSE(FileInUse(ruta)); // missing
    {
        QFile f(ruta);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        EXPECT_TRUE(FileInUse(ruta)); // open for writing in this process
    }
    EXPECT_FALSE(FileInUse(ruta)); // closed
    {
        QFile f(ruta);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_FALSE(FileInUse(ruta)); // only read
    }
    {
        TTextFile t;
        t.Append(ruta);
        EXPECT_TRUE(FileInUse(ruta)); // the suite's own writer
    }
    EXPECT_FALSE(FileInUse(ruta));
    {
        Retenedor r(QStringLiteral("exec 3>>\"$1\"; : > \"$2\"; exec sleep 30"), ruta);
        EXPECT_TRUE(FileInUse(ruta)); // open for writing by another process
    }
    EXPECT_FALSE(FileInUse(ruta));
    if (QProcess::execute(QStringLiteral("sh"),
                          {QStringLiteral("-c"), QStringLiteral("command -v flock >/dev/null")}) ==
        0) {
        Retenedor r(QStringLiteral("exec 3<\"$1\"; flock -s 3; : > \"$2\"; exec sleep 30"), ruta);
        EXPECT_TRUE(FileInUse(ruta)); // read, but locked by another process
    }
    EXPECT_FALSE(FileInUse(ruta));
    QFile::setPermissions(ruta, QFileDevice::ReadOwner);
    if (::geteuid() != 0) {
        EXPECT_TRUE(FileInUse(ruta)); // cannot be opened for writing
    }
}
