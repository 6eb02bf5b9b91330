// Query helpers of the general library: re-querying a dataset with positional values (and
// sending nothing when the values already match), the condition part and the order of a
// statement, splitting a phrase into words, finding a dataset through its owner, the grid
// column of a field, and the names of a residence place (LocalQuerys, DiviPol) read through the
// application server.
#include "library/UGnLibre.h"
#include "platform/core/exceptions.h"
#include "platform/data/clientdataset.h"
#include "platform/data/datasetmodel.h"
#include "platform/db/squery.h"
#include "platform/remote/sclientdataset.h"
#include "platform/remote/sdcomconnection.h"

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QHash>

namespace {

// Shown in place of a name when a code is not found in the lookup datasets of LocalQuerys.
const QString kNoExiste = QStringLiteral("NO EXISTE");

// The application's owners and the datasets each holds, by name (names compared without case,
// as the component names of the platform).
struct Propietarios
{
    // Both maps describe the same registrations and must change together. Keys here are
    // upper-cased, and the dataset pointers are not owned, so an owner has to deregister before
    // its datasets are destroyed.
    QHash<QString, QHash<QString, TDataSet*>> porNombre; // owner -> dataset name -> dataset
    QHash<TDataSet*, QString> propietarioDe;
};

// The registry is built on first use, so it is ready even for a registration made while other
// static objects are still being constructed.
Propietarios& propietarios()
{
    static Propietarios p;
    return p;
}

bool coinciden(const TDataSet& ds, const QList<Variant>& valores)
{
    // An empty list counts as no match, so re-querying without values reloads the data. More
    // values than parameters is also no match, which lets reConsultar reach its own error for that
    // case.
    if (valores.isEmpty() || valores.size() > ds.Params().Count())
        return false;
    for (int i = 0; i < valores.size(); ++i) {
        const Variant& v = valores.at(i);
        // A cleared value cannot confirm a match and forces a new query. Parameters beyond the
        // given values are not compared.
        if (v.isClear() || !(v == ds.Params().Items(i)->Value()))
            return false;
    }
    return true;
}

// Stores a value in a parameter by the parameter's declared type, or by the value's own kind
// when the type is not known yet.
void guardar(TParam& p, const Variant& v)
{
    // The declared type wins over the value's kind: an integer 5 for a text parameter is stored as
    // the text "5", so the database compares like with like.
    switch (p.DataType()) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
    case TFieldType::ftWideString:
    case TFieldType::ftMemo:
        p.SetValue(Variant(v.toString()));
        return;
    case TFieldType::ftSmallint:
        p.SetAsSmallInt(std::int16_t(v.toInteger()));
        return;
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftLongWord:
    case TFieldType::ftShortint:
    case TFieldType::ftByte:
        p.SetAsInteger(v.toInteger());
        return;
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftSingle:
        p.SetAsFloat(v.toDouble());
        return;
    case TFieldType::ftDate:
        p.SetAsDate(TDateTime(v.toDate()));
        return;
    case TFieldType::ftDateTime:
        p.SetAsDateTime(v.toDate());
        return;
    default:
        break;
    }
    // Reached when the parameter's type is not one of those above. The value's own kind then
    // chooses the setter, and kinds not listed are stored as they come.
    switch (v.type()) {
    case VarType::SmallInt:
        p.SetAsSmallInt(v.toSmallInt());
        return;
    case VarType::Integer:
    case VarType::ShortInt:
    case VarType::Byte:
    case VarType::Word:
    case VarType::LongWord:
    case VarType::UInt64:
        p.SetAsInteger(v.toInteger());
        return;
    case VarType::Single:
    case VarType::Double:
    case VarType::Currency:
        p.SetAsFloat(v.toDouble());
        return;
    case VarType::Date:
        p.SetAsDateTime(v.toDate());
        return;
    case VarType::OleStr:
    case VarType::String:
    case VarType::UString:
        p.SetAsString(v.toString());
        return;
    default:
        p.SetValue(v);
        return;
    }
}

} // namespace

// Shared core of the four ReConsultar overloads. When the dataset is open, the values match and
// forzar is false, nothing is sent and the rows already loaded are kept; otherwise it is closed,
// given its values by position and opened again.
void TDtmGnLibre::reConsultar(TDataSet& ds, const QList<Variant>& valores, bool forzar)
{
    if (forzar || !ds.Active() || !coinciden(ds, valores)) {
        // Closing comes before the checks, so when one of the errors below is raised the dataset
        // is left closed and not showing rows of the previous values.
        ds.Close();
        if (valores.size() > ds.Params().Count())
            throw Exception(QStringLiteral("La consulta %1 tiene %2 parámetros y se recibieron "
                                           "%3 valores")
                                .arg(ds.Name())
                                .arg(ds.Params().Count())
                                .arg(valores.size()));
        for (int i = 0; i < valores.size(); ++i) {
            const Variant& v = valores.at(i);
            // A cleared value leaves its parameter as it was. With parameters holding 1 and 5, the
            // values (null, 7) produce a query with 1 and 7.
            if (v.isClear())
                continue;
            guardar(*ds.Params().Items(i), v);
        }
        // All parameters are checked, not just those that received a value, so an input parameter
        // skipped above or beyond the end of the list is reported by its position, counted from 1.
        for (int i = 0; i < ds.Params().Count(); ++i) {
            const TParam* p = ds.Params().Items(i);
            if (p->ParamType() == TParamType::ptInput && p->IsNull())
                throw Exception(
                    QStringLiteral("No se ha asignado el parámetro %1 de la consulta %2")
                        .arg(i + 1)
                        .arg(ds.Name()));
        }
        ds.Open();
    }
    // The cursor goes to the first row even when no new query was needed, so callers find the same
    // position in both cases.
    if (ds.Active() && !ds.IsEmpty())
        ds.First();
}

void TDtmGnLibre::ReConsultar(SClientDataSet* pQuery, const QList<Variant>& pValores)
{
    reConsultar(*pQuery, pValores, false);
}

void TDtmGnLibre::ReConsultar(SQuery* pQuery, const QList<Variant>& pValores)
{
    // The direct query's parameters follow its text; bring them in line before comparing.
    pQuery->Prepare();
    reConsultar(*pQuery, pValores, false);
}

void TDtmGnLibre::ReConsultar(SClientDataSet* pQuery, const QList<Variant>& pValores,
                              bool pBoForzar)
{
    reConsultar(*pQuery, pValores, pBoForzar);
}

void TDtmGnLibre::ReConsultar(SQuery* pQuery, const QList<Variant>& pValores, bool pBoForzar)
{
    // Needed when forced as well: the count check and the assignment by position in reConsultar
    // both rely on the parameter list.
    pQuery->Prepare();
    reConsultar(*pQuery, pValores, pBoForzar);
}

QString TDtmGnLibre::SentenciaWhereTexto(const QString& commandText)
{
    // Keywords are searched in an upper-cased copy so that any letter case is found, while the
    // result is cut from the original and keeps the case of its literals.
    const QString mayusculas = commandText.toUpper();
    const int inicio = mayusculas.indexOf(QLatin1String("WHERE"));
    if (inicio < 0)
        return QString();
    // Positions counted from 1, as the rule states them.
    int fin = commandText.size();
    const int group = mayusculas.indexOf(QLatin1String("GROUP BY"));
    if (group >= 0)
        fin = group;
    const int order = mayusculas.indexOf(QLatin1String("ORDER BY"));
    if (order >= 0)
        fin = order;
    // In "WHERE A=1 ORDER BY B" the condition starts at 0 and ORDER BY at 10, so 9 characters are
    // taken: "WHERE A=1", without the space before ORDER BY.
    const int cuenta = fin - (inicio + 1);
    if (cuenta <= 0)
        return QString();
    return commandText.mid(inicio, cuenta);
}

QString TDtmGnLibre::SentenciaWhere(SClientDataSet* pQry)
{
    return SentenciaWhereTexto(pQry->CommandText());
}

void TDtmGnLibre::VerOrden(SQuery* pQuery, const QString& pStFiltro)
{
    pQuery->Close();
    const QString texto = pQuery->SQLText();
    const int orden = texto.toUpper().indexOf(QLatin1String("ORDER BY"));
    QStringList lineas = pQuery->SQL();
    // The text is cut at its existing order, so repeated calls replace the order and do not pile
    // up clauses. A statement without one keeps its lines as they are.
    if (orden >= 0)
        lineas = QStringList{texto.left(orden)};
    // A blank pStFiltro leaves the statement unordered. Otherwise it is the column list alone,
    // without the words ORDER BY, and it goes into the SQL text as given.
    if (!pStFiltro.trimmed().isEmpty())
        lineas.append(QStringLiteral(" ORDER BY ") + pStFiltro);
    pQuery->SetSQL(lineas);
    pQuery->Open();
}

TArrayPalabras TDtmGnLibre::SepararPalabras(const QString& pStFrase)
{
    TArrayPalabras palabras;
    QString actual;
    for (const QChar c : pStFrase) {
        if (c == QLatin1Char(' ')) {
            // Runs of spaces produce no empty words: "  uno  dos " gives "uno" and "dos". Only the
            // space separates, so a tab between letters stays inside the word.
            if (!actual.trimmed().isEmpty())
                palabras.append(actual);
            actual.clear();
        } else {
            actual += c;
        }
    }
    // The last word has no space after it to close it, so it is added here.
    if (!actual.trimmed().isEmpty())
        palabras.append(actual);
    return palabras;
}

void TDtmGnLibre::RegistrarDataset(const QString& ownerName, TDataSet* dataset)
{
    Propietarios& p = propietarios();
    // Registering a second dataset under the same owner and name replaces the first in this map.
    // The name is read now, so the dataset must already carry its final one.
    p.porNombre[ownerName.toUpper()][dataset->Name().toUpper()] = dataset;
    p.propietarioDe[dataset] = ownerName;
}

void TDtmGnLibre::DesregistrarPropietario(const QString& ownerName)
{
    Propietarios& p = propietarios();
    // take removes the owner's whole entry and returns its datasets, which are then removed from
    // the reverse map. An unknown owner gives an empty set and nothing happens.
    const auto datasets = p.porNombre.take(ownerName.toUpper());
    for (TDataSet* ds : datasets)
        p.propietarioDe.remove(ds);
}

TDataSet* TDtmGnLibre::BuscarDataset(TDataSet* pDataset)
{
    Propietarios& p = propietarios();
    // An unregistered dataset gives an empty owner name, which has no underscore, so it is
    // returned unchanged.
    const QString propietario = p.propietarioDe.value(pDataset);
    if (!propietario.contains(QLatin1Char('_')))
        return pDataset;
    const auto owner = p.porNombre.constFind(propietario.toUpper());
    if (owner == p.porNombre.constEnd())
        return pDataset;
    // The result differs from pDataset when another dataset was registered later under the same
    // owner and name. If the name is not found, pDataset itself is the answer, so the caller does
    // not get null for a valid argument.
    return owner->value(pDataset->Name().toUpper(), pDataset);
}

std::int32_t TDtmGnLibre::NumeroColumna(QAbstractItemView* Grilla, const QString& NomCampo)
{
    // A grid may show its dataset's model through a filter of the rows; the columns are the same.
    QAbstractItemModel* m = Grilla ? Grilla->model() : nullptr;
    // Proxies may be stacked, so they are unwrapped until the dataset's own model is reached. A
    // null model ends the loop.
    while (auto* filtro = qobject_cast<QAbstractProxyModel*>(m))
        m = filtro->sourceModel();
    const auto* modelo = qobject_cast<const TDataSetModel*>(m);
    // A missing grid or a model of another kind counts as zero columns and ends in the error
    // below. Otherwise the result is a position counted from 0, and the field name must match in
    // letter case.
    const int columnas = modelo ? modelo->columnCount() : 0;
    for (int c = 0; c < columnas; ++c) {
        const TField* campo = modelo->fieldForColumn(c);
        if (campo && campo->FieldName() == NomCampo)
            return c;
    }
    throw EListError(QStringLiteral("Índice de columna fuera de rango: la grilla no muestra el "
                                    "campo %1 (%2 columnas)")
                         .arg(NomCampo)
                         .arg(columnas));
}

void TDtmGnLibre::LocalQuerys(SDCOMConnection* DComConnection, const Variant& Pais,
                              const Variant& Dpto, const Variant& Mpio, const Variant& Loca,
                              QString& NomPais, QString& NomDpto, QString& NomMpio,
                              QString& NomLoca)
{
    // The four lookups are opened on the first call and stay open, so later calls search the
    // loaded rows without asking the server. DComConnection therefore matters only for those still
    // closed.
    for (SClientDataSet* ds : {QryPais, QryDpto, QryMpio, QryLoca}) {
        if (ds->Active())
            continue;
        ds->SetRemoteServer(DComConnection);
        ds->SetProviderName(QStringLiteral("DtsPTemporal"));
        ds->SetFiltered(true);
        ds->Open();
    }
    NomPais = QryPais->Locate(QStringLiteral("cod_pais"), Pais)
                  ? QryPais->FieldByName(QStringLiteral("nom_pais"))->AsString()
                  : kNoExiste;
    // Each level is searched by its full key, from the country down, because a lower code is
    // meaningful only within its parents. The array must follow the order of the field list.
    NomDpto =
        QryDpto->Locate(QStringLiteral("cod_pais;cod_dpto"), Variant(VariantArray{Pais, Dpto}))
            ? QryDpto->FieldByName(QStringLiteral("nom_mpio"))->AsString()
            : kNoExiste;
    NomMpio = QryMpio->Locate(QStringLiteral("cod_pais;cod_dpto;cod_mpio"),
                              Variant(VariantArray{Pais, Dpto, Mpio}))
                  ? QryMpio->FieldByName(QStringLiteral("nom_mpio"))->AsString()
                  : kNoExiste;
    NomLoca.clear();
    // The locality is optional: a cleared code, or a 0 that is not found, leaves the name empty,
    // while any other code that is not found gives kNoExiste.
    if (!Loca.isClear()) {
        if (QryLoca->Locate(QStringLiteral("cod_pais;cod_dpto;cod_mpio;cod_loca"),
                            Variant(VariantArray{Pais, Dpto, Mpio, Loca})))
            NomLoca = QryLoca->FieldByName(QStringLiteral("nom_mpio"))->AsString();
        else if (!(Loca == Variant(0)))
            NomLoca = kNoExiste;
    }
}

void TDtmGnLibre::DiviPol(SDCOMConnection* DComConnection, TDataSet* pDataset,
                          const QStringList& pCampos, const QList<Variant>& pValores)
{
    VariantArray valores;
    valores.reserve(size_t(pValores.size()));
    for (const Variant& v : pValores)
        valores.push_back(v.isNull() ? Variant(0) : v);
    // The three arguments are the codes, the returned values and the error text. The last two
    // start empty and are read back from args after the call.
    VariantArray args{Variant(std::move(valores)), Variant(VariantArray{}), Variant(QString())};
    const Variant resultado = DComConnection->AppServerCall(QStringLiteral("DiviPol"), args);
    // A result other than 0 means failure, and the third argument then supplies the message.
    if (resultado.toInteger() != 0)
        throw Exception(VarToStr(args.size() > 2 ? args[2] : Variant()));
    const Variant salida = args.size() > 1 ? args[1] : Variant();
    for (int i = 0; i < pCampos.size(); ++i) {
        // Values pair with pCampos by position, and extra ones are ignored. If the server returns
        // too few, the fields before the missing one have already been written when the error is
        // raised.
        if (i >= salida.count())
            throw EListError(QStringLiteral("El servidor no devolvió el valor %1 de DiviPol para "
                                            "el campo %2")
                                 .arg(i + 1)
                                 .arg(pCampos.at(i)));
        pDataset->FieldByName(pCampos.at(i))->SetAsString(VarToStr(salida[i]));
    }
}
