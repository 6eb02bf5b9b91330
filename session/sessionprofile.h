// The session the host menu opens a module with: server, protocol, user, credential, and the
// company code followed by the user type letter. It comes from a profile file (section
// "SESION", keys "Servidor", "Protocolo", "Usuario", "Credencial", "EmpresaTipo") that must be
// readable only by its owner, and options may replace each value.
#pragma once

#include <QString>

struct SessionProfile
{
    QString servidor;
    QString protocolo = QStringLiteral("DCOM");
    QString usuario;
    QString credencial;
    QString empresaTipo;

    // Reads a profile file; false with *error set (Spanish) when it is missing, readable by
    // others than its owner, or lacks the section.
    bool load(const QString& fileName, QString* error);
    // The demo profile the demo database generator writes.
    static QString defaultFile();
};
