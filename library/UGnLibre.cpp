// The general library data module's components and state: the direct connection DBGnLibre
// with the log and program statements in their stored texts, the lookup datasets of
// LocalQuerys, the error-log reader and the two in-memory error lists, all created with the
// data module and owned by it.
#include "library/UGnLibre.h"

#include "platform/data/clientdataset.h"
#include "platform/db/sdatabase.h"
#include "platform/db/squery.h"
#include "platform/remote/sclientdataset.h"
#include "platform/report/datasetreportsource.h"
#include "platform/report/report.h"

namespace {

// Builds the data module's components in one pass and takes them down in the reverse order of
// their dependence. Datasets made by the three helpers are owned by datasets_ and registered under
// this name, while the public members are plain pointers to them. The connection comes first
// because the queries are built on it, and the report comes after the datasets its sources refer
// to. The same name must be used to register and to unregister.
const char* const kOwnerName = "DtmGnLibre";

} // namespace

TDtmGnLibre::TDtmGnLibre()
{
    crearComponentes();
}

TDtmGnLibre::~TDtmGnLibre()
{
    // The registrations were made with plain pointers, so they are withdrawn before datasets_
    // frees the objects.
    DesregistrarPropietario(QString::fromLatin1(kOwnerName));
    // The report's links go before the datasets, the queries before the connection they name.
    rptErrores_.reset();
    frxDBQryGnEmpre_.reset();
    frxDBCdsRptErrores_.reset();
    frxDBQryGnDloge_.reset();
    gQrTemporalB.reset();
    // Frees every dataset made by the helpers; public members such as QryPais and CdsRptErrores
    // must not be used after this.
    datasets_.clear();
    dbGnLibre_.reset();
}

// The order of the blocks matters: the connection must exist before query() passes it on, and
// CdsRptErrores and QryGnDloge before the report sources dereference them.
void TDtmGnLibre::crearComponentes()
{
    dbGnLibre_ = std::make_unique<SDatabase>(QStringLiteral("DBGnLibre"));
    DBGnLibre = dbGnLibre_.get();
    DBGnLibre->LoginPrompt = false;
    // Must come before QryUpdGnDloge is made, since sentenciaAgregarTexto reads the driver from
    // the connection.
    DBGnLibre->SetDriverID(QStringLiteral("SQLITE"));
    // A connection nobody configured reads the installation's settings when it first opens.
    DBGnLibre->BeforeConnect = [this](SDatabase*) {
        if (DBGnLibre->Database.isEmpty())
            ConfigurarDBGnLibre();
    };
    DBGnLibre->AfterConnect = [this](SDatabase* sender) { DBGnLibreAfterConnect(sender); };

    // Makes a query on DBGnLibre, hands its ownership to datasets_ and returns a plain pointer for
    // the member. The pointer stays good when the vector grows, because only the owning pointers
    // move, not the queries.
    auto query = [this](const char* name, const QStringList& sql) {
        auto q = std::make_unique<SQuery>(DBGnLibre, QString::fromLatin1(name));
        q->SetSQL(sql);
        SQuery* raw = q.get();
        datasets_.push_back(std::move(q));
        RegistrarDataset(QString::fromLatin1(kOwnerName), raw);
        return raw;
    };
    // User and program are compared without regard to case or outer blanks on either side, so '
    // ana ' finds 'ANA'; the other three keys must be equal as they stand.
    QryInsGnDloge =
        query("QryInsGnDloge", {QStringLiteral("SELECT *"),
                                QStringLiteral("FROM GN_DLOGE {IF MSSQL}WITH (NOLOCK){fi}"),
                                QStringLiteral("WHERE COD_EMPR = :PSM_COD_EMPR"),
                                QStringLiteral("  AND RMT_LOGP = :PIN_RMT_LOGP"),
                                QStringLiteral("  AND UPPER(LTRIM(RTRIM(COD_USUA))) = "
                                               "UPPER(RTRIM(LTRIM(:PST_COD_USUA)))"),
                                QStringLiteral("  AND UPPER(LTRIM(RTRIM(COD_PROG))) = "
                                               "UPPER(RTRIM(LTRIM(:PST_COD_PROG)))"),
                                QStringLiteral("  AND RMT_THRD = :PIN_RMT_THRD")});
    // The append statement's text is rebuilt when a log is opened; this is its stored form,
    // for the engine kind the connection has (ConfigurarDBGnLibre brings it up to date).
    QryUpdGnDloge = query("QryUpdGnDloge", sentenciaAgregarTexto());
    // Gives one row even when no log line matches, with CONTEO at 0. Unlike in QryInsGnDloge, the
    // user and program parameters are not trimmed here, only put in upper case.
    QryGnDlogeCount =
        query("QryGnDlogeCount",
              {QStringLiteral("SELECT COUNT(COD_EMPR) AS CONTEO"), QStringLiteral("FROM GN_DLOGE"),
               QStringLiteral("WHERE COD_EMPR = :PSM_COD_EMPR"),
               QStringLiteral("  AND RMT_LOGP = :PIN_RMT_LOGP"),
               QStringLiteral("  AND UPPER(RTRIM(COD_USUA)) = UPPER(:PST_COD_USUA)"),
               QStringLiteral("  AND UPPER(RTRIM(COD_PROG)) = UPPER(:PST_COD_PROG)"),
               QStringLiteral("  AND RMT_THRD = :PIN_RMT_THRD")});
    // No text until a log is opened.
    QryGnDlogeIns = query("QryGnDlogeIns", {});
    // The condition is never true, so opening this query brings the columns of GN_DLOGE and none
    // of its rows, however large the log is.
    QryInsGnDlogeCache = query("QryInsGnDlogeCache",
                               {QStringLiteral("SELECT ACT_USUA, ACT_HORA, ACT_ESTA,"),
                                QStringLiteral("COD_EMPR, RMT_LOGP, COD_USUA,"),
                                QStringLiteral("COD_PROG, FEC_PROC, RMT_ERRO,"),
                                QStringLiteral("RMT_THRD, TXT_ERRO"),
                                QStringLiteral("FROM GN_DLOGE"), QStringLiteral("WHERE 1 = 0")});
    QryInsGnDlogeCache->SetCachedUpdates(true);
    QryInsGnDlogeCache->SetAutoIncField(QStringLiteral("RMT_ERRO"), true);
    QryGnProgr =
        query("QryGnProgr", {QStringLiteral("SELECT COD_PROG"), QStringLiteral("FROM GN_PROGR"),
                             QStringLiteral("WHERE UPPER (COD_PROG) = UPPER (:PSTCODPROG)")});
    QryGnProgr->AddField(QStringLiteral("COD_PROG"), TFieldType::ftFixedChar, 8);

    // Same ownership and registration as query(), but the dataset is not tied to DBGnLibre; each
    // caller sets a command text or a provider name afterwards.
    auto remoto = [this](const char* name) {
        auto ds = std::make_unique<SClientDataSet>();
        ds->SetName(QString::fromLatin1(name));
        SClientDataSet* raw = ds.get();
        datasets_.push_back(std::move(ds));
        RegistrarDataset(QString::fromLatin1(kOwnerName), raw);
        return raw;
    };
    QryPais = remoto("QryPais");
    QryPais->SetCommandText(QStringLiteral("select * from gn_paise"));
    // The statement reads the whole table, and this text describes the rows with a country code
    // above zero. Only the text is set here; nothing in this function switches the filter on.
    QryPais->SetFilter(QStringLiteral("cod_pais > 0"));
    QryPais->AddField(QStringLiteral("cod_pais"), TFieldType::ftSmallint);
    QryPais->AddField(QStringLiteral("nom_pais"), TFieldType::ftString, 40)
        ->SetDisplayLabel(QStringLiteral("Nombre Pais"));
    QryPais->AddField(QStringLiteral("abr_pais"), TFieldType::ftString, 8);
    QryPais->AddField(QStringLiteral("ind_pais"), TFieldType::ftInteger);
    QryPais->AddField(QStringLiteral("cod_mone"), TFieldType::ftSmallint);
    QryPais->AddField(QStringLiteral("act_usua"), TFieldType::ftString, 8);
    QryPais->AddField(QStringLiteral("act_hora"), TFieldType::ftDateTime);
    QryPais->AddField(QStringLiteral("act_esta"), TFieldType::ftString, 1);

    // gn_divip holds three levels in one table, told apart by zero codes. With (cod_pais,
    // cod_dpto, cod_mpio, cod_loca), the row (1, 5, 0, 0) is a department, (1, 5, 2, 0) a
    // municipality and (1, 5, 2, 7) a locality. The name is in nom_mpio at every level, hence the
    // display label below.
    QryDpto = remoto("QryDpto");
    QryDpto->SetCommandText(
        QStringLiteral("select  cod_pais,cod_dpto,nom_mpio from gn_divip where  cod_mpio =  0"));
    QryDpto->SetFilter(QStringLiteral("cod_dpto > 0"));
    QryDpto->AddField(QStringLiteral("cod_pais"), TFieldType::ftSmallint);
    QryDpto->AddField(QStringLiteral("cod_dpto"), TFieldType::ftSmallint);
    QryDpto->AddField(QStringLiteral("nom_mpio"), TFieldType::ftString, 30)
        ->SetDisplayLabel(QStringLiteral("Nombre Departamento"));

    QryMpio = remoto("QryMpio");
    // cod_loca = 0 keeps the localities out; without it a municipality would come once more for
    // each of its localities.
    QryMpio->SetCommandText(QStringLiteral("select   cod_pais,cod_dpto,cod_mpio,nom_mpio from "
                                           "gn_divip where   cod_mpio  >  0 and cod_loca = 0"));
    QryMpio->SetFilter(QStringLiteral("cod_mpio > 0"));
    QryMpio->AddField(QStringLiteral("cod_pais"), TFieldType::ftSmallint);
    QryMpio->AddField(QStringLiteral("cod_dpto"), TFieldType::ftSmallint);
    QryMpio->AddField(QStringLiteral("cod_mpio"), TFieldType::ftSmallint);
    QryMpio->AddField(QStringLiteral("nom_mpio"), TFieldType::ftString, 30);

    QryLoca = remoto("QryLoca");
    QryLoca->SetCommandText(QStringLiteral("select cod_pais,cod_dpto,cod_mpio,cod_loca,nom_mpio "
                                           "from gn_divip where cod_loca > 0"));
    QryLoca->SetFilter(QStringLiteral("cod_loca > 0"));
    QryLoca->AddField(QStringLiteral("cod_pais"), TFieldType::ftSmallint);
    QryLoca->AddField(QStringLiteral("cod_dpto"), TFieldType::ftSmallint);
    QryLoca->AddField(QStringLiteral("cod_mpio"), TFieldType::ftSmallint);
    QryLoca->AddField(QStringLiteral("cod_loca"), TFieldType::ftSmallint);
    QryLoca->AddField(QStringLiteral("nom_mpio"), TFieldType::ftString, 30);

    // The error-log reader of the error report; its statement belongs to that report.
    QryGnDloge = remoto("QryGnDloge");
    QryGnDloge->SetProviderName(QStringLiteral("DtsPGnDloge"));

    // These datasets get neither a statement nor a provider, so the fields added below are all the
    // structure they are given here.
    auto memoria = [this](const char* name) {
        auto ds = std::make_unique<TClientDataSet>();
        ds->SetName(QString::fromLatin1(name));
        TClientDataSet* raw = ds.get();
        datasets_.push_back(std::move(ds));
        RegistrarDataset(QString::fromLatin1(kOwnerName), raw);
        return raw;
    };
    CdsRptErrores = memoria("CdsRptErrores");
    CdsRptErrores->AddField(QStringLiteral("TXT_ERRO"), TFieldType::ftString, 1024);
    CdsRptErrorAux = memoria("CdsRptErrorAux");
    CdsRptErrorAux->AddField(QStringLiteral("TEX_EROR"), TFieldType::ftMemo);

    // Letter paper, portrait, 10 mm margins (the engine's default page); the layout and the
    // value handler belong to the report's generation.
    rptErrores_ = std::make_unique<Report>();
    RptErrores = rptErrores_.get();
    // Each source is built on a dataset owned by datasets_, and the report receives a plain
    // pointer to the source. The destructor therefore frees the report, then the sources, then the
    // datasets.
    frxDBCdsRptErrores_ = std::make_unique<DataSetReportSource>(*CdsRptErrores);
    frxDBQryGnDloge_ = std::make_unique<DataSetReportSource>(*QryGnDloge);
    RptErrores->setDataSource(QStringLiteral("CdsRptErrores"), frxDBCdsRptErrores_.get());
    RptErrores->setDataSource(QStringLiteral("QryGnDloge"), frxDBQryGnDloge_.get());
    // Called once both sources are attached to the report under their names.
    prepararRptErrores();

    // Made outside query(), so it is neither registered nor owned by datasets_; the destructor
    // frees it by itself, before the connection.
    gQrTemporalB = std::make_unique<SQuery>(DBGnLibre, QStringLiteral("gQrTemporalB"));
}

// Follows the driver the connection has at the moment of the call. A query filled earlier keeps
// its old text, so a change of driver means setting the text of QryUpdGnDloge again.
QStringList TDtmGnLibre::sentenciaAgregarTexto() const
{
    return SentenciaAgregarLog(DBGnLibre->DriverID());
}
