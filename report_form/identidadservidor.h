// IdentidadServidor: the identity under which a module's application server is reached, given
// to the base form by the module's entry.
#pragma once

#include <QString>

// The class identifier and name of the DCOM server, and those of the second server with its
// public token.
struct IdentidadServidor
{
    QString guid;
    QString name;
    QString guidNet;
    QString nameNet;
    QString publicToken;
};
