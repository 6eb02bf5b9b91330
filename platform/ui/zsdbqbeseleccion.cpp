// The selection dialog's conditions and ordering turned into bound statement text.
#include "platform/ui/zsdbqbeseleccion.h"

#include "platform/core/dateformat.h"
#include "platform/core/exceptions.h"
#include "platform/core/formatsettings.h"
#include "platform/data/dataset.h"
#include "platform/remote/remoteclientdataset.h"

#include <QRegularExpression>

#include <array>
#include <cstdint>

namespace {

// Turns the conditions and ordering a user picked into text to append to a statement, with the
// values as bound parameters, and opens a dataset with it. CamposSeleccionables decides which
// fields may be used and with which columns; ConstruirSeleccion looks up each condition's field
// there and has leerValor read its text by type. AbrirConSeleccion joins the result from the
// dataset's BeforeOpen event, so that the set-up code can build the statement first. An unknown
// field or an unreadable value ends in an EConvertError while the text is being built, before the
// dataset is touched.
struct OperadorInfo
{
    TQbeOperador op;
    const char* texto;
    const char* sql; // comparison for one value
    int valores;
};

// Row n must describe the operator with number n, because info indexes the table directly. An
// empty comparison marks an operator for which ConstruirSeleccion has a case of its own.
const std::array<OperadorInfo, 11> kOperadores{{
    {TQbeOperador::Igual, "Igual a", "=", 1},
    {TQbeOperador::Diferente, "Diferente de", "<>", 1},
    {TQbeOperador::Menor, "Menor que", "<", 1},
    {TQbeOperador::MenorIgual, "Menor o igual a", "<=", 1},
    {TQbeOperador::Mayor, "Mayor que", ">", 1},
    {TQbeOperador::MayorIgual, "Mayor o igual a", ">=", 1},
    {TQbeOperador::Entre, "Entre", "", 2},
    {TQbeOperador::Contiene, "Contiene", "", 1},
    {TQbeOperador::EmpiezaPor, "Empieza por", "", 1},
    {TQbeOperador::Vacio, "Vacío", "", 0},
    {TQbeOperador::NoVacio, "No vacío", "", 0},
}};

const OperadorInfo& info(TQbeOperador op)
{
    return kOperadores[std::size_t(op)];
}

bool esTexto(TFieldType t)
{
    return IsStringType(t);
}

[[noreturn]] void valorNoValido(const TQbeCampo& campo, const QString& valor)
{
    throw EConvertError(QStringLiteral("El valor '%1' no es válido para el campo \"%2\"")
                            .arg(valor, campo.Etiqueta));
}

// A user's text read by the field's type: the value bound, never written into the text.
TQbeParametro leerValor(const TQbeCampo& campo, const QString& texto, const QString& formato,
                        bool patron, const QString& prefijo, const QString& sufijo)
{
    TQbeParametro p;
    const QString t = texto.trimmed();
    if (patron || esTexto(campo.Tipo)) {
        // Text is bound as typed, outer blanks included; the trimmed t serves the other types.
        QString v = texto;
        // The escape letter must be doubled first, otherwise the marks added for % and _ would be
        // doubled too. Searching for 50%_a! with "Contiene" binds %50!%!_a!!%, which fits the
        // ESCAPE '!' of the statement.
        if (patron) {
            // The user's % and _ are letters, not wildcards.
            v.replace(QLatin1Char('!'), QStringLiteral("!!"));
            v.replace(QLatin1Char('%'), QStringLiteral("!%"));
            v.replace(QLatin1Char('_'), QStringLiteral("!_"));
            v = prefijo + v + sufijo;
        }
        p.Tipo = TFieldType::ftString;
        p.Valor = Variant(v);
        return p;
    }
    if (IsDateTimeType(campo.Tipo)) {
        TFormatSettings fs = FormatSettings();
        if (!formato.isEmpty())
            fs.ShortDateFormat = formato;
        TDateTime d;
        // An empty date is refused, not bound as null; "Vacío" is the way to look for missing
        // values.
        if (t.isEmpty() || !TryStrToDateTime(t, d, fs))
            valorNoValido(campo, texto);
        p.Tipo = TFieldType::ftDateTime;
        p.Valor = Variant::fromDate(d);
        return p;
    }
    if (IsIntegerType(campo.Tipo)) {
        bool ok = false;
        const qlonglong n = t.toLongLong(&ok);
        if (!ok)
            valorNoValido(campo, texto);
        // For a smallint field 40000 is refused, since it does not fit 16 bits. For the other
        // integer types it is bound as ftInteger, and 3000000000, above the 32-bit limit of
        // 2147483647, as ftLargeint.
        p.Tipo =
            campo.Tipo == TFieldType::ftSmallint ? TFieldType::ftSmallint : TFieldType::ftInteger;
        if (campo.Tipo == TFieldType::ftSmallint) {
            if (n < -32768 || n > 32767)
                valorNoValido(campo, texto);
            p.Valor = Variant::fromSmallInt(std::int16_t(n));
        } else if (n >= INT32_MIN && n <= INT32_MAX) {
            p.Valor = Variant::fromInteger(std::int32_t(n));
        } else {
            p.Tipo = TFieldType::ftLargeint;
            p.Valor = Variant::fromInt64(n);
        }
        return p;
    }
    if (campo.Tipo == TFieldType::ftBoolean) {
        const QString u = t.toUpper();
        if (u == "S" || u == "SI" || u == "SÍ" || u == "TRUE" || u == "1")
            p.Valor = Variant(true);
        else if (u == "N" || u == "NO" || u == "FALSE" || u == "0")
            p.Valor = Variant(false);
        else
            valorNoValido(campo, texto);
        p.Tipo = TFieldType::ftBoolean;
        return p;
    }
    // Floating point: the session's decimal separator or a full stop.
    QString n = t;
    // With a comma as decimal separator "12,5" becomes "12.5", while "1.234,5" becomes "1.234.5"
    // and is refused: thousands separators are not taken.
    n.replace(FormatSettings().DecimalSeparator, QLatin1Char('.'));
    bool ok = false;
    const double d = n.toDouble(&ok);
    if (!ok || t.isEmpty())
        valorNoValido(campo, texto);
    p.Tipo = TFieldType::ftFloat;
    p.Valor = Variant(d);
    return p;
}

} // namespace

QString TextoOperador(TQbeOperador op)
{
    return QString::fromUtf8(info(op).texto);
}

// The match is exact, case included. The result is an int so that -1 can stand for no match.
int OperadorDeTexto(const QString& texto)
{
    for (const OperadorInfo& o : kOperadores)
        if (texto == QString::fromUtf8(o.texto))
            return int(o.op);
    return -1;
}

int ValoresOperador(TQbeOperador op)
{
    return info(op).valores;
}

bool OperadorAdmitido(TQbeOperador op, TFieldType tipo)
{
    // These two become LIKE patterns and need a text type; the other operators, the tests for
    // empty included, are refused for blob and memo.
    if (op == TQbeOperador::Contiene || op == TQbeOperador::EmpiezaPor)
        return esTexto(tipo);
    return tipo != TFieldType::ftBlob && tipo != TFieldType::ftMemo;
}

// Column names are written into the statement itself, where a parameter cannot stand for them, so
// their form is checked: "COD_EMPL" and "CO.COD_EMPL" pass, while an empty name, "A.B.C" or "A+B"
// does not.
bool EsColumnaValida(const QString& origen)
{
    static const QRegularExpression re(
        QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*(\\.[A-Za-z_][A-Za-z0-9_]*)?$"));
    return re.match(origen).hasMatch();
}

QList<TQbeCampo> CamposSeleccionables(const TDataSet& dataset,
                                      const QHash<QString, QString>& origenes,
                                      const QStringList& excluidos, bool accesoTotal)
{
    static const QStringList auditoria{QStringLiteral("act_usua"), QStringLiteral("act_hora"),
                                       QStringLiteral("act_esta")};
    // Keys are put in upper case so that a column given for "cod_empl" is found for a field named
    // "COD_EMPL".
    QHash<QString, QString> porNombre;
    for (auto it = origenes.begin(); it != origenes.end(); ++it)
        porNombre.insert(it.key().toUpper(), it.value());
    QList<TQbeCampo> campos;
    for (TField* f : dataset.Fields()) {
        if (f->FieldKind() != TFieldKind::fkData)
            continue;
        if (excluidos.contains(f->FieldName(), Qt::CaseInsensitive))
            continue;
        if (!accesoTotal && auditoria.contains(f->FieldName(), Qt::CaseInsensitive))
            continue;
        // A field without a source column yields an empty text, which EsColumnaValida refuses, so
        // the field is left out.
        const QString origen = porNombre.value(f->FieldName().toUpper());
        if (!EsColumnaValida(origen))
            continue;
        campos.push_back({f->FieldName(), f->DisplayLabel(), origen, f->DataType(), f->Size()});
    }
    return campos;
}

TQbeTexto ConstruirSeleccion(const QList<TQbeCampo>& campos,
                             const QList<TQbeCondicion>& condiciones,
                             const QList<TQbeOrden>& ordenes, const QString& formatoFecha)
{
    auto buscar = [&](const QString& nombre) -> const TQbeCampo& {
        for (const TQbeCampo& c : campos)
            if (c.Nombre.compare(nombre, Qt::CaseInsensitive) == 0)
                return c;
        throw EConvertError(
            QStringLiteral("El campo \"%1\" no está disponible para la selección").arg(nombre));
    };
    TQbeTexto r;
    auto parametro = [&](const TQbeCampo& campo, const QString& valor, bool patron = false,
                         const QString& pre = {}, const QString& suf = {}) {
        TQbeParametro p = leerValor(campo, valor, formatoFecha, patron, pre, suf);
        // Counting the parameters so far keeps names unique across conditions: "Entre" followed by
        // "Igual a" uses QBE_1, QBE_2 and QBE_3. The prefix is also how unirSeleccion finds them
        // again.
        p.Nombre = QStringLiteral("QBE_%1").arg(r.Parametros.size() + 1);
        r.Parametros.push_back(p);
        return QStringLiteral(":") + p.Nombre;
    };
    for (const TQbeCondicion& c : condiciones) {
        const TQbeCampo& campo = buscar(c.Campo);
        if (!EsColumnaValida(campo.Origen))
            throw EConvertError(
                QStringLiteral("El campo \"%1\" no tiene columna de origen").arg(campo.Etiqueta));
        if (!OperadorAdmitido(c.Operador, campo.Tipo))
            throw EConvertError(QStringLiteral("La condición \"%1\" no se aplica al campo \"%2\"")
                                    .arg(TextoOperador(c.Operador), campo.Etiqueta));
        const QString& col = campo.Origen;
        QString cond;
        switch (c.Operador) {
        case TQbeOperador::Entre: {
            // Two statements fix the numbering; within one expression C++ leaves open which call
            // runs first.
            const QString desde = parametro(campo, c.Valor);
            const QString hasta = parametro(campo, c.Valor2);
            cond = col + QStringLiteral(" BETWEEN ") + desde + QStringLiteral(" AND ") + hasta;
        } break;
        case TQbeOperador::Contiene:
            cond = col + QStringLiteral(" LIKE ") + parametro(campo, c.Valor, true, "%", "%") +
                   QStringLiteral(" ESCAPE '!'");
            break;
        case TQbeOperador::EmpiezaPor:
            cond = col + QStringLiteral(" LIKE ") + parametro(campo, c.Valor, true, {}, "%") +
                   QStringLiteral(" ESCAPE '!'");
            break;
        case TQbeOperador::Vacio:
            // Text counts as empty when it is null or '', other types only when null.
            cond = esTexto(campo.Tipo)
                       ? col + QStringLiteral(" IS NULL OR ") + col + QStringLiteral(" = ''")
                       : col + QStringLiteral(" IS NULL");
            break;
        case TQbeOperador::NoVacio:
            cond = esTexto(campo.Tipo)
                       ? col + QStringLiteral(" IS NOT NULL AND ") + col + QStringLiteral(" <> ''")
                       : col + QStringLiteral(" IS NOT NULL");
            break;
        default:
            // The six plain comparisons end here, with their symbol from kOperadores, as in
            // "CO.COD_EMPL >= :QBE_1".
            cond = col + QLatin1Char(' ') + QString::fromLatin1(info(c.Operador).sql) +
                   QLatin1Char(' ') + parametro(campo, c.Valor);
            break;
        }
        // The parentheses hold the OR of "Vacío" together. AND binds tighter, so without them rows
        // matching the part after OR would escape the statement's other conditions.
        r.Condiciones += QStringLiteral(" AND (") + cond + QLatin1Char(')');
    }
    QStringList orden;
    for (const TQbeOrden& o : ordenes) {
        const TQbeCampo& campo = buscar(o.Campo);
        orden << campo.Origen + (o.Descendente ? QStringLiteral(" DESC") : QString());
    }
    if (!orden.isEmpty())
        r.Orden = QStringLiteral(" ORDER BY ") + orden.join(QStringLiteral(", "));
    return r;
}

namespace {

void unirSeleccion(TRemoteClientDataSet& dataset, const TQbeTexto& texto, QString& textoBase)
{
    // Kept before anything is added, so that a later run can start from it. The additions go at
    // the very end, so the base must end inside a WHERE clause, with no ordering of its own when
    // conditions are added.
    textoBase = dataset.CommandText();
    dataset.SetCommandText(textoBase + texto.Condiciones + texto.Orden);
    TParams& ps = dataset.Params();
    // Goes backwards because a removal shifts the later indexes. Parameters left from an earlier
    // selection would otherwise stand beside new ones of the same name.
    for (int i = ps.Count() - 1; i >= 0; --i)
        if (ps.Items(i)->Name().startsWith(QStringLiteral("QBE_"), Qt::CaseInsensitive))
            ps.RemoveParam(ps.Items(i));
    for (const TQbeParametro& p : texto.Parametros)
        ps.CreateParam(p.Tipo, p.Nombre, TParamType::ptInput)->SetValue(p.Valor);
}

} // namespace

void AbrirConSeleccion(TRemoteClientDataSet& dataset, const TQbeTexto& texto, QString& textoBase,
                       const std::function<void()>& setup)
{
    // Puts the former BeforeOpen back on every way out, exceptions included. The handler set below
    // refers to locals of this call and must not outlive it.
    struct Restaurar
    {
        TRemoteClientDataSet& ds;
        TDataSet::TDataSetNotifyEvent previo;
        ~Restaurar() { ds.BeforeOpen = std::move(previo); }
    } restaurar{dataset, dataset.BeforeOpen};
    bool unido = false;
    dataset.BeforeOpen = [&texto, &unido, &textoBase, previo = restaurar.previo](TDataSet& ds) {
        // The former handler runs first, so what it changes in the statement becomes part of the
        // base text.
        if (previo)
            previo(ds);
        unirSeleccion(static_cast<TRemoteClientDataSet&>(ds), texto, textoBase);
        unido = true;
    };
    if (setup) {
        setup();
    } else {
        dataset.Close();
        // The command text may still carry the last selection; going back to the base keeps the
        // additions from being appended twice.
        if (!textoBase.isEmpty())
            dataset.SetCommandText(textoBase);
    }
    // Nothing is left to do if the set-up opened the dataset and the text was joined. A dataset
    // left closed, or still open from before without the join, is opened afresh so that the
    // handler runs.
    if (!dataset.Active() || !unido) {
        dataset.Close();
        // A set-up that opened the dataset and closed it again has already had the text joined, so
        // the base goes back before Open joins it once more.
        if (unido)
            dataset.SetCommandText(textoBase);
        dataset.Open();
    }
}
