// The Spanish reason for a file that could not be created, written or saved: the path's own
// faults (a missing folder, a file in the folder's place, a folder as the name) whatever the
// error number says, each error number the user can act on, and an unknown one keeping the
// system's text.
#include "platform/os/fileerror.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(FileErrorReason, ElCaminoSeMiraAntesQueElNumeroDeError)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile archivo(dir.filePath(QStringLiteral("archivo")));
    ASSERT_TRUE(archivo.open(QIODevice::WriteOnly));
    archivo.close();
    QDir(dir.path()).mkdir(QStringLiteral("carpeta"));
    const QString falta = QDir::toNativeSeparators(dir.filePath(QStringLiteral("no/hay")));
    const struct
    {
        QString ruta;
        int error;
        QString esperado;
    } casos[] = {
        {dir.filePath(QStringLiteral("no/hay/SSRETIRO.csv")), ENOENT,
         QStringLiteral("la carpeta %1 no existe. Elija una carpeta existente").arg(falta)},
        // The error number of another step does not hide the missing folder.
        {dir.filePath(QStringLiteral("no/hay/SSRETIRO.csv")), EACCES,
         QStringLiteral("la carpeta %1 no existe. Elija una carpeta existente").arg(falta)},
        {dir.filePath(QStringLiteral("archivo/SSRETIRO.csv")), ENOTDIR,
         QStringLiteral("%1 es un archivo, no una carpeta. Elija otra carpeta")
             .arg(QDir::toNativeSeparators(dir.filePath(QStringLiteral("archivo"))))},
        {dir.filePath(QStringLiteral("archivo/mas/SSRETIRO.csv")), 0,
         QStringLiteral("%1 es un archivo, no una carpeta. Elija otra carpeta")
             .arg(QDir::toNativeSeparators(dir.filePath(QStringLiteral("archivo"))))},
        {dir.filePath(QStringLiteral("carpeta")), 0,
         QStringLiteral("el nombre elegido es una carpeta. Escriba el nombre de un archivo")},
    };
    for (const auto& c : casos)
        EXPECT_EQ(FileErrorReason(c.ruta, c.error, QStringLiteral("English text")), c.esperado)
            << qPrintable(c.ruta) << " " << c.error;
}

TEST(FileErrorReason, CadaErrorDiceSuCausaYQueHacer)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString ruta = dir.filePath(QStringLiteral("SSRETIRO.csv"));
    const QString carpeta = QDir::toNativeSeparators(dir.path());
    const struct
    {
        int error;
        QString esperado;
    } casos[] = {
        {EACCES, QStringLiteral("no tiene permiso para escribir en la carpeta %1. Elija otra "
                                "carpeta o pida al administrador permiso de escritura en ella")
                     .arg(carpeta)},
        {EPERM, QStringLiteral("no tiene permiso para escribir en la carpeta %1. Elija otra "
                               "carpeta o pida al administrador permiso de escritura en ella")
                    .arg(carpeta)},
        {EROFS, QStringLiteral("la carpeta %1 está en un disco de solo lectura. Elija otra carpeta")
                    .arg(carpeta)},
        {ENOSPC, QStringLiteral("no queda espacio en el disco de la carpeta %1. Libere espacio o "
                                "elija otra carpeta")
                     .arg(carpeta)},
        {EDQUOT, QStringLiteral("se agotó su cuota de disco en la carpeta %1. Libere espacio o "
                                "elija otra carpeta")
                     .arg(carpeta)},
        {EIO, QStringLiteral("falló la lectura o escritura en el disco de la carpeta %1. Revise "
                             "el disco o elija otra carpeta")
                  .arg(carpeta)},
        {ENAMETOOLONG, QStringLiteral("el nombre del archivo es demasiado largo. Elija un nombre "
                                      "o una carpeta más cortos")},
        // Unknown: the system's text after a Spanish lead.
        {EXDEV, QStringLiteral("error del sistema (Invalid cross-device link). Intente de nuevo "
                               "o elija otra carpeta")},
        {0, QStringLiteral("error del sistema (Invalid cross-device link). Intente de nuevo o "
                           "elija otra carpeta")},
    };
    for (const auto& c : casos)
        EXPECT_EQ(FileErrorReason(ruta, c.error, QStringLiteral("Invalid cross-device link")),
                  c.esperado)
            << c.error;
    // Without a system text the error number's own is kept.
    EXPECT_TRUE(FileErrorReason(ruta, EXDEV, QString()).startsWith("error del sistema ("));
    EXPECT_EQ(FileErrorReason(ruta, 0, QString()),
              "error del sistema (sin detalle). Intente de nuevo o elija otra carpeta");
}

} // namespace
