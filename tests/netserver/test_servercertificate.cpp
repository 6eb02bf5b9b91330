// The server's certificate and key as files: both owner-only whatever the umask, never written
// over an existing pair, and a disk that fails at either leaves neither file nor temporary.
#include "netserver/servercertificate.h"
#include "platform/core/exceptions.h"
#include "platform/os/outputfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

namespace {

const QStringList kNames{QStringLiteral("127.0.0.1"), QStringLiteral("localhost")};

// Permission bits with setuid, setgid and sticky included. A failed stat gives 0, so a missing
// file cannot pass for 0600.
mode_t modo(const QString& ruta)
{
    struct stat st = {};
    return ::stat(QFile::encodeName(ruta).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

QByteArray leer(const QString& ruta)
{
    QFile f(ruta);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Hidden entries count too, so a leftover temporary whose name starts with a dot would show up.
QStringList archivos(const QTemporaryDir& dir)
{
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// An empty result means that f threw nothing; an exception of another type passes through and
// fails the test.
QString mensaje(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return QString();
}

} // namespace

TEST(ServerCertificate, OwnerOnlyAndNeverOverAnExistingPair)
{
    QTemporaryDir dir;
    const QString crt = dir.filePath("s.crt"), key = dir.filePath("s.key");
    // A umask of 077 would turn a file created as 0666 into 0600 and hide a wrong mode; with 0 the
    // mode must come from generate itself. The umask belongs to the whole process, hence the
    // restore.
    const mode_t antes = ::umask(0);
    ServerCertificate::generate(crt, key, kNames);
    ::umask(antes);
    EXPECT_EQ(modo(crt), 0600u);
    EXPECT_EQ(modo(key), 0600u);
    EXPECT_FALSE(ServerCertificate::load(crt, key, false, kNames).key.isNull());
    // The load above has shown that the key is usable, so the later comparison is not between two
    // empty reads.
    const QByteArray clave = leer(key);
    const QString m = mensaje([&] { ServerCertificate::generate(crt, key, kNames); });
    EXPECT_EQ(m, QStringLiteral("No fue posible crear el certificado del servidor de aplicaciones. "
                                "No se pudo crear el archivo %1: ya existe el archivo %1 y no se "
                                "reemplaza. Elija otro nombre o borre el que hay.")
                     .arg(key));
    EXPECT_EQ(leer(key), clave);
    EXPECT_EQ(archivos(dir), (QStringList{"s.crt", "s.key"}));
}

TEST(ServerCertificate, AFailingDiskLeavesNoHalfPair)
{
    using Point = OutputFileFaults::Point;
    const struct
    {
        Point point;
        qint64 n;
        int error;
    } cases[] = {
        {Point::Write, 10, ENOSPC}, // the key
        {Point::Sync, 1, EIO},
        {Point::Rename, 2, EIO}, // the certificate, after the key
        {Point::Create, 2, EROFS},
    };
    for (const auto& c : cases) {
        // A new directory for each case, or a leftover pair would make generate refuse before
        // reaching the armed fault.
        QTemporaryDir dir;
        OutputFileFaults::arm(c.point, c.n, c.error);
        const QString m = mensaje([&] {
            ServerCertificate::generate(dir.filePath("s.crt"), dir.filePath("s.key"), kNames);
        });
        // The armed fault is shared state: mensaje catches the Exception, so this line is reached
        // and the next case starts without it.
        OutputFileFaults::disarm();
        EXPECT_TRUE(m.startsWith("No fue posible crear el certificado del servidor de "
                                 "aplicaciones. No se pudo "))
            << m.toStdString();
        EXPECT_EQ(archivos(dir), QStringList()) << c.n;
    }
}
