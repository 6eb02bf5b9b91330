// TDtmGnLibre, the suite's general library data module: its direct database connection and
// log statements, the lookup datasets read through the application server, the in-memory error
// list, and the query, date, number and text services every module calls on its one instance.
//
// The unit is split by concern: UGnLibre.cpp creates the components and keeps the state,
// UGnLibre_motor.cpp the engine-kind rules and the direct connection, UGnLibre_consultas.cpp the
// query helpers, UGnLibre_fechas.cpp the calendar helpers, UGnLibre_numeros.cpp numbers and text,
// UGnLibre_log.cpp the process and error log, UGnLibre_banderas.cpp flags, sequence numbers and
// work files, UGnLibre_rpterrores.cpp the error report, UGnLibre_limpieza.cpp the server's error
// packets and the deletions of a run, UGnLibre_servidor.cpp DBGnLibre through the application
// server's session.
// The stateless helpers are static members, so they can be called with or without the instance;
// only the timers keep state.
#pragma once

#include "library/UGnLibre_utiles.h"
#include "platform/core/tdatetime.h"
#include "platform/core/variant.h"
#include "platform/os/textfile.h"

#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class DataSetReportSource;
class QAbstractItemView;
class Report;
class SClientDataSet;
class SDCOMConnection;
class SDatabase;
class SQuery;
class TClientDataSet;
class TDataSet;

class TDtmGnLibre
{
public:
    TDtmGnLibre();
    ~TDtmGnLibre();
    TDtmGnLibre(const TDtmGnLibre&) = delete;
    TDtmGnLibre& operator=(const TDtmGnLibre&) = delete;

    // Components (created with the data module).
    SDatabase* DBGnLibre = nullptr;
    SQuery* QryInsGnDloge = nullptr;
    SQuery* QryUpdGnDloge = nullptr;
    SQuery* QryGnDlogeCount = nullptr;
    SQuery* QryGnDlogeIns = nullptr;
    SQuery* QryInsGnDlogeCache = nullptr;
    SQuery* QryGnProgr = nullptr;
    SClientDataSet* QryPais = nullptr;
    SClientDataSet* QryDpto = nullptr;
    SClientDataSet* QryMpio = nullptr;
    SClientDataSet* QryLoca = nullptr;
    SClientDataSet* QryGnDloge = nullptr;
    TClientDataSet* CdsRptErrores = nullptr;
    TClientDataSet* CdsRptErrorAux = nullptr;
    // The error report, with its links to the error list and the log reader; the link to the
    // caller's company dataset is made when the report is generated.
    Report* RptErrores = nullptr;

    // State, in declaration order; all start empty, zero or false.
    bool gBoCacheLogErrores = false;
    std::int16_t gSmCodigoEmpresa = 0;
    TTextFile gTxArcErro;
    TTextFile gTxArcBand;
    bool gBoBanderasAbierto = false;
    bool gBoIndErro = false;
    std::unique_ptr<SQuery> gQrTemporalB;
    QString gStCodUsua;
    QString gStCodProg;
    QString gStRptDefinicion;
    QString gStTituloRpt;
    TDateTime gDtFecProc;
    std::int32_t gInRmtLogP = 0;
    std::int32_t gInRmtThrd = 0;
    Variant gDataIB;

    // --- Engine rules and the direct connection ---
    void DBGnLibreAfterConnect(SDatabase* Sender);
    // The statements run after a direct connection of that driver identifier opens.
    static QStringList SentenciasAlConectar(const QString& driverId);
    // The line of the log's update statement that appends a text (the identifier as it stands).
    static QString ClausulaConcatenacion(const QString& driverId);
    // Reads the connection settings of the installation into DBGnLibre (not connecting); a
    // connection without a database reads them itself when it opens.
    void ConfigurarDBGnLibre();
    static QString ArchivoConexion();
    // The application server's database file as its settings name it (relative to the root
    // unless absolute): the embedded direct connection's default.
    static QString BaseDatosDelServidor();
    QString FechaServidor(TDateTime pDTFecha);
    std::int16_t VersionMSSQL();
    static QString LimpiarMensajeError(const QString& texto);

    // --- DBGnLibre through the application server (UGnLibre_servidor.cpp) ---
    // The module's session on its application server. On a client of a network server whose
    // installation names no direct connection (ConexionDirectaConfigurada), what DBGnLibre's
    // log, flag and sequence statements read and write goes through that session, within the
    // companies and the user it serves: the desktop holds no database connection. The
    // embedded server's session keeps the direct connection to its database.
    void UsarSesion(SDCOMConnection* pDcomCnction);
    // DBGnLibre through this session whatever the session is (nullptr: the direct connection
    // again).
    void UsarServidor(SDCOMConnection* pDcomCnction);
    // DBGnLibre's statements go through the session.
    bool DBGnLibrePorServidor();
    // The installation's settings name the direct connection (Version/Conexion.ini, section
    // "DBGnLibre").
    static bool ConexionDirectaConfigurada();

    // --- Process and error log (UGnLibre_log.cpp) ---
    void InicLog(const QString& pStNomProg, std::int16_t pSmCodigoEmpresa,
                 std::int32_t pInSessionID, SDatabase* pDataBase, const QString& pStCodUsua,
                 TDateTime pDtFecProc, const QString& pStSqlQbe, std::int32_t pInThreadID);
    // A log kept on the client only (the Cli writes and the error report).
    void InicLog();
    void InicLogCache(const QString& pStNomProg, std::int16_t pSmCodigoEmpresa,
                      std::int32_t pInSessionID, SDatabase* pDataBase, const QString& pStCodUsua,
                      TDateTime pDtFecProc, const QString& pStSqlQbe, std::int32_t pInThreadID);
    void GrabarLog(const Variant& pVaCodigo, const QString& pStMenErro);
    void GrabarLogQ2(const QString& pStMenErro);
    void GrabarLogCli(const Variant& pVaCodigo, const QString& pStMenErro);
    void GrabarLogQ2Cli(const QString& pStMenErro);
    // Rows the database refuses stay pending and are reported in one error.
    void AplicarLogCache();
    void CerrarLog(TDateTime pDtHorInic, TDateTime& pDtHorFina);
    // Writes the text and a space as a line of the log text file gTxArcErro.
    void GrabarTitulo(const QString& pStMenErro);
    // Appends the error texts of a dataset packet in the XML form (platform/data/xmlpacket.h)
    // to the client's list; a malformed packet is refused and adds nothing.
    void CopiarErrores(const QString& pStErrores);
    // Delete the detail and header rows of a run, and its registry rows, through the
    // application server.
    void LimpiarLogErrores(SDCOMConnection* pDcomCnction, std::int16_t pSmCodEmpr,
                           std::int32_t pInSessionID, const QString& pStCodUsua,
                           const QString& pStCodProg);
    void LimpiarRegistroProc(SDCOMConnection* pDcomCnction, std::int16_t pSmCodEmpr,
                             std::int32_t pInSessionID, const QString& pStCodUsua,
                             const QString& pStCodProg);
    // The log text file: opened appending (created when missing, its folder too), closed.
    void AbrirArchivoErrores(const QString& pStArchivo);
    void CerrarArchivoErrores();
    // "<b>" + code + "</b>  " + message; a numeric code is written as a whole number.
    static QString TextoConCodigo(const Variant& pVaCodigo, const QString& pStMensaje);
    // The log's append and insert statements for a driver identifier (as it stands).
    static QStringList SentenciaAgregarLog(const QString& driverId);
    static QStringList SentenciaInsertarLog(const QString& driverId);
    // The session statements around a straight log write (the identifier upper-cased); empty
    // for none.
    static QString SentenciaAntesDelLog(const QString& driverId);
    static QString SentenciaDespuesDelLog(const QString& driverId);
    static constexpr int kLongitudTextoError = 1024;
    static constexpr int kLoteCacheLog = 50;

    // --- Process flags and sequence numbers (UGnLibre_banderas.cpp) ---
    // The next number of the sequence (company, table name, column name) on DBGnLibre, read
    // and written inside one transaction that excludes every other caller.
    void InicBanderas(const QString& pStArchivoBanderas, SDatabase* pDataBase,
                      const QString& pStCodUsua, TDateTime pDtFecProc);
    // Opens the flag file gTxArcBand appending (created when missing) and marks it open.
    void AbrirArchivoBanderas(const QString& pStArchivoBanderas);
    void GenerarBandera(const QString& pStMenBand);
    void CerrarBanderas(TDateTime pDtHorInic, TDateTime pDtHorFina);
    std::int32_t GenerarRMT(const Variant& pDataIn);
    static std::int32_t GenerarRMT(SDatabase* pDataBase, const Variant& pDataIn);
    // The counter's read with the lock of the engine kind.
    static QString SentenciaLeerContador(const QString& engineKind);
    static QString SentenciaInsertarBandera();
    // Folder + base + "_" + a number of three digits or more + extension: the first name that
    // does not exist, or with pBoUseExist the first that exists and is not in use.
    static QString GenerarSecuenciaArchivo(const QString& pStFileName, bool pBoUseExist);
    // pStFileName + a random number 000-099 + "." + pStFileExt that is free (missing, or
    // existing and writable and not in use); every one of the 100 names is tried at most once.
    static void GenerarSecuenciaArchivo(const QString& pStFileName, const QString& pStFileExt,
                                        QString& pStArchivoError);
    static bool ArchivoenUso(const QString& pStFileName);

    // --- Error report (UGnLibre_rpterrores.cpp) ---
    // Shows the client's error list and the log rows of the run (company of the data module,
    // process number pInSessionID) under the letterhead of pQryGnEmpre, open on the company.
    void GenerarRptError(std::int32_t pInSessionID, SClientDataSet* pQryGnEmpre, bool pBoCliente);
    // The same report exported to a file in a format of the report engine ("pdf", "rtf", "xlsx",
    // "bmp") instead of shown; answers the files written. A failure raises.
    QStringList ExportarRptError(std::int32_t pInSessionID, SClientDataSet* pQryGnEmpre,
                                 const QString& pStFormato, const QString& pStArchivo);
    // The report's value handler; false for a variable it does not answer.
    bool RptErroresGetValue(const QString& VarName, Variant& Value);

    // --- Query helpers ---
    void ReConsultar(SClientDataSet* pQuery, const QList<Variant>& pValores);
    void ReConsultar(SQuery* pQuery, const QList<Variant>& pValores);
    void ReConsultar(SClientDataSet* pQuery, const QList<Variant>& pValores, bool pBoForzar);
    void ReConsultar(SQuery* pQuery, const QList<Variant>& pValores, bool pBoForzar);
    static QString SentenciaWhere(SClientDataSet* pQry);
    static QString SentenciaWhereTexto(const QString& commandText);
    static void VerOrden(SQuery* pQuery, const QString& pStFiltro);
    static TArrayPalabras SepararPalabras(const QString& pStFrase);
    static TDataSet* BuscarDataset(TDataSet* pDataset);
    // The application's component owners for BuscarDataset: an owner (data module or form)
    // registers the datasets it owns under its name; ownership ends with Desregistrar.
    static void RegistrarDataset(const QString& ownerName, TDataSet* dataset);
    static void DesregistrarPropietario(const QString& ownerName);
    static std::int32_t NumeroColumna(QAbstractItemView* Grilla, const QString& NomCampo);
    void LocalQuerys(SDCOMConnection* DComConnection, const Variant& Pais, const Variant& Dpto,
                     const Variant& Mpio, const Variant& Loca, QString& NomPais, QString& NomDpto,
                     QString& NomMpio, QString& NomLoca);
    static void DiviPol(SDCOMConnection* DComConnection, TDataSet* pDataset,
                        const QStringList& pCampos, const QList<Variant>& pValores);

    // Dates and times.
    static TDateTime PrimerDiaDelMes(TDateTime pDTFecha);
    static TDateTime UltimoDiaDelMes(TDateTime pDTFecha);
    static TDateTime EneroPrimero(TDateTime pDTFecha);
    static TDateTime DiciembreUltimo(TDateTime pDTFecha);
    static std::uint16_t Year(TDateTime pTDFecha);
    static std::uint16_t Month(TDateTime pTDFecha);
    static std::uint16_t Day(TDateTime pTDFecha);
    static bool EsBisiesto(std::uint16_t Year);
    static TDateTime EncodeDateC(std::int16_t pSmAno, std::int16_t pSmMes, std::int16_t pSmDia);
    static TDateTime SumaAFecha(std::int16_t pSmCantidad, QChar pChUnidad, TDateTime pTDFecha,
                                bool pBoAjusteUnDia);
    static TDateTime SumaAFechaComerc(std::int16_t pSmCantidad, QChar pChUnidad, TDateTime pTDFecha,
                                      bool pBoAjusteUnDia, QChar pChTipoCalen);
    static std::int16_t DiasEntre(TDateTime pDTFechaIni, TDateTime pDTFechaFin,
                                  const QString& pStTipoDeCalentario);
    static std::int16_t DiasEntreConsol(TDateTime pDTFechaIni, TDateTime pDTFechaFin,
                                        const QString& pStTipoDeCalentario);
    static void ValidarLimFecCalCom(std::uint16_t& pWoYear, std::uint16_t& pWoMonth,
                                    std::uint16_t& pWoDay);
    static void ValidarLimFecCalComInic(std::uint16_t& pWoYear, std::uint16_t& pWoMonth,
                                        std::uint16_t& pWoDay);
    static TDateTime SumaATiempo(std::int16_t pSmCantidad, QChar pChUnidad, TDateTime pTDTiempo);
    static QString TimeEllapsed(TDateTime pDtHorInic, TDateTime pDtHorFina);
    // Timers 1 to 5; any other number raises an error and touches nothing.
    TDateTime Cronometro(std::uint8_t pByCronometro, QChar pChAccion);
    void IniciarCronometro(std::uint8_t pByCronometro);
    TDateTime GetTiempoCronometro(std::uint8_t pByCronometro);
    static QString NombreMes(std::int16_t pSmMes, QChar pChTipo);

    // Numbers and text.
    static Extended RedondearFloat(Extended pExNumero, std::int16_t pSmPotenciaDiez);
    static Extended RedondearValor(Extended pNumeroARedondear, std::int32_t pNumeroDeRedondeo,
                                   TTipoRedondeo pTipoRedondeo);
    static Extended RedondearVenez(Extended pExNumero);
    static Extended FormatearFloat(const QString& pStFormato, Extended pExNumero);
    static QString FormatFloatDef(const QString& Format, const Variant& Value, Extended Default);
    static QString FStFormatearFlotante(Extended PExValFlot);
    static QString FormatearNumero(Extended pExNumero, const QString& pStSeparador,
                                   std::int16_t pSmDecimales);
    static QString FormatearFecha(TDateTime pTDFecha, const QString& pStFormato);
    static bool EsFecha(const Variant& pVrFecha);
    static bool EsNumero(const Variant& pVrNumero);
    static QString CorregirLongitud(std::int16_t pSmLongitud, const QString& pStCadena,
                                    QChar pChTruncamiento, QChar pChRelleno,
                                    QChar pChJustificacion);
    static TArrayVar IntersecRangNum(const Variant& pVrRango1Izq, const Variant& pVrRango1Der,
                                     const Variant& pVrRango2Izq, const Variant& pVrRango2Der);

    static constexpr std::uint8_t kPrimerCronometro = 1;
    static constexpr std::uint8_t kUltimoCronometro = 5;

private:
    void crearComponentes();
    // The log's append statement for the connection's engine kind.
    QStringList sentenciaAgregarTexto() const;
    static void reConsultar(TDataSet& ds, const QList<Variant>& valores, bool forzar);
    void iniciarListaCliente();
    // Puts the log, program and cache queries on the connection.
    void adjuntarConsultas(SDatabase* pDataBase);
    // The running program's file name without an ".exe" ending in any letter case.
    static QString nombreEjecutable();
    void prepararRptErrores();
    // Reads the run's log rows and hands the report, bound to the company's record, to work.
    void conRptError(std::int32_t pInSessionID, SClientDataSet* pQryGnEmpre,
                     const std::function<void(Report&)>& work);
    void grabarTexto(const QString& textoCorto, const QString& textoLargo);
    void agregarFilaCache(const QString& texto);
    void grabarDirecto(const QString& textoInsertar, const QString& textoAgregar);
    void agregarFilaCliente(const QString& texto);
    // A query of the library's statements on its connection or, for DBGnLibre on a network
    // client, through the session: the named field of the first row (Null when there is
    // none), and a statement without rows.
    bool porServidor(const SQuery* q);
    Variant leerValor(SQuery* q, const QString& campo);
    void ejecutar(SQuery* q);
    std::int32_t generarRMTServidor(const Variant& pDataIn);
    // The cache of pending log rows kept on a network client, written one insert each.
    struct FilaPendiente
    {
        QString usuario, programa, texto;
        TDateTime hora, proceso;
        std::int16_t empresa = 0;
        std::int32_t logp = 0, hilo = 0;
    };
    int aplicarCacheServidor(QString* primerError);

    SDCOMConnection* servidor_ = nullptr;
    bool siempreServidor_ = false;
    bool sesionDeRed_ = false;
    bool directaConfigurada_ = false;
    std::vector<FilaPendiente> cacheServidor_;

    std::vector<std::unique_ptr<TDataSet>> datasets_;
    std::unique_ptr<SDatabase> dbGnLibre_;
    std::unique_ptr<Report> rptErrores_;
    std::unique_ptr<DataSetReportSource> frxDBCdsRptErrores_;
    std::unique_ptr<DataSetReportSource> frxDBQryGnDloge_;
    std::unique_ptr<DataSetReportSource> frxDBQryGnEmpre_;
    std::array<TDateTime, kUltimoCronometro - kPrimerCronometro + 1> gDtCronometros{};
};
