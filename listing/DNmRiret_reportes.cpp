// The listing data module's three reports: the templates (resources under :/listing/reportes),
// the data sources they read, the value handler of each template and the event handlers that
// act as their scripts (the contract texts and running totals of the standard report, the
// sums and blank-for-zero cells of the division report).
#include "library/UGnLibre.h"
#include "listing/DNmRiret.h"
#include "listing/DNmRiret_movimiento.h"
#include "platform/core/dateformat.h"
#include "platform/core/exceptions.h"
#include "platform/core/formatsettings.h"
#include "platform/data/clientdataset.h"
#include "platform/remote/sclientdataset.h"
#include "platform/report/datasetreportsource.h"
#include "platform/report/report.h"
#include "platform/report/reportdatasource.h"
#include "report_form/sesionmodulo.h"

#include <array>
#include <cmath>

// The reports are Qt resources of this static library: registered before their first use.
static void RegistrarRecursos()
{
    // The static makes the lambda run on the first call only, so every later load passes straight
    // through. The function stands outside any namespace because Q_INIT_RESOURCE declares an
    // external function and does not link from inside one.
    static const bool hecho = [] {
        Q_INIT_RESOURCE(reportes);
        return true;
    }();
    (void)hecho;
}

namespace {

// Does not return null: a template that is missing or cannot be read ends in an Exception carrying
// the report name and the loader's own error text, so callers use the result without testing it.
std::unique_ptr<Report> Cargar(const char* nombre)
{
    RegistrarRecursos();
    auto r = std::make_unique<Report>();
    ReportLoadError error;
    const QString ruta = QStringLiteral(":/listing/reportes/") + QString::fromLatin1(nombre) +
                         QStringLiteral(".json");
    if (!r->loadFromFile(ruta, error))
        throw Exception(QStringLiteral("No se pudo cargar el reporte %1: %2")
                            .arg(QString::fromLatin1(nombre), error.toString()));
    return r;
}

// A field of the contract being printed as text (Null and Empty give an empty text).
QString Valor(const ScriptContext& c, const char* campo)
{
    return reportValueText(c.value(QStringLiteral("QryNmRiret"), QString::fromLatin1(campo)));
}

// Trimmed variant for texts that are joined with others. Codes that are compared go through Valor
// instead, untrimmed, so they must match exactly.
QString Texto(const ScriptContext& c, const char* campo)
{
    return Valor(c, campo).trimmed();
}

// Both ends count: with a range of 1 to 31 March, a contract dated exactly on either limit is
// inside. A Null or Empty date is outside every range.
bool EnRango(const Variant& v, TDateTime desde, TDateTime hasta)
{
    if (v.isClear())
        return false;
    const TDateTime d = v.toDate();
    return d >= desde && d <= hasta;
}

// The script of the standard report.
class GuionEstandar
{
public:
    // Keeps a reference and not a copy of the dates, so contrato reads the range in force while
    // the report prints. The module must outlive this object.
    explicit GuionEstandar(const TDtmNmRiret& dm) : dm_(dm) {}

    // The same object serves every run of the report, so the counters restart here; otherwise a
    // second print would continue from the totals of the first.
    void inicio(ScriptContext& c)
    {
        ingresos_ = 0;
        retiros_ = 0;
        c.setVariable(QStringLiteral("gDtIngresosTotal"), Variant(ingresos_));
        c.setVariable(QStringLiteral("gDtRetirosTotal"), Variant(retiros_));
    }

    void contrato(ScriptContext& c)
    {
        const QString ds = QStringLiteral("QryNmRiret");
        const QString acti = Valor(c, "ind_acti");
        // The separating space is always added, so an empty first name leaves a leading space and
        // two empty parts give a single space. The same holds for gStCenCost and gStMotiMov.
        c.setVariable(QStringLiteral("gStNombres"),
                      Variant(Texto(c, "DtfNomEmple") + QLatin1Char(' ') + Texto(c, "DTfApeEmpl")));
        // Set on every row, whichever way it goes, so one contract does not inherit the visibility
        // of the one before. Only the exact state A hides the memo; an empty state shows it.
        c.setVisible(QStringLiteral("MemFecDeja"), acti != QLatin1String("A"));
        const QString tipo = Valor(c, "tip_cont");
        QString tipCont;
        if (tipo == QLatin1String("F"))
            tipCont = QStringLiteral("Fijo");
        else if (tipo == QLatin1String("I"))
            tipCont = QStringLiteral("Indefinido");
        else if (tipo == QLatin1String("S"))
            tipCont = QStringLiteral("Sena");
        c.setVariable(QStringLiteral("gStTipCont"), Variant(tipCont));
        c.setVariable(
            QStringLiteral("gStCenCost"),
            Variant(Texto(c, "cod_ccos") + QLatin1Char(' ') + Texto(c, "DtfNmbCentroCosto")));
        c.setVariable(QStringLiteral("gStMotiMov"),
                      Variant(Texto(c, "cod_mdej") + QLatin1Char(' ') + Texto(c, "DtfNmbMovDeja")));
        if (EnRango(c.value(ds, QStringLiteral("fec_ingr")), dm_.gDtFecDesde, dm_.gDtFecHasta))
            ingresos_ += 1;
        // An end date inside the range is not enough: the contract must also be in state I.
        if (EnRango(c.value(ds, QStringLiteral("fec_deja")), dm_.gDtFecDesde, dm_.gDtFecHasta) &&
            acti == QLatin1String("I"))
            retiros_ += 1;
        // Published after each contract, so the variables hold the running count up to the current
        // row and the full totals once the last row has passed.
        c.setVariable(QStringLiteral("gDtIngresosTotal"), Variant(ingresos_));
        c.setVariable(QStringLiteral("gDtRetirosTotal"), Variant(retiros_));
    }

private:
    const TDtmNmRiret& dm_;
    double ingresos_ = 0;
    double retiros_ = 0;
};

// The five counts of a row or of a sum, in the order of the report's columns.
struct Cuentas
{
    std::int32_t ingr = 0, reti = 0, retm = 0, rett = 0, acti = 0;
    // retm enters both this total and totalRetiros. With ingr 2, reti 1, retm 3, rett 1 and acti
    // 10, this gives 15 and totalRetiros gives 5, so the two overlap by 3 and do not add up to a
    // head count.
    std::int32_t totalActivos() const { return ingr + retm + acti; }
    std::int32_t totalRetiros() const { return reti + retm + rett; }
    Cuentas& operator+=(const Cuentas& o)
    {
        ingr += o.ingr;
        reti += o.reti;
        retm += o.retm;
        rett += o.rett;
        acti += o.acti;
        return *this;
    }
};

// The script of the division report. The nineteen integers: the sums per municipality (Ciu),
// per department (Dpt) and over the cost-centre table (Cco), and the totals of the row being
// printed (gInActivos, gInRetiros) and of the footer being printed (gInActiC, gInRetiC).
// A count cell prints its number when it is greater than 0 and is blank otherwise.
class GuionDivision
{
public:
    void inicio(ScriptContext& c)
    {
        // Sums and flags are reset together: a flag left over from a previous run would be
        // harmless to an empty sum, but sums left over would be added to the new run's.
        ciu_ = dpt_ = cco_ = {};
        ciuCerrado_ = dptCerrado_ = ccoCerrado_ = false;
        publicar(c, QStringLiteral("Ciu"), ciu_);
        publicar(c, QStringLiteral("Dpt"), dpt_);
        publicar(c, QStringLiteral("Cco"), cco_);
        for (const char* n : {"gInActivos", "gInRetiros", "gInActiC", "gInRetiC"})
            c.setVariable(QString::fromLatin1(n), Variant(std::int32_t(0)));
    }

    void filaDivision(ScriptContext& c)
    {
        // The municipality's footer has already printed these sums, so they are dropped before
        // this row is added. Clearing after fila would lose the first row of the new municipality.
        if (ciuCerrado_) {
            ciu_ = {};
            ciuCerrado_ = false;
        }
        fila(c, QStringLiteral("CdsNmRiret"), "Det", ciu_);
    }
    void filaCentros(ScriptContext& c)
    {
        // Same deferred restart as in filaDivision, for the cost-centre table, whose sums feed no
        // higher level.
        if (ccoCerrado_) {
            cco_ = {};
            ccoCerrado_ = false;
        }
        fila(c, QStringLiteral("CdsCCostos"), "Cco", cco_);
    }

    // A footer prints its sums and adds them on; the sums it printed start again from 0 with
    // the next row of the group below (not in the footer itself, whose cells read them as it
    // prints, nor in a group header, which may print again on a new page).
    void pieMunicipio(ScriptContext& c)
    {
        // Runs before the sums move up, since it only reads ciu_ to fill this footer's cells.
        pie(c, "Ciu", QStringLiteral("Ciu"), ciu_);
        // The restart must come before the addition. With municipalities of 3 and 4 the department
        // reaches 7; after its footer, a municipality of 5 in the next department clears the 7
        // first and leaves 5, not 12.
        if (dptCerrado_) {
            dpt_ = {};
            dptCerrado_ = false;
        }
        dpt_ += ciu_;
        // The department footer's cells read these variables by name, so they have to be current
        // before pieDepartamento runs. This relies on the municipality footer printing ahead of
        // the department's.
        publicar(c, QStringLiteral("Dpt"), dpt_);
        // Only marks the sum as finished; filaDivision does the clearing.
        ciuCerrado_ = true;
    }
    void pieDepartamento(ScriptContext& c)
    {
        // Department sums are not carried any further up. They stay readable until the next
        // municipality footer finds the flag set.
        pie(c, "Dpt", QStringLiteral("Dpt"), dpt_);
        dptCerrado_ = true;
    }
    void pieCentros(ScriptContext& c)
    {
        // The footer's cells start with Tot because the Cco prefix already names the cells of the
        // detail row; the variables they read still end in Cco.
        pie(c, "Tot", QStringLiteral("Cco"), cco_);
        ccoCerrado_ = true;
    }

private:
    // The order matches the members of Cuentas and the first five names of kCeldas. fila pairs
    // them by index, so a change in one list must be made in the others too.
    static constexpr std::array<const char*, 5> kCampos{"CAN_INGR", "CAN_RETI", "CAN_RETM",
                                                        "CAN_RETT", "CAN_ACTI"};
    // Indexes 0 to 4 are the counts, 5 and 6 the two derived totals, which have no dataset field
    // and so no entry in kCampos.
    static constexpr std::array<const char*, 7> kCeldas{"Ingr", "Reti",    "Retm",   "Rett",
                                                        "Acti", "TotActi", "TotReti"};

    // Puts an expression in the cell, not the number: the report evaluates it while printing.
    // valor only decides between expression and blank, so it must equal what the expression will
    // yield. The text is set in both cases, so a blank left by one row does not carry over to the
    // next.
    static void celda(ScriptContext& c, const char* prefijo, int columna, std::int32_t valor,
                      const QString& expresion)
    {
        c.setText(QString::fromLatin1(prefijo) + QString::fromLatin1(kCeldas[columna]),
                  valor > 0 ? expresion : QString());
    }

    // Writes the five variables whose names end in sufijo. Totals are not published here: fila and
    // pie set those for the row or footer at hand.
    static void publicar(ScriptContext& c, const QString& sufijo, const Cuentas& s)
    {
        c.setVariable(QStringLiteral("gInIngr") + sufijo, Variant(s.ingr));
        c.setVariable(QStringLiteral("gInReti") + sufijo, Variant(s.reti));
        c.setVariable(QStringLiteral("gInRetm") + sufijo, Variant(s.retm));
        // The name is gInRetit, unlike the cell name Rett. The list in pie repeats this spelling
        // and the two must stay equal, or the footer cell would read a variable nobody sets.
        c.setVariable(QStringLiteral("gInRetit") + sufijo, Variant(s.rett));
        c.setVariable(QStringLiteral("gInActi") + sufijo, Variant(s.acti));
    }

    // A Null or Empty count is taken as 0, so it prints blank and adds nothing.
    static std::int32_t entero(const Variant& v) { return v.isClear() ? 0 : v.toInteger(); }

    // Shared by both tables: reads the row's counts, fills its seven cells and adds the row to
    // suma. Callers must have restarted suma beforehand if its group was closed.
    void fila(ScriptContext& c, const QString& ds, const char* prefijo, Cuentas& suma)
    {
        Cuentas f;
        // Pointers in the order of kCampos, so that the loop can store each field in its member.
        std::int32_t* destino[] = {&f.ingr, &f.reti, &f.retm, &f.rett, &f.acti};
        for (std::size_t i = 0; i < kCampos.size(); ++i) {
            const QString campo = QString::fromLatin1(kCampos[i]);
            *destino[i] = entero(c.value(ds, campo));
            // Builds the field expression, for instance [CdsNmRiret."CAN_INGR"], with the quotes
            // around the field name.
            celda(c, prefijo, int(i), *destino[i],
                  QLatin1Char('[') + ds + QStringLiteral(".\"") + campo + QStringLiteral("\"]"));
        }
        // Added before publicar below, so the variables already include the row being printed.
        suma += f;
        // These two variables are shared by both tables and overwritten by each row. They hold the
        // row's own totals, not the running sums, and must be set for the row whose cells refer to
        // them.
        c.setVariable(QStringLiteral("gInActivos"), Variant(f.totalActivos()));
        c.setVariable(QStringLiteral("gInRetiros"), Variant(f.totalRetiros()));
        celda(c, prefijo, 5, f.totalActivos(), QStringLiteral("[gInActivos]"));
        celda(c, prefijo, 6, f.totalRetiros(), QStringLiteral("[gInRetiros]"));
        // The suffix follows from the dataset name, because the cell prefix of the division rows,
        // Det, differs from the suffix of their sums, Ciu.
        publicar(c,
                 ds == QLatin1String("CdsNmRiret") ? QStringLiteral("Ciu") : QStringLiteral("Cco"),
                 suma);
    }

    // Shared by the three footers. It does not publish s: the cells refer to variables that fila
    // or pieMunicipio set earlier, while the values in s decide which cells stay blank.
    void pie(ScriptContext& c, const char* prefijo, const QString& sufijo, const Cuentas& s)
    {
        // Parallel to the variable names on the next line and to the first five cells.
        const std::int32_t valores[] = {s.ingr, s.reti, s.retm, s.rett, s.acti};
        const char* variables[] = {"gInIngr", "gInReti", "gInRetm", "gInRetit", "gInActi"};
        for (int i = 0; i < 5; ++i)
            celda(c, prefijo, i, valores[i],
                  QLatin1Char('[') + QString::fromLatin1(variables[i]) + sufijo + QLatin1Char(']'));
        // One pair of variables serves all three footers, so each footer overwrites it just before
        // its own cells are printed.
        c.setVariable(QStringLiteral("gInActiC"), Variant(s.totalActivos()));
        c.setVariable(QStringLiteral("gInRetiC"), Variant(s.totalRetiros()));
        celda(c, prefijo, 5, s.totalActivos(), QStringLiteral("[gInActiC]"));
        celda(c, prefijo, 6, s.totalRetiros(), QStringLiteral("[gInRetiC]"));
    }

    Cuentas ciu_, dpt_, cco_;
    // Set when a footer has printed its sum, and cleared by the next addition at that level, which
    // first restarts the sum from 0.
    bool ciuCerrado_ = false, dptCerrado_ = false, ccoCerrado_ = false;
};

} // namespace

namespace {

// The fields of the staff movement's rows.
const QStringList kCamposMeses = {
    QStringLiteral("MES"),          QStringLiteral("FECHA"),        QStringLiteral("INGRESOS"),
    QStringLiteral("RETIROS"),      QStringLiteral("RETIROS_TEMP"), QStringLiteral("OTRAS"),
    QStringLiteral("INICIO"),       QStringLiteral("FIN"),          QStringLiteral("ROTACION"),
    QStringLiteral("INGRESOS_ANT"), QStringLiteral("RETIROS_ANT"),  QStringLiteral("FIN_ANT"),
    QStringLiteral("ROTACION_ANT"), QStringLiteral("CAMBIO")};
// Column order of the rows LlenarGrupos appends: its eleven values are matched to these names by
// position. Unlike the months there is no FIN_ANT here.
const QStringList kCamposGrupos = {
    QStringLiteral("CODIGO"),       QStringLiteral("NOMBRE"),       QStringLiteral("INGRESOS"),
    QStringLiteral("RETIROS"),      QStringLiteral("INICIO"),       QStringLiteral("FIN"),
    QStringLiteral("ROTACION"),     QStringLiteral("INGRESOS_ANT"), QStringLiteral("RETIROS_ANT"),
    QStringLiteral("ROTACION_ANT"), QStringLiteral("CAMBIO")};

} // namespace

// The datasets must already exist, since they are dereferenced here, and this must have run before
// ReporteMovimiento, which fills the sources created below.
void TDtmNmRiret::crearReportes()
{
    // fuentes_ owns the sources and the reports receive plain pointers. Further push_back calls
    // move only the owning pointers, not the sources themselves, so the addresses handed out
    // earlier stay valid.
    auto fuente = [this](TDataSet& ds) {
        fuentes_.push_back(std::make_unique<DataSetReportSource>(ds));
        return fuentes_.back().get();
    };
    ReportDataSource* seleccion = fuente(*QryNmRiret);
    // One source is enough for the company data of all four reports.
    ReportDataSource* empresa = fuente(*QrGnEmpre);
    ReportDataSource* division = fuente(*CdsNmRiret);
    ReportDataSource* centros = fuente(*CdsCCostos);

    frxRptNmRiret = Cargar("frxRptNmRiret");
    frxRptNmRiret->setDataSource(QStringLiteral("QryNmRiret"), seleccion);
    frxRptNmRiret->setDataSource(QStringLiteral("QryGnEmpre"), empresa);
    // The handlers capture this, so the module must stay at the same address for as long as its
    // reports can print.
    frxRptNmRiret->setValueHandler(
        [this](const QString& n, Variant& v) { return frxRptNmRiretGetValue(n, v); });
    // Shared by the two handlers so that both work on the same counters; their copies keep the
    // object alive after this function returns.
    auto estandar = std::make_shared<GuionEstandar>(*this);
    frxRptNmRiret->onStart([estandar](ScriptContext& c) { estandar->inicio(c); });
    frxRptNmRiret->onBeforePrint(QStringLiteral("MasterData1"),
                                 [estandar](ScriptContext& c) { estandar->contrato(c); });

    // Has no row dataset: its figures come by name from frxRptNmRiretPerGetValue.
    frxRptNmRiretPer = Cargar("frxRptNmRiretPer");
    frxRptNmRiretPer->setDataSource(QStringLiteral("QryGnEmpre"), empresa);
    frxRptNmRiretPer->setValueHandler(
        [this](const QString& n, Variant& v) { return frxRptNmRiretPerGetValue(n, v); });

    frxRptNmReretDivCc = Cargar("frxRptNmReretDivCc");
    frxRptNmReretDivCc->setDataSource(QStringLiteral("CdsNmRiret"), division);
    frxRptNmReretDivCc->setDataSource(QStringLiteral("CdsCCostos"), centros);
    frxRptNmReretDivCc->setDataSource(QStringLiteral("QryGnEmpre"), empresa);
    frxRptNmReretDivCc->setValueHandler(
        [this](const QString& n, Variant& v) { return frxRptNmReretDivCcGetValue(n, v); });
    // A single object behind all six handlers, because the footers need the sums the row handlers
    // gathered. The band names below must be those of the template, since the handlers are
    // attached by name.
    auto guion = std::make_shared<GuionDivision>();
    Report& d = *frxRptNmReretDivCc;
    d.onStart([guion](ScriptContext& c) { guion->inicio(c); });
    d.onBeforePrint(QStringLiteral("MasterData1"),
                    [guion](ScriptContext& c) { guion->filaDivision(c); });
    d.onBeforePrint(QStringLiteral("GFMpio"),
                    [guion](ScriptContext& c) { guion->pieMunicipio(c); });
    d.onBeforePrint(QStringLiteral("GFDpto"),
                    [guion](ScriptContext& c) { guion->pieDepartamento(c); });
    d.onBeforePrint(QStringLiteral("MasterData2"),
                    [guion](ScriptContext& c) { guion->filaCentros(c); });
    d.onBeforePrint(QStringLiteral("SumaCco"), [guion](ScriptContext& c) { guion->pieCentros(c); });

    // Created empty and kept for good: the report holds their plain pointers, so ReporteMovimiento
    // clears and refills these same objects instead of replacing them.
    movMeses_ = std::make_unique<MemoryReportSource>(kCamposMeses);
    movCentros_ = std::make_unique<MemoryReportSource>(kCamposGrupos);
    movDptos_ = std::make_unique<MemoryReportSource>(kCamposGrupos);
    frxRptNmMovimiento = Cargar("frxRptNmMovimiento");
    Report& m = *frxRptNmMovimiento;
    m.setDataSource(QStringLiteral("Meses"), movMeses_.get());
    m.setDataSource(QStringLiteral("Centros"), movCentros_.get());
    m.setDataSource(QStringLiteral("Departamentos"), movDptos_.get());
    m.setDataSource(QStringLiteral("QryGnEmpre"), empresa);
    m.setValueHandler(
        [this](const QString& n, Variant& v) { return frxRptNmMovimientoGetValue(n, v); });
}

// The module keeps ownership; callers must not delete these pointers or use them after the module
// is gone.
QList<Report*> TDtmNmRiret::Reportes() const
{
    return {frxRptNmRiret.get(), frxRptNmRiretPer.get(), frxRptNmReretDivCc.get(),
            frxRptNmMovimiento.get()};
}

namespace {

// The variables every template answers the same way.
bool Comunes(const QString& n, Variant& v, const TDtmGnLibre* lib, const SesionModulo& sesion)
{
    // Falls back to the session's user when there is no library module. Like the other helpers, a
    // name not known here returns false with v untouched, so the caller can go on trying.
    if (n == QLatin1String("gStCodUsua")) {
        v = Variant(lib ? lib->gStCodUsua : sesion.gStUsuario);
        return true;
    }
    if (n == QLatin1String("gStNomProg")) {
        v = Variant(QStringLiteral("ZNmRiret"));
        return true;
    }
    return false;
}

// Kept apart from Comunes because only the standard and the period reports answer these two names.
bool FormatoYEmpresa(const QString& n, Variant& v, const SesionModulo& sesion)
{
    if (n == QLatin1String("gStDateFormat")) {
        v = Variant(FormatSettings().ShortDateFormat);
        return true;
    }
    if (n == QLatin1String("gSmCodEmpr")) {
        v = Variant(sesion.gSmEmpresaActual);
        return true;
    }
    return false;
}

// The month has no leading zero: 15 March 2024 gives 3-2024.
QString MesYAno(TDateTime d)
{
    int ano = 0, mes = 0, dia = 0;
    DecodeDate(d, ano, mes, dia);
    return QString::number(mes) + QLatin1Char('-') + QString::number(ano);
}

} // namespace

// Answers the template's variables by exact, case-sensitive name. The shared helpers come first,
// so a name they know cannot be redefined below.
bool TDtmNmRiret::frxRptNmRiretGetValue(const QString& n, Variant& v) const
{
    if (Comunes(n, v, DtmGnLibre, sesion_) || FormatoYEmpresa(n, v, sesion_))
        return true;
    if (n == QLatin1String("gDtFecDesde")) {
        v = Variant::fromDate(gDtFecDesde);
        return true;
    }
    if (n == QLatin1String("gDtFecHasta")) {
        v = Variant::fromDate(gDtFecHasta);
        return true;
    }
    if (n == QLatin1String("gStDescTitulo")) {
        v = Variant(gStTextoTitulo);
        return true;
    }
    // Built from the stored texts, whereas gDtFecDesde and gDtFecHasta above come from the date
    // fields. Code that changes the range has to set both forms, or heading and dates will
    // disagree.
    if (n == QLatin1String("gStRangoFec")) {
        v = Variant(QStringLiteral("Rango de Fechas: Desde ") + gStTextoDesde +
                    QStringLiteral(" Hasta ") + gStTextoHasta);
        return true;
    }
    return false;
}

bool TDtmNmRiret::frxRptNmRiretPerGetValue(const QString& n, Variant& v) const
{
    if (Comunes(n, v, DtmGnLibre, sesion_) || FormatoYEmpresa(n, v, sesion_))
        return true;
    if (n == QLatin1String("gStRango")) {
        v = Variant(QStringLiteral("Rango de Fechas: Desde ") + gStTextoDesde +
                    QStringLiteral(" Hasta ") + gStTextoHasta);
        return true;
    }
    // The label takes its month from the end of the range alone, so a range from January to March
    // is headed with March. gStCeses does the same.
    if (n == QLatin1String("gStTotalPersonal")) {
        v = Variant(QStringLiteral("Total Personal ") + MesYAno(gDtFecHasta));
        return true;
    }
    if (n == QLatin1String("gStCeses")) {
        v = Variant(QStringLiteral("Ceses ") + MesYAno(gDtFecHasta));
        return true;
    }
    if (n == QLatin1String("gSmTotEmplPer")) {
        v = Variant(gInTotEmplPer);
        return true;
    }
    if (n == QLatin1String("gSmRetirosPer")) {
        v = Variant(gInRetirosPer);
        return true;
    }
    if (n == QLatin1String("gSmIngresosPer")) {
        v = Variant(gInIngresosPer);
        return true;
    }
    // Worked out on request from the three figures above: 100 employees, 8 departures and 5
    // hirings give 97. No copy is stored, so it follows any change in them.
    if (n == QLatin1String("gSmTotGene")) {
        v = Variant(std::int32_t(gInTotEmplPer - gInRetirosPer + gInIngresosPer));
        return true;
    }
    return false;
}

bool TDtmNmRiret::frxRptNmReretDivCcGetValue(const QString& n, Variant& v) const
{
    if (Comunes(n, v, DtmGnLibre, sesion_))
        return true;
    if (n == QLatin1String("gStPeriodo")) {
        // Formats the dates themselves, with the month written out, instead of using the stored
        // range texts.
        v = Variant(QStringLiteral("Periodo Generado  ") +
                    FormatDateTime(QStringLiteral("dd mmmm yyyy"), gDtFecDesde) +
                    QStringLiteral("  al  ") +
                    FormatDateTime(QStringLiteral("dd mmmm yyyy"), gDtFecHasta));
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- staff movement

namespace {

// A rate as the report prints it: two decimals, so that the cells and the sheet agree.
Variant Tasa(double t)
{
    // Scales, rounds to a whole number and scales back: 12.346 becomes 1234.6, then 1235, then
    // 12.35. Halves go away from zero, so negative changes round symmetrically.
    return Variant(std::round(t * 100.0) / 100.0);
}

void LlenarGrupos(MemoryReportSource& fuente, const QList<GrupoMovimiento>& grupos)
{
    // Emptied first, so a second movement does not add its groups to those of the previous one; an
    // empty list leaves the table with no rows.
    fuente.clear();
    for (const GrupoMovimiento& g : grupos)
        fuente.appendRow({Variant(std::int32_t(g.codigo)), Variant(g.nombre),
                          Variant(std::int32_t(g.ingresos)), Variant(std::int32_t(g.retiros)),
                          Variant(std::int32_t(g.inicio)), Variant(std::int32_t(g.fin)),
                          Tasa(g.rotacion), Variant(std::int32_t(g.ingresosAnterior)),
                          Variant(std::int32_t(g.retirosAnterior)), Tasa(g.rotacionAnterior),
                          Tasa(g.cambioRotacion())});
}

} // namespace

// Loads one movement into the report and returns it, still owned by the module. There is a single
// set of sources, so a later call replaces the contents of the report returned before.
Report* TDtmNmRiret::ReporteMovimiento(const MovimientoPersonal& m, const QString& titulo)
{
    // A copy, because the value handler reads totals and message while printing, when the caller's
    // object may be gone.
    movimiento_ = std::make_unique<MovimientoPersonal>(m);
    movTitulo_ = titulo;
    movMeses_->clear();
    // The fourteen values follow the order of kCamposMeses exactly. MES carries the month's name
    // as text and FECHA the same month as a date.
    for (const MesMovimiento& mm : m.meses)
        movMeses_->appendRow(
            {Variant(NombreMesMovimiento(mm.mes)), Variant::fromDate(QDateToDateTime(mm.mes)),
             Variant(std::int32_t(mm.ingresos)), Variant(std::int32_t(mm.retiros)),
             Variant(std::int32_t(mm.retirosTemporales)), Variant(std::int32_t(mm.otrasSalidas)),
             Variant(std::int32_t(mm.inicio)), Variant(std::int32_t(mm.fin)), Tasa(mm.rotacion),
             Variant(std::int32_t(mm.ingresosAnterior)), Variant(std::int32_t(mm.retirosAnterior)),
             Variant(std::int32_t(mm.finAnterior)), Tasa(mm.rotacionAnterior),
             Tasa(mm.cambioRotacion())});
    LlenarGrupos(*movCentros_, m.centros);
    LlenarGrupos(*movDptos_, m.departamentos);
    return frxRptNmMovimiento.get();
}

bool TDtmNmRiret::frxRptNmMovimientoGetValue(const QString& n, Variant& v) const
{
    if (Comunes(n, v, DtmGnLibre, sesion_))
        return true;
    // Before the first ReporteMovimiento there are no totals to read; the common variables above
    // are answered even then.
    if (!movimiento_)
        return false;
    const MovimientoPersonal& m = *movimiento_;
    const TotalMovimiento& t = m.total;
    if (n == QLatin1String("gStRango")) {
        // The emptiness test protects first() and last(), which need at least one element. With a
        // single month both ends show the same name.
        v = m.meses.isEmpty()
                ? Variant(QString())
                : Variant(QStringLiteral("Meses: %1 a %2, comparados con los mismos meses del año "
                                         "anterior")
                              .arg(NombreMesMovimiento(m.meses.first().mes),
                                   NombreMesMovimiento(m.meses.last().mes)));
        return true;
    }
    if (n == QLatin1String("gStDescTitulo")) {
        v = Variant(movTitulo_);
        return true;
    }
    if (n == QLatin1String("gStMensaje")) {
        v = Variant(m.mensaje);
        return true;
    }
    // Rates go through Tasa like those in the rows, so totals and detail show the same number of
    // decimals. A new total needs only one more pair here.
    const std::pair<const char*, Variant> valores[] = {
        {"gInIngresos", Variant(std::int32_t(t.ingresos))},
        {"gInRetiros", Variant(std::int32_t(t.retiros))},
        {"gInInicio", Variant(std::int32_t(t.inicio))},
        {"gInFin", Variant(std::int32_t(t.fin))},
        {"gFlRotacion", Tasa(t.rotacion)},
        {"gInIngresosAnt", Variant(std::int32_t(t.ingresosAnterior))},
        {"gInRetirosAnt", Variant(std::int32_t(t.retirosAnterior))},
        {"gInFinAnt", Variant(std::int32_t(t.finAnterior))},
        {"gFlRotacionAnt", Tasa(t.rotacionAnterior)},
        {"gFlCambio", Tasa(t.cambioRotacion())}};
    for (const auto& [nombre, valor] : valores)
        if (n == QLatin1String(nombre)) {
            v = valor;
            return true;
        }
    // An unknown name is reported as unanswered and v keeps the value it came with.
    return false;
}
