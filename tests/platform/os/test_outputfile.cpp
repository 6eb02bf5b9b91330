// The one writer of whole files: a failure at every byte, sync, rename and creation leaves a
// former file byte for byte and no temporary, with the reason in Spanish; a real full and a real
// read-only file system (tmpfs, when the test may mount one); targets that are not regular files
// or sit in system folders; the symbolic link rule; owner-only files under any umask; long names;
// the device adapter; faults armed while several threads write; and a file staged (finished
// and closed) before its commit.
#include "platform/core/exceptions.h"
#include "platform/os/outputfile.h"

#include <QByteArray>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <vector>

// Runs OutputFile against real folders, with faults armed at chosen steps or a disk that really
// refuses, and then compares the target's bytes, the folder's listing and the error kept by the
// object. The usual path is escribir for the former file, escribirTodo to write in pieces and
// commit, then leer and archivos to see what is left. Armed faults belong to the whole process,
// not to one object, so each test holds a SinFallos that disarms them on entry and exit.
// GoogleTest picks up PrintTo to show a QString as text when a comparison fails.
void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

using Point = OutputFileFaults::Point;

// 65536 bytes. Sizes are built around it so that data ends inside, on and past a block's edge; the
// staging test relies on kBlock + 300 leaving a piece in the writer's buffer.
constexpr qint64 kBlock = 1 << 16;

// A file that cannot be opened gives a marker and not empty bytes, so a missing file never passes
// for an empty one.
QByteArray leer(const QString& ruta)
{
    QFile f(ruta);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<no existe>");
}

// Uses plain QFile, not the class under test. It returns void because ASSERT macros need that; a
// failed one leaves this helper only, and the calling test goes on.
void escribir(const QString& ruta, const QByteArray& datos)
{
    QFile f(ruta);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(ruta);
    ASSERT_EQ(f.write(datos), datos.size());
}

// Hidden and system entries are included, so dot files, pipes, sockets and broken links show up as
// well. Sorting by name puts x.csv before x.csv.AbC123.tmp, which lets tests take entry 1 as the
// temporary.
QStringList archivos(const QString& carpeta)
{
    return QDir(carpeta).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Follows links and keeps the permission bits with the set-id and sticky ones. 0 means the file
// could not be examined and matches no mode expected here.
mode_t modo(const QString& ruta)
{
    struct stat st = {};
    if (::stat(QFile::encodeName(ruta).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

// Bytes that tell their own position, so that a cut or shifted copy never compares equal.
QByteArray datos(qsizetype n)
{
    QByteArray b;
    b.reserve(n);
    // Begins "0\r\n1,2,3,4,5,6,7\r\n8,": both kinds of line end appear, so a writer that
    // translated them would be caught. The last number may overshoot n, and the truncate cuts it
    // to the exact size.
    for (qsizetype i = 0; b.size() < n; ++i)
        b += QByteArray::number(i) + (i % 7 == 0 ? "\r\n" : ",");
    b.truncate(n);
    return b;
}

// Writes the payload in uneven pieces (small ones, then one larger than a block), then commits.
bool escribirTodo(OutputFile& f, const QByteArray& payload)
{
    qsizetype i = 0;
    // Pieces grow 1, 4, 13, 40 and so on up to 29524, then 88573, the first one larger than a
    // block. A payload of 300 goes out as 1, 4, 13, 40, 121 and the remaining 121. An empty
    // payload makes no write at all, so the commit alone has to create the file.
    for (qsizetype pieza = 1; i < payload.size(); pieza = pieza * 3 + 1) {
        const qsizetype n = std::min(pieza, payload.size() - i);
        // The answer is not looked at: after a refused write the later ones must do no harm, and
        // the commit must still report the failure.
        f.write(QByteArrayView(payload).sliced(i, n));
        i += n;
    }
    return f.commit();
}

// The message with the file for %1 and its folder for %2, when it names them.
QString rellenar(QString mensaje, const QString& archivo, const QString& carpeta)
{
    // Plain replacement accepts a message that repeats %1 or has no %2, where arg would warn about
    // a missing place marker.
    return mensaje.replace(QLatin1String("%1"), archivo).replace(QLatin1String("%2"), carpeta);
}

// The descriptors this process holds open.
int descriptores()
{
    // The listing itself holds a descriptor open, so the number is only good for comparing two
    // calls.
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                   .size());
}

// The destructor also runs when a failed ASSERT leaves the test early, so no fault stays armed for
// the next test.
struct SinFallos
{
    SinFallos() { OutputFileFaults::disarm(); }
    ~SinFallos() { OutputFileFaults::disarm(); }
};

QString motivoEspacio(const QString& carpeta)
{
    return QStringLiteral("no queda espacio en el disco de la carpeta %1. Libere espacio o elija "
                          "otra carpeta")
        .arg(carpeta);
}

// A tmpfs of the given size mounted on a folder of its own, when this process may mount.
class DiscoPequeno
{
public:
    // Mounting needs privileges. Without them montado() stays false and errno still tells why,
    // which the tests print as they skip.
    explicit DiscoPequeno(const char* opciones)
    {
        if (!dir_.isValid())
            return;
        montado_ =
            ::mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs", 0, opciones) == 0;
    }
    // Runs before dir_ is destroyed, so the temporary folder is no longer a mount point when it is
    // removed. MNT_DETACH unmounts even if a descriptor is still open there.
    ~DiscoPequeno()
    {
        if (montado_)
            ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
    }
    bool montado() const { return montado_; }
    QString path() const { return dir_.path(); }
    QString filePath(const QString& nombre) const { return dir_.filePath(nombre); }
    // Remounts the same disk, so the files already on it stay readable. Nothing on it may be open
    // for writing at that moment, or the kernel refuses.
    bool soloLectura()
    {
        return ::mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs",
                       MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    // Fills what is left of the disk with a file of its own.
    void llenar()
    {
        QFile f(filePath(QStringLiteral("relleno")));
        // Unbuffered, so each block reaches the disk at once and the write that meets the full
        // disk is the one that reports it. With a buffer the loop would go on past that point.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray bloque(512, 'r');
        while (f.write(bloque) == bloque.size()) {
        }
    }

private:
    QTemporaryDir dir_;
    bool montado_ = false;
};

} // namespace

TEST(OutputFile, CreaYReemplazaSoloParaElDueno)
{
    SinFallos sf;
    QTemporaryDir dir;
    const QString ruta = dir.filePath(QStringLiteral("SSRETIRO.csv"));
    // With no umask to hide behind, the 0600 expected below has to come from the writer itself.
    // The umask belongs to the process, so it is put back after the loop.
    const mode_t antes = ::umask(0);
    // The first round creates the file and the next two replace it: 100 bytes fit in one block, 3
    // * 65536 + 17 = 196625 cross several, and the empty one commits without any write.
    for (const QByteArray& contenido : {datos(100), datos(3 * kBlock + 17), QByteArray()}) {
        OutputFile f(ruta);
        EXPECT_TRUE(escribirTodo(f, contenido)) << qPrintable(f.errorString());
        EXPECT_TRUE(f.ok());
        EXPECT_TRUE(f.errorString().isEmpty());
        EXPECT_EQ(f.errorCode(), 0);
        EXPECT_EQ(leer(ruta), contenido);
        EXPECT_EQ(modo(ruta), 0600u);
        EXPECT_EQ(archivos(dir.path()), QStringList{"SSRETIRO.csv"});
        // A former file open to everyone is replaced by an owner-only one.
        ::chmod(QFile::encodeName(ruta).constData(), 0666);
    }
    ::umask(antes);

    OutputFile sinAbrir(ruta);
    EXPECT_EQ(sinAbrir.path(), ruta);
    EXPECT_TRUE(sinAbrir.commit()); // an empty file, opened by the commit
    EXPECT_TRUE(sinAbrir.committed());
    EXPECT_EQ(leer(ruta), QByteArray());
}

TEST(OutputFile, ElTemporalEstaJuntoAlArchivoConSuPatron)
{
    SinFallos sf;
    QTemporaryDir dir;
    const QString ruta = dir.filePath(QStringLiteral("x.csv"));
    escribir(ruta, "ANTERIOR");
    {
        // The inner block ends the object's life without a commit, so its destructor has to clean
        // up.
        OutputFile f(ruta);
        ASSERT_TRUE(f.open());
        ASSERT_TRUE(f.write("nuevo"));
        // What a killed process would leave: the former file and one owner-only temporary.
        const QStringList hay = archivos(dir.path());
        ASSERT_EQ(hay.size(), 2);
        EXPECT_EQ(hay[0], QStringLiteral("x.csv"));
        // The temporary is the target's own name, a dot, six letters or digits and .tmp. Being in
        // the same folder keeps it on the same file system, which a rename needs.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^x\\.csv\\.[A-Za-z0-9]{6}\\.tmp$"))
                        .match(hay[1])
                        .hasMatch())
            << qPrintable(hay[1]);
        EXPECT_EQ(modo(dir.filePath(hay[1])), 0600u);
        EXPECT_EQ(leer(ruta), "ANTERIOR");
    }
    // Never committed: the temporary goes, the former file stays.
    EXPECT_EQ(archivos(dir.path()), QStringList{"x.csv"});
    EXPECT_EQ(leer(ruta), "ANTERIOR");

    OutputFile c(ruta);
    c.write("nuevo");
    // A cancel counts as the first error: the write and the commit after it are refused and the
    // code stays ECANCELED.
    c.cancel();
    EXPECT_FALSE(c.ok());
    EXPECT_FALSE(c.write("más"));
    EXPECT_FALSE(c.commit());
    EXPECT_EQ(c.errorCode(), ECANCELED);
    EXPECT_EQ(c.errorString(), QStringLiteral("No se guardó el archivo %1: se canceló antes de "
                                              "terminar; el archivo anterior queda como estaba")
                                   .arg(ruta));
    EXPECT_EQ(archivos(dir.path()), QStringList{"x.csv"});
    EXPECT_EQ(leer(ruta), "ANTERIOR");
}

// Every byte of the write may be the one the disk refuses: for N = 1, 2, 3... until the write
// runs through, the former file is whole, no temporary is left and the reason is the disk's.
TEST(OutputFile, UnFalloEnCadaByteDejaElArchivoAnterior)
{
    SinFallos sf;
    QTemporaryDir dir;
    const QString ruta = dir.filePath(QStringLiteral("SSRETIRO.csv"));
    const QByteArray anterior = datos(5000);
    // 300 bytes are tried one by one. For 3 * 65536 + 300 = 196908 bytes that would take too many
    // runs, so the stride is 4093, which does not divide the block and so falls at shifting places
    // within each.
    const struct
    {
        qsizetype tamano;
        qint64 paso; // 1: every byte; more: every block edge and a stride between them
    } casos[] = {{300, 1}, {3 * kBlock + 300, 4093}};
    for (const auto& c : casos) {
        const QByteArray nuevo = datos(c.tamano);
        std::vector<qint64> enes;
        for (qint64 n = 1; n <= c.tamano + 1; n += c.paso)
            enes.push_back(n);
        // Only the long case adds the block edges: around 65536 it tries 65535, 65536, 65537 and
        // 65538. The list need not be sorted, since each run starts again from the former file.
        for (qint64 borde = kBlock; c.paso > 1 && borde < c.tamano; borde += kBlock)
            enes.insert(enes.end(), {borde - 1, borde, borde + 1, borde + 2});
        // One byte past the end, so this fault can never fire. It gives the run that must succeed
        // and end the loop.
        enes.push_back(c.tamano + 1);
        bool terminado = false;
        for (const qint64 n : enes) {
            // Put back before arming each time, so every failed run has the same former file to
            // preserve.
            escribir(ruta, anterior);
            OutputFileFaults::arm(Point::Write, n, ENOSPC);
            OutputFile f(ruta);
            const bool escrito = escribirTodo(f, nuevo);
            // A fault still pending was never reached. That is right only for n = size + 1: for
            // 300 bytes, n = 301.
            if (OutputFileFaults::pending(Point::Write)) {
                // Byte N never came: the write ran through.
                EXPECT_EQ(n, c.tamano + 1);
                EXPECT_TRUE(escrito) << qPrintable(f.errorString());
                EXPECT_EQ(leer(ruta), nuevo);
                terminado = true;
                break;
            }
            ASSERT_FALSE(escrito) << "n=" << n;
            EXPECT_FALSE(f.ok());
            EXPECT_EQ(leer(ruta), anterior) << "n=" << n;
            EXPECT_EQ(archivos(dir.path()), QStringList{"SSRETIRO.csv"}) << "n=" << n;
            EXPECT_EQ(f.errorCode(), ENOSPC);
            EXPECT_EQ(f.errorString(), QStringLiteral("No se pudo escribir en el archivo %1: %2")
                                           .arg(ruta, motivoEspacio(dir.path())))
                << "n=" << n;
            // The first error stays; nothing more is written.
            EXPECT_FALSE(f.write("x"));
            EXPECT_FALSE(f.commit());
            EXPECT_EQ(f.errorCode(), ENOSPC);
        }
        // Catches a size for which no run ever succeeded, which the checks inside the loop would
        // not notice.
        EXPECT_TRUE(terminado) << c.tamano;
        // The fault of the successful run is still armed and must not carry over.
        OutputFileFaults::disarm();
    }
}

TEST(OutputFile, FallosAlCrearSincronizarYRenombrar)
{
    SinFallos sf;
    QTemporaryDir dir;
    const QString ruta = dir.filePath(QStringLiteral("SSRETIRO.csv"));
    const QString carpeta = dir.path();
    // The step picks the opening of the message: creating says "crear", writing "escribir en",
    // while sync and rename both say "guardar". The error number picks the reason after the colon,
    // so the same EIO reads alike at either step.
    const struct
    {
        Point punto;
        int error;
        QString mensaje;
    } casos[] = {
        {Point::Create, EROFS,
         QStringLiteral("No se pudo crear el archivo %1: la carpeta %2 está en un disco de solo "
                        "lectura. Elija otra carpeta")},
        {Point::Create, EACCES,
         QStringLiteral("No se pudo crear el archivo %1: no tiene permiso para escribir en la "
                        "carpeta %2. Elija otra carpeta o pida al administrador permiso de "
                        "escritura en ella")},
        {Point::Create, EMFILE,
         QStringLiteral("No se pudo crear el archivo %1: el sistema tiene demasiados archivos "
                        "abiertos. Cierre otros programas e intente de nuevo")},
        {Point::Sync, EIO,
         QStringLiteral("No se pudo guardar el archivo %1: falló la lectura o escritura en el "
                        "disco de la carpeta %2. Revise el disco o elija otra carpeta")},
        {Point::Sync, ENOSPC,
         QStringLiteral("No se pudo guardar el archivo %1: no queda espacio en el disco de la "
                        "carpeta %2. Libere espacio o elija otra carpeta")},
        {Point::Rename, EIO,
         QStringLiteral("No se pudo guardar el archivo %1: falló la lectura o escritura en el "
                        "disco de la carpeta %2. Revise el disco o elija otra carpeta")},
        {Point::Rename, EDQUOT,
         QStringLiteral("No se pudo guardar el archivo %1: se agotó su cuota de disco en la "
                        "carpeta %2. Libere espacio o elija otra carpeta")},
        {Point::Write, EFBIG,
         QStringLiteral("No se pudo escribir en el archivo %1: el archivo es más grande de lo "
                        "que admite el disco de la carpeta %2. Elija otra carpeta")},
    };
    for (const auto& c : casos) {
        escribir(ruta, "ANTERIOR");
        // A count of 1 fails the very first create, sync, rename or byte.
        OutputFileFaults::arm(c.punto, 1, c.error);
        OutputFile f(ruta);
        // Two blocks are more than the writer holds back, so bytes go out before the commit too.
        EXPECT_FALSE(escribirTodo(f, datos(2 * kBlock)));
        EXPECT_FALSE(OutputFileFaults::pending(c.punto));
        EXPECT_EQ(f.errorCode(), c.error);
        EXPECT_EQ(f.errorString(), rellenar(c.mensaje, ruta, carpeta));
        EXPECT_EQ(leer(ruta), "ANTERIOR");
        EXPECT_EQ(archivos(carpeta), QStringList{"SSRETIRO.csv"});
        try {
            // The file has already failed, so this must throw the error it kept, with the same
            // text and number, and not try again.
            f.commitOrThrow();
            ADD_FAILURE() << "sin error";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.Message(), f.errorString());
            EXPECT_EQ(e.ErrorCode(), c.error);
        }
    }
    // A later creation, sync or rename: the countdown passes the first ones.
    OutputFileFaults::arm(Point::Rename, 2, EIO);
    OutputFile primero(ruta);
    EXPECT_TRUE(escribirTodo(primero, "uno"));
    OutputFile segundo(ruta);
    EXPECT_FALSE(escribirTodo(segundo, "dos"));
    EXPECT_EQ(leer(ruta), "uno");
}

TEST(OutputFile, UnDiscoLlenoDeVerdad)
{
    SinFallos sf;
    // With 4 KiB pages this is a disk of four. The former 3000 bytes take one and the filler takes
    // the rest.
    DiscoPequeno disco("size=16k,mode=0700");
    if (!disco.montado())
        GTEST_SKIP() << "no se puede montar un tmpfs: " << std::strerror(errno);
    const QString ruta = disco.filePath(QStringLiteral("SSRETIRO.csv"));
    const QByteArray anterior = datos(3000);
    escribir(ruta, anterior);
    disco.llenar();
    // 10 bytes can wait in the buffer until the commit, while four blocks cannot, so the full disk
    // is met both late and in the middle of writing.
    for (const qsizetype tamano : {qsizetype(10), qsizetype(9000), 4 * kBlock}) {
        OutputFile f(ruta);
        EXPECT_FALSE(escribirTodo(f, datos(tamano))) << tamano;
        EXPECT_EQ(f.errorCode(), ENOSPC);
        // Only the reason is compared, because the opening depends on the step at which the disk
        // refused.
        EXPECT_TRUE(f.errorString().endsWith(motivoEspacio(disco.path())))
            << qPrintable(f.errorString());
        EXPECT_EQ(leer(ruta), anterior);
        EXPECT_EQ(archivos(disco.path()), (QStringList{"SSRETIRO.csv", "relleno"}));
    }
    // Removing the filler frees just enough: 9000 bytes need three pages beside the one of the
    // former file, which has to stay until the rename.
    QFile::remove(disco.filePath(QStringLiteral("relleno")));
    OutputFile f(ruta);
    EXPECT_TRUE(escribirTodo(f, datos(9000))) << qPrintable(f.errorString());
    EXPECT_EQ(leer(ruta), datos(9000));
}

TEST(OutputFile, UnaCarpetaDeSoloLectura)
{
    SinFallos sf;
    // Root passes over folder permissions, so as root only a disk mounted read-only refuses the
    // write. Other users get a folder without write permission instead, and the error expected
    // changes from EROFS to EACCES.
    if (::geteuid() == 0) {
        DiscoPequeno disco("size=64k,mode=0700");
        if (!disco.montado())
            GTEST_SKIP() << "no se puede montar un tmpfs: " << std::strerror(errno);
        const QString ruta = disco.filePath(QStringLiteral("SSRETIRO.csv"));
        escribir(ruta, "ANTERIOR");
        ASSERT_TRUE(disco.soloLectura()) << std::strerror(errno);
        OutputFile f(ruta);
        EXPECT_FALSE(escribirTodo(f, "nuevo"));
        EXPECT_EQ(f.errorCode(), EROFS);
        EXPECT_EQ(leer(ruta), "ANTERIOR");
        EXPECT_EQ(archivos(disco.path()), QStringList{"SSRETIRO.csv"});
        EXPECT_EQ(
            f.errorString(),
            QStringLiteral("No se pudo crear el archivo %1: la carpeta %2 está en un disco de "
                           "solo lectura. Elija otra carpeta")
                .arg(ruta, disco.path()));
        return;
    }
    QTemporaryDir dir;
    const QString ruta = dir.filePath(QStringLiteral("SSRETIRO.csv"));
    // The former file has to be made before the folder loses its write permission. That permission
    // is given back right after the attempt, so the temporary folder can be deleted.
    escribir(ruta, "ANTERIOR");
    ::chmod(QFile::encodeName(dir.path()).constData(), 0500);
    OutputFile f(ruta);
    EXPECT_FALSE(escribirTodo(f, "nuevo"));
    ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
    EXPECT_EQ(f.errorCode(), EACCES);
    EXPECT_EQ(leer(ruta), "ANTERIOR");
    EXPECT_EQ(archivos(dir.path()), QStringList{"SSRETIRO.csv"});
}

// Names refused before anything is made, with the reason; what was there stays as it was.
TEST(OutputFile, DestinosQueNoSonArchivosComunes)
{
    SinFallos sf;
    QTemporaryDir dir;
    const QString carpeta = dir.path();
    QDir(carpeta).mkdir(QStringLiteral("carpeta"));
    const QString fifo = dir.filePath(QStringLiteral("tuberia"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString socket = dir.filePath(QStringLiteral("socket"));
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // Zeroed first, and the copy stops one byte short of the array, so the path always ends in a
    // zero.
    sockaddr_un direccion = {};
    direccion.sun_family = AF_UNIX;
    std::strncpy(direccion.sun_path, QFile::encodeName(socket).constData(),
                 sizeof direccion.sun_path - 1);
    // Binding is what makes the socket's entry in the folder; nobody needs to listen on it.
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&direccion), sizeof direccion), 0);
    // One character over the 255 bytes Linux allows in a file name.
    const QString largo = QString(256, QLatin1Char('n'));
    const QString noComun = QStringLiteral("%1 no es un archivo común (es un dispositivo, una "
                                           "tubería o un socket). Escriba el nombre de un archivo");
    const QString sistema = QStringLiteral("la carpeta %1 es del sistema (dispositivos o procesos) "
                                           "y no guarda archivos. Elija otra carpeta");
    // System folders are judged by the folder, not by the name: /dev/full.pdf does not exist and
    // /dev/shm can hold files, yet both are refused. The same folder is tried with and without its
    // final slash.
    const struct
    {
        QString ruta;
        int error;
        QString motivo;
    } casos[] = {
        {QStringLiteral("/dev/full"), EPERM, sistema.arg("/dev")},
        {QStringLiteral("/dev/full.pdf"), EPERM, sistema.arg("/dev")},
        {QStringLiteral("/dev/shm/x.csv"), EPERM, sistema.arg("/dev/shm")},
        {QStringLiteral("/proc/self/x.csv"), EPERM, sistema.arg("/proc/self")},
        {QStringLiteral("/sys/x.csv"), EPERM, sistema.arg("/sys")},
        {dir.filePath(QStringLiteral("carpeta")), EISDIR,
         QStringLiteral("el nombre elegido es una carpeta. Escriba el nombre de un archivo")},
        {dir.filePath(QStringLiteral("carpeta/")), EISDIR,
         QStringLiteral("el nombre elegido es una carpeta. Escriba el nombre de un archivo")},
        {fifo, EINVAL, noComun.arg(fifo)},
        {socket, EINVAL, noComun.arg(socket)},
        {dir.filePath(QStringLiteral("no/hay/x.csv")), ENOENT,
         QStringLiteral("la carpeta %1 no existe. Elija una carpeta existente")
             .arg(dir.filePath(QStringLiteral("no/hay")))},
        {dir.filePath(largo), ENAMETOOLONG,
         QStringLiteral("el nombre del archivo es demasiado largo. Elija un nombre o una carpeta "
                        "más cortos")},
    };
    for (const auto& c : casos) {
        const QStringList antes = archivos(carpeta);
        OutputFile f(c.ruta);
        // The open alone must already fail. The write and the commit that follow must then leave
        // its code and message as they are.
        EXPECT_FALSE(f.open()) << qPrintable(c.ruta);
        EXPECT_FALSE(escribirTodo(f, "datos"));
        EXPECT_EQ(f.errorCode(), c.error) << qPrintable(c.ruta);
        // The message shows the absolute, tidied path, so "carpeta/" is reported without its
        // slash.
        EXPECT_EQ(f.errorString(),
                  QStringLiteral("No se pudo crear el archivo %1: %2")
                      .arg(QDir::cleanPath(QFileInfo(c.ruta).absoluteFilePath()), c.motivo));
        EXPECT_EQ(archivos(carpeta), antes);
    }
    ::close(s);
    // A rename onto the device, which root could do, would have put an ordinary file in its place.
    // It must still be a character device.
    struct stat st = {};
    ASSERT_EQ(::stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_FALSE(QFile::exists(QStringLiteral("/dev/full.pdf")));
    EXPECT_TRUE(QFileInfo(fifo).exists());
}

TEST(OutputFile, NombresLargosAcortanSoloElTemporal)
{
    SinFallos sf;
    QTemporaryDir dir;
    // The first name is exactly 255 bytes; the second has 126 letters ñ of two bytes each plus
    // ".c", 254 in all. The temporary's ending adds 11, so both must be shortened for it. A cut
    // through the middle of an ñ would show as the replacement character looked for below.
    for (const QString& nombre :
         {QString(255, QLatin1Char('a')), QString(126, QChar(0xF1)) + QStringLiteral(".c")}) {
        ASSERT_LE(QFile::encodeName(nombre).size(), 255);
        const QString ruta = dir.filePath(nombre);
        escribir(ruta, "ANTERIOR");
        OutputFile f(ruta);
        ASSERT_TRUE(f.open()) << qPrintable(f.errorString());
        f.write("nuevo");
        const QStringList hay = archivos(dir.path());
        ASSERT_EQ(hay.size(), 2);
        // The temporary's name is whole text (no character cut in two) and fits.
        for (const QString& h : hay)
            EXPECT_FALSE(h.contains(QChar::ReplacementCharacter));
        EXPECT_TRUE(f.commit()) << qPrintable(f.errorString());
        EXPECT_EQ(leer(ruta), "nuevo");
        EXPECT_EQ(archivos(dir.path()), QStringList{nombre});
        // Leaves the folder empty for the next name, whose count of two entries depends on it.
        QFile::remove(ruta);
    }
}

// A link is written through only to a regular file of the running user from a folder no one
// else may write to.
TEST(OutputFile, EnlacesSimbolicos)
{
    SinFallos sf;
    // privada and compartida hold the links and destino the files they point to. compartida is
    // opened to everyone with the sticky bit, as /tmp is.
    QTemporaryDir privada, destino, compartida;
    ::chmod(QFile::encodeName(compartida.path()).constData(), 01777);
    const QString archivo = destino.filePath(QStringLiteral("real.csv"));
    const QString ajeno = destino.filePath(QStringLiteral("ajeno.csv"));
    escribir(archivo, "ANTERIOR");
    escribir(ajeno, "AJENO");
    const bool comoRoot = ::geteuid() == 0;
    // Another user's file: made so as root; otherwise a file of the system's.
    const QString deOtro = comoRoot ? ajeno : QStringLiteral("/etc/passwd");
    if (comoRoot) {
        // Only root may give a file to another user, hence the two ways of getting a file that is
        // not the runner's.
        ASSERT_EQ(::chown(QFile::encodeName(ajeno).constData(), 65534, 65534), 0);
    }
    const QString enlace = QStringLiteral("%1 es un enlace simbólico ");
    // One row is written through; each of the others breaks a single condition: the link's folder,
    // a missing target, a device, a folder as target, or the target's owner.
    const struct
    {
        QString carpeta;
        QString apunta;
        int error; // 0: written through
        QString motivo;
    } casos[] = {
        {privada.path(), archivo, 0, QString()},
        {compartida.path(), archivo, ELOOP,
         enlace + QStringLiteral("en la carpeta %2, donde otros usuarios pueden escribir. Elija "
                                 "otro nombre o una carpeta propia")},
        {privada.path(), destino.filePath(QStringLiteral("falta.csv")), ENOENT,
         enlace + QStringLiteral("a un archivo que no existe. Elija otro nombre o borre el "
                                 "enlace")},
        {privada.path(), QStringLiteral("/dev/null"), EINVAL,
         enlace + QStringLiteral("a algo que no es un archivo común. Elija otro nombre")},
        {privada.path(), destino.path(), EINVAL,
         enlace + QStringLiteral("a algo que no es un archivo común. Elija otro nombre")},
        {privada.path(), deOtro, EPERM,
         enlace + QStringLiteral("a un archivo de otro usuario. Elija otro nombre")},
    };
    for (const auto& c : casos) {
        const QString ruta = QDir(c.carpeta).filePath(QStringLiteral("enlace.csv"));
        // Removes the link left by the row before, not what it points to.
        QFile::remove(ruta);
        ASSERT_TRUE(QFile::link(c.apunta, ruta));
        // Read afresh for each row, because the first one has already changed real.csv to "nuevo".
        // A missing target or a folder gives the marker both before and after, so the comparison
        // still holds.
        const QByteArray antes = leer(c.apunta);
        OutputFile f(ruta);
        const bool escrito = escribirTodo(f, "nuevo");
        EXPECT_EQ(escrito, c.error == 0) << qPrintable(c.apunta);
        EXPECT_EQ(f.errorCode(), c.error) << qPrintable(c.apunta);
        // The link must survive: a rename onto the link's own name would have turned it into an
        // ordinary file and left the target old.
        EXPECT_TRUE(QFileInfo(ruta).isSymLink());
        EXPECT_EQ(archivos(c.carpeta), QStringList{"enlace.csv"});
        if (c.error == 0) {
            EXPECT_EQ(leer(archivo), "nuevo");
            EXPECT_EQ(modo(archivo), 0600u);
            // The temporary for a link is made where the target is, so it is this folder that has
            // to be clean too.
            EXPECT_EQ(archivos(destino.path()), (QStringList{"ajeno.csv", "real.csv"}));
        } else {
            EXPECT_EQ(f.errorString(), QStringLiteral("No se pudo crear el archivo %1: %2")
                                           .arg(ruta, rellenar(c.motivo, ruta, c.carpeta)));
            EXPECT_EQ(leer(c.apunta), antes);
        }
        // The check on its own must agree with the writer, and for an accepted link it gives the
        // path of the real file, not the link's.
        const OutputTarget t = checkOutputTarget(ruta);
        EXPECT_EQ(t.error, c.error);
        if (c.error == 0) {
            EXPECT_EQ(t.path, archivo);
        }
    }
}

TEST(OutputFile, ElDispositivoEscribePorElArchivo)
{
    SinFallos sf;
    QTemporaryDir dir;
    const QString ruta = dir.filePath(QStringLiteral("texto.txt"));
    {
        OutputFile f(ruta);
        QTextStream s(f.device());
        s << QStringLiteral("año ") << 2024 << '\n';
        // The text stream has a buffer of its own. It must be emptied into the device before the
        // commit, or the text would arrive too late.
        s.flush();
        EXPECT_EQ(s.status(), QTextStream::Ok);
        EXPECT_TRUE(f.commit());
    }
    EXPECT_EQ(leer(ruta), QStringLiteral("año 2024\n").toUtf8());

    OutputFileFaults::arm(Point::Write, 10, ENOSPC);
    OutputFile f(ruta);
    QDataStream s(f.device());
    // Two blocks cannot all wait in the buffer, so the refused tenth byte is met during this call
    // and the stream can report it before any commit.
    s.writeRawData(datos(2 * kBlock).constData(), int(2 * kBlock));
    EXPECT_EQ(s.status(), QDataStream::WriteFailed);
    EXPECT_EQ(f.device()->errorString(), f.errorString());
    EXPECT_FALSE(f.commit());
    EXPECT_EQ(leer(ruta), QStringLiteral("año 2024\n").toUtf8());

    // A failure the caller found (an encoder that gave up) is kept as the first one.
    OutputFile g(ruta);
    g.write("parcial");
    // The first call sets both text and code; the second, with EIO, must change neither. The
    // commit then refuses and the partial temporary goes.
    g.fail(QStringLiteral("No se pudo exportar"), EINVAL);
    g.fail(QStringLiteral("otro"), EIO);
    EXPECT_FALSE(g.commit());
    EXPECT_EQ(g.errorString(), QStringLiteral("No se pudo exportar"));
    EXPECT_EQ(g.errorCode(), EINVAL);
    EXPECT_EQ(archivos(dir.path()), QStringList{"texto.txt"});
}

// Several threads write at once (the network server's workers): one armed fault fails exactly
// one file, the others are whole.
TEST(OutputFile, UnFalloArmadoConVariosHilos)
{
    SinFallos sf;
    QTemporaryDir dir;
    constexpr int kHilos = 8;
    const QByteArray contenido = datos(3 * kBlock);
    // The count runs over the bytes of all the threads: byte 327680 of 8 * 196608 = 1572864, so it
    // is sure to be reached. Which thread reaches it depends on the scheduler, so the test checks
    // how many fail and not which.
    OutputFileFaults::arm(Point::Write, 5 * kBlock, ENOSPC);
    std::atomic<int> fallidos{0};
    std::vector<std::thread> hilos;
    // i is captured by value because the loop changes it while threads run. The rest is captured
    // by reference and outlives them, as they are all joined before the test goes on.
    for (int i = 0; i < kHilos; ++i)
        hilos.emplace_back([&, i] {
            OutputFile f(dir.filePath(QStringLiteral("h%1").arg(i)));
            if (!escribirTodo(f, contenido))
                ++fallidos;
        });
    for (auto& h : hilos)
        h.join();
    EXPECT_EQ(fallidos, 1);
    // The failed file leaves neither its name nor a temporary, so seven entries remain.
    EXPECT_EQ(archivos(dir.path()).size(), kHilos - 1);
    for (const QString& a : archivos(dir.path()))
        EXPECT_EQ(leer(dir.filePath(a)), contenido) << qPrintable(a);
}

// A file made once (a key) is never written over: refused when it is there at the start, and
// the rename does not replace one that appeared meanwhile.
TEST(OutputFile, SinReemplazarUnoExistente)
{
    SinFallos sf;
    QTemporaryDir dir;
    const QString ruta = dir.filePath(QStringLiteral("clave.key"));
    escribir(ruta, "ANTERIOR");
    OutputFile f(ruta);
    f.setReplaceExisting(false);
    EXPECT_FALSE(escribirTodo(f, "nuevo"));
    EXPECT_EQ(f.errorCode(), EEXIST);
    EXPECT_EQ(f.errorString(),
              QStringLiteral("No se pudo crear el archivo %1: ya existe el archivo "
                             "%1 y no se reemplaza. Elija otro nombre o borre el "
                             "que hay")
                  .arg(ruta));
    QFile::remove(ruta);
    OutputFile g(ruta);
    g.setReplaceExisting(false);
    // The target is absent now, so the check made on opening passes. The file written next appears
    // behind the writer's back, and only the rename at the commit can still refuse it.
    ASSERT_TRUE(g.open());
    escribir(ruta, "ENTRETANTO");
    EXPECT_FALSE(escribirTodo(g, "nuevo"));
    EXPECT_EQ(g.errorCode(), EEXIST);
    EXPECT_EQ(leer(ruta), "ENTRETANTO");
    EXPECT_EQ(archivos(dir.path()), QStringList{"clave.key"});
}

// A staged file holds no descriptor; it takes its name at the commit, and nothing else (a
// cancel, its destruction, a failure at the stage or after it) leaves it or its temporary.
TEST(OutputFile, UnArchivoTerminadoAntesDeConfirmar)
{
    SinFallos sf;
    QTemporaryDir dir;
    const QString ruta = dir.filePath(QStringLiteral("p_001.bmp"));
    const QString carpeta = dir.path();
    // A block written at once and a piece left in the buffer for the stage to write.
    const QByteArray nuevo = datos(kBlock + 300);
    // What the test does once the file is staged. These are the ways a staged file can end:
    // confirmed, cancelled, destroyed, or spoilt by a late write.
    enum class Luego
    {
        Confirmar,
        Cancelar,
        Destruir,
        Escribir
    };
    // In rows with error 0 no fault is armed and punto has no effect. errorFinal is the code left
    // at the end, which differs from error when the later step is what fails, as with ECANCELED
    // and EBADF.
    const struct
    {
        const char* nombre;
        Point punto; // armed before the stage when error is set; the rename's after it
        int error;
        bool terminado; // what stage() answers
        Luego luego;
        int errorFinal; // 0: the new file took its name
        QString mensaje;
    } casos[] = {
        {"falla al escribir lo pendiente", Point::Write, ENOSPC, false, Luego::Confirmar, ENOSPC,
         QStringLiteral("No se pudo escribir en el archivo %1: no queda espacio en el disco de "
                        "la carpeta %2. Libere espacio o elija otra carpeta")},
        {"falla la sincronización", Point::Sync, EIO, false, Luego::Confirmar, EIO,
         QStringLiteral("No se pudo guardar el archivo %1: falló la lectura o escritura en el "
                        "disco de la carpeta %2. Revise el disco o elija otra carpeta")},
        {"confirmado", Point::Write, 0, true, Luego::Confirmar, 0, QString()},
        {"falla el cambio de nombre", Point::Rename, EIO, true, Luego::Confirmar, EIO,
         QStringLiteral("No se pudo guardar el archivo %1: falló la lectura o escritura en el "
                        "disco de la carpeta %2. Revise el disco o elija otra carpeta")},
        {"cancelado", Point::Write, 0, true, Luego::Cancelar, ECANCELED,
         QStringLiteral("No se guardó el archivo %1: se canceló antes de terminar; el archivo "
                        "anterior queda como estaba")},
        {"destruido", Point::Write, 0, true, Luego::Destruir, 0, QString()},
        {"escrito después", Point::Write, 0, true, Luego::Escribir, EBADF,
         QStringLiteral("No se pudo escribir en el archivo %1: ya estaba terminado cuando "
                        "llegaron más datos; el archivo anterior queda como estaba")},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        escribir(ruta, "ANTERIOR");
        // Taken before the object exists, so the later counts show exactly what it holds open.
        const int antes = descriptores();
        auto f = std::make_unique<OutputFile>(ruta);
        ASSERT_TRUE(f->write(nuevo));
        EXPECT_EQ(descriptores(), antes + 2); // the temporary and its folder
        // Armed after the write, so the count starts with the bytes still in the buffer and the
        // stage is the one to fail. A rename fault waits until the stage is done, since the name
        // is only taken at the commit.
        if (c.error != 0 && c.punto != Point::Rename)
            OutputFileFaults::arm(c.punto, 1, c.error);
        EXPECT_EQ(f->stage(), c.terminado);
        // Holds for a failed stage as well: both descriptors are closed either way.
        EXPECT_EQ(descriptores(), antes);
        EXPECT_EQ(leer(ruta), "ANTERIOR");
        if (c.terminado) {
            EXPECT_TRUE(f->ok());
            EXPECT_FALSE(f->committed());
            EXPECT_TRUE(f->stage()); // once is enough
            const QStringList hay = archivos(carpeta);
            ASSERT_EQ(hay.size(), 2);
            EXPECT_EQ(leer(dir.filePath(hay[1])), nuevo); // whole before it has the name
        } else {
            // Proves that the stage failed through the armed fault and not for some other reason.
            EXPECT_FALSE(OutputFileFaults::pending(c.punto));
            EXPECT_EQ(archivos(carpeta), QStringList{"p_001.bmp"});
        }
        if (c.punto == Point::Rename)
            OutputFileFaults::arm(c.punto, 1, c.error);
        bool confirmado = false;
        switch (c.luego) {
        case Luego::Confirmar:
            confirmado = f->commit();
            break;
        case Luego::Cancelar:
            f->cancel();
            // A commit after the cancel must answer false and not bring the staged file back.
            confirmado = f->commit();
            break;
        case Luego::Destruir:
            // Leaves f null, so the checks on the object are skipped for this row and only the
            // folder and the former file are looked at.
            f.reset();
            break;
        case Luego::Escribir:
            // The staged data was complete, yet a late write spoils it: the commit must then
            // refuse, for the caller had more to say than the file holds.
            EXPECT_FALSE(f->write("más"));
            confirmado = f->commit();
            break;
        }
        OutputFileFaults::disarm();
        EXPECT_EQ(descriptores(), antes);
        EXPECT_EQ(archivos(carpeta), QStringList{"p_001.bmp"});
        // The destroyed row has no error to report but saved nothing, so the code alone does not
        // decide it.
        const bool guardado = c.errorFinal == 0 && c.luego != Luego::Destruir;
        EXPECT_EQ(leer(ruta), guardado ? nuevo : QByteArray("ANTERIOR"));
        if (!f)
            continue;
        EXPECT_EQ(confirmado, guardado);
        EXPECT_EQ(f->committed(), guardado);
        EXPECT_EQ(f->errorCode(), c.errorFinal);
        EXPECT_EQ(f->errorString(), rellenar(c.mensaje, ruta, carpeta));
        // The first error stays.
        EXPECT_EQ(f->stage(), c.errorFinal == 0);
        // Asking for the stage again after the end answers true only for a committed file, and
        // must not alter the code.
        EXPECT_EQ(f->errorCode(), c.errorFinal);
    }

    // Nothing written: an empty file, opened by the stage.
    OutputFile vacio(ruta);
    // The stage creates the empty temporary and the commit names it, so "ANTERIOR" from the last
    // row is replaced by nothing.
    EXPECT_TRUE(vacio.stage());
    EXPECT_TRUE(vacio.commit());
    EXPECT_EQ(leer(ruta), QByteArray());
}

// Between the stage and the commit another folder took the folder's name: the file does not
// take a name there, and the reason says the folder changed.
TEST(OutputFile, UnArchivoTerminadoCuyaCarpetaCambio)
{
    SinFallos sf;
    QTemporaryDir dir;
    const QString carpeta = dir.filePath(QStringLiteral("paginas"));
    ASSERT_TRUE(QDir().mkdir(carpeta));
    const QString ruta = QDir(carpeta).filePath(QStringLiteral("p.bmp"));
    OutputFile f(ruta);
    ASSERT_TRUE(f.write("nuevo"));
    // From here the object holds no descriptor on the folder, so the commit has to find it again
    // by its path.
    ASSERT_TRUE(f.stage());
    // The staged temporary moves away along with its folder. The folder made next has the same
    // path but is a different one, and a comparison of names alone would not notice.
    ASSERT_TRUE(QDir().rename(carpeta, dir.filePath(QStringLiteral("movida"))));
    ASSERT_TRUE(QDir().mkdir(carpeta));
    EXPECT_FALSE(f.commit());
    EXPECT_EQ(f.errorCode(), ESTALE);
    EXPECT_EQ(f.errorString(),
              QStringLiteral("No se pudo guardar el archivo %1: la carpeta %2 se movió o se "
                             "reemplazó mientras se escribía. Intente de nuevo")
                  .arg(ruta, carpeta));
    // Neither the file nor a temporary may turn up in the folder that took the name.
    EXPECT_EQ(archivos(carpeta), QStringList());
}
