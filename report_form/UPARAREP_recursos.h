// The module's resources for the report form: the bitmaps "NOTAS" (notes button without notes),
// "NOTASB" (with notes) and "FECHA" (date picker buttons), the help cursor "AYUDA" and the
// product logo. They are drawn at first use, so the module carries no image files.
#pragma once

#include <QCursor>
#include <QPixmap>
#include <QString>

// A module bitmap by name; a null pixmap for an unknown name.
QPixmap RecursoModulo(const QString& nombre);
QCursor CursorAyuda();
QPixmap LogoZentar();
// Opens a help file with the desktop's handler; false when it cannot be opened.
bool AbrirAyudaConEscritorio(const QString& archivo);
