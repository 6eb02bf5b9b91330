// TfrmFormaReporte: the base form of the suite's report programs. It opens the session on the
// module's application server (start-up, hand-off check, access and permission checks, company
// box, date format, connection caption), follows company changes, notifies the server when it
// closes, and gives every report program the same shell: layout, status-bar hints, Tab
// navigation, text export of the grid, help, About box, grid colours, the error display through
// the suite's error library, the modal guard, the preview set-up hook and the size limits.
//
// The class is the façade: its handlers and names stay, and the services work in their own
// classes (GuardaModal, ColoresGrilla, ExportacionTexto, PanelAyudas, ResultadoLogin).
//
// The form serves whichever module's session it is given: the module's entry owns the session
// (the host's values, the server identity, what the start-up derives) and hands it over at
// construction. Derived forms set the session's gStPrograma, then call FormCreate from their own
// start-up, and extend cmbEmpresaChange by overriding it (calling this one first).
#pragma once

#include "platform/core/variant.h"
#include "platform/os/library.h"
#include "platform/remote/sclientdataset.h"
#include "platform/remote/sdcomconnection.h"
#include "platform/ui/dialogservice.h"
#include "report_form/frmcliancestro.h"
#include "report_form/resultadologin.h"

#include <QColor>
#include <QList>
#include <QStringList>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QFrame;
class TDataSet;
class TDataSetModel;
class TZentarDBgrid;
class TZNotas;
class TFiltroGrilla;
class TZListComponents;
class TZSDBQbe;
class TZsCmbCodigo;
class ColoresGrilla;
class GuardaModal;
class NotesStore;
class PanelAyudas;
class SesionModulo;

class TfrmFormaReporte : public TFrmCliAncestro
{
    Q_OBJECT

public:
    // The session outlives the form.
    explicit TfrmFormaReporte(SesionModulo& sesion, QWidget* parent = nullptr);
    ~TfrmFormaReporte() override;

    // ---- start-up and session (the steps run in order; an error ends them there)
    virtual void FormCreate();
    virtual void cmbEmpresaChange(QObject* sender);
    // The close handling: colour question, then the exit notice to the server. Runs once.
    void FormClose();
    int ExecRemoteFunction(const QString& functionName, const Variant& pDataIn, Variant& pDataOut,
                           QString& pStError);
    bool TrazaActiva() const { return gBoTraza; }
    SesionModulo& Sesion() const { return sesion_; }

    // ---- services
    void MostrarAyuda(const QString& hint);
    void ObjectMouseEnter(QWidget* sender);
    void ObjectMouseLeave(QWidget* sender);
    void NotasZentarClick();
    void ActivarQBE();
    void MostrarAdmonTareas();
    // The text export: the name its save dialog proposes each time, with its ".txt" (never the
    // name another use of the dialog left, such as a flat file's); derived forms give their own.
    void Texto1Click();
    virtual QString NombreTextoPropuesto() const;
    void ImgZentarClick();
    void BitBtnAyudaClick();
    void BitBtnCancelarClick();
    void CustomColor(QAction* sender);
    void ColoresDefault1Click();
    void DesactivarColores1Click();
    void GuardarColores();
    void AppException(const std::exception* error);
    void ApplicationEventsModalBegin();
    void ApplicationEventsModalEnd();
    using TPreviewEvent = std::function<void(QWidget* previewWindow)>;
    // For every report template's preview event handed over, the event becomes QdRptPreview.
    void QdAsignarRptPreview(const QList<TPreviewEvent*>& previewEvents);
    void QdRptPreview(QWidget* previewWindow);
    void CambiarAltura(int Alto);
    void CambiarTamano(int Alto, int Ancho);

    // The form's dataset (the data set of DtsFrm): what the grid shows and the text export
    // writes.
    TDataSet* DtsFrmDataSet() const { return dtsFrm_; }
    void SetDtsFrmDataSet(TDataSet* dataset);

    // The connection caption shown by InfoBde and the engine panel's colour rule.
    static QString TextoConexion(const QString& motor, const QString& base, const QString& servidor,
                                 const QString& protocolo);
    // The permission rule; sets *accesoTotal for a granting "A".
    static bool TienePermiso(const QString& usuario, const QString& permisos, int posTipo,
                             bool* accesoTotal);
    // Splits the host's company-and-type text; raises "Tipo de Usuario Invalido".
    static void DividirEmpresaTipo(const QString& empresaTipo, int* posTipo, QString* empresa,
                                   QString* tipo);
    // The error code the error display gives an error (null: no error object).
    static QString CodigoError(const std::exception* error);
    // The settings files the form reads and writes.
    static QString ArchivoTextos();
    static QString ArchivoAyudas();
    // The module's work folder, created at start-up; save dialogs start there.
    QString CarpetaTrabajo() const;
    // The line of the text export for the current record of a dataset.
    static QStringList CamposExportados(const TDataSet& dataset, bool accesoTotal, bool mayusculas);

    // Opens the help file; replaceable for tests and batch runs.
    std::function<bool(const QString& helpFile)> AbrirArchivoAyuda;

    // ---- values of the class
    QString gStSvrVersion;
    QString gStSvrDate;
    std::uint32_t gWrTamano = 50;
    QString gStMaquina;
    std::int16_t gSmCantHilos = 0;
    ResultadoLogin gResultadoLogin; // the login's code and result as the server returned them
    QStringList gLsDirecciones;     // the host's addresses, in order

    // ---- components
    // The components created at run time (the language definition "ZLngDefiZentar"), from the
    // form's creation to its destruction.
    std::unique_ptr<TZListComponents> gRntmComps;
    SDCOMConnection* DCOMCnction = nullptr;
    std::unique_ptr<SClientDataSet> CdsGnEmpre;
    TDataSetModel* DtsGnEmpre = nullptr;
    TZsCmbCodigo* cmbEmpresa = nullptr;
    TZNotas* NotasZentar = nullptr;
    QFrame* PnlZentar = nullptr;
    QLabel* ImgZentar = nullptr;
    QLabel* LblSubtitulo = nullptr;
    QLineEdit* EdtTitulo = nullptr;
    TZentarDBgrid* DBGFrm = nullptr;
    TDataSetModel* DtsFrm = nullptr;
    // What the grid shows of DtsFrm: the rows the search box finds, in the order clicked.
    TFiltroGrilla* FiltroFrm = nullptr;
    QLabel* LblBuscar = nullptr;
    QLineEdit* EdtBuscar = nullptr;
    QLabel* LblBuscarCuenta = nullptr;
    QPushButton* BitBtnPrelimin = nullptr;
    QPushButton* BitBtnImprimir = nullptr;
    TZSDBQbe* DBQbe1 = nullptr;
    QPushButton* BitBtnAyuda = nullptr;
    QPushButton* BitBtnCancelar = nullptr;
    QLabel* PnlHint = nullptr;
    QLabel* pnlEmpresa = nullptr;
    QLabel* pnlUsuario = nullptr;
    QLabel* pnlPrograma = nullptr;
    QLabel* pnlMotor = nullptr;
    QMenuBar* MainMenu = nullptr;
    QMenu* Archivo1 = nullptr;
    QAction* PresentacionPreliminar1 = nullptr;
    QAction* PrepararPagina1 = nullptr;
    QAction* Imprimir1 = nullptr;
    QMenu* Exportar1 = nullptr;
    QAction* Texto1 = nullptr;
    QAction* Dbase1 = nullptr;
    QAction* Paradox1 = nullptr;
    QAction* Espacio1 = nullptr;
    QAction* InfoBde = nullptr;
    QAction* AdmonTareas1 = nullptr;
    QAction* QBE1 = nullptr;
    QMenu* PpMGrilla = nullptr;
    QAction* ColorFoco1 = nullptr;
    QAction* DesactivarColores1 = nullptr;
    QAction* ColoresDefault1 = nullptr;
    QAction* ColorFilaA1 = nullptr;
    QAction* ColorFilaB1 = nullptr;
    SaveDialogSettings Exportar;

    QString TituloForma() const;
    // The rest caption of PnlHint.
    static QString TextoReposo();
    // Colours of the status panels.
    QColor ColorPanel(QLabel* panel) const;

    // Whether the start-up opened the session on the server; when it did not, why (the
    // refusal or the error that ended it, in the clerk's words; empty when none was given).
    bool SesionIniciada() const;
    const QString& MotivoSinSesion() const { return motivoSinSesion_; }
    // Whether that start-up ended because the application server could not be reached (rather
    // than refused the session).
    bool ServidorInalcanzable() const { return servidorInalcanzable_; }
    // What the status bar says after a start-up that opened no session, for that reason (the
    // batch command says the same).
    static QString TextoSinSesion(const QString& motivo);

protected:
    // After a start-up that did not open the session: every control and menu entry that would
    // reach the server is disabled, and the status bar says why. Derived forms add their own.
    virtual void DeshabilitarSinSesion(const QString& motivo);
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void construirLayout();
    void GnParaRepFormCreate();
    // The start-up, step by step.
    void arrancar();
    void direccionLocal();
    void aplicarApariencia();
    void sesionDelHost();
    void identidadDeLaConexion();
    void instalarManejadores();
    void conectar();
    void revisarEntrega();
    bool revisarAcceso();
    void datosDelLogin();
    void revisarPermisos();
    void enlazarNotas();
    void empresasYAjustes();
    void llenarEmpresas();
    void formatoFecha(const QString& formato);
    void menusYCursor();
    void actualizarGlifoNotas();
    void ajustesDelServidor();
    void leyendaConexion();
    void colorearPaneles(bool empresaInicial);
    bool confirmarCambioEmpresa();
    void setPanelColor(QLabel* panel, const QColor& color);
    bool moverFoco(bool haciaAtras);

    SesionModulo& sesion_;
    bool gBoTraza = false;
    bool closed_ = false;
    bool startupDone_ = false;
    QString motivoSinSesion_;           // why a start-up that ended early opened no session
    bool servidorInalcanzable_ = false; // ... and it was that the server could not be reached
    TDataSet* dtsFrm_ = nullptr;
    TLibrary gHZOpError;
    std::unique_ptr<NotesStore> notas_;
    QMetaObject::Connection modalBegin_, modalEnd_;
    std::unique_ptr<GuardaModal> guardaModal_;
    std::unique_ptr<ColoresGrilla> colores_;
    std::unique_ptr<PanelAyudas> ayudas_;
};
