// The base report form's service handlers: hints, Tab navigation, text export, help, About box,
// grid colours, the error display, the modal guard, the preview set-up and the size limits. The
// hint panel, text export, grid colours and modal guard do their work in their own classes.
#include "platform/core/exceptions.h"
#include "platform/data/dataset.h"
#include "platform/data/datasetmodel.h"
#include "platform/os/inifile.h"
#include "platform/os/installedguide.h"
#include "platform/os/installroot.h"
#include "platform/ui/frmgnacerc.h"
#include "platform/ui/zentardbgrid.h"
#include "platform/ui/znotas.h"
#include "platform/ui/zscmbcodigo.h"
#include "platform/ui/zsdbqbe.h"
#include "report_form/UPARAREP.h"
#include "report_form/UPARAREP_recursos.h"
#include "report_form/aplicacion.h"
#include "report_form/coloresgrilla.h"
#include "report_form/exportaciontexto.h"
#include "report_form/guardamodal.h"
#include "report_form/panelayudas.h"
#include "report_form/sesionmodulo.h"
#include "suite/zoperror.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>

#include <algorithm>

// Connects the form's events to the work behind them. eventFilter turns mouse and key events into
// hint changes, focus moves and the About box, while the menu and button handlers call the export,
// help and colour code. Values in sesion_ steer much of this: the program name gives the work
// folder and the help key, and the access flag limits the exported fields. Errors reach
// AppException, which sorts them through CodigoError and passes them to a library loaded on first
// need. ayudas_, colores_ and guardaModal_ are used without a null check, so they must exist
// before their handlers run.
QString TfrmFormaReporte::TextoReposo()
{
    return PanelAyudas::TextoReposo();
}

QString TfrmFormaReporte::ArchivoTextos()
{
    return MapSuitePath(QStringLiteral("c:\\Zentar\\Version\\textos.ini"));
}

QString TfrmFormaReporte::CarpetaTrabajo() const
{
    // The module's work folder under the installation root (for "ZNmRiret": Vire/nm/wrk).
    const QString modulo = sesion_.gStPrograma.mid(1, 2).toLower();
    // A program name of fewer than two characters leaves modulo empty, and the folder becomes
    // Vire/gn/wrk.
    return ZentarPath(QStringLiteral("Vire/") + (modulo.isEmpty() ? QStringLiteral("gn") : modulo) +
                      QStringLiteral("/wrk"));
}

QString TfrmFormaReporte::ArchivoAyudas()
{
    return MapSuitePath(QStringLiteral("c:\\Zentar\\Version\\help.ini"));
}

// ---------------------------------------------------------------- hints and keys

void TfrmFormaReporte::MostrarAyuda(const QString& hint)
{
    ayudas_->Mostrar(hint);
}

void TfrmFormaReporte::ObjectMouseEnter(QWidget* sender)
{
    ayudas_->Entrar(sender);
}

void TfrmFormaReporte::ObjectMouseLeave(QWidget*)
{
    ayudas_->Salir();
}

// Only two cases stop an event here by returning true: a release on ImgZentar and a Tab that
// moverFoco has handled. Everything else, hint changes included, goes on to the base class filter.
bool TfrmFormaReporte::eventFilter(QObject* watched, QEvent* event)
{
    auto* w = qobject_cast<QWidget*>(watched);
    switch (event->type()) {
    case QEvent::Enter:
        ObjectMouseEnter(w);
        break;
    case QEvent::Leave:
        ObjectMouseLeave(w);
        break;
    case QEvent::MouseButtonRelease:
        if (watched == ImgZentar) {
            EjecutarProtegido([this] { ImgZentarClick(); });
            return true;
        }
        break;
    case QEvent::KeyPress: {
        // Key preview: Tab moves through the form's controls except inside a data grid.
        auto* key = static_cast<QKeyEvent*>(event);
        // Tab with Ctrl, Alt or Meta is left alone. Shift is allowed, since it only reverses the
        // direction, which may arrive as Key_Backtab or as Key_Tab with Shift.
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
            !qobject_cast<QAbstractItemView*>(QApplication::focusWidget()) &&
            (key->modifiers() & ~Qt::ShiftModifier) == Qt::NoModifier) {
            if (moverFoco(key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier)))
                return true;
        }
        break;
    }
    default:
        break;
    }
    return TFrmCliAncestro::eventFilter(watched, event);
}

// Collects the controls that Tab can reach, in the order of Qt's focus chain, and focuses the
// neighbour of the current one, wrapping round at both ends. Returns false when there is no
// candidate, so that eventFilter lets the key go on.
bool TfrmFormaReporte::moverFoco(bool haciaAtras)
{
    QList<QWidget*> chain;
    QWidget* w = this;
    do {
        // The focus chain is a ring through the whole window, so widgets outside this form can
        // turn up in it; isAncestorOf drops those, and isWindow drops separate windows owned by
        // the form.
        if (w != this && w->isVisibleTo(this) && w->isEnabled() &&
            (w->focusPolicy() & Qt::TabFocus) && isAncestorOf(w) && !w->isWindow())
            chain << w;
        w = w->nextInFocusChain();
    } while (w && w != this);
    if (chain.isEmpty())
        return false;
    const qsizetype at = chain.indexOf(QApplication::focusWidget());
    qsizetype next = 0;
    // Adding size - 1 steps back without a negative index: with 5 controls, back from 0 gives (0 +
    // 4) % 5 = 4, and forward from 4 gives 5 % 5 = 0. When none of them has the focus, at is -1
    // and the move goes to the first control or, backwards, to the last.
    if (at >= 0)
        next = (at + (haciaAtras ? chain.size() - 1 : 1)) % chain.size();
    else if (haciaAtras)
        next = chain.size() - 1;
    chain[next]->setFocus(haciaAtras ? Qt::BacktabFocusReason : Qt::TabFocusReason);
    return true;
}

// ---------------------------------------------------------------- notes, QBE, task manager

void TfrmFormaReporte::NotasZentarClick()
{
    actualizarGlifoNotas();
}

void TfrmFormaReporte::actualizarGlifoNotas()
{
    NotasZentar->setIcon(QIcon(RecursoModulo(
        NotasZentar->ExistenNotas() ? QStringLiteral("NOTASB") : QStringLiteral("NOTAS"))));
    NotasZentar->update();
}

void TfrmFormaReporte::ActivarQBE()
{
    DBQbe1->Ejecutar();
}

void TfrmFormaReporte::MostrarAdmonTareas()
{
    if (!sesion_.gHwAdmonTareas)
        return;
    // Only this process's top-level widgets are listed, so a handle from another process matches
    // nothing. showNormal comes first to bring a minimised window back before it is activated.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (std::uintptr_t(w->winId()) == sesion_.gHwAdmonTareas) {
            w->showNormal();
            w->activateWindow();
            w->setFocus();
        }
    }
}

// ---------------------------------------------------------------- text export

QStringList TfrmFormaReporte::CamposExportados(const TDataSet& dataset, bool accesoTotal,
                                               bool mayusculas)
{
    return ExportacionTexto::Campos(dataset, accesoTotal, mayusculas);
}

QString TfrmFormaReporte::NombreTextoPropuesto() const
{
    const QString programa = sesion_.gStPrograma.trimmed();
    return (programa.isEmpty() ? QStringLiteral("Exportacion") : programa) + QStringLiteral(".txt");
}

void TfrmFormaReporte::Texto1Click()
{
    Exportar.defaultExt = QStringLiteral("txt");
    Exportar.filter = QStringLiteral("Texto|*.txt");
    Exportar.fileName = NombreTextoPropuesto();
    // Said before any file is asked for or created.
    if (!dtsFrm_ || !dtsFrm_->Active() || dtsFrm_->IsEmpty()) {
        DialogService::instance().message(
            this, Application().Title,
            QStringLiteral("No hay registros seleccionados para exportar.\rHaga primero una "
                           "selección con el botón \"Selección\"."),
            MsgIcon::Information, mbOK);
        return;
    }
    if (Exportar.initialDir.isEmpty())
        Exportar.initialDir = CarpetaTrabajo();
    if (!DialogService::instance().saveFile(this, Exportar))
        return;
    // The next export starts in the folder of this one.
    Exportar.initialDir = QFileInfo(Exportar.fileName).absolutePath();
    ExportacionTexto::Escribir(*dtsFrm_, Exportar.fileName, sesion_.gBoAccesoTotal,
                               DBQbe1->Mayusculas());
}

// ---------------------------------------------------------------- help and About

void TfrmFormaReporte::BitBtnAyudaClick()
{
    const QString clave = sesion_.gStPrograma.mid(1, 2).toUpper();
    auto& dialogs = DialogService::instance();
    if (!QFile::exists(ArchivoAyudas())) {
        // Without the suite's help file, the guide installed with the programs.
        const QString guia = InstalledGuide();
        if (!guia.isEmpty() && AbrirArchivoAyuda) {
            Application().HelpFile = guia;
            // No browser or file opener on this desktop: the clerk is told where the guide is.
            if (!AbrirArchivoAyuda(guia))
                dialogs.message(this, Application().Title,
                                QStringLiteral("No fue posible abrir la guía del usuario %1")
                                    .arg(QDir::toNativeSeparators(guia)),
                                MsgIcon::Information, mbOK);
            TAplicacion::SetCursorDefault();
            return;
        }
        dialogs.message(this, Application().Title,
                        QStringLiteral("Archivo c:\\Zentar\\Version\\help.ini\rNo Existe en el "
                                       "Disco Duro!!"),
                        MsgIcon::Information, mbOK);
        TAplicacion::SetCursorDefault();
        return;
    }
    const QString archivo =
        TIniFile(ArchivoAyudas()).ReadString(QStringLiteral("AYUDAS"), clave, QString());
    if (archivo.isEmpty()) {
        dialogs.message(this, Application().Title,
                        QStringLiteral("No Existe Seccion en Archivo c:\\Zentar\\Version\\help.ini"
                                       "\rPara Modulo ") +
                            clave,
                        MsgIcon::Information, mbOK);
        TAplicacion::SetCursorDefault();
        return;
    }
    const bool windowsPath = archivo.contains('\\') || archivo.contains(':');
    Application().HelpFile = windowsPath               ? MapSuitePath(archivo)
                             : archivo.startsWith('/') ? archivo
                                                       : ZentarPath("Version/" + archivo);
    if (AbrirArchivoAyuda)
        AbrirArchivoAyuda(Application().HelpFile);
}

void TfrmFormaReporte::BitBtnCancelarClick()
{
    close();
}

void TfrmFormaReporte::ImgZentarClick()
{
    // Resets the cursor on every way out, an exception included. Being declared before about, it
    // is destroyed after the dialog.
    struct CursorBack
    {
        ~CursorBack() { TAplicacion::SetCursorDefault(); }
    } back;
    TFrmGnAcerc about(this);
    about.PGn_Acercade(TituloForma(), sesion_.gStPrograma, sesion_.gStFechaCliente,
                       sesion_.gStVersionCliente, gStSvrDate, gStSvrVersion);
    DialogService::instance().exec(&about);
}

// ---------------------------------------------------------------- grid colours

void TfrmFormaReporte::CustomColor(QAction* sender)
{
    if (sender == ColorFoco1)
        colores_->Elegir(this, 'F');
    else if (sender == ColorFilaA1)
        colores_->Elegir(this, 'A');
    else if (sender == ColorFilaB1)
        colores_->Elegir(this, 'B');
}

void TfrmFormaReporte::ColoresDefault1Click()
{
    colores_->Predeterminados();
}

void TfrmFormaReporte::DesactivarColores1Click()
{
    colores_->Desactivar();
}

void TfrmFormaReporte::GuardarColores()
{
    colores_->Guardar(ArchivoTextos());
}

// ---------------------------------------------------------------- error display

QString TfrmFormaReporte::CodigoError(const std::exception* error)
{
    if (!error)
        return QStringLiteral("G");
    const auto* e = dynamic_cast<const Exception*>(error);
    if (!e)
        return dynamic_cast<const std::bad_alloc*>(error) ? QString() : QStringLiteral("X");
    switch (e->kind()) {
    case Exception::Kind::OutOfResources:
        return QStringLiteral("R");
    case Exception::Kind::OutOfMemory:
        return QString();
    case Exception::Kind::Database:
        return QStringLiteral("D");
    case Exception::Kind::Conversion:
        return QStringLiteral("C");
    case Exception::Kind::Other:
        break;
    }
    return QStringLiteral("X");
}

void TfrmFormaReporte::AppException(const std::exception* error)
{
    struct CursorBack
    {
        ~CursorBack() { TAplicacion::SetCursorDefault(); }
    } back;
    // A library that is already loaded is reused. When loading fails, the exception goes to the
    // caller; MostrarError in aplicacion.cpp catches it and shows its text as a plain message.
    if (!gHZOpError.IsLoaded() && !gHZOpError.Load(QStringLiteral("ZOpError.dll")))
        throw Exception(QStringLiteral("No se ha sido posible cargar la librería de Errores: "
                                       "ZOpError.dll."));
    auto show = reinterpret_cast<PGnMostrarErrorProc>(gHZOpError.Resolve("PGnMostrarError"));
    if (!show)
        return;
    const QString code = CodigoError(error);
    // Lack of memory is not shown but raised again as EOutOfMemory, with the message kept when
    // there is one; MostrarError writes it to stderr.
    if (code.isEmpty()) {
        const auto* e = dynamic_cast<const Exception*>(error);
        throw e ? EOutOfMemory(e->Message()) : EOutOfMemory();
    }
    const auto* e = dynamic_cast<const Exception*>(error);
    const QString message = e       ? e->Message()
                            : error ? QString::fromLocal8Bit(error->what())
                                    : QString();
    const QString kind =
        !error                                         ? QString()
        : !e                                           ? QStringLiteral("Exception")
        : e->kind() == Exception::Kind::OutOfResources ? QStringLiteral("EOutOfResources")
        : e->kind() == Exception::Kind::Database       ? QStringLiteral("EDatabaseError")
        : e->kind() == Exception::Kind::Conversion     ? QStringLiteral("EConvertError")
                                                       : QStringLiteral("Exception");
    const QString title = TituloForma();
    // The structure holds bare pointers into QString buffers, so message and kind must be named
    // locals that live until show returns; pointers into temporaries would dangle. The same holds
    // for title and code.
    ZOpErrorInfo info{sizeof(ZOpErrorInfo), reinterpret_cast<const char16_t*>(message.utf16()),
                      reinterpret_cast<const char16_t*>(kind.utf16()),
                      reinterpret_cast<const char16_t*>(sesion_.gStPrograma.utf16()),
                      reinterpret_cast<const char16_t*>(sesion_.gStUsuario.utf16())};
    show(std::uintptr_t(winId()), reinterpret_cast<const char16_t*>(title.utf16()),
         reinterpret_cast<const char16_t*>(code.utf16()), 0, error ? &info : nullptr);
}

// ---------------------------------------------------------------- modal guard

void TfrmFormaReporte::ApplicationEventsModalBegin()
{
    guardaModal_->Comenzar();
}

void TfrmFormaReporte::ApplicationEventsModalEnd()
{
    guardaModal_->Terminar();
}

// ---------------------------------------------------------------- preview and size

void TfrmFormaReporte::QdAsignarRptPreview(const QList<TPreviewEvent*>& previewEvents)
{
    // Each non-null event gets a handler that replaces the one it held. The handler captures this,
    // so it must not be called once the form is destroyed.
    for (TPreviewEvent* ev : previewEvents)
        if (ev)
            *ev = [this](QWidget* preview) { QdRptPreview(preview); };
}

void TfrmFormaReporte::QdRptPreview(QWidget* previewWindow)
{
    if (!previewWindow)
        return;
    // setWindowFlags hides a window that is already visible, so this belongs before the preview is
    // shown. The list replaces the earlier flags and asks for no minimise or maximise button.
    previewWindow->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                  Qt::WindowCloseButtonHint);
    previewWindow->setWindowTitle(Application().Title);
}

void TfrmFormaReporte::CambiarAltura(int Alto)
{
    // Alto 600 gives a limit of 582; Alto 10 would give -8 and is held at 0, since a Qt maximum
    // size cannot be negative.
    setMaximumHeight(std::max(0, Alto - 18));
}

void TfrmFormaReporte::CambiarTamano(int Alto, int Ancho)
{
    setMaximumHeight(std::max(0, Alto - 18));
    setMaximumWidth(std::max(0, Ancho - 2));
}
