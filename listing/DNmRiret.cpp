// The listing data module: its datasets and fields, the selection statement and its variants,
// the lookups of the current company and the derived fields, the period movement counts, the
// record-count caption and the audit stamps.
#include "listing/DNmRiret.h"

#include "library/UGnLibre.h"
#include "listing/DNmRiret_movimiento.h"
#include "platform/core/dateformat.h"
#include "platform/core/exceptions.h"
#include "platform/data/clientdataset.h"
#include "platform/remote/sclientdataset.h"
#include "platform/report/report.h"
#include "platform/report/reportdatasource.h"
#include "report_form/sesionmodulo.h"

#include <QPrinter>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace {

// Set as the last step of the constructor and cleared by the destructor, so Instancia() returns
// null until a module is fully built.
TDtmNmRiret* gInstancia = nullptr;

// The columns stand in the same order as the entries of kCamposSel that have an origin, so a
// column added here needs its entry at the same place there. The FROM clause must stay alone in
// the last element: SentenciaEmpleadosSeleccion searches for that exact text to cut the column
// list off.
const QString kSelFijas[] = {
    QStringLiteral("SELECT PA.COD_EMPR, CO.COD_EMPL, CO.NRO_CONT, CO.COD_CCOS, CO.FEC_INGR, "
                   "CO.FEC_DEJA, CO.COD_MDEJ, CO.TIP_CONT, CO.IND_ACTI,"),
    QStringLiteral("       CO.ACT_USUA, CO.ACT_HORA, CO.ACT_ESTA, PA.SAL_MINL, CO.SUE_BASI, "
                   "CO.COD_TNOM, CO.COD_GPRO, CO.RMT_NIVE,"),
    QStringLiteral("       CO.COD_NIV1, CO.COD_NIV2, CO.COD_NIV3, CO.COD_NIV4, CO.COD_NIV5, "
                   "CO.COD_NIV6, CO.COD_NIV7, CO.FEC_CONT"),
    QStringLiteral("FROM NM_PARAM PA, NM_CONTR CO"),
};

// Takes contracts that began in the range, ended in it, or were running when it began, plus those
// that begin between fecdesde1 and fechasta1, the month after the range. The parenthesis opened in
// the first piece closes in the last one, so the pieces work only together and in this order.
const QString kSelPais6[] = {
    QStringLiteral("WHERE CO.COD_EMPR = PA.COD_EMPR AND ((fec_ingr >= :fecdesde  and "
                   "fec_ingr <= :fechasta) or"),
    QStringLiteral("((CO.fec_deja >= :fecdesde and CO.fec_deja <= :fechasta) and "
                   "CO.ind_acti =  'I' ) or"),
    QStringLiteral("((CO.fec_ingr < :fecdesde) and Not(CO.fec_deja < :fecdesde and "
                   "CO.ind_acti =  'I')) or"),
    QStringLiteral(" (CO.fec_ingr >= :fecdesde1  and CO.fec_ingr <= :fechasta1))"),
};

// Takes active contracts that began by the end date, however long ago, and contracts no longer
// active whose end date falls in the range. A contract still active that begins after fechasta is
// left out.
const QString kSelDivision[] = {
    QStringLiteral(" WHERE CO.COD_EMPR = PA.COD_EMPR AND ((CO.fec_ingr <= :fechasta and "
                   "CO.IND_ACTI = 'A') or"),
    QStringLiteral("     ((CO.IND_ACTI <> 'A' AND (CO.fec_deja >= :fecdesde and "
                   "CO.fec_deja <= :fechasta  ))) )"),
};

// Takes contracts that began in the range, and inactive ones that ended in it. A contract that
// began earlier and is still active is not selected here, unlike in the other two variants.
const QString kSelEstandar[] = {
    QStringLiteral("WHERE CO.COD_EMPR = PA.COD_EMPR AND ((fec_ingr >= :fecdesde  and "
                   "CO.fec_ingr <= :fechasta) or"),
    QStringLiteral("((CO.fec_deja >= :fecdesde and CO.fec_deja <= :fechasta ) and "
                   "CO.ind_acti =  'I' ))"),
};

// Appended after whichever variant was chosen. Each variant keeps its OR alternatives inside one
// closed pair of parentheses; without it this condition would bind to the last alternative alone
// and rows of other companies would come through.
const QString kSelEmpresa = QStringLiteral("and PA.cod_empr = :codempre");

// One row describes one field of the selection. The same table builds the dataset in crearDatasets
// and the name-to-column pairs of OrigenesSeleccion, so both follow a change made here.
struct CampoSel
{
    const char* nombre;
    TFieldType tipo;
    // Length for the two text types; 0 for the types that have none.
    int tamano;
    // Holds accented letters, so it is read with fromUtf8, while the plain names go through
    // fromLatin1.
    const char* etiqueta;
    const char* origen; // nullptr: derived
};

constexpr TFieldType S = TFieldType::ftFixedChar;
constexpr TFieldType V = TFieldType::ftString;
constexpr TFieldType I16 = TFieldType::ftSmallint;
constexpr TFieldType I32 = TFieldType::ftInteger;
constexpr TFieldType F = TFieldType::ftFloat;
constexpr TFieldType D = TFieldType::ftDateTime;

// The fields of the selection in dataset order. The labels of DtfNomEmple and DTfApeEmpl
// follow what the fields hold: the first holds the surnames, the second the given names.
const CampoSel kCamposSel[] = {
    {"cod_empr", I16, 0, "Código Empresa", "PA.COD_EMPR"},
    {"cod_empl", F, 0, "Identificación", "CO.COD_EMPL"},
    {"nro_cont", S, 12, "Nro. Contrato", "CO.NRO_CONT"},
    {"cod_ccos", I16, 0, "Centro Costo", "CO.COD_CCOS"},
    {"fec_ingr", D, 0, "Fecha Ingreso", "CO.FEC_INGR"},
    {"fec_deja", D, 0, "Fecha Retiro", "CO.FEC_DEJA"},
    {"cod_mdej", S, 5, "Motivo Retiro", "CO.COD_MDEJ"},
    {"tip_cont", S, 1, "Tipo Contrato", "CO.TIP_CONT"},
    {"ind_acti", S, 1, "Ind. Actividad", "CO.IND_ACTI"},
    {"act_usua", S, 8, "Usuario", "CO.ACT_USUA"},
    {"act_hora", D, 0, "Fecha", "CO.ACT_HORA"},
    {"act_esta", S, 1, "Operación", "CO.ACT_ESTA"},
    {"sal_minl", F, 0, "Salario Mínimo Legal", "PA.SAL_MINL"},
    {"sue_basi", F, 0, "Sueldo Básico", "CO.SUE_BASI"},
    {"COD_TNOM", I16, 0, "Clase de Nómina", "CO.COD_TNOM"},
    {"COD_GPRO", I16, 0, "Gupo Prototipo", "CO.COD_GPRO"},
    {"RMT_NIVE", I32, 0, "RMT Nivel", "CO.RMT_NIVE"},
    {"COD_NIV1", I32, 0, "Nivel 1", "CO.COD_NIV1"},
    {"COD_NIV2", I32, 0, "Nivel 2", "CO.COD_NIV2"},
    {"COD_NIV3", I32, 0, "Nivel 3", "CO.COD_NIV3"},
    {"COD_NIV4", I32, 0, "Nivel 4", "CO.COD_NIV4"},
    {"COD_NIV5", I32, 0, "Nivel 5", "CO.COD_NIV5"},
    {"COD_NIV6", I32, 0, "Nivel 6", "CO.COD_NIV6"},
    {"COD_NIV7", I32, 0, "Nivel 7", "CO.COD_NIV7"},
    {"FEC_CONT", D, 0, "Fecha Contrato", "CO.FEC_CONT"},
    {"DtfNomEmple", V, 25, "Apellidos Empleado", nullptr},
    {"DTfApeEmpl", V, 25, "Nombres Empleado", nullptr},
    {"DtfNmbCentroCosto", V, 90, "Centro de Costo", nullptr},
    {"DtfNmbMovDeja", V, 40, "Nombre Motivo de Retiro", nullptr},
    {"DtfPAI_RESI", I16, 0, "Código País Residencia", nullptr},
    {"DtfDTO_RESI", I16, 0, "Código Departamento Residencia", nullptr},
    {"DtfMPI_RESI", I16, 0, "Código Municipio Residencia", nullptr},
    {"DtfLOC_RESI", I16, 0, "Código Localidad Residencia", nullptr},
    {"DtfNOM_PAIRE", V, 30, "Nombre País Residencia", nullptr},
    {"DtfNOM_DTORE", V, 30, "Nombre Departamento Residencia", nullptr},
    {"DtfNOM_MPIRE", V, 30, "Nombre Municipio Residencia", nullptr},
};

// Gives every dataset of the module the same starting state. The audit columns of the selection
// are filled by sellarAuditoria from the dataset's events. The caller owns the result and still
// has to add the fields, parameters and index.
std::unique_ptr<SClientDataSet> crear(const char* nombre, const char* proveedor)
{
    auto ds = std::make_unique<SClientDataSet>();
    ds->SetName(QString::fromLatin1(nombre));
    ds->SetProviderName(QString::fromLatin1(proveedor));
    ds->SetCompany(0);
    ds->SetSAuditFields(false);
    return ds;
}

void campos(TDataSet& ds, std::initializer_list<std::tuple<const char*, TFieldType, int>> l)
{
    for (const auto& [n, t, z] : l)
        ds.AddField(QString::fromLatin1(n), t, z);
}

// The company's record as the reports' letterheads read it.
std::unique_ptr<SClientDataSet> crearEmpresa(const char* nombre)
{
    std::unique_ptr<SClientDataSet> ds = crear(nombre, "DtsPGnEmpre");
    ds->SetCommandText(QStringLiteral("SELECT * FROM GN_EMPRE WHERE COD_EMPR = :PCODEMPR"));
    // Must remain the first parameter: AbrirEmpresa fills it by position, not by name.
    ds->Params().CreateParam(I16, QStringLiteral("PCODEMPR"), TParamType::ptInput);
    campos(*ds, {{"cod_empr", I16, 0}, {"nom_empr", S, 80}, {"emp_defa", S, 1},
                 {"dir_empr", S, 60},  {"tel_empr", S, 30}, {"nit_empr", F, 0},
                 {"nom_base", S, 8},   {"ini_empr", S, 10}, {"bmp_repo", TFieldType::ftBlob, 0},
                 {"act_usua", S, 8},   {"act_hora", D, 0},  {"act_esta", S, 1},
                 {"rif_empr", S, 20},  {"num_segu", S, 20}, {"num_ince", S, 13},
                 {"pai_empr", I16, 0}, {"TIP_ENTI", S, 1},  {"cod_mone", I16, 0},
                 {"GRU_EMPR", S, 1},   {"IND_ESTA", S, 1}});
    return ds;
}

// Finds the parameter or creates it, so preparing the same dataset again reuses its parameters
// instead of adding a second one with the same name. The type is set in both cases because a
// parameter found may have been created with another.
TParam* parametro(TDataSet& ds, const QString& nombre, TFieldType tipo)
{
    TParam* p = ds.Params().FindParam(nombre);
    if (!p)
        p = ds.Params().CreateParam(tipo, nombre, TParamType::ptInput);
    p->SetDataType(tipo);
    return p;
}

// Names already found in a small lookup, by key, as the UTF-8 bytes of the lookup's name field
// (none: the key is not there), good while the lookup's records stay as they were. A selection
// holds few distinct cost centres, reasons and divisions, so most rows copy their names from
// here instead of searching the lookup again.
template <typename Clave> struct Nombres
{
    // The lookup and the content version that the names were read from; nombreDe empties the map
    // as soon as either differs.
    const TDataSet* ds = nullptr;
    std::uint64_t version = 0;
    std::unordered_map<Clave, std::optional<std::string>> nombres;
};

// The name of the lookup's record with the key (buscar: FindKey on the lookup and its name
// field read), through the names already found.
template <typename Clave, typename Buscar>
const std::optional<std::string>& nombreDe(Nombres<Clave>& n, const TDataSet& ds,
                                           const Clave& clave, Buscar buscar)
{
    // Reopening a lookup, for instance for another selection, makes the names found before
    // worthless, so the check comes ahead of every search in the map.
    if (n.ds != &ds || n.version != ds.ContentVersion()) {
        n.nombres.clear();
        n.ds = &ds;
        n.version = ds.ContentVersion();
    }
    // A key that is missing from the lookup is stored too, as an empty optional, so rows with an
    // unknown code do not repeat the search. The reference returned points into the map and holds
    // until the map is next cleared.
    auto it = n.nombres.find(clave);
    if (it == n.nombres.end())
        it = n.nombres.emplace(clave, buscar()).first;
    return it->second;
}

// The name field of the record a search found, or none when it found nothing.
std::optional<std::string> nombreHallado(bool hallado, const TField& nombre)
{
    // The callers pass the search itself as the first argument, so it has already run when this
    // body reads the field, and the text comes from the record just found. The field is not read
    // when the search failed.
    return hallado ? std::optional<std::string>(std::in_place, nombre.AsUtf8()) : std::nullopt;
}

// Both bounds belong to the range. The time of day counts too: a moment later on the day of hasta
// is outside when hasta carries no time.
bool dentro(TDateTime d, TDateTime desde, TDateTime hasta)
{
    return d >= desde && d <= hasta;
}

} // namespace

// The fields the derived-field computation reads and writes, found once.
struct TDtmNmRiret::Campos
{
    // crearDatasets fills this struct by position, so the order of the members here and of the
    // values there must change together. The pointers belong to the datasets and are valid as long
    // as those are.
    TField *selEmpr, *selEmpl, *selCcos, *selMdej;
    TField *nomEmple, *apeEmpl, *nmbCcos, *nmbMdej, *pai, *dto, *mpi, *loc, *nomDto, *nomMpi;
    TField *emNom, *emApe, *emPai, *emDto, *emMpi, *emLoc;
    TField *ccNom, *mdNom, *dpNom, *mpNom;
    QList<SClientDataSet*> busquedas; // the company's lookups, in the order of their statements
    Nombres<qint64> centros, departamentos, municipios;
    Nombres<std::string> motivos; // the company's two bytes, then the reason's code
};

// The order of the steps matters: GuardarSentencias copies statements that crearDatasets has set,
// and it has to do so before any lookup is opened, because opening one rewrites its statement.
TDtmNmRiret::TDtmNmRiret(const SesionModulo& sesion, QObject* owner)
    : QObject(owner), sesion_(sesion)
{
    setObjectName(QStringLiteral("DtmNmRiret"));
    crearDatasets();
    crearResumenes();
    crearReportes();
    GuardarSentencias();
    gInstancia = this;
}

TDtmNmRiret::~TDtmNmRiret()
{
    // When a second module was created in the meantime, the pointer already names that one and
    // must survive the end of this one.
    if (gInstancia == this)
        gInstancia = nullptr;
}

TDtmNmRiret* TDtmNmRiret::Instancia()
{
    return gInstancia;
}

void TDtmNmRiret::crearDatasets()
{
    QryNmRiret = crear("QryNmRiret", "DtsPNmRiret");
    for (const CampoSel& c : kCamposSel) {
        const QString n = QString::fromLatin1(c.nombre);
        // A field without an origin is not expected from the server; QryNmRiretCalcFields gives it
        // its value for each record.
        TField* f = c.origen ? QryNmRiret->AddField(n, c.tipo, c.tamano)
                             : QryNmRiret->AddCalcField(n, c.tipo, c.tamano);
        f->SetDisplayLabel(QString::fromUtf8(c.etiqueta));
    }
    // The handlers capture this, so they must not outlive the module. Opening and closing both
    // announce the record count, which makes the caption fall back to 0 when the selection closes.
    QryNmRiret->OnCalcFields = [this](TDataSet& ds) { QryNmRiretCalcFields(ds); };
    QryNmRiret->AfterOpen = [this](TDataSet&) { mostrarCantidad(); };
    QryNmRiret->AfterClose = [this](TDataSet&) { mostrarCantidad(); };
    // A new record takes the session's company at once and the operation mark "A"; the edit
    // handler below stamps "M" instead.
    QryNmRiret->OnNewRecord = [this](TDataSet& ds) {
        ds.FieldByName(QStringLiteral("cod_empr"))->SetAsSmallInt(sesion_.gSmEmpresaActual);
        sellarAuditoria(ds, QStringLiteral("A"));
    };
    QryNmRiret->AfterEdit = [this](TDataSet& ds) { sellarAuditoria(ds, QStringLiteral("M")); };

    QryBiEmple = crear("QryBiEmple", "DtsPBiEmple");
    QryBiEmple->SetCommandText(QStringLiteral(
        "select   cod_empr,cod_empl, nom_empl, ape_empl, fec_naci, sex_empl,pai_resi, dto_resi, "
        "mpi_resi, loc_resi\nfrom     bi_emple\nwhere  cod_empr = :cod_empr"));
    QryBiEmple->Params().CreateParam(I16, QStringLiteral("cod_empr"), TParamType::ptInput);
    campos(*QryBiEmple, {{"cod_empr", I16, 0},
                         {"cod_empl", F, 0},
                         {"nom_empl", S, 25},
                         {"ape_empl", S, 25},
                         {"fec_naci", D, 0},
                         {"sex_empl", S, 1},
                         {"pai_resi", I16, 0},
                         {"dto_resi", I16, 0},
                         {"mpi_resi", I16, 0},
                         {"loc_resi", I16, 0}});
    // The key order that QryNmRiretCalcFields follows when it searches: company first, then
    // employee code. Changing the order here means changing the values passed to FindNumericKey.
    QryBiEmple->SetIndexFieldNames(QStringLiteral("cod_empr;cod_empl"));

    QryGnCcost = crear("QryGnCcost", "DtsPGnCcost");
    QryGnCcost->SetCommandText(QStringLiteral(
        "select  cod_empr,cod_ccos,nom_ccos\nfrom    gn_ccost\nwhere cod_empr = :pcodempr"));
    QryGnCcost->Params().CreateParam(I16, QStringLiteral("pcodempr"), TParamType::ptInput);
    campos(*QryGnCcost, {{"cod_empr", I16, 0}, {"cod_ccos", I16, 0}, {"nom_ccos", S, 90}});
    QryGnCcost->SetIndexFieldNames(QStringLiteral("cod_empr;cod_ccos"));

    QryNmMdeja = crear("QryNmMdeja", "DtsPNmMdeja");
    QryNmMdeja->SetCommandText(QStringLiteral(
        "select cod_empr,cod_mdej,nom_mdej\nfrom    nm_mdeja\nwhere cod_empr = :pcodempr"));
    QryNmMdeja->Params().CreateParam(I16, QStringLiteral("pcodempr"), TParamType::ptInput);
    campos(*QryNmMdeja, {{"cod_empr", I16, 0}, {"cod_mdej", S, 5}, {"nom_mdej", S, 40}});
    // The reason's code is text, so this lookup is searched with FindKey and variants, not with
    // FindNumericKey like the others.
    QryNmMdeja->SetIndexFieldNames(QStringLiteral("cod_empr;cod_mdej"));

    // Has no company parameter and is not among the lookups of AbrirBusquedasEmpresa; it opens
    // together with QryGnDpto the first time a row needs a department's name.
    QryGnMpio = crear("QryGnMpio", "DtsPGnMpio");
    campos(*QryGnMpio,
           {{"cod_pais", I16, 0}, {"cod_dpto", I16, 0}, {"cod_mpio", I16, 0}, {"nom_mpio", S, 30}});
    QryGnMpio->SetIndexFieldNames(QStringLiteral("cod_pais;cod_dpto;cod_mpio"));

    QryGnDpto = crear("QryGnDpto", "DtsPGnDpto");
    // The department's name comes in a field called nom_mpio, the same name QryGnMpio uses for the
    // municipality's. The country stands last among the fields but first in the index, and
    // searches follow the index.
    campos(*QryGnDpto, {{"cod_dpto", I16, 0}, {"nom_mpio", S, 30}, {"cod_pais", I16, 0}});
    QryGnDpto->SetIndexFieldNames(QStringLiteral("cod_pais;cod_dpto"));

    QryGnEmpre = crearEmpresa("QryGnEmpre");

    QrGnEmpre = crear("QrGnEmpre", "DtsGnEmpre");
    QrGnEmpre->Params().CreateParam(I16, QStringLiteral("PSM_COD_EMPR"), TParamType::ptInput);
    QrGnEmpre->AddField(QStringLiteral("COD_EMPR"), I16)->SetRequired(true);
    QrGnEmpre->AddField(QStringLiteral("INI_EMPR"), S, 10)->SetRequired(true);
    QrGnEmpre->AddField(QStringLiteral("NOM_EMPR"), S, 80)->SetRequired(true);
    QrGnEmpre->AddField(QStringLiteral("BMP_REPO"), TFieldType::ftBlob);
    QrGnEmpre->AddField(QStringLiteral("NIT_EMPR"), F)->SetRequired(true);
    QrGnEmpre->AddField(QStringLiteral("PAI_EMPR"), I16);
    QrGnEmpre->SetIndexFieldNames(QStringLiteral("COD_EMPR"));

    QryNmDecon = crear("QryNmDecon", "DtsPNmDecon");
    QryNmDecon->SetCommandText(QStringLiteral(
        "SELECT DE.COD_VARI, DE.VAL_VARI\n  FROM NM_DECON DE\n WHERE DE.COD_EMPR =:PSMCOD_MPR "
        "AND DE.COD_EMPL =:PFLCOD_EMPL AND DE.NRO_CONT =:PSTNRO_CONT AND\n       DE.COD_VARI "
        "= :PSTCOD_VARI"));
    QryNmDecon->Params().CreateParam(I16, QStringLiteral("PSMCOD_MPR"), TParamType::ptInput);
    QryNmDecon->Params().CreateParam(F, QStringLiteral("PFLCOD_EMPL"), TParamType::ptInput);
    QryNmDecon->Params().CreateParam(V, QStringLiteral("PSTNRO_CONT"), TParamType::ptInput);
    QryNmDecon->Params().CreateParam(V, QStringLiteral("PSTCOD_VARI"), TParamType::ptInput);
    campos(*QryNmDecon, {{"COD_VARI", S, 8}, {"VAL_VARI", S, 20}});

    auto campo = [](SClientDataSet& ds, const char* n) {
        return ds.FieldByName(QString::fromLatin1(n));
    };
    // The values are matched to the members of Campos by position alone. All the fields have to
    // exist by now, since their addresses are kept. The list of lookups must have the order of
    // gLsSentencias, because AbrirBusquedasEmpresa pairs the two by index.
    c_ = std::make_unique<Campos>(Campos{campo(*QryNmRiret, "cod_empr"),
                                         campo(*QryNmRiret, "cod_empl"),
                                         campo(*QryNmRiret, "cod_ccos"),
                                         campo(*QryNmRiret, "cod_mdej"),
                                         campo(*QryNmRiret, "DtfNomEmple"),
                                         campo(*QryNmRiret, "DTfApeEmpl"),
                                         campo(*QryNmRiret, "DtfNmbCentroCosto"),
                                         campo(*QryNmRiret, "DtfNmbMovDeja"),
                                         campo(*QryNmRiret, "DtfPAI_RESI"),
                                         campo(*QryNmRiret, "DtfDTO_RESI"),
                                         campo(*QryNmRiret, "DtfMPI_RESI"),
                                         campo(*QryNmRiret, "DtfLOC_RESI"),
                                         campo(*QryNmRiret, "DtfNOM_DTORE"),
                                         campo(*QryNmRiret, "DtfNOM_MPIRE"),
                                         campo(*QryBiEmple, "nom_empl"),
                                         campo(*QryBiEmple, "ape_empl"),
                                         campo(*QryBiEmple, "pai_resi"),
                                         campo(*QryBiEmple, "dto_resi"),
                                         campo(*QryBiEmple, "mpi_resi"),
                                         campo(*QryBiEmple, "loc_resi"),
                                         campo(*QryGnCcost, "nom_ccos"),
                                         campo(*QryNmMdeja, "nom_mdej"),
                                         campo(*QryGnDpto, "nom_mpio"),
                                         campo(*QryGnMpio, "nom_mpio"),
                                         {QryBiEmple.get(), QryGnCcost.get(), QryNmMdeja.get()},
                                         {},
                                         {},
                                         {},
                                         {}});
}

// Created on the first call and kept for the later ones, so a module that never prints never
// builds a printer. The module keeps ownership; callers must not delete it.
QPrinter* TDtmNmRiret::Impresora() const
{
    if (!impresora_)
        impresora_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return impresora_.get();
}

// The field remains in the dataset and in the statement, and OrigenesSeleccion still lists it, so
// callers have to apply this exclusion themselves.
QStringList TDtmNmRiret::CamposExcluidosSeleccion()
{
    return {QStringLiteral("FEC_CONT")};
}

// Derived fields are skipped because there is no column a condition could name. For example,
// "cod_ccos" gives "CO.COD_CCOS", while "DtfNmbCentroCosto" gives nothing.
QList<QPair<QString, QString>> TDtmNmRiret::OrigenesSeleccion()
{
    QList<QPair<QString, QString>> r;
    for (const CampoSel& c : kCamposSel)
        if (c.origen)
            r.push_back({QString::fromLatin1(c.nombre), QString::fromLatin1(c.origen)});
    return r;
}

// A dataset added to crearDatasets has to be added to this list as well, or it stays without a
// connection when it is opened.
void TDtmNmRiret::SetConexion(SDCOMConnection* conexion)
{
    for (SClientDataSet* ds :
         {QryNmRiret.get(), QryBiEmple.get(), QryGnCcost.get(), QryNmMdeja.get(), QryGnMpio.get(),
          QryGnDpto.get(), QryGnEmpre.get(), QrGnEmpre.get(), QryNmDecon.get()})
        ds->SetRemoteServer(conexion);
}

// Reads the company into a dataset of its own, so QryGnEmpre, on which PaisEmpresa depends, keeps
// its record. The connection is taken from QryGnEmpre, so SetConexion has to come first. The
// caller owns the result.
std::unique_ptr<SClientDataSet> TDtmNmRiret::AbrirEmpresa(std::int16_t empresa) const
{
    std::unique_ptr<SClientDataSet> ds = crearEmpresa("QryGnEmpreLog");
    ds->SetRemoteServer(QryGnEmpre->RemoteServer());
    ds->Params().Items(0)->SetAsSmallInt(empresa);
    ds->Open();
    return ds;
}

// Keeps the statements as designed, since AbrirBusquedasEmpresa replaces the text in the datasets
// and needs the unchanged one each time. The employees' statement must be the first:
// prepararEmpleados and DBQbe1SetupParametros take it with first().
void TDtmNmRiret::GuardarSentencias()
{
    gLsSentencias = {QryBiEmple->CommandText(), QryGnCcost->CommandText(),
                     QryNmMdeja->CommandText()};
}

// ---------------------------------------------------------------- lookups of the company

QString TDtmNmRiret::QuitarCondicionEmpresa(const QString& sentencia)
{
    // The statement is split at WHERE so that a company column in the select list is not mistaken
    // for the condition. "select ... from gn_ccost where cod_empr = :pcodempr" leaves just the
    // part before "where", which reads every company. Keywords and column are recognised in all
    // capitals or all small letters, not mixed.
    int w = sentencia.indexOf(QStringLiteral("WHERE"));
    if (w < 0)
        w = sentencia.indexOf(QStringLiteral("where"));
    const QString cabeza = w < 0 ? QString() : sentencia.left(w);
    const QString cola = w < 0 ? sentencia : sentencia.mid(w);

    // One dot anywhere makes the statement count as qualified, and the column is then looked for
    // after a dot, otherwise after a space.
    const bool calificado = sentencia.contains(QLatin1Char('.'));
    const QChar antes = calificado ? QLatin1Char('.') : QLatin1Char(' ');
    int pos = cola.indexOf(antes + QStringLiteral("COD_EMPR"));
    if (pos < 0)
        pos = cola.indexOf(antes + QStringLiteral("cod_empr"));
    if (pos < 0)
        return sentencia;
    // For a qualified column the cut also takes the alias, which must be a single letter. In
    // "WHERE A.COD_EMPR = :P AND A.X = 1" the dot is at 7 and the cut at 6, so "WHERE " remains.
    const int corte = calificado ? pos - 1 : pos;

    int y = cola.indexOf(QStringLiteral("AND"));
    if (y < 0)
        y = cola.indexOf(QStringLiteral("and"));
    // Drops everything from the company column through the first AND, so the company condition has
    // to come first in the WHERE part. "where cod_empr = :p and x = 1" becomes "where x = 1".
    if (y >= 0)
        return cabeza + cola.left(std::max(0, corte)) + cola.mid(y + 3);
    if (!cola.contains(QStringLiteral("OR")) && !cola.contains(QStringLiteral("or")))
        return cabeza;
    // A WHERE part joined only by OR: the condition cannot be taken out on its own.
    return sentencia;
}

void TDtmNmRiret::AbrirBusquedasEmpresa(const QList<SClientDataSet*>& busquedas,
                                        std::int16_t empresa)
{
    // Statement and lookup are paired by index, and the shorter of the two lists ends the loop.
    for (int i = 0; i < busquedas.size() && i < gLsSentencias.size(); ++i) {
        SClientDataSet* ds = busquedas[i];
        if (!ds)
            continue;
        TParam* primero = ds->Params().Count() > 0 ? ds->Params().Items(0) : nullptr;
        if (empresa != 0) {
            // A lookup opened for a company is left as it is, which keeps this cheap enough to
            // call for each record. Whoever needs it read again must close it first, as
            // DBQbe1SetupParametros does. A null parameter means it was opened for all companies,
            // so it is opened again here.
            if (ds->Active() && primero && !primero->IsNull())
                continue;
            ds->Close();
            ds->SetCommandText(gLsSentencias[i]);
            // Has to follow SetCommandText, because it may replace the designed statement, and
            // precede Open. It removes only parameters after the first, so primero still points to
            // the company's parameter.
            if (ds == QryBiEmple.get())
                prepararEmpleados(*ds, empresa);
            if (primero)
                primero->SetAsSmallInt(empresa);
            ds->Open();
        } else {
            if (ds->Active())
                continue;
            ds->SetCommandText(QuitarCondicionEmpresa(gLsSentencias[i]));
            if (ds == QryBiEmple.get())
                prepararEmpleados(*ds, empresa);
            // Null marks the lookup as opened without a company; the test in the other branch
            // relies on it to notice a later change to a real company.
            if (primero)
                primero->Clear();
            ds->Open();
        }
    }
}

namespace {

// A large selection needs most of the company's employees, and reading them all costs less than
// finding the selection's ones on the server: by their codes up to 50,000 contracts, by the
// condition up to 25,000 (measured on a company of 80,000 employees).
constexpr int kPorCodigos = 50000;
constexpr int kPorCondicion = 25000;

// The employees' lookup keeps only its company parameter, the first.
void soloParametroEmpresa(TParams& params)
{
    // Removes from the end, so the first parameter is never touched and no index shifts under the
    // loop.
    while (params.Count() > 1)
        params.RemoveParam(params.Items(params.Count() - 1));
}

bool motorSqlite(const SesionModulo& sesion)
{
    return sesion.gStMotor.compare(QLatin1String("SQLITE"), Qt::CaseInsensitive) == 0;
}

} // namespace

// The employees' lookup opens with the current selection's employees when it was made for this
// company and the selection is not large, else with the statement just given; parameters beyond
// the company go with the selection's employees only. On SQLite the employees are named by their
// codes, read from the open selection (running the selection's condition again would read each
// of its contracts once more from the file, one page a contract).
void TDtmNmRiret::prepararEmpleados(SClientDataSet& ds, std::int16_t empresa)
{
    // An earlier opening may have left the dates or the list of codes behind; the designed
    // statement knows none of them. This happens before the early return, so company 0 also starts
    // with just its own parameter.
    soloParametroEmpresa(ds.Params());
    // Returning here leaves the statement the caller has set, which reads all the employees it
    // covers. The remembered selection comes from DBQbe1SetupParametros and is of no use for
    // another company, nor is a closed dataset for reading codes.
    if (empresa == 0 || empresa != empleadosEmpresa_ || empleadosSeleccion_.isEmpty() ||
        !empleadosParametros_ || !QryNmRiret->Active())
        return;
    const int filas = QryNmRiret->RecordCount();
    if (filas <= kPorCodigos && motorSqlite(sesion_)) {
        int ancho = 0;
        const QByteArray codigos = CodigosEmpleados(*QryNmRiret, c_->selEmpl->Index(), ancho);
        // Well inside the requests a server takes (TramaMaxima, 4 MB unless set otherwise).
        constexpr qsizetype kCodigosMaximos = 1 << 20;
        // A code has at most 15 digits and a sign, so 50,000 of them take at most 800,000 bytes,
        // below this limit of 1,048,576. The limit starts to matter if kPorCodigos is raised. An
        // empty list means the codes could not be used, and the condition is tried next.
        if (!codigos.isEmpty() && codigos.size() <= kCodigosMaximos) {
            ds.SetCommandText(SentenciaEmpleadosCodigos(gLsSentencias.first()));
            // The text is exactly count times width long, so the division has no remainder: 9
            // bytes at width 3 are 3 codes. The width is above 0 whenever the text is not empty.
            parametro(ds, QStringLiteral("cantidad"), I32)
                ->SetAsInteger(std::int32_t(codigos.size() / ancho));
            parametro(ds, QStringLiteral("ancho"), I32)->SetAsInteger(ancho);
            parametro(ds, QStringLiteral("codigos"), TFieldType::ftBlob)
                ->SetValue(Variant::fromBinary(codigos));
            return;
        }
    }
    // Reached on other engines, or when the codes did not serve. With 30,000 contracts SQLite
    // normally still goes by codes, while another engine reads all the company's employees.
    if (filas > kPorCondicion)
        return;
    empleadosPorCondicion(ds);
}

void TDtmNmRiret::empleadosPorCondicion(SClientDataSet& ds)
{
    // The values come from the copy made when the selection was prepared, so the subquery runs
    // with the same dates and company as the selection. The lookup's own company parameter has
    // another name and is filled by the caller.
    ds.SetCommandText(empleadosSeleccion_);
    for (int i = 0; i < empleadosParametros_->Count(); ++i) {
        const TParam* p = empleadosParametros_->Items(i);
        parametro(ds, p->Name(), p->DataType())->SetValue(p->Value());
    }
}

QByteArray TDtmNmRiret::CodigosEmpleados(TDataSet& seleccion, int campo, int& ancho)
{
    // Builds one text of equal cells, each code right-aligned, sorted and without repeats. Codes
    // 120, 7, 45 and 120 give "  7 45120" with ancho 3. ancho is set only when the result is not
    // empty.
    std::vector<std::int64_t> codigos;
    codigos.reserve(std::size_t(seleccion.RecordCount()));
    for (int r = 0; r < seleccion.RecordCount(); ++r) {
        const double codigo = seleccion.NumberAt(r, campo);
        // The null test is needed only where the number reads 0; a real code 0 is kept, a missing
        // one is skipped. A single code with a fraction or with more than 15 digits makes the
        // whole result empty, because a partial list would lose employees.
        if (codigo == 0.0 && seleccion.IsNullAt(r, campo))
            continue;
        // Whole numbers of up to 15 digits are written, and read back, exactly.
        if (codigo != std::trunc(codigo) || std::fabs(codigo) >= 1e15)
            return QByteArray();
        codigos.push_back(std::int64_t(codigo));
    }
    if (codigos.empty())
        return QByteArray();
    // Sorting comes first because unique removes only neighbours that are equal, and because the
    // width below is taken from the two ends.
    std::sort(codigos.begin(), codigos.end());
    codigos.erase(std::unique(codigos.begin(), codigos.end()), codigos.end());
    // The widest code is the first (most negative) or the last.
    char cifras[24];
    // Besides returning the length it leaves the digits in cifras, which the loop below copies
    // from. The 24 characters are ample for the 16 a code can need.
    const auto largo = [&cifras](std::int64_t c) {
        return int(std::to_chars(cifras, cifras + sizeof cifras, c).ptr - cifras);
    };
    // With -5 and 120 the lengths are 2 and 3, so the width is 3; no code between the two ends can
    // be longer.
    ancho = std::max(largo(codigos.front()), largo(codigos.back()));
    QByteArray texto(qsizetype(codigos.size()) * ancho, ' ');
    char* fin = texto.data();
    for (std::int64_t c : codigos) {
        // fin moves to the end of the cell first and the digits are copied to finish there, so the
        // spaces already in the text pad the left side. largo(c) has to run before the copy, as it
        // fills cifras.
        fin += ancho;
        const int n = largo(c);
        std::memcpy(fin - n, cifras, std::size_t(n));
    }
    return texto;
}

QString TDtmNmRiret::SentenciaEmpleadosCodigos(const QString& disenada)
{
    // n counts from 0 to cantidad - 1, and substr starts at 1, hence the + 1: with width 3, i = 1
    // reads characters 4 to 6. The first row exists even for a count of 0, so the list must not be
    // empty. The condition is added with "and", so the designed statement has to end inside its
    // WHERE part.
    return disenada +
           QStringLiteral(
               "\n  and cod_empl in (with recursive n(i) as (select 0 union all select "
               "i + 1 from n where i + 1 < :cantidad)\n"
               "    select cast(substr(:codigos, i * :ancho + 1, :ancho) as real) from n)");
}

QString TDtmNmRiret::SentenciaEmpleadosSeleccion(const QString& disenada, bool pais6,
                                                 int tipoReporte)
{
    // Builds the full selection and keeps it from the FROM clause on, with the employee's code as
    // the only column. The employees are thus chosen by the very conditions that choose the
    // contracts, and a change to a variant reaches both.
    const QString seleccion = SentenciaSeleccion(pais6, tipoReporte);
    const qsizetype desde = seleccion.indexOf(kSelFijas[std::size(kSelFijas) - 1]);
    return disenada + QStringLiteral("\n  and cod_empl in (select CO.COD_EMPL\n") +
           seleccion.mid(desde) + QLatin1Char(')');
}

// ---------------------------------------------------------------- the selection

QString TDtmNmRiret::SentenciaSeleccion(bool pais6, int tipoReporte)
{
    // The country variant wins over the report type: with pais6 true, tipoReporte has no effect.
    // Without it, 1 takes the division variant and any other value the standard one.
    QStringList l(std::begin(kSelFijas), std::end(kSelFijas));
    if (pais6)
        l.append(QStringList(std::begin(kSelPais6), std::end(kSelPais6)));
    else if (tipoReporte == 1)
        l.append(QStringList(std::begin(kSelDivision), std::end(kSelDivision)));
    else
        l.append(QStringList(std::begin(kSelEstandar), std::end(kSelEstandar)));
    l << kSelEmpresa;
    return l.join(QLatin1Char('\n'));
}

std::int16_t TDtmNmRiret::PaisEmpresa() const
{
    // 0 stands for an unknown country and leads to the ordinary variants, so QryGnEmpre must be
    // open before the selection is prepared if country 6 is to be recognised.
    if (!QryGnEmpre->Active() || QryGnEmpre->IsEmpty())
        return 0;
    return QryGnEmpre->FieldByName(QStringLiteral("pai_empr"))->AsSmallInt();
}

TDateTime TDtmNmRiret::LeerFecha(const QString& texto)
{
    // "0" is what DBQbe1SetupParametros writes for a blank range; it is turned into the zero date
    // here and is not parsed as a date text.
    if (texto.trimmed() == QLatin1String("0"))
        return TDateTime(0.0);
    return StrToDateTime(texto);
}

void TDtmNmRiret::DBQbe1SetupParametros(QString& fecDesde, QString& fecHasta, int tipoReporte,
                                        std::int16_t empresa)
{
    // One blank date is enough to reset both, and the caller sees the change since the texts are
    // passed by reference. Both then read as the zero date and pass the order check below.
    if (fecDesde.trimmed().isEmpty() || fecHasta.trimmed().isEmpty()) {
        fecDesde = QStringLiteral("0");
        fecHasta = QStringLiteral("0");
    }
    const TDateTime desde = LeerFecha(fecDesde);
    const TDateTime hasta = LeerFecha(fecHasta);
    // Thrown before anything is touched, so the previous selection stays open with its statement
    // and parameters.
    if (hasta < desde)
        throw Exception(QStringLiteral("Fecha Desde debe ser menor o igual que Fecha Hasta"));
    // Read once and used for the statement, the extra parameters and the employees' subquery,
    // which must all agree on the variant.
    const bool pais6 = PaisEmpresa() == 6;

    SClientDataSet& q = *QryNmRiret;
    q.Close();
    q.SetCommandText(SentenciaSeleccion(pais6, tipoReporte));
    parametro(q, QStringLiteral("fecdesde"), D)->SetAsDateTime(desde);
    parametro(q, QStringLiteral("fechasta"), D)->SetAsDateTime(hasta);
    parametro(q, QStringLiteral("codempre"), I16)->SetAsSmallInt(empresa);
    // An earlier selection for country 6 may have left these two behind, and the other variants do
    // not mention them.
    for (const char* n : {"fecdesde1", "fechasta1"})
        if (TParam* p = q.Params().FindParam(QString::fromLatin1(n)); p && !pais6)
            q.Params().RemoveParam(p);
    if (pais6) {
        // The month after Fecha Hasta: December is followed by January of the next year.
        const TDateTime siguiente = TDtmGnLibre::UltimoDiaDelMes(hasta) + 1;
        // For an end date of 15 November, siguiente is 1 December and the extra range runs from 1
        // to 31 December.
        parametro(q, QStringLiteral("fecdesde1"), D)
            ->SetAsDateTime(TDtmGnLibre::PrimerDiaDelMes(siguiente));
        parametro(q, QStringLiteral("fechasta1"), D)
            ->SetAsDateTime(TDtmGnLibre::UltimoDiaDelMes(siguiente));
    }
    // The employees' lookup reads the employees of this selection only, so that its cost
    // follows the selection and not the size of the company; it opens again with it.
    empleadosEmpresa_ = empresa;
    // Left empty when no statements are stored, which prepararEmpleados takes as a sign to keep
    // the designed statement.
    empleadosSeleccion_ =
        gLsSentencias.isEmpty()
            ? QString()
            : SentenciaEmpleadosSeleccion(gLsSentencias.first(), pais6, tipoReporte);
    // A copy of its own, made after all the values are set, so later changes to the selection's
    // parameters do not reach the employees' lookup.
    empleadosParametros_ = std::make_unique<TParams>(q.Params());
    // Must come before the selection opens: the derived fields would otherwise find the lookup
    // still active and search among the previous selection's employees. The other lookups do not
    // depend on the selection and stay open.
    if (empresa != 0 && sesion_.gSmEmpresaActual == empresa)
        QryBiEmple->Close();
    q.Open();
}

// ---------------------------------------------------------------- derived fields

void TDtmNmRiret::abrirBusquedas()
{
    AbrirBusquedasEmpresa(c_->busquedas, sesion_.gSmEmpresaActual);
}

void TDtmNmRiret::QryNmRiretCalcFields(TDataSet&)
{
    Campos& c = *c_;
    const std::int16_t empresa = sesion_.gSmEmpresaActual;
    // Runs for each record computed, but opens something only when a lookup is closed or was
    // opened without a company.
    AbrirBusquedasEmpresa(c.busquedas, empresa);

    // The employee is sought under the record's own company, whereas cost centre and reason below
    // use the session's. When none is found, the names and residence fields are not written here.
    if (QryBiEmple->FindNumericKey({double(c.selEmpr->AsSmallInt()), c.selEmpl->AsFloat()})) {
        c.nomEmple->AssignText(*c.emApe);
        c.apeEmpl->AssignText(*c.emNom);
        // The residence codes are read once each: a missing one counts as 0.
        const bool sinPai = c.emPai->IsNull(), sinDto = c.emDto->IsNull();
        const bool sinMpi = c.emMpi->IsNull(), sinLoc = c.emLoc->IsNull();
        const std::int16_t pai = sinPai ? 0 : c.emPai->AsSmallInt();
        const std::int16_t dto = sinDto ? 0 : c.emDto->AsSmallInt();
        const std::int16_t mpi = sinMpi ? 0 : c.emMpi->AsSmallInt();
        c.pai->SetAsSmallInt(pai);
        c.dto->SetAsSmallInt(dto);
        c.mpi->SetAsSmallInt(mpi);
        c.loc->SetAsSmallInt(sinLoc ? 0 : c.emLoc->AsSmallInt());
        // A department is identified only together with its country, so if either is missing no
        // name is looked for, and the municipality is passed over too.
        if (sinPai || sinDto) {
            c.nomDto->Clear();
        } else {
            // Both lists are opened together, so the municipality's search further down finds its
            // list ready once the department's is open.
            if (!QryGnDpto->Active()) {
                QryGnDpto->Close();
                QryGnDpto->Open();
                QryGnMpio->Close();
                QryGnMpio->Open();
            }
            // Packs the codes into separate bit ranges. Going through quint16 keeps a negative
            // code from spreading its sign bits over the others. Country 1, department 2 and
            // municipality 3 give 2^40 + 2 * 2^20 + 3, that is 1,099,513,724,931.
            const qint64 claveDto = (qint64(quint16(pai)) << 40) | (qint64(quint16(dto)) << 20);
            const auto& nomDto = nombreDe(c.departamentos, *QryGnDpto, claveDto, [&] {
                return nombreHallado(QryGnDpto->FindNumericKey({double(pai), double(dto)}),
                                     *c.dpNom);
            });
            if (nomDto)
                c.nomDto->SetAsUtf8(*nomDto);
            else
                c.nomDto->Clear();
            if (QryGnMpio->Active() && !sinMpi) {
                // The municipality takes the low bits that claveDto leaves at 0. Country and
                // department stay in the key because the municipality's index needs all three.
                const qint64 claveMpi = claveDto | qint64(quint16(mpi));
                const auto& nomMpi = nombreDe(c.municipios, *QryGnMpio, claveMpi, [&] {
                    return nombreHallado(
                        QryGnMpio->FindNumericKey({double(pai), double(dto), double(mpi)}),
                        *c.mpNom);
                });
                if (nomMpi)
                    c.nomMpi->SetAsUtf8(*nomMpi);
            }
        }
    }
    if (!c.selCcos->IsNull()) {
        const std::int16_t ccos = c.selCcos->AsSmallInt();
        // The company is part of the key, so the same cost centre code in two companies cannot
        // share a name.
        const qint64 clave = (qint64(quint16(empresa)) << 20) | qint64(quint16(ccos));
        const auto& nombre = nombreDe(c.centros, *QryGnCcost, clave, [&] {
            return nombreHallado(QryGnCcost->FindNumericKey({double(empresa), double(ccos)}),
                                 *c.ccNom);
        });
        if (nombre)
            c.nmbCcos->SetAsUtf8(*nombre);
    }
    if (!c.selMdej->IsNull()) {
        // The company always takes the same two bytes at the front, so no pair of company and code
        // can produce the key of another pair.
        std::string clave(reinterpret_cast<const char*>(&empresa), sizeof empresa);
        clave += c.selMdej->AsUtf8();
        const auto& nombre = nombreDe(c.motivos, *QryNmMdeja, clave, [&] {
            // Converted inside the search, so a reason whose name is already known costs no
            // conversion to QString.
            const QString mdej = c.selMdej->AsString();
            return nombreHallado(QryNmMdeja->FindKey({Variant(empresa), Variant(mdej)}), *c.mdNom);
        });
        if (nombre)
            c.nmbMdej->SetAsUtf8(*nombre);
    }
}

// ---------------------------------------------------------------- period movement

void TDtmNmRiret::ContarMovimientoPeriodo()
{
    // Works from gDtFecDesde and gDtFecHasta, which must be set beforehand, and from the rows of
    // the open selection. Retirements and the total refer to that period, entries to the month
    // after it.
    int ano = 0, mes = 0, dia = 0;
    DecodeDate(gDtFecHasta, ano, mes, dia);
    // An end date of 20 December 2023 gives month 13, which becomes January 2024; the range for
    // entries is then 1 January to 31 January 2024.
    if (++mes > 12) {
        mes = 1;
        ++ano;
    }
    gDtFecInic = EncodeDate(ano, mes, 1);
    // The last millisecond of the month is the bound, so an entry date that carries a time on the
    // last day is still counted.
    gDtFecFina = EncodeDateTime(
        ano, mes, TDtmGnLibre::Day(TDtmGnLibre::UltimoDiaDelMes(gDtFecInic)), 23, 59, 59, 999);
    // Set to 0 before the test for an open selection, so a closed one reports zeros and not the
    // counts of an earlier period.
    gInTotEmplPer = 0;
    gInRetirosPer = 0;
    gInIngresosPer = 0;
    SClientDataSet& q = *QryNmRiret;
    if (!q.Active())
        return;
    // The positions are looked up once, and the rows are read by number in the loop without moving
    // the dataset's current record.
    const int fIngr = q.FieldByName(QStringLiteral("fec_ingr"))->Index();
    const int fDeja = q.FieldByName(QStringLiteral("fec_deja"))->Index();
    const int fActi = q.FieldByName(QStringLiteral("ind_acti"))->Index();
    const int n = q.RecordCount();
    for (int r = 0; r < n; ++r) {
        const bool hayIngr = !q.IsNullAt(r, fIngr);
        const bool hayDeja = !q.IsNullAt(r, fDeja);
        const TDateTime ingr = hayIngr ? q.ValueAt(r, fIngr).toDate() : TDateTime();
        const TDateTime deja = hayDeja ? q.ValueAt(r, fDeja).toDate() : TDateTime();
        // Trimmed because the column is fixed-width text that may come padded.
        const bool retirado = q.ValueAt(r, fActi).toString().trimmed() == QLatin1String("I");
        if (hayIngr && dentro(ingr, gDtFecInic, gDtFecFina))
            ++gInIngresosPer;
        // The end date alone is not enough: a contract with one that is not marked "I" does not
        // count as a retirement.
        if (hayDeja && retirado && dentro(deja, gDtFecDesde, gDtFecHasta))
            ++gInRetirosPer;
        // Counts who was employed at some time in the period. For 1 to 31 March, an entry on 10
        // January with retirement on 5 March counts here and as a retirement; with retirement on
        // 20 February it counts in neither. An entry on 10 April counts only among the entries.
        if (hayIngr && (dentro(ingr, gDtFecDesde, gDtFecHasta) ||
                        (ingr < gDtFecDesde && ((hayDeja && deja >= gDtFecDesde) || !retirado))))
            ++gInTotEmplPer;
    }
}

// ---------------------------------------------------------------- caption and audit

QString TDtmNmRiret::TextoCantidadRegistros(int registros)
{
    return QStringLiteral("Selección de Empleados (") + QString::number(registros) +
           QStringLiteral(" Reg.)");
}

void TDtmNmRiret::mostrarCantidad()
{
    // Also called after closing, where the count is reported as 0 and the dataset is not asked.
    emit CantidadRegistrosCambiada(QryNmRiret->Active() ? QryNmRiret->RecordCount() : 0);
}

void TDtmNmRiret::sellarAuditoria(TDataSet& ds, const QString& operacion)
{
    // The general library's user comes first; the session's is used when that module does not
    // exist.
    const QString usuario = DtmGnLibre ? DtmGnLibre->gStCodUsua : sesion_.gStUsuario;
    // The dataset must have the three audit fields and a record being inserted or edited, which
    // holds in the two events that call this.
    ds.FieldByName(QStringLiteral("act_usua"))->SetAsString(usuario);
    ds.FieldByName(QStringLiteral("act_hora"))->SetAsDateTime(Now());
    ds.FieldByName(QStringLiteral("act_esta"))->SetAsString(operacion);
}
