// The error rows a server-side run hands back (CopiarErrores, from the XML dataset packet) and
// the deletions of a run's log and registry rows through the application server's
// "EjecutarSQL".
#include "library/UGnLibre.h"
#include "platform/core/exceptions.h"
#include "platform/data/clientdataset.h"
#include "platform/data/xmlpacket.h"
#include "platform/remote/sdcomconnection.h"

namespace {

// One "EjecutarSQL" call: the statement and its values in order; the server's message when it
// answers 1.
void ejecutarSQL(SDCOMConnection* conexion, const QString& sentencia, const VariantArray& valores,
                 const QString& prefijo)
{
    if (!conexion)
        throw Exception(prefijo +
                        QStringLiteral("no hay conexión con el servidor de aplicaciones"));
    // The server receives three arguments: an array with the statement first and its values behind
    // it, an empty value, and a string where the error message is expected back. The values carry
    // no names, so their order has to follow the parameters in the statement.
    VariantArray entrada{Variant(sentencia)};
    entrada.insert(entrada.end(), valores.begin(), valores.end());
    VariantArray args{Variant(std::move(entrada)), Variant(), Variant(QString())};
    const Variant resultado = conexion->AppServerCall(QStringLiteral("EjecutarSQL"), args);
    // A result of 1 is the failure signal. A cleared result or any other number passes as success,
    // and the message is read from the third argument only after the call.
    if (!resultado.isClear() && resultado.toInteger() == 1)
        throw Exception(prefijo + VarToStr(args.size() > 2 ? args[2] : Variant()));
}

} // namespace

// Adds the packet's rows to the client error list, cutting each text to kLongitudTextoError. It
// does not raise gBoIndErro, so a caller that relies on that flag must set it separately.
void TDtmGnLibre::CopiarErrores(const QString& pStErrores)
{
    LoadXmlPacket(*CdsRptErrorAux, pStErrores);
    // The list is created only when it is closed and is never emptied here, so the copied errors
    // go after those already in it.
    if (!CdsRptErrores->Active())
        CdsRptErrores->CreateDataSet();
    TField* origen = CdsRptErrorAux->FieldByName(QStringLiteral("TEX_EROR"));
    TField* destino = CdsRptErrores->FieldByName(QStringLiteral("TXT_ERRO"));
    for (CdsRptErrorAux->First(); !CdsRptErrorAux->Eof(); CdsRptErrorAux->Next()) {
        CdsRptErrores->Append();
        destino->SetAsString(origen->AsString().left(kLongitudTextoError));
        CdsRptErrores->Post();
    }
}

// Removes a run's detail rows and then its log row. The thread is not part of either condition, so
// the detail of every thread of the run goes. User and program are compared without regard to case
// or trailing blanks.
void TDtmGnLibre::LimpiarLogErrores(SDCOMConnection* pDcomCnction, std::int16_t pSmCodEmpr,
                                    std::int32_t pInSessionID, const QString& pStCodUsua,
                                    const QString& pStCodProg)
{
    const VariantArray valores{
        Variant::fromSmallInt(pSmCodEmpr), Variant::fromInteger(pInSessionID),
        Variant(pStCodUsua.trimmed().toUpper()), Variant(pStCodProg.trimmed().toUpper())};
    // The detail goes first, and ejecutarSQL throws when it fails, so the second statement is not
    // sent after a failed first one. The two calls share the same values because both statements
    // take the same four parameters in the same order.
    ejecutarSQL(pDcomCnction,
                QStringLiteral(" DELETE FROM GN_DLOGE  WHERE (COD_EMPR = :PSM_COD_EMPR)    AND "
                               "(RMT_LOGP = :PIN_RMT_LOGP)    AND (UPPER(RTRIM(COD_USUA)) = "
                               "UPPER(RTRIM(:PST_COD_USUA)))    AND (UPPER(RTRIM(COD_PROG)) = "
                               "UPPER(RTRIM(:PST_COD_PROG))) "),
                valores, QStringLiteral("Error al Borrar el Detalle del Log de Errores: "));
    ejecutarSQL(pDcomCnction,
                QStringLiteral(" DELETE FROM GN_LOGPR  WHERE (COD_EMPR = :PSM_COD_EMPR)    AND "
                               "(RMT_LOGP = :PIN_RMT_LOGP)    AND (UPPER(RTRIM(COD_USUA)) = "
                               "UPPER(RTRIM(:PST_COD_USUA)))    AND (UPPER(RTRIM(COD_PROG)) = "
                               "UPPER(RTRIM(:PST_COD_PROG))) "),
                valores, QStringLiteral("Error al Borrar el Log de Errores: "));
}

// Here the session number is matched against RMT_IPRO. User and program are sent as received and
// only their case is ignored: unlike in LimpiarLogErrores, no blanks are trimmed on either side.
void TDtmGnLibre::LimpiarRegistroProc(SDCOMConnection* pDcomCnction, std::int16_t pSmCodEmpr,
                                      std::int32_t pInSessionID, const QString& pStCodUsua,
                                      const QString& pStCodProg)
{
    ejecutarSQL(pDcomCnction,
                QStringLiteral(" DELETE FROM GN_RGPRO  WHERE (COD_EMPR = :PSM_COD_EMPR) AND     "
                               "   (RMT_IPRO = :PIN_RMT_IPRO) AND        (UPPER (COD_USUA) = "
                               "UPPER (:PST_COD_USUA)) AND        (UPPER (COD_PROG) = UPPER "
                               "(:PST_COD_PROG)) "),
                {Variant::fromSmallInt(pSmCodEmpr), Variant::fromInteger(pInSessionID),
                 Variant(pStCodUsua), Variant(pStCodProg)},
                QStringLiteral("Error al Borrar el Registro del Proceso: "));
}
