// The staff movement figures (see DNmRiret_movimiento.h): two statements sent as client texts
// through the listing's provider, both grouped on the server over the contracts' period indexes.
//
// The months: one statement answers the company's first entry date, the hires of each month, the
// leavings of each month by mark, the headcount at the first month's start, and the few rows
// that make the headcount exact where the data is odd (a leaving date before the entry date, a
// contract not marked "A" without a leaving date). The headcount at each month's start then
// follows on the client from those rows (a few hundred: on SQLite the hires and leavings come a
// row per day, grouped in the order of the period indexes without a sort, and the client adds a
// month's days up):
//   in force before d = entered before d - left before d (not "A", leaving date before d)
//                       - not "A" without a leaving date, entered before d
//                       + left before d but entered on or after d.
// The breakdowns: one statement groups the contracts that can count in the span (marked "A", or
// left since its start, or entered since) by cost centre and residence department at once,
// with the headcount at the four edges of the two spans as conditional sums; the contracts come
// from the index by mark, leaving date, entry date, cost centre and employee, the residence from
// the employees' index of it (schema step 7), so neither table's rows are read. The client adds
// those rows up by cost centre and by department. On SQLite the conditional sums give way to a
// count by class of contract (sentenciaDesglosesSqlite), from which the client derives them.
#include "listing/DNmRiret_movimiento.h"

#include "listing/DNmRiret.h"
#include "platform/core/dateformat.h"
#include "platform/core/exceptions.h"
#include "platform/core/formatsettings.h"
#include "platform/core/tdatetime.h"
#include "platform/data/field.h"
#include "platform/data/params.h"
#include "platform/remote/sclientdataset.h"
#include "report_form/sesionmodulo.h"

#include <QHash>
#include <QMap>

#include <algorithm>
#include <map>
#include <memory>
#include <tuple>

namespace {

// The marks of a contract that left, spelled out so that the contracts entered in a span with
// one of them come from the index by mark and entry date.
const QString kMarcasSalida = QStringLiteral("'B', 'I', 'J', 'P', 'R'");

// The month of a date column as "yyyy-MM" and its day as "yyyy-MM-dd": the stored text on
// SQLite, a timestamp elsewhere.
struct Dialecto
{
    bool sqlite = true;
    QString mes(const QString& columna) const
    {
        return sqlite ? QStringLiteral("SUBSTR(%1, 1, 7)").arg(columna)
                      : QStringLiteral("TO_CHAR(%1, 'YYYY-MM')").arg(columna);
    }
    // A condition on the column that the planner answers from another index: SQLite reads a
    // unary plus as "not from an index on this column"; PostgreSQL chooses well without it.
    QString libre(const QString& columna) const
    {
        return sqlite ? QLatin1Char('+') + columna : columna;
    }
    // What a month's rows are grouped by: on SQLite the stored date itself, so that the rows
    // come grouped in the index's order with no sort, one per day, and the client adds the days
    // of a month up; PostgreSQL hashes the month at no extra cost.
    QString grupoMes(const QString& columna) const { return sqlite ? columna : mes(columna); }
    QString dia(const QString& columna) const
    {
        return sqlite ? QStringLiteral("SUBSTR(%1, 1, 10)").arg(columna)
                      : QStringLiteral("TO_CHAR(%1, 'YYYY-MM-DD')").arg(columna);
    }
};

QString sentenciaMeses(const Dialecto& d)
{
    const QString ingr = d.mes(QStringLiteral("CO.FEC_INGR"));
    const QString deja = d.mes(QStringLiteral("CO.FEC_DEJA"));
    const QString empresa = QStringLiteral("CO.COD_EMPR = :codempre");
    QStringList l;
    // The first entry date alone in its sub-select: the index answers it at once.
    l << QStringLiteral("SELECT 'P' AS TIPO, %1 AS MES, '' AS MES2, 0 AS CANT")
             .arg(d.dia(QStringLiteral("(SELECT MIN(CO.FEC_INGR) FROM NM_CONTR CO WHERE %1)")
                            .arg(empresa)))
      << QStringLiteral("UNION ALL")
      << QStringLiteral("SELECT 'I', %1, '', COUNT(*) FROM NM_CONTR CO").arg(ingr)
      << QStringLiteral(" WHERE %1 AND CO.FEC_INGR >= :desde AND CO.FEC_INGR < :hasta").arg(empresa)
      << QStringLiteral(" GROUP BY %1").arg(d.grupoMes(QStringLiteral("CO.FEC_INGR")))
      << QStringLiteral("UNION ALL")
      << QStringLiteral("SELECT 'S', %1, CO.IND_ACTI, COUNT(*) FROM NM_CONTR CO").arg(deja)
      << QStringLiteral(" WHERE %1 AND CO.FEC_DEJA >= :desde AND CO.FEC_DEJA < :hasta").arg(empresa)
      << QStringLiteral("   AND CO.IND_ACTI <> 'A'")
      << QStringLiteral(" GROUP BY %1, CO.IND_ACTI").arg(d.grupoMes(QStringLiteral("CO.FEC_DEJA")))
      << QStringLiteral("UNION ALL") << QStringLiteral("SELECT 'B', '', '',")
      << QStringLiteral("  (SELECT COUNT(*) FROM NM_CONTR CO WHERE %1 AND CO.FEC_INGR < :desde)")
             .arg(empresa)
      << QStringLiteral("- (SELECT COUNT(*) FROM NM_CONTR CO WHERE %1 AND CO.FEC_DEJA < :desde")
             .arg(empresa)
      << QStringLiteral("     AND CO.IND_ACTI <> 'A')")
      << QStringLiteral("- (SELECT COUNT(*) FROM NM_CONTR CO WHERE %1 AND CO.FEC_DEJA IS NULL")
             .arg(empresa)
      << QStringLiteral("     AND CO.IND_ACTI <> 'A' AND CO.FEC_INGR < :desde)")
      << QStringLiteral("UNION ALL")
      << QStringLiteral("SELECT 'C', %1, %2, COUNT(*) FROM NM_CONTR CO").arg(deja, ingr)
      << QStringLiteral(" WHERE %1 AND CO.IND_ACTI IN (%2) AND %3 >= :desde")
             .arg(empresa, kMarcasSalida, d.libre(QStringLiteral("CO.FEC_INGR")))
      << QStringLiteral("   AND CO.FEC_DEJA < CO.FEC_INGR")
      << QStringLiteral(" GROUP BY %1, %2").arg(deja, ingr) << QStringLiteral("UNION ALL")
      << QStringLiteral("SELECT 'N', %1, '', COUNT(*) FROM NM_CONTR CO").arg(ingr)
      << QStringLiteral(" WHERE %1 AND CO.FEC_DEJA IS NULL AND CO.IND_ACTI <> 'A'").arg(empresa)
      << QStringLiteral("   AND CO.FEC_INGR >= :desde AND CO.FEC_INGR < :hasta")
      << QStringLiteral(" GROUP BY %1").arg(ingr);
    return l.join(QLatin1Char('\n'));
}

// :p0 to :p1 the span a year earlier, :p2 to :p3 the span. The contracts in four parts that
// never meet, each from the index of the movement: marked "A"; a leaving mark left since :p0;
// a leaving mark left before :p0 (or without a date) but entered since; any other mark.
QString sentenciaDesgloses(const Dialecto& d)
{
    auto vigentes = [](const char* p) {
        return QStringLiteral("  SUM(CASE WHEN CO.FEC_INGR < :%1 AND (CO.IND_ACTI = 'A' OR "
                              "CO.FEC_DEJA >= :%1) THEN 1 ELSE 0 END) AS VIG_%1,")
            .arg(QLatin1String(p));
    };
    auto entre = [](const char* que, const char* desde, const char* hasta, const char* como) {
        return QStringLiteral("  SUM(CASE WHEN %1 >= :%2 AND %1 < :%3 THEN 1 ELSE 0 END) AS %4")
            .arg(QLatin1String(que), QLatin1String(desde), QLatin1String(hasta),
                 QLatin1String(como));
    };
    const QString empresa = QStringLiteral("CO.COD_EMPR = :codempre");
    const QString columnas = QStringLiteral("CO.COD_EMPR, CO.COD_EMPL, CO.COD_CCOS, CO.FEC_INGR, "
                                            "CO.FEC_DEJA, CO.IND_ACTI");
    QStringList l;
    l << QStringLiteral("SELECT G.*,")
      << QStringLiteral("  (SELECT CC.NOM_CCOS FROM GN_CCOST CC WHERE CC.COD_EMPR = :codempre")
      << QStringLiteral("     AND CC.COD_CCOS = G.COD_CCOS) AS NOM_CCOS,")
      << QStringLiteral("  (SELECT DV.NOM_MPIO FROM GN_DIVIP DV WHERE DV.COD_PAIS = G.PAI_RESI")
      << QStringLiteral("     AND DV.COD_DPTO = G.DTO_RESI AND DV.COD_MPIO = 0 AND DV.COD_LOCA = 0)"
                        " AS NOM_DPTO")
      << QStringLiteral("FROM (SELECT CO.COD_CCOS AS COD_CCOS, EM.PAI_RESI AS PAI_RESI,")
      << QStringLiteral("  EM.DTO_RESI AS DTO_RESI,") << vigentes("p0") << vigentes("p1")
      << vigentes("p2") << vigentes("p3")
      << entre("CO.FEC_INGR", "p0", "p1", "ING_ANT") + QLatin1Char(',')
      << entre("CO.FEC_INGR", "p2", "p3", "ING") + QLatin1Char(',')
      << QStringLiteral("  SUM(CASE WHEN CO.IND_ACTI = 'I' AND CO.FEC_DEJA >= :p0 AND "
                        "CO.FEC_DEJA < :p1 THEN 1 ELSE 0 END) AS RET_ANT,")
      << QStringLiteral("  SUM(CASE WHEN CO.IND_ACTI = 'I' AND CO.FEC_DEJA >= :p2 AND "
                        "CO.FEC_DEJA < :p3 THEN 1 ELSE 0 END) AS RET")
      << QStringLiteral("  FROM (SELECT %1 FROM NM_CONTR CO WHERE %2 AND CO.IND_ACTI = 'A'")
             .arg(columnas, empresa)
      << QStringLiteral("        UNION ALL SELECT %1 FROM NM_CONTR CO").arg(columnas)
      << QStringLiteral("         WHERE %1 AND CO.IND_ACTI IN (%2) AND CO.FEC_DEJA >= :p0")
             .arg(empresa, kMarcasSalida)
      << QStringLiteral("        UNION ALL SELECT %1 FROM NM_CONTR CO").arg(columnas)
      << QStringLiteral("         WHERE %1 AND CO.IND_ACTI IN (%2) AND %3 >= :p0")
             .arg(empresa, kMarcasSalida, d.libre(QStringLiteral("CO.FEC_INGR")))
      << QStringLiteral("           AND (CO.FEC_DEJA < :p0 OR CO.FEC_DEJA IS NULL)")
      << QStringLiteral("        UNION ALL SELECT %1 FROM NM_CONTR CO").arg(columnas)
      << QStringLiteral("         WHERE %1 AND CO.IND_ACTI NOT IN ('A', %2)) CO")
             .arg(empresa, kMarcasSalida)
      << QStringLiteral("  LEFT JOIN BI_EMPLE EM")
      << QStringLiteral("    ON EM.COD_EMPR = CO.COD_EMPR AND EM.COD_EMPL = CO.COD_EMPL")
      << QStringLiteral(" GROUP BY CO.COD_CCOS, EM.PAI_RESI, EM.DTO_RESI) G");
    return l.join(QLatin1Char('\n'));
}

// The same breakdowns on SQLite, where eight conditional sums per contract cost more than the
// rest of the statement: each contract is classed by one small number, CLAVE = mark * 100 +
// entry * 10 + leaving, and counted by class; the client derives the eight figures of a class.
// The edges in order are :p0 <= :p2 <= :p1 <= :p3; "entry" and "leaving" are how many of them
// the date has reached (0 to 4; a leaving date before :p0, or none, is 0); "mark" is 0 for "A",
// 1 for "I" and 2 for any other. The contracts come in parts that never meet, the leavings
// split at the edges so that each part's leaving is a constant of its index range.
QString sentenciaDesglosesSqlite()
{
    const QString ingreso =
        QStringLiteral("CASE WHEN FEC_INGR < :p2 THEN (FEC_INGR >= :p0) ELSE 2 + (FEC_INGR >= "
                       ":p1) + (FEC_INGR >= :p3) END * 10");
    const QString marca = QStringLiteral("CASE WHEN IND_ACTI = 'I' THEN 100 ELSE 200 END");
    const QString columnas = QStringLiteral("COD_EMPR, COD_EMPL, COD_CCOS");
    const QString empresa = QStringLiteral("COD_EMPR = :codempre");
    QStringList l;
    l << QStringLiteral("SELECT G.*,")
      << QStringLiteral("  (SELECT CC.NOM_CCOS FROM GN_CCOST CC WHERE CC.COD_EMPR = :codempre")
      << QStringLiteral("     AND CC.COD_CCOS = G.COD_CCOS) AS NOM_CCOS,")
      << QStringLiteral("  (SELECT DV.NOM_MPIO FROM GN_DIVIP DV WHERE DV.COD_PAIS = G.PAI_RESI")
      << QStringLiteral("     AND DV.COD_DPTO = G.DTO_RESI AND DV.COD_MPIO = 0 AND DV.COD_LOCA = 0)"
                        " AS NOM_DPTO")
      << QStringLiteral("FROM (SELECT CO.COD_CCOS AS COD_CCOS, EM.PAI_RESI AS PAI_RESI,")
      << QStringLiteral("  EM.DTO_RESI AS DTO_RESI, CO.CLAVE AS CLAVE, COUNT(*) AS CANT")
      << QStringLiteral("  FROM (SELECT %1, %2 AS CLAVE FROM NM_CONTR WHERE %3 AND IND_ACTI = 'A'")
             .arg(columnas, ingreso, empresa);
    const char* tramos[][3] = {{":p0", ":p2", "1"}, {":p2", ":p1", "2"}, {":p1", ":p3", "3"}};
    for (const auto& t : tramos)
        l << QStringLiteral("        UNION ALL SELECT %1, %2 + %3 + %4 FROM NM_CONTR")
                 .arg(columnas, marca, ingreso, QLatin1String(t[2]))
          << QStringLiteral("         WHERE %1 AND IND_ACTI IN (%2) AND FEC_DEJA >= %3")
                 .arg(empresa, kMarcasSalida, QLatin1String(t[0]))
          << QStringLiteral("           AND FEC_DEJA < %1").arg(QLatin1String(t[1]));
    l << QStringLiteral("        UNION ALL SELECT %1, %2 + %3 + 4 FROM NM_CONTR")
             .arg(columnas, marca, ingreso)
      << QStringLiteral("         WHERE %1 AND IND_ACTI IN (%2) AND FEC_DEJA >= :p3")
             .arg(empresa, kMarcasSalida)
      << QStringLiteral("        UNION ALL SELECT %1, %2 + %3 FROM NM_CONTR")
             .arg(columnas, marca, ingreso)
      << QStringLiteral("         WHERE %1 AND IND_ACTI IN (%2) AND +FEC_INGR >= :p0")
             .arg(empresa, kMarcasSalida)
      << QStringLiteral("           AND (FEC_DEJA < :p0 OR FEC_DEJA IS NULL)")
      << QStringLiteral("        UNION ALL SELECT %1, 200 + %2 + COALESCE((FEC_DEJA >= :p0) + "
                        "(FEC_DEJA >= :p2) + (FEC_DEJA >= :p1) + (FEC_DEJA >= :p3), 0)")
             .arg(columnas, ingreso)
      << QStringLiteral("         FROM NM_CONTR WHERE %1 AND IND_ACTI NOT IN ('A', %2)) CO")
             .arg(empresa, kMarcasSalida)
      << QStringLiteral("  LEFT JOIN BI_EMPLE EM")
      << QStringLiteral("    ON EM.COD_EMPR = CO.COD_EMPR AND EM.COD_EMPL = CO.COD_EMPL")
      << QStringLiteral(" GROUP BY CO.COD_CCOS, CO.CLAVE, EM.PAI_RESI, EM.DTO_RESI) G");
    return l.join(QLatin1Char('\n'));
}

// The eight figures of a row of the breakdowns: its sums, or on SQLite those of its class.
struct FigurasGrupo
{
    int vig[4] = {0, 0, 0, 0}; // in force at :p0, :p1, :p2, :p3
    int ingAnt = 0, ing = 0, retAnt = 0, ret = 0;
};

FigurasGrupo figurasDeClase(int clave, int cant)
{
    const int marca = clave / 100, ingreso = clave / 10 % 10, salida = clave % 10;
    FigurasGrupo f;
    // The edges in order: :p0, :p2, :p1, :p3.
    const int orden[4] = {0, 2, 1, 3};
    for (int k = 0; k < 4; ++k)
        if (ingreso <= k && (marca == 0 || salida > k))
            f.vig[orden[k]] = cant;
    f.ingAnt = ingreso == 1 || ingreso == 2 ? cant : 0;
    f.ing = ingreso == 2 || ingreso == 3 ? cant : 0;
    f.retAnt = marca == 1 && (salida == 1 || salida == 2) ? cant : 0;
    f.ret = marca == 1 && (salida == 2 || salida == 3) ? cant : 0;
    return f;
}

std::unique_ptr<SClientDataSet> consulta(TDtmNmRiret& dm, const QString& texto,
                                         std::int16_t empresa)
{
    auto ds = std::make_unique<SClientDataSet>();
    ds->SetName(QStringLiteral("QryNmMovimiento"));
    ds->SetProviderName(QStringLiteral("DtsPNmRiret"));
    ds->SetRemoteServer(dm.QryNmRiret->RemoteServer());
    ds->SetCommandText(texto);
    ds->Params()
        .CreateParam(TFieldType::ftSmallint, QStringLiteral("codempre"), TParamType::ptInput)
        ->SetAsSmallInt(empresa);
    return ds;
}

void fecha(SClientDataSet& ds, const char* nombre, QDate dia)
{
    ds.Params()
        .CreateParam(TFieldType::ftDateTime, QString::fromLatin1(nombre), TParamType::ptInput)
        ->SetAsDateTime(QDateToDateTime(dia));
}

int entero(TDataSet& ds, const char* campo)
{
    TField* f = ds.FieldByName(QString::fromLatin1(campo));
    return f->IsNull() ? 0 : int(f->AsLargeInt());
}

QString texto(TDataSet& ds, const char* campo)
{
    return ds.FieldByName(QString::fromLatin1(campo))->AsString().trimmed();
}

QString claveMes(QDate d)
{
    return d.toString(QStringLiteral("yyyy-MM"));
}

void completar(TotalMovimiento& t)
{
    t.rotacion = TasaRotacion(t.retiros, t.inicio, t.fin);
    t.rotacionAnterior = TasaRotacion(t.retirosAnterior, t.inicioAnterior, t.finAnterior);
}

void ordenar(QList<GrupoMovimiento>& grupos)
{
    std::stable_sort(grupos.begin(), grupos.end(),
                     [](const GrupoMovimiento& a, const GrupoMovimiento& b) {
                         if (a.rotacion != b.rotacion)
                             return a.rotacion > b.rotacion;
                         return std::tie(a.pais, a.codigo) < std::tie(b.pais, b.codigo);
                     });
}

} // namespace

double TasaRotacion(int retiros, int inicio, int fin)
{
    const double promedio = (double(inicio) + double(fin)) / 2.0;
    return promedio > 0 ? 100.0 * double(retiros) / promedio : 0.0;
}

QString NombreMesMovimiento(QDate mes)
{
    const QStringList& nombres = FormatSettings().ShortMonthNames;
    const QString nombre =
        nombres.size() == 12 ? nombres[mes.month() - 1] : QString::number(mes.month());
    return QStringLiteral("%1 %2").arg(nombre).arg(mes.year());
}

MovimientoPersonal CalcularMovimiento(TDtmNmRiret& dm, std::int16_t empresa, QDate hasta, int meses,
                                      bool desgloses)
{
    if (meses != 12 && meses != 24)
        throw Exception(QStringLiteral("El movimiento de personal se calcula por 12 o por 24 "
                                       "meses, no por %1")
                            .arg(meses));
    if (!hasta.isValid())
        throw Exception(QStringLiteral("Fecha Hasta no se encuentra en formato válido"));
    MovimientoPersonal m;
    m.empresa = empresa;
    // The months of the span and the same number a year earlier, oldest first: point j is the
    // start of month j, point n the end of the last.
    const int n = meses + 12;
    const QDate ultimo(hasta.year(), hasta.month(), 1);
    const QDate primero = ultimo.addMonths(-(n - 1));
    const QDate fin = ultimo.addMonths(1);
    const Dialecto dialecto{
        dm.Sesion().gStMotor.compare(QLatin1String("SQLITE"), Qt::CaseInsensitive) == 0};

    std::unique_ptr<SClientDataSet> q = consulta(dm, sentenciaMeses(dialecto), empresa);
    fecha(*q, "desde", primero);
    fecha(*q, "hasta", fin);
    q->Open();

    std::vector<int> ingresos(std::size_t(n), 0), retiros(std::size_t(n), 0),
        temporales(std::size_t(n), 0), otras(std::size_t(n), 0), sinFecha(std::size_t(n), 0);
    QString primerIngreso;
    int base = 0;
    // Left before a month's start although entered on or after it: (month left, month entered).
    std::vector<std::tuple<QString, QString, int>> anomalos;
    QHash<QString, int> indice;
    for (int j = 0; j < n; ++j)
        indice.insert(claveMes(primero.addMonths(j)), j);
    for (q->First(); !q->Eof(); q->Next()) {
        const QString tipo = texto(*q, "TIPO");
        const QString mes = texto(*q, "MES");
        const QString mes2 = texto(*q, "MES2");
        const int cant = entero(*q, "CANT");
        const int j = indice.value(mes, -1);
        if (tipo == QLatin1String("P")) {
            primerIngreso = mes;
        } else if (tipo == QLatin1String("B")) {
            base = cant;
        } else if (tipo == QLatin1String("C")) {
            anomalos.emplace_back(mes, mes2, cant);
        } else if (j >= 0 && tipo == QLatin1String("I")) {
            ingresos[std::size_t(j)] += cant;
        } else if (j >= 0 && tipo == QLatin1String("N")) {
            sinFecha[std::size_t(j)] += cant;
        } else if (j >= 0 && tipo == QLatin1String("S")) {
            (mes2 == QLatin1String("I")   ? retiros
             : mes2 == QLatin1String("R") ? temporales
                                          : otras)[std::size_t(j)] += cant;
        }
    }
    q->Close();

    if (primerIngreso.isEmpty()) {
        m.sinContratos = true;
        m.mensaje = QStringLiteral("La empresa %1 no tiene contratos: no hay movimiento de "
                                   "personal que mostrar")
                        .arg(empresa);
    } else {
        const QDate primerDia = QDate::fromString(primerIngreso, QStringLiteral("yyyy-MM-dd"));
        if (primerDia.isValid() && primerDia >= fin) {
            m.antesDelPrimero = true;
            m.mensaje =
                QStringLiteral("No hay movimiento de personal hasta %1: el primer contrato de la "
                               "empresa %2 ingresó el %3. Elija una Fecha Hasta desde %4")
                    .arg(NombreMesMovimiento(ultimo))
                    .arg(empresa)
                    .arg(FormatDateTime(FormatSettings().ShortDateFormat,
                                        QDateToDateTime(primerDia)))
                    .arg(NombreMesMovimiento(QDate(primerDia.year(), primerDia.month(), 1)));
            return m;
        }
    }

    // Headcount at the start of each month (point j), j = 0..n.
    std::vector<int> vigentes(std::size_t(n) + 1, 0);
    int acumulado = base;
    for (int j = 0; j <= n; ++j) {
        const QString punto = claveMes(primero.addMonths(j));
        int corregir = 0;
        for (const auto& [mesDeja, mesIngr, cant] : anomalos)
            if (mesDeja < punto && mesIngr >= punto)
                corregir += cant;
        vigentes[std::size_t(j)] = acumulado + corregir;
        if (j < n) {
            const std::size_t k = std::size_t(j);
            acumulado += ingresos[k] - retiros[k] - temporales[k] - otras[k] - sinFecha[k];
        }
    }

    for (int i = 0; i < meses; ++i) {
        const std::size_t j = std::size_t(i + 12), a = std::size_t(i);
        MesMovimiento mm;
        mm.mes = primero.addMonths(i + 12);
        mm.ingresos = ingresos[j];
        mm.retiros = retiros[j];
        mm.retirosTemporales = temporales[j];
        mm.otrasSalidas = otras[j] + sinFecha[j];
        mm.inicio = vigentes[j];
        mm.fin = vigentes[j + 1];
        mm.rotacion = TasaRotacion(mm.retiros, mm.inicio, mm.fin);
        mm.ingresosAnterior = ingresos[a];
        mm.retirosAnterior = retiros[a];
        mm.inicioAnterior = vigentes[a];
        mm.finAnterior = vigentes[a + 1];
        mm.rotacionAnterior = TasaRotacion(mm.retirosAnterior, mm.inicioAnterior, mm.finAnterior);
        m.meses << mm;
        m.total.ingresos += mm.ingresos;
        m.total.retiros += mm.retiros;
        m.total.ingresosAnterior += mm.ingresosAnterior;
        m.total.retirosAnterior += mm.retirosAnterior;
    }
    m.total.inicio = vigentes[12];
    m.total.fin = vigentes[std::size_t(n)];
    m.total.inicioAnterior = vigentes[0];
    m.total.finAnterior = vigentes[std::size_t(n) - 12];
    completar(m.total);

    if (!desgloses || m.sinContratos)
        return m;

    std::unique_ptr<SClientDataSet> g = consulta(
        dm, dialecto.sqlite ? sentenciaDesglosesSqlite() : sentenciaDesgloses(dialecto), empresa);
    const QDate desdeSpan = primero.addMonths(12);
    fecha(*g, "p0", primero);
    fecha(*g, "p1", fin.addMonths(-12));
    fecha(*g, "p2", desdeSpan);
    fecha(*g, "p3", fin);
    g->Open();
    std::map<int, GrupoMovimiento> centros;
    std::map<std::pair<int, int>, GrupoMovimiento> departamentos;
    FigurasGrupo f;
    auto sumar = [&](GrupoMovimiento& grupo) {
        grupo.ingresos += f.ing;
        grupo.retiros += f.ret;
        grupo.inicio += f.vig[2];
        grupo.fin += f.vig[3];
        grupo.ingresosAnterior += f.ingAnt;
        grupo.retirosAnterior += f.retAnt;
        grupo.inicioAnterior += f.vig[0];
        grupo.finAnterior += f.vig[1];
    };
    for (g->First(); !g->Eof(); g->Next()) {
        if (dialecto.sqlite) {
            f = figurasDeClase(entero(*g, "CLAVE"), entero(*g, "CANT"));
        } else {
            f.ing = entero(*g, "ING");
            f.ret = entero(*g, "RET");
            f.ingAnt = entero(*g, "ING_ANT");
            f.retAnt = entero(*g, "RET_ANT");
            const char* vig[4] = {"VIG_p0", "VIG_p1", "VIG_p2", "VIG_p3"};
            for (int k = 0; k < 4; ++k)
                f.vig[k] = entero(*g, vig[k]);
        }
        const int ccos = entero(*g, "COD_CCOS");
        GrupoMovimiento& c = centros[ccos];
        if (c.nombre.isEmpty()) {
            c.codigo = ccos;
            c.nombre = texto(*g, "NOM_CCOS");
        }
        sumar(c);
        // An employee without a department is one row, whether a country was recorded or not.
        const int codigoDpto = entero(*g, "DTO_RESI");
        const std::pair<int, int> dpto{codigoDpto == 0 ? 0 : entero(*g, "PAI_RESI"), codigoDpto};
        GrupoMovimiento& d = departamentos[dpto];
        if (d.nombre.isEmpty()) {
            d.pais = dpto.first;
            d.codigo = dpto.second;
            d.nombre =
                dpto.second == 0 ? QStringLiteral("Sin departamento") : texto(*g, "NOM_DPTO");
        }
        sumar(d);
    }
    g->Close();
    for (auto& [clave, grupo] : centros) {
        completar(grupo);
        m.centros << grupo;
    }
    for (auto& [clave, grupo] : departamentos) {
        completar(grupo);
        m.departamentos << grupo;
    }
    ordenar(m.centros);
    ordenar(m.departamentos);
    return m;
}
