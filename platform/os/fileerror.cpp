// Spanish reasons for a file that could not be created, written or saved (see fileerror.h).
#include "platform/os/fileerror.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

namespace {

// Builds the Spanish sentence that tells a user why a file could not be written, usually with what
// to do next. FileErrorReason works it out from the state of the disk, then from the errno value,
// then from the system's own text; FileRefusalReason only words a refusal its caller has already
// decided. Nothing is created or changed here, and the disk is looked at when the reason is asked
// for, not when the operation failed. The sentences carry no final full stop.
QString nativo(const QString& ruta)
{
    return QDir::toNativeSeparators(ruta);
}

} // namespace

// The checks on the disk come before the error code because they can say more: they tell which
// part of the path is wrong. pError is an errno value, or 0 when there is none; pSystemText is
// used only when neither the checks nor the switch has an answer.
QString FileErrorReason(const QString& pFile, int pError, const QString& pSystemText)
{
    const QFileInfo archivo(pFile);
    const QString carpeta = nativo(archivo.absolutePath());
    if (archivo.isDir())
        return QStringLiteral("el nombre elegido es una carpeta. Escriba el nombre de un archivo");
    // With "/a/b/c.txt" where "/a" is a file, the climb goes from "/a/b" to "/a" and the message
    // names "/a" as the file in the way. If the nearest existing part is a folder, the message
    // names the whole missing folder instead.
    if (!QFileInfo(archivo.absolutePath()).isDir()) {
        // The nearest part of the path that exists tells a missing folder from a file in the
        // way.
        QFileInfo parte(archivo.absolutePath());
        // The root has no parent to go on to, so the climb must stop there even if nothing was
        // found.
        while (!parte.exists() && !parte.isRoot())
            parte = QFileInfo(parte.absolutePath());
        if (parte.exists() && !parte.isDir())
            return QStringLiteral("%1 es un archivo, no una carpeta. Elija otra carpeta")
                .arg(nativo(parte.absoluteFilePath()));
        return QStringLiteral("la carpeta %1 no existe. Elija una carpeta existente").arg(carpeta);
    }
    // On a read-only disk no file is writable: the disk is the reason.
    if (archivo.exists() && !archivo.isWritable() && pError != EROFS)
        return QStringLiteral("no tiene permiso para escribir en el archivo %1. Elija otro nombre "
                              "o pida al administrador permiso de escritura en él")
            .arg(nativo(archivo.absoluteFilePath()));
    // Here the folder was found, and an existing file is writable unless the disk is read-only.
    // That is why a permission error is put down to the folder and not to the file.
    switch (pError) {
    case EACCES:
    case EPERM:
        return QStringLiteral("no tiene permiso para escribir en la carpeta %1. Elija otra "
                              "carpeta o pida al administrador permiso de escritura en ella")
            .arg(carpeta);
    case EROFS:
        return QStringLiteral("la carpeta %1 está en un disco de solo lectura. Elija otra carpeta")
            .arg(carpeta);
    case ENOSPC:
        return QStringLiteral("no queda espacio en el disco de la carpeta %1. Libere espacio o "
                              "elija otra carpeta")
            .arg(carpeta);
    case EDQUOT:
        return QStringLiteral("se agotó su cuota de disco en la carpeta %1. Libere espacio o "
                              "elija otra carpeta")
            .arg(carpeta);
    case EIO:
        return QStringLiteral("falló la lectura o escritura en el disco de la carpeta %1. Revise "
                              "el disco o elija otra carpeta")
            .arg(carpeta);
    case ENAMETOOLONG:
        return QStringLiteral("el nombre del archivo es demasiado largo. Elija un nombre o una "
                              "carpeta más cortos");
    // This case, ENOENT and ENOTDIR overlap the checks above. The code tells what the failed
    // operation met and the checks what is there now; the two can differ if the disk changed in
    // between.
    case EISDIR:
        return QStringLiteral("el nombre elegido es una carpeta. Escriba el nombre de un archivo");
    case ENOENT:
        return QStringLiteral("la carpeta %1 no existe. Elija una carpeta existente").arg(carpeta);
    case ENOTDIR:
        return QStringLiteral("una parte de la ruta %1 no es una carpeta. Elija otra carpeta")
            .arg(carpeta);
    case EEXIST:
        return QStringLiteral("ya existe el archivo %1 y no se reemplaza. Elija otro nombre o "
                              "borre el que hay")
            .arg(nativo(archivo.absoluteFilePath()));
    case EFBIG:
        return QStringLiteral("el archivo es más grande de lo que admite el disco de la carpeta "
                              "%1. Elija otra carpeta")
            .arg(carpeta);
    // EMFILE is the limit of the process and ENFILE that of the whole system; both get the same
    // advice, with no path because the path is not the cause.
    case EMFILE:
    case ENFILE:
        return QStringLiteral("el sistema tiene demasiados archivos abiertos. Cierre otros "
                              "programas e intente de nuevo");
    case ELOOP:
        return QStringLiteral("la ruta %1 tiene demasiados enlaces simbólicos encadenados. Elija "
                              "otra carpeta")
            .arg(nativo(archivo.absoluteFilePath()));
    default:
        break;
    }
    // The caller's text wins over the one of strerror, which comes in the local 8-bit encoding.
    // With pError 0 strerror is not asked, as it would describe a success.
    QString sistema = pSystemText.trimmed();
    if (sistema.isEmpty() && pError != 0)
        sistema = QString::fromLocal8Bit(std::strerror(pError));
    // Keeps the parentheses of the message from being empty when there is neither text nor code.
    if (sistema.isEmpty())
        sistema = QStringLiteral("sin detalle");
    return QStringLiteral("error del sistema (%1). Intente de nuevo o elija otra carpeta")
        .arg(sistema);
}

// pFile only supplies the names for the message; whether the refusal is true is not checked again.
// The absolute path does not follow symbolic links, so the link cases name the link itself and not
// its target.
QString FileRefusalReason(FileRefusal pRefusal, const QString& pFile)
{
    const QFileInfo archivo(pFile);
    const QString ruta = nativo(archivo.absoluteFilePath());
    const QString carpeta = nativo(archivo.absolutePath());
    switch (pRefusal) {
    case FileRefusal::Folder:
        return QStringLiteral("el nombre elegido es una carpeta. Escriba el nombre de un archivo");
    case FileRefusal::NotRegular:
        return QStringLiteral("%1 no es un archivo común (es un dispositivo, una tubería o un "
                              "socket). Escriba el nombre de un archivo")
            .arg(ruta);
    case FileRefusal::DeviceFolder:
        return QStringLiteral("la carpeta %1 es del sistema (dispositivos o procesos) y no guarda "
                              "archivos. Elija otra carpeta")
            .arg(carpeta);
    case FileRefusal::LinkBroken:
        return QStringLiteral("%1 es un enlace simbólico a un archivo que no existe. Elija otro "
                              "nombre o borre el enlace")
            .arg(ruta);
    case FileRefusal::LinkNotRegular:
        return QStringLiteral("%1 es un enlace simbólico a algo que no es un archivo común. Elija "
                              "otro nombre")
            .arg(ruta);
    case FileRefusal::LinkNotOwn:
        return QStringLiteral("%1 es un enlace simbólico a un archivo de otro usuario. Elija otro "
                              "nombre")
            .arg(ruta);
    case FileRefusal::LinkSharedFolder:
        // Both values go in one call so that they are replaced in a single pass. With chained
        // calls, a "%2" inside the file's own name would be taken for the folder's place.
        return QStringLiteral("%1 es un enlace simbólico en la carpeta %2, donde otros usuarios "
                              "pueden escribir. Elija otro nombre o una carpeta propia")
            .arg(ruta, carpeta);
    case FileRefusal::NameTooLong:
        return QStringLiteral("el nombre del archivo es demasiado largo. Elija un nombre o una "
                              "carpeta más cortos");
    }
    // Reached only with a value outside the cases above; the caller then gets an empty text.
    // Without a default label, the compiler can warn when a new FileRefusal has no sentence.
    return QString();
}
