// Exit codes and summary of a batch run (see resultadolote.h).
#include "batch/resultadolote.h"

#include <QJsonArray>

#include <cmath>

namespace Op = OperacionesNmRiret;

// Only Ok() decides success here, so a selection that opened with zero contracts still gives
// kBien; ResumenLote::Seleccion records that case in vacia.
int SalidaSeleccion(const Op::ResultadoSeleccion& r)
{
    if (r.Ok())
        return kBien;
    return r.falla == Op::Falla::Entrada ? kUso : kFalla;
}

int SalidaArchivo(const Op::Resultado& r)
{
    // Tested before Ok(), so that an empty selection keeps its own code and cannot fall into
    // kFalla or kBien below.
    if (r.falla == Op::Falla::SinRegistros)
        return kVacia;
    return r.Ok() ? kBien : kFalla;
}

int SalidaPlano(const Op::ResultadoArchivoPlano& r)
{
    if (r.falla == Op::Falla::SinRegistros)
        return kVacia;
    // A stop outranks row errors: a run with both detenido and conErrores set gives kFalla, so
    // kConErrores means the run was not stopped.
    if (!r.Ok() || r.plano.detenido)
        return kFalla;
    return r.conErrores ? kConErrores : kBien;
}

int SalidaMovimiento(const Op::ResultadoMovimiento& r)
{
    if (r.falla == Op::Falla::Entrada)
        return kUso;
    if (r.falla == Op::Falla::SinRegistros)
        return kVacia;
    if (!r.Ok())
        return kFalla;
    // Emptiness can also arrive with an Ok() result, flagged only in the figures, hence this
    // second way to kVacia.
    return r.figuras.sinContratos ? kVacia : kBien;
}

namespace {

double redondo(double tasa)
{
    return std::round(tasa * 100.0) / 100.0;
}

// The keys shared by months, groups and the total. Rates are rounded only here, on their way out;
// cambioRotacion() is computed from the unrounded t and then rounded.
QJsonObject cifras(const TotalMovimiento& t)
{
    return QJsonObject{
        {QStringLiteral("ingresos"), t.ingresos},
        {QStringLiteral("retiros"), t.retiros},
        {QStringLiteral("plantaInicial"), t.inicio},
        {QStringLiteral("plantaFinal"), t.fin},
        {QStringLiteral("rotacion"), redondo(t.rotacion)},
        {QStringLiteral("anterior"),
         QJsonObject{{QStringLiteral("ingresos"), t.ingresosAnterior},
                     {QStringLiteral("retiros"), t.retirosAnterior},
                     {QStringLiteral("plantaInicial"), t.inicioAnterior},
                     {QStringLiteral("plantaFinal"), t.finAnterior},
                     {QStringLiteral("rotacion"), redondo(t.rotacionAnterior)}}},
        {QStringLiteral("cambioRotacion"), redondo(t.cambioRotacion())},
    };
}

QJsonArray grupos(const QList<GrupoMovimiento>& lista, bool conPais)
{
    QJsonArray a;
    for (const GrupoMovimiento& g : lista) {
        QJsonObject o = cifras(g);
        o.insert(QStringLiteral("codigo"), g.codigo);
        // Cost centres are listed with conPais false, so their objects lack the key altogether
        // instead of holding an empty value.
        if (conPais)
            o.insert(QStringLiteral("pais"), g.pais);
        o.insert(QStringLiteral("nombre"), g.nombre);
        a.append(o);
    }
    return a;
}

} // namespace

QJsonObject MovimientoJson(const MovimientoPersonal& m)
{
    QJsonArray meses;
    for (const MesMovimiento& mm : m.meses) {
        // The month is copied field by field so that cifras() can serve it too. A figure added to
        // cifras() must also be copied here, or the months would show its default.
        TotalMovimiento t;
        t.ingresos = mm.ingresos;
        t.retiros = mm.retiros;
        t.inicio = mm.inicio;
        t.fin = mm.fin;
        t.rotacion = mm.rotacion;
        t.ingresosAnterior = mm.ingresosAnterior;
        t.retirosAnterior = mm.retirosAnterior;
        t.inicioAnterior = mm.inicioAnterior;
        t.finAnterior = mm.finAnterior;
        t.rotacionAnterior = mm.rotacionAnterior;
        QJsonObject o = cifras(t);
        // June 2025 is written "2025-06"; an invalid date gives an empty text.
        o.insert(QStringLiteral("mes"), mm.mes.toString(QStringLiteral("yyyy-MM")));
        o.insert(QStringLiteral("retirosTemporales"), mm.retirosTemporales);
        o.insert(QStringLiteral("otrasSalidas"), mm.otrasSalidas);
        meses.append(o);
    }
    QJsonObject o{
        {QStringLiteral("meses"), meses},
        {QStringLiteral("total"), cifras(m.total)},
        {QStringLiteral("centros"), grupos(m.centros, false)},
        {QStringLiteral("departamentos"), grupos(m.departamentos, true)},
        {QStringLiteral("sinContratos"), m.sinContratos},
    };
    // Readers must expect the key to be absent when there is no message.
    if (!m.mensaje.isEmpty())
        o.insert(QStringLiteral("mensaje"), m.mensaje);
    return o;
}

void ResumenLote::Seleccion(const Op::ResultadoSeleccion& r)
{
    seleccionados = r.registros;
    // A failed selection that counted zero rows is not reported as empty.
    vacia = r.Ok() && r.registros == 0;
}

void ResumenLote::Plano(const Op::ResultadoArchivoPlano& r)
{
    escritos = r.plano.escritos;
    errores = r.plano.errores;
    // Files accumulate over calls, while the two counts above are replaced.
    archivos << r.archivos;
}

void ResumenLote::Texto(const Op::ResultadoTexto& r)
{
    escritos = r.escritos;
    archivos << r.archivos;
}

void ResumenLote::Reporte(const Op::ResultadoReporte& r)
{
    // Needs Seleccion() to have run first: after 340 selected contracts, a good report counts 340
    // written and a failed one 0.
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
