// ResultadoLogin: the program's login on its application server: the request built from the
// session, the call, and the result code and items the server answered, read by their names.
#pragma once

#include "platform/core/variant.h"

#include <QString>
#include <QStringList>

class SDCOMConnection;
class SesionModulo;

class ResultadoLogin
{
public:
    ResultadoLogin() = default;
    ResultadoLogin(int codigo, Variant items) : codigo_(codigo), items_(std::move(items)) {}

    // Sends ProgramLogin with the session's eight request items. A refusal (code 1) raises
    // "Error al iniciar sesión: " followed by the server's text.
    static ResultadoLogin Pedir(SDCOMConnection& conexion, const SesionModulo& sesion);

    int Codigo() const { return codigo_; }
    const Variant& Items() const { return items_; }
    // An item by its position (LoginResult); Empty when the result does not reach it.
    Variant Item(int posicion) const;
    bool Tiene(int posicion) const;
    QString Texto(int posicion) const;
    // A comma-text item split into its entries.
    QStringList Lista(int posicion) const;

private:
    int codigo_ = 0;
    Variant items_;
};
