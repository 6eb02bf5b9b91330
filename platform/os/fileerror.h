// FileErrorReason: why a file could not be created, written or saved, in the user's words
// (Spanish) and with what to do about it, from the system's error number and the file's path.
#pragma once

#include <QString>

// The reason for a failure on pFile, to follow "No se pudo crear el archivo <path>: ".
// The path is looked at first: a folder of the path that is missing or is a regular file, a
// name that is a folder, or a file the user may not write (on a disk that is not read-only), is
// told as such whatever the error number says. Otherwise pError (the errno of the failing call;
// 0 when unknown) chooses the text; an error without a text of its own keeps pSystemText after a
// Spanish lead.
QString FileErrorReason(const QString& pFile, int pError, const QString& pSystemText);

// Why a name was refused before anything was written, to follow the same lead.
enum class FileRefusal
{
    Folder,           // the name is a folder
    NotRegular,       // a device, a FIFO, a socket
    DeviceFolder,     // the folder is a system device folder (/dev, /proc, /sys)
    LinkBroken,       // a symbolic link to nothing
    LinkNotRegular,   // a symbolic link to a folder, a device...
    LinkNotOwn,       // a symbolic link to another user's file
    LinkSharedFolder, // a symbolic link in a folder others may write to
    NameTooLong,      // the name itself is longer than the system allows
};

// The refusal of pFile (for a device folder or a link's folder: of its folder), in Spanish, with
// what to do.
QString FileRefusalReason(FileRefusal pRefusal, const QString& pFile);
