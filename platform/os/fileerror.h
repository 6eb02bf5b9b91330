// FileErrorReason: why a file could not be created, written or saved, in the user's words
// (Spanish) and with what to do about it, from the system's error number and the file's path.
#pragma once

#include <QString>

// The reason for a failure on pFile, to follow "No se pudo crear el archivo <path>: ".
// The path is looked at first: a folder of the path that is missing or is a regular file, a
// name that is a folder, or a file the user may not write, is told as such whatever the error
// number says. Otherwise pError (the
// errno of the failing call; 0 when unknown) chooses the text; an error without a text of its
// own keeps pSystemText after a Spanish lead.
QString FileErrorReason(const QString& pFile, int pError, const QString& pSystemText);
