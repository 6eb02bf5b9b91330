// Exit codes and summary of a batch run (see resultadolote.h).
#include "batch/resultadolote.h"

#include <QJsonArray>

namespace Op = OperacionesNmRiret;

int SalidaSeleccion(const Op::ResultadoSeleccion& r)
{
    if (r.Ok())
        return kBien;
    return r.falla == Op::Falla::Entrada ? kUso : kFalla;
}

int SalidaArchivo(const Op::Resultado& r)
{
    if (r.falla == Op::Falla::SinRegistros)
        return kVacia;
    return r.Ok() ? kBien : kFalla;
}

int SalidaPlano(const Op::ResultadoArchivoPlano& r)
{
    if (r.falla == Op::Falla::SinRegistros)
        return kVacia;
    if (!r.Ok() || r.plano.detenido)
        return kFalla;
    return r.conErrores ? kConErrores : kBien;
}

void ResumenLote::Seleccion(const Op::ResultadoSeleccion& r)
{
    seleccionados = r.registros;
    vacia = r.Ok() && r.registros == 0;
}

void ResumenLote::Plano(const Op::ResultadoArchivoPlano& r)
{
    escritos = r.plano.escritos;
    errores = r.plano.errores;
    archivos << r.archivos;
}

void ResumenLote::Texto(const Op::ResultadoTexto& r)
{
    escritos = r.escritos;
    archivos << r.archivos;
}

void ResumenLote::Reporte(const Op::ResultadoReporte& r)
{
    escritos = r.Ok() ? seleccionados : 0;
    archivos << r.archivos;
}

QJsonObject ResumenLote::Json() const
{
    return QJsonObject{
        {QStringLiteral("seleccionados"), seleccionados},
        {QStringLiteral("escritos"), escritos},
        {QStringLiteral("errores"), errores},
        {QStringLiteral("archivos"), QJsonArray::fromStringList(archivos)},
        {QStringLiteral("vacia"), vacia},
    };
}
