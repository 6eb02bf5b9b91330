// The process and error log of the general library: opening a log for a run (straight to the
// database, through the cache of pending rows, or on the client only), recording error texts
// with or without their item code, writing the cache in batches and closing a run's times.
#include "library/UGnLibre.h"
#include "platform/core/exceptions.h"
#include "platform/core/numberformat.h"
#include "platform/data/clientdataset.h"
#include "platform/db/sdatabase.h"
#include "platform/db/squery.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

// Put ahead of the exception text in grabarDirecto, so a failure to write the log can be told from
// the error that was being logged.
const QString kPrefijoGrabarLog = QStringLiteral("Error GrabarLog: ");

void asignar(SQuery* q, const char* nombre, const Variant& valor)
{
    q->ParamByName(QString::fromLatin1(nombre))->SetValue(valor);
}

} // namespace

// The path comes from the application object when there is one, otherwise from the link
// /proc/self/exe. Folder and a final .exe in either case are removed: /opt/app/Nomina.EXE gives
// Nomina.
QString TDtmGnLibre::nombreEjecutable()
{
    const QString ruta = QCoreApplication::instance()
                             ? QCoreApplication::applicationFilePath()
                             : QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    QString nombre = QFileInfo(ruta).fileName();
    if (nombre.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        nombre.chop(4);
    return nombre;
}

// A numeric code is formatted with the mask 0, so 12.0 appears as 12 with no decimals; another
// code goes in as its plain text. The code is set in bold and two blanks separate it from the
// message.
QString TDtmGnLibre::TextoConCodigo(const Variant& pVaCodigo, const QString& pStMensaje)
{
    const QString codigo = EsNumero(pVaCodigo)
                               ? FormatFloat(QStringLiteral("0"), pVaCodigo.toDouble())
                               : VarToStr(pVaCodigo);
    return QStringLiteral("<b>") + codigo + QStringLiteral("</b>  ") + pStMensaje;
}

// The dataset is created on first use and must be open before it can be emptied; later runs reuse
// it and start with no rows.
void TDtmGnLibre::iniciarListaCliente()
{
    if (!CdsRptErrores->Active())
        CdsRptErrores->CreateDataSet();
    CdsRptErrores->EmptyDataSet();
}

// Shared by InicLog and InicBanderas. If the pending rows cannot be written, AplicarLogCache
// throws before the loop, so the queries stay on their old connection together with those rows.
void TDtmGnLibre::adjuntarConsultas(SDatabase* pDataBase)
{
    // Rows a previous run left in the cache are written before its query moves, never dropped.
    AplicarLogCache();
    for (SQuery* q : {QryInsGnDloge, QryUpdGnDloge, QryGnDlogeCount, QryGnDlogeIns,
                      QryInsGnDlogeCache, QryGnProgr}) {
        // A query already on this connection is left as it is, open or closed.
        if (q->Connection() == pDataBase)
            continue;
        if (q->Active())
            q->Close();
        q->SetConnection(pDataBase);
    }
}

// Opens a run that writes straight to the database. It resets the error indicator and the client
// list, moves the queries to the given database, resolves the program code, and builds the insert
// and update texts for that engine. grabarDirecto relies on the members and texts set here. Rows
// still cached from an earlier run hold their own user, program and company, so changing these
// members before the cache is written does not relabel them.
void TDtmGnLibre::InicLog(const QString& pStNomProg, std::int16_t pSmCodigoEmpresa,
                          std::int32_t pInSessionID, SDatabase* pDataBase,
                          const QString& pStCodUsua, TDateTime pDtFecProc, const QString& pStSqlQbe,
                          std::int32_t pInThreadID)
{
    Q_UNUSED(pStSqlQbe);
    gBoCacheLogErrores = false;
    // A user already set wins over the parameter, which fills in only a blank one.
    if (gStCodUsua.trimmed().isEmpty())
        gStCodUsua = pStCodUsua;
    gStCodProg = pStNomProg;
    gSmCodigoEmpresa = pSmCodigoEmpresa;
    gBoIndErro = false;
    iniciarListaCliente();

    adjuntarConsultas(pDataBase);

    // The executable's name stands in for a blank program name, and must be in place before the
    // lookup below uses it as its key.
    if (gStCodProg.trimmed().isEmpty())
        gStCodProg = nombreEjecutable();
    if (gStCodProg.trimmed().isEmpty())
        throw Exception(QStringLiteral("Error al iniciar Log de Errores: El código de programa no "
                                       "ha sido encontrado en el maestro de programas."));
    try {
        QryGnProgr->ParamByName(QStringLiteral("PSTCODPROG"))->SetAsString(gStCodProg);
        const Variant codigo = leerValor(QryGnProgr, QStringLiteral("COD_PROG"));
        gStCodProg = codigo.isClear() ? QString() : VarToStr(codigo).trimmed();
    } catch (...) {
        // The query is closed on the failure path as well as on the normal one, so the next run
        // does not find it open with this run's parameter.
        QryGnProgr->Close();
        throw;
    }
    QryGnProgr->Close();

    gDtFecProc = pDtFecProc;
    gInRmtLogP = pInSessionID;
    gInRmtThrd = pInThreadID;

    // Without a database the driver id is empty, which gives the insert without the Oracle column.
    const QString driver = pDataBase ? pDataBase->DriverID() : QString();
    QryUpdGnDloge->SetSQL(SentenciaAgregarLog(driver));
    QryGnDlogeIns->SetSQL(SentenciaInsertarLog(driver));
}

// With NOCOUNT ON, SQL Server does not report the number of affected rows, so it is switched off
// around the log write. An empty result means there is nothing to execute for that engine.
QString TDtmGnLibre::SentenciaAntesDelLog(const QString& driverId)
{
    return driverId.toUpper() == QLatin1String("MSSQL") ? QStringLiteral("SET NOCOUNT OFF")
                                                        : QString();
}

// Counterpart of SentenciaAntesDelLog. It leaves the session with NOCOUNT ON, whatever the setting
// was before the write.
QString TDtmGnLibre::SentenciaDespuesDelLog(const QString& driverId)
{
    return driverId.toUpper() == QLatin1String("MSSQL") ? QStringLiteral("SET NOCOUNT ON")
                                                        : QString();
}

// The column side drops trailing blanks and ignores case, but the parameter side only converts to
// upper case. The caller therefore has to bind user and program already trimmed, as grabarDirecto
// does.
QStringList TDtmGnLibre::SentenciaAgregarLog(const QString& driverId)
{
    return {QStringLiteral(" UPDATE GN_DLOGE SET "),
            ClausulaConcatenacion(driverId),
            QStringLiteral(" WHERE COD_EMPR = :PSM_COD_EMPR "),
            QStringLiteral("   AND RMT_LOGP = :PIN_RMT_LOGP "),
            QStringLiteral("   AND UPPER(RTRIM(COD_USUA)) = UPPER(:PST_COD_USUA) "),
            QStringLiteral("   AND UPPER(RTRIM(COD_PROG)) = UPPER(:PST_COD_PROG) "),
            QStringLiteral("   AND RMT_THRD = :PIN_RMT_THRD ")};
}

QStringList TDtmGnLibre::SentenciaInsertarLog(const QString& driverId)
{
    // Oracle gets one more column, RMT_ERRO, with its own parameter. The two conditional pieces
    // below must change together, or the column and value lists no longer match.
    const bool ora = driverId == QLatin1String("ORA");
    QStringList ins{QStringLiteral(" INSERT INTO GN_DLOGE (ACT_USUA, ACT_HORA, ACT_ESTA, "),
                    QStringLiteral("                       COD_EMPR, RMT_LOGP, COD_USUA, "),
                    QStringLiteral("                       COD_PROG, FEC_PROC, "),
                    QStringLiteral("                       RMT_THRD, TXT_ERRO  ")};
    if (ora)
        ins << QStringLiteral(", RMT_ERRO ");
    ins << QStringLiteral(") ")
        << QStringLiteral(" VALUES (:PST_ACT_USUA, :PDT_ACT_HORA, :PST_ACT_ESTA, ")
        << QStringLiteral("         :PSM_COD_EMPR, :PIN_RMT_LOGP, :PST_COD_USUA, ")
        << QStringLiteral("         :PST_COD_PROG, :PDT_FEC_PROC, ")
        << QStringLiteral("         :PIN_RMT_THRD, :PST_TXT_ERRO  ");
    if (ora)
        ins << QStringLiteral(", :PIN_RMT_ERRO ");
    ins << QStringLiteral(") ");
    return ins;
}

// Start of a run that reports to the client list. Queries, user, company and program keep their
// previous values, and the cache mode is switched off.
void TDtmGnLibre::InicLog()
{
    gBoIndErro = false;
    gBoCacheLogErrores = false;
    iniciarListaCliente();
}

void TDtmGnLibre::InicLogCache(const QString& pStNomProg, std::int16_t pSmCodigoEmpresa,
                               std::int32_t pInSessionID, SDatabase* pDataBase,
                               const QString& pStCodUsua, TDateTime pDtFecProc,
                               const QString& pStSqlQbe, std::int32_t pInThreadID)
{
    InicLog(pStNomProg, pSmCodigoEmpresa, pInSessionID, pDataBase, pStCodUsua, pDtFecProc,
            pStSqlQbe, pInThreadID);
    SDatabase* db = QryInsGnDlogeCache->Connection();
    // Outside Oracle RMT_ERRO is declared as generated by the database; on Oracle agregarFilaCache
    // gives it an explicit 0. This has to follow InicLog, which moves the query to the new
    // connection.
    QryInsGnDlogeCache->SetAutoIncField(QStringLiteral("RMT_ERRO"),
                                        !(db && db->DriverID() == QLatin1String("ORA")));
    // Set last because InicLog clears it; if InicLog throws, the cache mode stays off.
    gBoCacheLogErrores = true;
}

// Builds two forms of the text: one cut to kLongitudTextoError for a new row, and the whole one
// for appending to an existing row. The cache takes the cut form. The error indicator is raised
// before writing, so it stays set even if the write fails.
void TDtmGnLibre::GrabarLog(const Variant& pVaCodigo, const QString& pStMenErro)
{
    const QString mensaje = LimpiarMensajeError(pStMenErro);
    gBoIndErro = true;
    const QString texto = TextoConCodigo(pVaCodigo, mensaje);
    grabarTexto(texto.left(kLongitudTextoError), texto);
}

void TDtmGnLibre::GrabarLogQ2(const QString& pStMenErro)
{
    const QString mensaje = LimpiarMensajeError(pStMenErro);
    gBoIndErro = true;
    grabarTexto(mensaje, mensaje);
}

// Sends the text to the cache or to the database. In cache mode neither the session setting nor
// grabarDirecto is touched, and the long form is not used.
void TDtmGnLibre::grabarTexto(const QString& textoCorto, const QString& textoLargo)
{
    if (gBoCacheLogErrores) {
        agregarFilaCache(textoCorto);
        return;
    }
    SDatabase* db = QryInsGnDloge->Connection();
    const QString antes = db ? SentenciaAntesDelLog(db->DriverID()) : QString();
    const QString despues = db ? SentenciaDespuesDelLog(db->DriverID()) : QString();
    // Non-empty only when db is set, so no null check is needed. It runs outside the try: if it
    // fails, nothing has been written and the restore is not attempted.
    if (!antes.isEmpty())
        db->ExecSQL(antes);
    try {
        grabarDirecto(textoCorto, textoLargo);
    } catch (...) {
        if (!despues.isEmpty()) {
            // The write's own error is the one the caller needs; a failure to restore the
            // session setting after it is not reported over it.
            try {
                db->ExecSQL(despues);
            } catch (...) {
            }
        }
        throw;
    }
    // After a successful write, a failure to restore the setting does reach the caller, although
    // the log text has already been sent.
    if (!despues.isEmpty())
        db->ExecSQL(despues);
}

// Keeps one row per company, session, user, program and thread. The first error of a run finds a
// count of 0 and inserts the row; the second finds 1 and goes through the update, which works on
// that same row.
void TDtmGnLibre::grabarDirecto(const QString& textoInsertar, const QString& textoAgregar)
{
    try {
        const Variant empresa = Variant::fromSmallInt(gSmCodigoEmpresa);
        const Variant logp = Variant::fromInteger(gInRmtLogP);
        const Variant thrd = Variant::fromInteger(gInRmtThrd);
        // Trimmed and in upper case to match the UPPER(RTRIM()) comparison of the update; the
        // insert below stores the values as they are held.
        const Variant usuaClave(gStCodUsua.trimmed().toUpper());
        const Variant progClave(gStCodProg.trimmed().toUpper());
        // The log row's key, read by the count and by the update.
        const auto asignarClave = [&](SQuery* s) {
            asignar(s, "PSM_COD_EMPR", empresa);
            asignar(s, "PIN_RMT_LOGP", logp);
            asignar(s, "PST_COD_USUA", usuaClave);
            asignar(s, "PST_COD_PROG", progClave);
            asignar(s, "PIN_RMT_THRD", thrd);
        };

        QryGnDlogeCount->Close();
        asignarClave(QryGnDlogeCount);
        const Variant cuenta = leerValor(QryGnDlogeCount, QStringLiteral("CONTEO"));
        // A count that comes back null is taken as 0 and leads to the insert.
        const int conteo = cuenta.isClear() ? 0 : cuenta.toInteger();

        if (conteo < 1) {
            SQuery* ins = QryGnDlogeIns;
            // The text is empty until the InicLog with parameters has run; the short InicLog()
            // does not set it.
            if (ins->SQLText().trimmed().isEmpty())
                throw EDatabaseError(QStringLiteral(
                    "La sentencia de inserción del Log de Errores no tiene texto: el log no "
                    "ha sido iniciado"));
            ins->Prepare();
            asignar(ins, "PST_ACT_USUA", Variant(gStCodUsua));
            asignar(ins, "PDT_ACT_HORA", Variant::fromDate(Now()));
            asignar(ins, "PST_ACT_ESTA", Variant(QStringLiteral("A")));
            asignar(ins, "PSM_COD_EMPR", empresa);
            asignar(ins, "PIN_RMT_LOGP", logp);
            asignar(ins, "PST_COD_USUA", Variant(gStCodUsua));
            asignar(ins, "PST_COD_PROG", Variant(gStCodProg));
            asignar(ins, "PDT_FEC_PROC", Variant::fromDate(gDtFecProc));
            // Asking the statement for the parameter, instead of asking for the engine again,
            // keeps this in step with the text SentenciaInsertarLog built.
            if (ins->Params().FindParam(QStringLiteral("PIN_RMT_ERRO")))
                asignar(ins, "PIN_RMT_ERRO", Variant::fromInteger(0));
            asignar(ins, "PIN_RMT_THRD", thrd);
            asignar(ins, "PST_TXT_ERRO", Variant(textoInsertar));
            ejecutar(ins);
        } else {
            SQuery* upd = QryUpdGnDloge;
            upd->Prepare();
            asignar(upd, "PST_TXT_ERRO", Variant(textoAgregar));
            asignarClave(upd);
            ejecutar(upd);
        }
    } catch (Exception& e) {
        QryGnDlogeCount->Close();
        // The exception is changed in place and rethrown, so the caller still receives its
        // original type with the prefixed message.
        e.SetMessage(kPrefijoGrabarLog + e.Message());
        throw;
    }
}

// Holds the row in memory for a remote connection, or in the query's cached updates for a direct
// one. Either way the time is taken now, so it is the time of the error and not of the later
// batch. Reaching kLoteCacheLog rows triggers the write, whose failure then surfaces from the
// GrabarLog call that added the last row.
void TDtmGnLibre::agregarFilaCache(const QString& texto)
{
    SQuery* c = QryInsGnDlogeCache;
    if (porServidor(c)) {
        cacheServidor_.push_back({gStCodUsua, gStCodProg, texto, Now(), gDtFecProc,
                                  gSmCodigoEmpresa, gInRmtLogP, gInRmtThrd});
        if (int(cacheServidor_.size()) >= kLoteCacheLog)
            AplicarLogCache();
        return;
    }
    // Opened on the first error, so a run without errors does not open it.
    if (!c->Active())
        c->Open();
    SDatabase* db = c->Connection();
    c->Append();
    auto campo = [c](const char* nombre) { return c->FieldByName(QString::fromLatin1(nombre)); };
    campo("ACT_USUA")->SetAsString(gStCodUsua);
    campo("ACT_HORA")->SetAsDateTime(Now());
    campo("ACT_ESTA")->SetAsString(QStringLiteral("A"));
    campo("COD_EMPR")->SetAsSmallInt(gSmCodigoEmpresa);
    campo("RMT_LOGP")->SetAsInteger(gInRmtLogP);
    campo("COD_USUA")->SetAsString(gStCodUsua);
    campo("COD_PROG")->SetAsString(gStCodProg);
    campo("FEC_PROC")->SetAsDateTime(gDtFecProc);
    if (db && db->DriverID() == QLatin1String("ORA"))
        campo("RMT_ERRO")->SetAsInteger(0);
    campo("RMT_THRD")->SetAsInteger(gInRmtThrd);
    campo("TXT_ERRO")->SetAsString(texto);
    c->Post();
    if (c->ChangeCount() >= kLoteCacheLog)
        AplicarLogCache();
}

// Writes the pending rows of both stores, the remote one first; a failure there throws before the
// local one is tried. With nothing pending it does nothing. A last batch smaller than
// kLoteCacheLog waits for a call to this method, since CerrarLog does not make one.
void TDtmGnLibre::AplicarLogCache()
{
    if (!cacheServidor_.empty()) {
        QString primero;
        if (const int fallidas = aplicarCacheServidor(&primero); fallidas > 0)
            throw EDatabaseError(
                QStringLiteral("No se pudieron grabar %1 errores del Log de Errores; quedan "
                               "pendientes: %2")
                    .arg(fallidas)
                    .arg(primero));
    }
    SQuery* c = QryInsGnDlogeCache;
    if (!c->Active() || !c->UpdatesPending())
        return;
    // By the usual dataset convention -1 sets no limit on errors, so one rejected row does not
    // keep the rest from being tried.
    const int fallidas = c->ApplyUpdates(-1);
    if (fallidas > 0)
        throw EDatabaseError(
            QStringLiteral("No se pudieron grabar %1 errores del Log de Errores; quedan "
                           "pendientes: %2")
                .arg(fallidas)
                .arg(c->UpdateErrors().value(0)));
}

// The cut is applied to the finished text, so the code and its bold marks count towards
// kLongitudTextoError. The dataset is created here if no InicLog has done so.
void TDtmGnLibre::agregarFilaCliente(const QString& texto)
{
    if (!CdsRptErrores->Active())
        CdsRptErrores->CreateDataSet();
    CdsRptErrores->Append();
    CdsRptErrores->FieldByName(QStringLiteral("TXT_ERRO"))
        ->SetAsString(texto.left(kLongitudTextoError));
    CdsRptErrores->Post();
}

// Reports to the client list alone, whatever the cache mode; no database row is written.
void TDtmGnLibre::GrabarLogCli(const Variant& pVaCodigo, const QString& pStMenErro)
{
    gBoIndErro = true;
    const QString mensaje = LimpiarMensajeError(pStMenErro);
    agregarFilaCliente(TextoConCodigo(pVaCodigo, mensaje.trimmed()));
}

void TDtmGnLibre::GrabarLogQ2Cli(const QString& pStMenErro)
{
    const QString mensaje = LimpiarMensajeError(pStMenErro);
    gBoIndErro = true;
    agregarFilaCliente(mensaje.trimmed());
}

// Goes to the error text file, not to the log table, so AbrirArchivoErrores has to come first.
void TDtmGnLibre::GrabarTitulo(const QString& pStMenErro)
{
    gTxArcErro.WriteLine(pStMenErro + QLatin1Char(' '));
}

// The folder is created with its missing parents; one that already exists counts as success.
// Opening for append keeps what earlier runs wrote.
void TDtmGnLibre::AbrirArchivoErrores(const QString& pStArchivo)
{
    const QString carpeta = QFileInfo(pStArchivo).absolutePath();
    if (!QDir().mkpath(carpeta))
        throw Exception(QStringLiteral("No se pudo crear la carpeta %1").arg(carpeta));
    gTxArcErro.Append(pStArchivo);
}

void TDtmGnLibre::CerrarArchivoErrores()
{
    gTxArcErro.Close();
}

// The end time is an output: the value passed in is overwritten with the current time, which the
// caller can hand to TimeEllapsed together with its own start time.
void TDtmGnLibre::CerrarLog(TDateTime pDtHorInic, TDateTime& pDtHorFina)
{
    Q_UNUSED(pDtHorInic);
    pDtHorFina = Now();
}
