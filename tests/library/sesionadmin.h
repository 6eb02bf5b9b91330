// The library tests' login: the connection opened on the embedded server under the listing's
// name and logged in as ADMIN on company 1 for the program.
#pragma once

#include "platform/core/variant.h"
#include "platform/remote/sdcomconnection.h"

#include <gtest/gtest.h>

inline void IniciarSesionAdmin(SDCOMConnection& conexion, const QString& clave)
{
    conexion.setServerName(QStringLiteral("ZNmRiret.ZNmRiretDmr"));
    conexion.Open();
    VariantArray solicitud{Variant(QString()),   Variant("ADMIN"),        Variant(clave),
                           Variant("A"),         Variant::fromInteger(1), Variant("ZNmRiret"),
                           Variant("127.0.0.1"), Variant("DCOM")};
    VariantArray args{Variant(solicitud), Variant(), Variant()};
    ASSERT_EQ(0, conexion.AppServerCall(QStringLiteral("ProgramLogin"), args).toInteger())
        << VarToStr(args[2]).toStdString();
}
