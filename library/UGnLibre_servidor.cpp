// DBGnLibre through the application server's session: a client of a network server has no
// database of its own, so the library's reads (the program's code, the count of a run's log
// rows) are client texts of the provider "DtsPTemporal", its writes (the log row's insert and
// append, the flag's insert) the server's "EjecutarSQL" with the values in the order of the
// statement's markers, and a sequence number the server's "GenerarRMT", which reads and writes
// the counter in one transaction. The server allows only the library's own statements, with
// the session's user and companies where the user may run the program.
#include "library/UGnLibre.h"
#include "platform/core/exceptions.h"
#include "platform/data/params.h"
#include "platform/db/sdatabase.h"
#include "platform/db/squery.h"
#include "platform/db/statementtext.h"
#include "platform/os/inifile.h"
#include "platform/remote/sclientdataset.h"
#include "platform/remote/sdcomconnection.h"

namespace {

const QString kProveedorTextos = QStringLiteral("DtsPTemporal");

// The value bound for a parameter, as the direct connection binds it.
Variant valorLigado(const TParam* p)
{
    Variant v = p ? p->Value() : Variant::Null();
    if (p && !v.isClear() && p->DataType() != TFieldType::ftUnknown)
        v = ConvertToDataType(v, p->DataType());
    if (p && p->DataType() == TFieldType::ftDate && !v.isClear())
        v = Variant::fromDate(DateOf(v.toDate()));
    return v;
}

} // namespace

bool TDtmGnLibre::ConexionDirectaConfigurada()
{
    const TIniFile ini(ArchivoConexion());
    return !ini.ReadSection(QStringLiteral("DBGnLibre")).isEmpty();
}

void TDtmGnLibre::UsarSesion(SDCOMConnection* pDcomCnction)
{
    servidor_ = pDcomCnction;
    siempreServidor_ = false;
    directaConfigurada_ = ConexionDirectaConfigurada();
    sesionDeRed_ =
        pDcomCnction && pDcomCnction->Connected() && !pDcomCnction->RemoteComputer().isEmpty();
}

void TDtmGnLibre::UsarServidor(SDCOMConnection* pDcomCnction)
{
    servidor_ = pDcomCnction;
    siempreServidor_ = pDcomCnction != nullptr;
}

bool TDtmGnLibre::DBGnLibrePorServidor()
{
    if (!servidor_)
        return false;
    if (siempreServidor_)
        return true;
    // A session that dropped forgets its computer until it connects again; what it was
    // decides meanwhile.
    if (servidor_->Connected())
        sesionDeRed_ = !servidor_->RemoteComputer().isEmpty();
    return sesionDeRed_ && !directaConfigurada_;
}

bool TDtmGnLibre::porServidor(const SQuery* q)
{
    return q->Connection() == DBGnLibre && DBGnLibrePorServidor();
}

Variant TDtmGnLibre::leerValor(SQuery* q, const QString& campo)
{
    if (!porServidor(q)) {
        struct Cerrar
        {
            SQuery* q;
            ~Cerrar() { q->Close(); }
        } cerrar{q};
        q->Open();
        return q->IsEmpty() ? Variant::Null() : q->FieldByName(campo)->AsVariant();
    }
    q->Prepare();
    SClientDataSet ds;
    ds.SetName(q->Name());
    ds.SetRemoteServer(servidor_);
    ds.SetProviderName(kProveedorTextos);
    ds.SetCommandText(q->ExpandedSQL());
    ds.Params().Assign(q->Params());
    for (const auto& p : ds.Params())
        p->SetValue(valorLigado(p.get()));
    ds.Open();
    return ds.IsEmpty() ? Variant::Null() : ds.FieldByName(campo)->AsVariant();
}

void TDtmGnLibre::ejecutar(SQuery* q)
{
    if (!porServidor(q)) {
        q->ExecSQL();
        return;
    }
    q->Prepare();
    const QString texto = q->ExpandedSQL();
    const PositionalStatement st = NamedToPositional(texto);
    VariantArray entrada{Variant(texto)};
    for (const int i : st.markerIndex)
        entrada.push_back(valorLigado(i < q->Params().Count() ? q->Params().Items(i) : nullptr));
    VariantArray args{Variant(std::move(entrada)), Variant(), Variant()};
    if (servidor_->AppServerCall(QStringLiteral("EjecutarSQL"), args).toInteger() != 0)
        throw EDatabaseError((q->Name().isEmpty() ? QString() : q->Name() + QStringLiteral(": ")) +
                             VarToStr(args[2]));
}

std::int32_t TDtmGnLibre::generarRMTServidor(const Variant& pDataIn)
{
    VariantArray args{pDataIn, Variant(), Variant()};
    if (servidor_->AppServerCall(QStringLiteral("GenerarRMT"), args).toInteger() != 0)
        throw EDatabaseError(VarToStr(args[2]));
    return args[1].toInteger();
}

int TDtmGnLibre::aplicarCacheServidor(QString* primerError)
{
    // One insert a row, as the direct connection writes the cache; a refused row stays pending
    // with the rows after it, which are still tried.
    SQuery ins(DBGnLibre, QStringLiteral("QryInsGnDlogeCache"));
    ins.SetSQL(SentenciaInsertarLog(DBGnLibre->DriverID()));
    std::vector<FilaPendiente> quedan;
    for (const FilaPendiente& f : cacheServidor_) {
        ins.ParamByName(QStringLiteral("PST_ACT_USUA"))->SetValue(Variant(f.usuario));
        ins.ParamByName(QStringLiteral("PDT_ACT_HORA"))->SetValue(Variant::fromDate(f.hora));
        ins.ParamByName(QStringLiteral("PST_ACT_ESTA"))->SetValue(Variant(QStringLiteral("A")));
        ins.ParamByName(QStringLiteral("PSM_COD_EMPR"))->SetValue(Variant::fromSmallInt(f.empresa));
        ins.ParamByName(QStringLiteral("PIN_RMT_LOGP"))->SetValue(Variant::fromInteger(f.logp));
        ins.ParamByName(QStringLiteral("PST_COD_USUA"))->SetValue(Variant(f.usuario));
        ins.ParamByName(QStringLiteral("PST_COD_PROG"))->SetValue(Variant(f.programa));
        ins.ParamByName(QStringLiteral("PDT_FEC_PROC"))->SetValue(Variant::fromDate(f.proceso));
        ins.ParamByName(QStringLiteral("PIN_RMT_THRD"))->SetValue(Variant::fromInteger(f.hilo));
        ins.ParamByName(QStringLiteral("PST_TXT_ERRO"))->SetValue(Variant(f.texto));
        try {
            ejecutar(&ins);
        } catch (const Exception& e) {
            if (primerError->isEmpty())
                *primerError = e.Message();
            quedan.push_back(f);
        }
    }
    cacheServidor_ = std::move(quedan);
    return int(cacheServidor_.size());
}
