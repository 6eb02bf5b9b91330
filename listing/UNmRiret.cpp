// The listing form: its controls, its start-up and company change, the date pickers and the
// month menu of the date boxes, the report type, the selection set-up, the preview and print
// buttons, the page set-up, the flat-file option with its validation and save dialog (and the
// names it proposes), and the button states.
#include "listing/UNmRiret.h"

#include "library/UGnLibre.h"
#include "listing/DNmRiret.h"
#include "listing/DNmRiret_operaciones.h"
#include "listing/UNmRiret_movimiento.h"
#include "platform/core/dateformat.h"
#include "platform/core/exceptions.h"
#include "platform/data/datasetmodel.h"
#include "platform/os/installroot.h"
#include "platform/preview/previewwindow.h"
#include "platform/remote/sclientdataset.h"
#include "platform/report/report.h"
#include "platform/ui/dialogservice.h"
#include "platform/ui/errorguard.h"
#include "platform/ui/zentardbgrid.h"
#include "platform/ui/znotas.h"
#include "platform/ui/zsdbqbe.h"
#include "platform/ui/zsfecha.h"
#include "progress/UINFOP50.h"
#include "report_form/aplicacion.h"
#include "report_form/sesionmodulo.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPageSetupDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// StrongFocus lets the button take the keyboard by click as well as by Tab, which the tab chain
// set in construirControles relies on. The button comes back enabled and without a handler:
// callers set its state and connect it.
QPushButton* boton(QWidget* parent, const char* nombre, const QString& texto, const QString& ayuda)
{
    auto* b = new QPushButton(texto, parent);
    b->setObjectName(QString::fromLatin1(nombre));
    b->setToolTip(ayuda);
    b->setFocusPolicy(Qt::StrongFocus);
    return b;
}

// The layout holding a widget among the children of a box layout, or nullptr.
QBoxLayout* cajaDe(QLayout* raiz, QWidget* w)
{
    if (!raiz)
        return nullptr;
    // The search goes one level down: it tests the box layouts that are direct items of raiz, and
    // indexOf sees only widgets placed directly in them. A widget sitting in raiz itself, or
    // nested deeper, gives nullptr.
    for (int i = 0; i < raiz->count(); ++i)
        if (auto* l = qobject_cast<QBoxLayout*>(raiz->itemAt(i)->layout()))
            if (l->indexOf(w) >= 0)
                return l;
    return nullptr;
}

} // namespace

// The controls must exist before FormCreate, which writes to the date boxes, the buttons and the
// selection component. The start-up runs last and under EjecutarProtegido because it can throw,
// for instance from dm() when there is no data module.
TFrmNmRiret::TFrmNmRiret(SesionModulo& sesion, QWidget* parent) : TfrmFormaReporte(sesion, parent)
{
    setObjectName(QStringLiteral("FrmNmRiret"));
    NotasZentar->SetTituloForma(QStringLiteral("Listado de Ingresos y Retiros"));
    NotasZentar->SetForma(QStringLiteral("FrmNmRiret"));
    construirControles();
    show();
    EjecutarProtegido([this] { FormCreate(); });
}

TFrmNmRiret::~TFrmNmRiret()
{
    // DBQbe1 still exists while this body runs, and the dataset it points to belongs to the data
    // module, not to the form. Both links are cut here so that the component's own teardown no
    // longer reaches the dataset or the parameter callback.
    if (DBQbe1) {
        DBQbe1->SetDataSet(nullptr);
        DBQbe1->OnSetupParametros = nullptr;
    }
}

QStringList TFrmNmRiret::ColumnasGrilla()
{
    return {QStringLiteral("cod_empl"),   QStringLiteral("DtfNomEmple"),
            QStringLiteral("DTfApeEmpl"), QStringLiteral("nro_cont"),
            QStringLiteral("cod_ccos"),   QStringLiteral("DtfNmbCentroCosto"),
            QStringLiteral("fec_ingr"),   QStringLiteral("fec_deja"),
            QStringLiteral("cod_mdej"),   QStringLiteral("DtfNmbMovDeja"),
            QStringLiteral("tip_cont"),   QStringLiteral("ind_acti")};
}

// Label and pattern alternate, separated by bars, so an entry is added as a pair: "Texto" goes
// with "*.txt".
QString TFrmNmRiret::FiltroPlano()
{
    return QStringLiteral(
        "Todos los Archivos|*.*|Texto|*.txt|DBase|*.dbf|Delimitado por Comas|*.csv");
}

QString TFrmNmRiret::CarpetaPlano()
{
    return ZentarPath(QStringLiteral("Vire/nm/wrk"));
}

void TFrmNmRiret::construirControles()
{
    auto* raiz = qobject_cast<QBoxLayout*>(layout());
    auto* panel = new QHBoxLayout;
    panel->setSpacing(6);

    auto* fechas = new QVBoxLayout;
    // Builds one date row: label, read-only box and picker. The three pointers come in by
    // reference because the lambda creates the widgets and stores them in the form's members, so
    // one body serves both rows.
    auto fila = [&](QLabel*& etiqueta, QLineEdit*& caja, TZsFecha*& picker, const char* nl,
                    const char* nc, const char* np, const QString& texto) {
        auto* h = new QHBoxLayout;
        etiqueta = new QLabel(texto, this);
        etiqueta->setObjectName(QString::fromLatin1(nl));
        etiqueta->setMinimumWidth(80);
        caja = new QLineEdit(this);
        caja->setObjectName(QString::fromLatin1(nc));
        caja->setReadOnly(true);
        // A click takes the keyboard from the company box (keys do nothing in a read-only box);
        // Tab goes to the picker beside it.
        caja->setFocusPolicy(Qt::ClickFocus);
        caja->setFixedWidth(110);
        // The date is chosen with the picker beside it: the box looks read-only, not white.
        QPalette soloLectura = caja->palette();
        soloLectura.setColor(QPalette::Base, soloLectura.color(QPalette::Window));
        caja->setPalette(soloLectura);
        picker = new TZsFecha(this);
        picker->setObjectName(QString::fromLatin1(np));
        picker->setToolTip(QStringLiteral("Fecha"));
        etiqueta->setBuddy(picker);
        // The capture copies the pointer, not the reference parameter, so the callback stays valid
        // after fila returns. The text is read when the picker asks, so it gets the date the box
        // holds at that moment.
        picker->CajaFecha = [caja] { return caja->text(); };
        h->addWidget(etiqueta);
        h->addWidget(caja);
        h->addWidget(picker);
        h->addStretch(1);
        fechas->addLayout(h);
    };
    fila(Label2, EdtFecDesde, ZsFecDesde, "Label2", "EdtFecDesde", "ZsFecDesde",
         QStringLiteral("Fecha Desde"));
    fila(Label3, EdtFecHasta, ZsFecHasta, "Label3", "EdtFecHasta", "ZsFecHasta",
         QStringLiteral("Fecha Hasta"));
    panel->addLayout(fechas);

    auto* opciones = new QVBoxLayout;
    ChkGenerarPlano = new QCheckBox(QStringLiteral("Generar Archivo Plano"), this);
    ChkGenerarPlano->setObjectName(QStringLiteral("ChkGenerarPlano"));
    ChkCabCierre = new QCheckBox(QStringLiteral("Cabeza y Cierre"), this);
    ChkCabCierre->setObjectName(QStringLiteral("ChkCabCierre"));
    opciones->addWidget(ChkGenerarPlano);
    opciones->addWidget(ChkCabCierre);
    opciones->addStretch(1);
    panel->addLayout(opciones);

    RGReporte = new QGroupBox(QStringLiteral("Tipo Reporte"), this);
    RGReporte->setObjectName(QStringLiteral("RGReporte"));
    auto* rg = new QVBoxLayout(RGReporte);
    RGReporteItems = new QButtonGroup(RGReporte);
    const QStringList tipos{QStringLiteral("Estandar"),
                            QStringLiteral("División Politica/Centro de Costo")};
    // The list index becomes the button id, and TipoReporte hands that id on as the report type: 0
    // for "Estandar", 1 for the political division and cost centre report. Reordering the list
    // would change the meaning of the type in the requests.
    for (int i = 0; i < tipos.size(); ++i) {
        auto* r = new QRadioButton(tipos[i], RGReporte);
        RGReporteItems->addButton(r, i);
        rg->addWidget(r);
    }
    // One option is checked from the start, so the group has a checked button when the tab order
    // below asks for it.
    RGReporteItems->button(0)->setChecked(true);
    panel->addWidget(RGReporte);
    panel->addStretch(1);

    LblCantidadRegistros = new QLabel(TDtmNmRiret::TextoCantidadRegistros(0), this);
    LblCantidadRegistros->setObjectName(QStringLiteral("LblCantidadRegistros"));
    QFont negrita = LblCantidadRegistros->font();
    negrita.setBold(true);
    LblCantidadRegistros->setFont(negrita);
    panel->addWidget(LblCantidadRegistros, 0, Qt::AlignBottom);

    // Below the subtitle, above the grid.
    if (raiz) {
        // indexOf gives -1 when the grid is not a direct item of the form's layout; the panel then
        // goes to the end instead.
        const int grilla = raiz->indexOf(DBGFrm);
        raiz->insertLayout(grilla >= 0 ? grilla : raiz->count(), panel);
    }

    BitBtnAcepta =
        boton(this, "BitBtnAcepta", QStringLiteral("&Aceptar"), QStringLiteral("Aceptar Proceso"));
    BbtErrores =
        boton(this, "BbtErrores", QStringLiteral("Errores"), QStringLiteral("Ver Errores"));
    BtnMovimiento = boton(this, "BtnMovimiento", QStringLiteral("&Movimiento"),
                          QStringLiteral("Movimiento de personal mes a mes"));
    habilitar(BitBtnAcepta, false);
    habilitar(BbtErrores, false);
    if (QBoxLayout* botones = cajaDe(raiz, BitBtnPrelimin)) {
        // The three buttons follow the selection component. If it is not in this row, tras is -1
        // and they take positions 0, 1 and 2, at the start of the row.
        const int tras = botones->indexOf(static_cast<QWidget*>(DBQbe1));
        botones->insertWidget(tras + 1, BitBtnAcepta);
        botones->insertWidget(tras + 2, BbtErrores);
        botones->insertWidget(tras + 3, BtnMovimiento);
    }

    // Starting values for the save dialog; PrepararDialogoPlano replaces the extension, name and
    // filter before the dialog is shown.
    Exportar.defaultExt = QStringLiteral("csv");
    Exportar.fileName = QStringLiteral("SSRETIRO");
    Exportar.filter = FiltroPlano();

    construirMenuFechas();

    // Turns a handler method into a callable that runs under ErrorGuard. The handlers report bad
    // input by throwing, and an exception must not travel out through Qt's event loop, so handlers
    // connected here go through this or ErrorGuard::Connect.
    auto protegido = [this](void (TFrmNmRiret::*h)()) {
        return [this, h] { ErrorGuard::Run([this, h] { (this->*h)(); }); };
    };
    ZsFecDesde->OnClick = protegido(&TFrmNmRiret::ZsFecDesdeClick);
    ZsFecHasta->OnClick = protegido(&TFrmNmRiret::ZsFecHastaClick);
    // idClicked comes from the user's click and not from setChecked, so a type set through
    // SetTipoReporte does not run RGReporteClick and leaves the selection open.
    connect(RGReporteItems, &QButtonGroup::idClicked, this,
            [f = protegido(&TFrmNmRiret::RGReporteClick)](int) { f(); });
    connect(ChkGenerarPlano, &QCheckBox::clicked, this,
            protegido(&TFrmNmRiret::ChkGenerarPlanoClick));
    connect(BitBtnAcepta, &QPushButton::clicked, this, protegido(&TFrmNmRiret::BitBtnAceptaClick));
    connect(BbtErrores, &QPushButton::clicked, this, protegido(&TFrmNmRiret::BbtErroresClick));
    connect(BtnMovimiento, &QPushButton::clicked, this,
            protegido(&TFrmNmRiret::BtnMovimientoClick));
    // The view follows Fecha Hasta however it changes (picker, month menu, a month clicked).
    connect(EdtFecHasta, &QLineEdit::textChanged, this, [this] {
        // A hidden view is left alone, which saves its query; BtnMovimientoClick reloads the
        // figures when it shows the view again.
        if (FrmMovimiento && FrmMovimiento->isVisible())
            ErrorGuard::Run([this] { ActualizarMovimiento(); });
    });
    // Preview, print and their two menu entries share one handler, so all four prepare the report
    // in the same way and open it in the preview window.
    connect(BitBtnPrelimin, &QPushButton::clicked, this, protegido(&TFrmNmRiret::BtnReporteClick));
    connect(BitBtnImprimir, &QPushButton::clicked, this, protegido(&TFrmNmRiret::BtnReporteClick));
    connect(PresentacionPreliminar1, &QAction::triggered, this,
            protegido(&TFrmNmRiret::BtnReporteClick));
    connect(Imprimir1, &QAction::triggered, this, protegido(&TFrmNmRiret::BtnReporteClick));
    connect(PrepararPagina1, &QAction::triggered, this,
            protegido(&TFrmNmRiret::PrepararPgina1Click));
    ErrorGuard::Connect(Texto1, &QAction::triggered, this, [this] { Texto1Click(); });
    // The selection component hands its conditions to the listing's selection; the dialog's
    // own errors (a value it cannot read) reach the error display.
    DBQbe1->OnSeleccionar = [this](const TQbeTexto& texto) { Seleccionar(texto); };
    // Tab follows the screen: the dates and options between the search and the grid, and the
    // listing's buttons after the selection.
    QWidget* orden[] = {EdtBuscar,       ZsFecDesde,     ZsFecHasta,
                        ChkGenerarPlano, ChkCabCierre,   RGReporteItems->checkedButton(),
                        DBGFrm,          BitBtnPrelimin, BitBtnImprimir,
                        DBQbe1,          BitBtnAcepta,   BbtErrores,
                        BtnMovimiento};
    // Each call places a widget right after the one before it, so the pairs must be set from first
    // to last for the chain to hold.
    for (size_t i = 1; i < std::size(orden); ++i)
        setTabOrder(orden[i - 1], orden[i]);
}

void TFrmNmRiret::construirMenuFechas()
{
    PpMFechas = new QMenu(this);
    PpMFechas->setObjectName(QStringLiteral("PpMFechas"));
    MesAnterior1 = PpMFechas->addAction(QStringLiteral("Mes anterior"));
    MesAnterior1->setToolTip(QStringLiteral("Del primer al último día del mes pasado"));
    MesEnCurso1 = PpMFechas->addAction(QStringLiteral("Mes en curso"));
    MesEnCurso1->setToolTip(QStringLiteral("Del primer al último día de este mes"));
    PpMFechas->addSeparator();
    // The key is named in the entry itself, in the clerk's words.
    MesAntes1 = PpMFechas->addAction(QStringLiteral("Un mes antes\tRe Pág"));
    // The text after the tab in the entry is what the menu shows in its shortcut column; the key
    // itself is set here. The two must be changed together.
    MesAntes1->setShortcut(QKeySequence(Qt::Key_PageUp));
    MesDespues1 = PpMFechas->addAction(QStringLiteral("Un mes después\tAv Pág"));
    MesDespues1->setShortcut(QKeySequence(Qt::Key_PageDown));
    // With WidgetShortcut the key acts only while a widget that carries the action has the focus.
    // That is why both actions are added below to the boxes and pickers, and why Page Up and Page
    // Down keep their usual scrolling in the grid.
    for (QAction* a : {MesAntes1, MesDespues1})
        a->setShortcutContext(Qt::WidgetShortcut);
    ErrorGuard::Connect(MesAnterior1, &QAction::triggered, this, [this] { MesAnteriorClick(); });
    ErrorGuard::Connect(MesEnCurso1, &QAction::triggered, this, [this] { MesEnCursoClick(); });
    ErrorGuard::Connect(MesAntes1, &QAction::triggered, this, [this] { MoverRangoMeses(-1); });
    ErrorGuard::Connect(MesDespues1, &QAction::triggered, this, [this] { MoverRangoMeses(1); });
    // A right click (or the menu key) on a date box or its picker offers the menu; Page Up and
    // Page Down work where the keyboard is.
    for (QWidget* w :
         std::initializer_list<QWidget*>{EdtFecDesde, ZsFecDesde, EdtFecHasta, ZsFecHasta}) {
        w->addAction(MesAntes1);
        w->addAction(MesDespues1);
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        // The point arrives in the coordinates of the widget that was clicked, so w is captured to
        // convert it to the screen position popup expects.
        connect(w, &QWidget::customContextMenuRequested, this,
                [this, w](const QPoint& p) { PpMFechas->popup(w->mapToGlobal(p)); });
    }
}

// Gives the shared data module, or throws a readable message instead of letting callers use a null
// pointer. The reference is fetched anew by each method; the form does not own the module.
TDtmNmRiret& TFrmNmRiret::dm() const
{
    TDtmNmRiret* d = TDtmNmRiret::Instancia();
    if (!d)
        throw Exception(QStringLiteral("El módulo de datos del listado no ha sido creado"));
    return *d;
}

// checkedId is -1 when no option is checked; max turns that into 0, the standard report, so a
// request does not carry a negative type.
int TFrmNmRiret::TipoReporte() const
{
    return std::max(0, RGReporteItems->checkedId());
}

// An id without a button is ignored and the current choice stays. The selection is not closed
// here, unlike after a click on the options.
void TFrmNmRiret::SetTipoReporte(int tipo)
{
    if (QAbstractButton* b = RGReporteItems->button(tipo))
        b->setChecked(true);
}

// ---------------------------------------------------------------- start and company change

void TFrmNmRiret::FormCreate()
{
    enlazarSeleccion();
    // Must be set before sesionDeLaLibreria, which copies it into the library as its program code.
    Sesion().gStPrograma = QStringLiteral("ZNmRiret");
    TfrmFormaReporte::FormCreate();
    // The form opens on the whole current month: on 15 February 2024 the boxes get 1 and 29
    // February. Only the boxes are filled; fechaElegida later gives an empty picker the date of
    // its box.
    EdtFecDesde->setText(DateToStr(TDtmGnLibre::PrimerDiaDelMes(Date())));
    EdtFecHasta->setText(DateToStr(TDtmGnLibre::UltimoDiaDelMes(Date())));
    habilitar(BbtErrores, false);
    habilitar(BitBtnAcepta, false);
    sesionDeLaLibreria();
    // The listing's report templates hand their preview events here.
    QdAsignarRptPreview(
        {&eventosPreview_[0], &eventosPreview_[1], &eventosPreview_[2], &eventosPreview_[3]});
    const QList<Report*> reportes = dm().Reportes();
    // The hook keeps the address of the slot, not a copy of its handler, so a handler assigned
    // later is still found and an empty slot is skipped. The loop stops at the shorter of the two
    // lists. The slots must keep their address while the hooks are in place.
    for (int i = 0; i < reportes.size() && i < int(eventosPreview_.size()); ++i)
        reportes[i]->setPreviewHook([evento = &eventosPreview_[std::size_t(i)]](PreviewWindow& w) {
            if (*evento)
                (*evento)(&w);
        });
}

void TFrmNmRiret::enlazarSeleccion()
{
    TDtmNmRiret& d = dm();
    d.SetConexion(DCOMCnction);
    // The label is the connection's context object, so the connection ends when the label is
    // destroyed, however long the data module lives.
    connect(&d, &TDtmNmRiret::CantidadRegistrosCambiada, LblCantidadRegistros, [this](int n) {
        LblCantidadRegistros->setText(TDtmNmRiret::TextoCantidadRegistros(n));
    });
    // The grid's source and DBQbe1 are set on the same dataset. The methods that close QryNmRiret
    // therefore drop the rows for both, and a new selection is needed to get them back.
    SetDtsFrmDataSet(d.QryNmRiret.get());
    DtsFrm->setColumnFields(ColumnasGrilla());
    // What the one-letter marks of a contract mean, on their cells' tooltips.
    DBGFrm->SetSignificados(QStringLiteral("tip_cont"),
                            {{QStringLiteral("F"), QStringLiteral("Fijo")},
                             {QStringLiteral("I"), QStringLiteral("Indefinido")},
                             {QStringLiteral("S"), QStringLiteral("Sena")}},
                            QStringLiteral("otro tipo"));
    const QString otraTerminacion =
        QStringLiteral("otra terminación (el archivo plano la informa con la novedad 3)");
    DBGFrm->SetSignificados(QStringLiteral("ind_acti"),
                            {{QStringLiteral("A"), QStringLiteral("contrato en vigor")},
                             {QStringLiteral("I"), QStringLiteral("contrato terminado")},
                             {QStringLiteral("R"), QStringLiteral("retiro temporal")},
                             {QStringLiteral("P"), otraTerminacion},
                             {QStringLiteral("B"), otraTerminacion},
                             {QStringLiteral("J"), otraTerminacion}},
                            QStringLiteral("otra marca"));
    DBQbe1->SetDataSet(d.QryNmRiret.get());
    for (const auto& [campo, columna] : TDtmNmRiret::OrigenesSeleccion())
        DBQbe1->SetOrigenCampo(campo, columna);
    DBQbe1->SetCamposExcluidos(TDtmNmRiret::CamposExcluidosSeleccion());
}

// Copies the session's user, program and company into the library, so it runs after those are set.
// A data module without a library is accepted, and then there is nothing to prepare.
void TFrmNmRiret::sesionDeLaLibreria()
{
    if (TDtmGnLibre* lib = dm().DtmGnLibre) {
        lib->gStCodUsua = Sesion().gStUsuario;
        lib->gStCodProg = Sesion().gStPrograma;
        lib->gSmCodigoEmpresa = Sesion().gSmEmpresaActual;
        lib->gStTituloRpt = QStringLiteral("Reporte de Errores");
        lib->gStRptDefinicion.clear();
        // On a client of a network server the library's log, flags and sequence numbers go
        // through this session.
        lib->UsarSesion(DCOMCnction);
    }
}

void TFrmNmRiret::DeshabilitarSinSesion(const QString& motivo)
{
    TfrmFormaReporte::DeshabilitarSinSesion(motivo);
    // The dates and options serve only a selection, which needs the session.
    for (QWidget* w :
         std::initializer_list<QWidget*>{BitBtnAcepta, BbtErrores, ChkGenerarPlano, ChkCabCierre,
                                         ZsFecDesde, ZsFecHasta, RGReporte, BtnMovimiento})
        w->setEnabled(false);
    // The date boxes are not in the list above and they carry the month actions as shortcuts, so
    // disabling the pickers alone would still leave Page Up, Page Down and the menu able to move
    // the range.
    for (QAction* a : {MesAnterior1, MesEnCurso1, MesAntes1, MesDespues1})
        a->setEnabled(false);
}

void TFrmNmRiret::habilitar(QPushButton* boton, bool activo)
{
    // The base form's modal guard gives back after a dialog only what it disabled, so the
    // state set here holds across dialogs.
    boton->setEnabled(activo);
}

// The company is read from the session after the base handler has run. The lookups that depend on
// it are then closed or reopened, and the report buttons go off until a selection for the new
// company succeeds.
void TFrmNmRiret::cmbEmpresaChange(QObject* sender)
{
    TfrmFormaReporte::cmbEmpresaChange(sender);
    TDtmNmRiret& d = dm();
    // These three are closed and not reopened here, so rows read before the change do not stay in
    // them.
    d.QryBiEmple->Close();
    d.QryGnCcost->Close();
    d.QryNmMdeja->Close();
    const QList<Variant> empresa{Variant(Sesion().gSmEmpresaActual)};
    // The library requeries with the company as the one parameter. Without a library the same is
    // done by hand below: close, set the parameter, open, because a parameter takes effect at the
    // next Open.
    if (d.DtmGnLibre) {
        d.DtmGnLibre->ReConsultar(d.QryGnEmpre.get(), empresa);
    } else {
        d.QryGnEmpre->Close();
        d.QryGnEmpre->Params().Items(0)->SetAsSmallInt(Sesion().gSmEmpresaActual);
        d.QryGnEmpre->Open();
    }
    // QrGnEmpre is a separate query from QryGnEmpre above, despite the near-identical name; both
    // need the new company.
    d.QrGnEmpre->Close();
    d.QrGnEmpre->ParamByName(QStringLiteral("PSM_COD_EMPR"))
        ->SetAsSmallInt(Sesion().gSmEmpresaActual);
    d.QrGnEmpre->Open();
    d.QryGnMpio->Close();
    d.QryGnMpio->Open();
    d.QryGnDpto->Close();
    d.QryGnDpto->Open();
    habilitar(BitBtnPrelimin, false);
    habilitar(BitBtnImprimir, false);
    // No forcing is needed: ActualizarMovimiento compares the company of the figures on view with
    // the session's and reloads when they differ.
    if (FrmMovimiento && FrmMovimiento->isVisible())
        ActualizarMovimiento();
}

// ---------------------------------------------------------------- dates and report type

void TFrmNmRiret::fechaElegida(TZsFecha* este, QLineEdit* suCaja, TZsFecha* otro,
                               QLineEdit* otraCaja, bool esDesde)
{
    // este and suCaja are the picker just used and its box, otro and otraCaja the other end of the
    // range; esDesde tells which end was picked. A picker left without a date returns here, before
    // the selection is closed.
    const QString elegida = este->Fecha();
    if (elegida == TZsFecha::Desconocida())
        return;
    // The rows belong to the old range, so they are dropped even if the new date is refused below.
    // The report buttons keep their state; BtnReporteClick answers a closed selection with a
    // message.
    dm().QryNmRiret->Close();
    // A picker closed without a date holds no date either.
    if (otro->Fecha().isEmpty() || otro->Fecha() == TZsFecha::Desconocida())
        otro->SetFecha(otraCaja->text());
    const TDateTime fEste = StrToDate(elegida);
    const TDateTime fOtro = StrToDate(otro->Fecha());
    // Puts the two dates in range order whichever picker was used. Picking 10 March as the start
    // with 5 March as the end gives desde 10 and hasta 5: the test below fails, the box keeps its
    // old date and the exception is raised.
    const TDateTime desde = esDesde ? fEste : fOtro;
    const TDateTime hasta = esDesde ? fOtro : fEste;
    // Equal dates pass, so a range of a single day is allowed. Only the box of the picker used is
    // written.
    if (hasta >= desde) {
        suCaja->setText(elegida);
        return;
    }
    // The picker goes back to the date its box keeps, so the next check compares the dates
    // on screen.
    este->SetFecha(suCaja->text());
    throw Exception(esDesde ? QStringLiteral("La Fecha Desde debe ser Menor a la Fecha Hasta")
                            : QStringLiteral("Fecha Hasta debe ser Mayor a la Fecha Desde"));
}

void TFrmNmRiret::ZsFecDesdeClick()
{
    fechaElegida(ZsFecDesde, EdtFecDesde, ZsFecHasta, EdtFecHasta, true);
}

void TFrmNmRiret::ZsFecHastaClick()
{
    fechaElegida(ZsFecHasta, EdtFecHasta, ZsFecDesde, EdtFecDesde, false);
}

// Sets both ends at once, without checking their order: callers must pass desde no later than
// hasta. The start box is written first because changing the end box can refresh the movement view
// at once. The pickers get the same text, so the next fechaElegida compares the dates on screen.
void TFrmNmRiret::ponerRango(TDateTime desde, TDateTime hasta)
{
    dm().QryNmRiret->Close();
    EdtFecDesde->setText(DateToStr(desde));
    EdtFecHasta->setText(DateToStr(hasta));
    ZsFecDesde->SetFecha(EdtFecDesde->text());
    ZsFecHasta->SetFecha(EdtFecHasta->text());
}

void TFrmNmRiret::MesAnteriorClick()
{
    // RelojFechas, when set, supplies today's date in place of the system clock.
    const TDateTime hoy = RelojFechas ? RelojFechas() : Date();
    // A whole day is 1.0 in a TDateTime, so the first of this month minus one is the last day of
    // the month before. From 15 March 2024 this gives 29 February, and the range becomes 1 to 29
    // February; from January it falls in December of the previous year.
    const TDateTime mes = TDtmGnLibre::PrimerDiaDelMes(hoy) - 1.0;
    ponerRango(TDtmGnLibre::PrimerDiaDelMes(mes), TDtmGnLibre::UltimoDiaDelMes(mes));
}

void TFrmNmRiret::MesEnCursoClick()
{
    const TDateTime hoy = RelojFechas ? RelojFechas() : Date();
    ponerRango(TDtmGnLibre::PrimerDiaDelMes(hoy), TDtmGnLibre::UltimoDiaDelMes(hoy));
}

// Moves both ends by the same number of months, negative for earlier. Both boxes are parsed before
// ponerRango is called, so an unreadable date throws with the range and the selection untouched.
void TFrmNmRiret::MoverRangoMeses(int meses)
{
    TDateTime desde, hasta;
    if (!TryStrToDate(EdtFecDesde->text(), desde, FormatSettings()))
        throw EConvertError(QStringLiteral("Fecha Desde no se encuentra en formato válido"));
    if (!TryStrToDate(EdtFecHasta->text(), hasta, FormatSettings()))
        throw EConvertError(QStringLiteral("Fecha Hasta no se encuentra en formato válido"));
    // A move keeps the order of the two dates: neither passes the other.
    ponerRango(IncMonthKeepingEnd(desde, meses), IncMonthKeepingEnd(hasta, meses));
}

// The report type is part of the selection request, so rows chosen for one type must not be
// printed as the other. Changing it closes the selection and takes the report buttons away until
// Seleccionar succeeds again.
void TFrmNmRiret::RGReporteClick()
{
    dm().QryNmRiret->Close();
    habilitar(BitBtnPrelimin, false);
    habilitar(BitBtnImprimir, false);
}

// ---------------------------------------------------------------- selection

void TFrmNmRiret::Seleccionar(const TQbeTexto& texto)
{
    OperacionesNmRiret::SolicitudSeleccion solicitud;
    solicitud.empresa = Sesion().gSmEmpresaActual;
    solicitud.desde = EdtFecDesde->text();
    solicitud.hasta = EdtFecHasta->text();
    solicitud.tipoReporte = TipoReporte();
    solicitud.texto = texto;
    // A failure comes back inside the result instead of as an exception, which lets the dates be
    // written to the boxes first. Relanzar then raises it, and the report buttons are enabled only
    // when there was none.
    const OperacionesNmRiret::ResultadoSeleccion r =
        OperacionesNmRiret::Seleccionar(dm(), solicitud);
    EdtFecDesde->setText(r.desde);
    EdtFecHasta->setText(r.hasta);
    r.Relanzar();
    habilitar(BitBtnPrelimin, true);
    habilitar(BitBtnImprimir, true);
}

// ---------------------------------------------------------------- reports

void TFrmNmRiret::BtnReporteClick()
{
    TDtmNmRiret& d = dm();
    OperacionesNmRiret::SolicitudReporte solicitud;
    solicitud.titulo = EdtTitulo->text();
    solicitud.desde = EdtFecDesde->text();
    solicitud.hasta = EdtFecHasta->text();
    solicitud.tipoReporte = TipoReporte();
    const OperacionesNmRiret::ResultadoReporte r =
        OperacionesNmRiret::PrepararReporte(d, solicitud);
    // A closed selection has nothing to print: the user is told so and runs the selection
    // again.
    if (r.falla == OperacionesNmRiret::Falla::SinRegistros) {
        habilitar(BitBtnPrelimin, false);
        habilitar(BitBtnImprimir, false);
        DialogService::instance().message(this, Application().Title, r.motivo, MsgIcon::Information,
                                          mbOK);
        return;
    }
    // Must come before the report is used: after another kind of failure there may be no report to
    // dereference.
    r.Relanzar();
    PreviewWindow::showReport(*r.reporte, this);
    // The selection is spent once showReport returns: it is closed and both buttons go off, so
    // another report starts with a new selection.
    d.QryNmRiret->Close();
    habilitar(BitBtnPrelimin, false);
    habilitar(BitBtnImprimir, false);
}

// ---------------------------------------------------------------- staff movement

void TFrmNmRiret::BtnMovimientoClick()
{
    // The view is built on first use, with the form as its parent, and reused afterwards. Its
    // callbacks are guarded here because they lead to queries and parsing that can throw.
    if (!FrmMovimiento) {
        FrmMovimiento = new TFrmMovimiento(this);
        FrmMovimiento->OnMes = [this](QDate mes) {
            ErrorGuard::Run([this, mes] { MesMovimientoElegido(mes); });
        };
        FrmMovimiento->OnMeses = [this] {
            ErrorGuard::Run([this] { ActualizarMovimiento(true); });
        };
        auto* preliminar = new QPushButton(QStringLiteral("&Preliminar"), FrmMovimiento);
        preliminar->setObjectName(QStringLiteral("BtnPreliminarMovimiento"));
        preliminar->setToolTip(QStringLiteral("El reporte Movimiento de Personal"));
        // The button joins the view's first row, which is expected to be a box layout; this
        // depends on how the view arranges its own controls.
        if (auto* l = qobject_cast<QBoxLayout*>(FrmMovimiento->layout()))
            if (auto* cabeza = qobject_cast<QBoxLayout*>(l->itemAt(0)->layout()))
                cabeza->addWidget(preliminar);
        connect(preliminar, &QPushButton::clicked, this,
                [this] { ErrorGuard::Run([this] { PreliminarMovimiento(); }); });
        // The view is a window of its own, which the form's F1 does not reach: the same help.
        auto* ayuda = new QAction(FrmMovimiento);
        ayuda->setShortcut(QKeySequence(Qt::Key_F1));
        ayuda->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        FrmMovimiento->addAction(ayuda);
        ErrorGuard::Connect(ayuda, &QAction::triggered, this, [this] { BitBtnAyudaClick(); });
    }
    FrmMovimiento->show();
    FrmMovimiento->raise();
    FrmMovimiento->activateWindow();
    // Forced, so the figures are read again each time the button is pressed, even if the view
    // already holds the same company and months.
    ActualizarMovimiento(true);
}

// Brings the movement view in line with the company, Fecha Hasta and the 12 or 24 months asked
// for. Without forzar it first tries to keep the figures already shown and merely mark the month.
void TFrmNmRiret::ActualizarMovimiento(bool forzar)
{
    if (!FrmMovimiento)
        return;
    TDateTime f;
    const bool fecha = TryStrToDate(EdtFecHasta->text(), f, FormatSettings());
    // An unreadable date gives a null QDate and rules out the shortcut below. The request still
    // carries the box's text, so the operation receives it as typed.
    const QDate hasta = fecha ? DateTimeToQDate(f) : QDate();
    const MovimientoPersonal& vistas = FrmMovimiento->Figuras();
    const int meses = FrmMovimiento->Meses24() ? 24 : 12;
    // The figures are kept when company and number of months match and Marcar accepts the date.
    // Marcar comes last because it acts on the view and must not run on figures of another company
    // or span. This spares a query when a month already shown is clicked.
    if (!forzar && fecha && vistas.empresa == Sesion().gSmEmpresaActual &&
        vistas.meses.size() == meses && FrmMovimiento->Marcar(hasta))
        return;
    OperacionesNmRiret::SolicitudMovimiento s;
    s.empresa = Sesion().gSmEmpresaActual;
    s.hasta = EdtFecHasta->text();
    s.meses = meses;
    const OperacionesNmRiret::ResultadoMovimiento r = OperacionesNmRiret::Movimiento(dm(), s);
    if (r.Ok()) {
        FrmMovimiento->Mostrar(r.figuras, hasta);
        return;
    }
    // The clerk's own input (a span before the first contract) is said in the view; anything
    // else goes to the error display as well.
    FrmMovimiento->MostrarMotivo(r.motivo);
    if (r.falla != OperacionesNmRiret::Falla::Entrada)
        r.Relanzar();
}

// Turns the month clicked into the listing's range, first to last day: February 2024 gives 1 to 29
// February. Writing the end box calls ActualizarMovimiento without force, which may just move the
// mark.
void TFrmNmRiret::MesMovimientoElegido(QDate mes)
{
    const TDateTime primero = QDateToDateTime(QDate(mes.year(), mes.month(), 1));
    ponerRango(primero, TDtmGnLibre::UltimoDiaDelMes(primero));
}

void TFrmNmRiret::PreliminarMovimiento()
{
    OperacionesNmRiret::SolicitudMovimiento s;
    s.empresa = Sesion().gSmEmpresaActual;
    s.hasta = EdtFecHasta->text();
    // Without a view the report covers 12 months up to Fecha Hasta.
    s.meses = FrmMovimiento && FrmMovimiento->Meses24() ? 24 : 12;
    s.titulo = EdtTitulo->text();
    // A click on a month keeps the view's months while the date boxes take that month: the
    // report is of the months the clerk is looking at.
    if (FrmMovimiento) {
        const MovimientoPersonal& vistas = FrmMovimiento->Figuras();
        // s.meses is 12 or 24, so equal sizes also guarantee that last() has an element. If the
        // view's last month is December 2024 and a click on March set the box to 31 March, the
        // report still ends on 31 December. Figures of another company or span are not used, and
        // the box's date stands.
        if (vistas.empresa == s.empresa && vistas.meses.size() == s.meses)
            s.hasta =
                DateToStr(TDtmGnLibre::UltimoDiaDelMes(QDateToDateTime(vistas.meses.last().mes)));
    }
    const OperacionesNmRiret::ResultadoMovimiento r =
        OperacionesNmRiret::PrepararMovimiento(dm(), s);
    r.Relanzar();
    // The preview belongs to the movement window when there is one, else to the form. The casts
    // give both branches a common type, which the conditional operator needs.
    PreviewWindow::showReport(*r.reporte, FrmMovimiento ? static_cast<QWidget*>(FrmMovimiento)
                                                        : static_cast<QWidget*>(this));
}

void TFrmNmRiret::PrepararPgina1Click()
{
    // The dialog works directly on the data module's printer object, so settings accepted here
    // apply to what later uses that printer.
    QPageSetupDialog dialogo(dm().Impresora(), this);
    dialogo.setObjectName(QStringLiteral("PageSetupDialog"));
    DialogService::instance().exec(&dialogo);
}

// ---------------------------------------------------------------- flat file

void TFrmNmRiret::ChkGenerarPlanoClick()
{
    // Preview and accept exclude each other: ticking the option offers the flat file, unticking it
    // offers the preview again. The preview may then be enabled with no selection open, a case
    // BtnReporteClick answers with a message.
    const bool plano = ChkGenerarPlano->isChecked();
    habilitar(BitBtnPrelimin, !plano);
    habilitar(BitBtnAcepta, plano);
}

// Checks what a flat-file run needs, stopping at the first problem with an exception. It also has
// an effect: the parsed dates are stored in the data module, so it must run before GenerarPlano. A
// failure on the second date leaves the first one already stored.
void TFrmNmRiret::ValidarProceso()
{
    TDtmNmRiret& d = dm();
    if (EdtFecDesde->text().trimmed().isEmpty())
        throw Exception(QStringLiteral("El campo fecha desde no puede ser vacío"));
    if (EdtFecHasta->text().trimmed().isEmpty())
        throw Exception(QStringLiteral("El campo fecha hasta no puede ser vacío"));
    TDateTime f;
    if (!TryStrToDate(EdtFecDesde->text(), f, FormatSettings()))
        throw EConvertError(QStringLiteral("Fecha de inicio No Válida"));
    d.gDtFecDesde = f;
    if (!TryStrToDate(EdtFecHasta->text(), f, FormatSettings()))
        throw EConvertError(QStringLiteral("Fecha final No Válida"));
    d.gDtFecHasta = f;
    const SClientDataSet& q = *d.QryNmRiret;
    // Active is tested first so that the row checks are made on an open dataset only.
    if (!q.Active() || q.IsEmpty() || q.RecordCount() < 1)
        throw Exception(QStringLiteral("No existen registros seleccionados para procesar"));
}

// With base SSRETIRO, company 3, extension csv and 1 to 31 March 2024 the name is
// SSRETIRO-emp3-2024-03.csv; for 5 to 20 March it is SSRETIRO-emp3-2024-03-05_2024-03-20.csv. If
// either date cannot be read the date part is left out: SSRETIRO-emp3.csv.
QString TFrmNmRiret::NombrePropuesto(const QString& base, std::int16_t empresa,
                                     const QString& desde, const QString& hasta,
                                     const QString& extension)
{
    QString nombre = QStringLiteral("%1-emp%2").arg(base).arg(empresa);
    TDateTime d, h;
    if (TryStrToDate(desde, d, FormatSettings()) && TryStrToDate(hasta, h, FormatSettings())) {
        const QDate qd = DateTimeToQDate(d), qh = DateTimeToQDate(h);
        // A whole month runs from day 1 to the last day of that same month and year. daysInMonth
        // knows leap years: 1 to 28 February 2024 is not whole, since that month has 29 days, and
        // the name shows both dates.
        const bool mesEntero = qd.day() == 1 && qh.year() == qd.year() &&
                               qh.month() == qd.month() && qh.day() == qh.daysInMonth();
        // The parentheses are needed: + binds tighter than the conditional operator, so without
        // them the dash would be joined to the condition.
        nombre += QLatin1Char('-') + (mesEntero ? qd.toString(QStringLiteral("yyyy-MM"))
                                                : qd.toString(Qt::ISODate) + QLatin1Char('_') +
                                                      qh.toString(Qt::ISODate));
    }
    return nombre + QLatin1Char('.') + extension;
}

QString TFrmNmRiret::NombreTextoPropuesto() const
{
    return NombrePropuesto(QStringLiteral("Seleccion"), Sesion().gSmEmpresaActual,
                           EdtFecDesde->text(), EdtFecHasta->text(), QStringLiteral("txt"));
}

void TFrmNmRiret::PrepararDialogoPlano()
{
    // The head-and-close option decides both the proposed name and the extension: VARCAFAM with
    // txt when ticked, SSRETIRO with csv when not. The name is rebuilt each time from the company
    // and dates, replacing the one chosen in an earlier dialog.
    const bool fijo = ChkCabCierre->isChecked();
    Exportar.defaultExt = fijo ? QStringLiteral("txt") : QStringLiteral("csv");
    Exportar.fileName = NombrePropuesto(
        fijo ? QStringLiteral("VARCAFAM") : QStringLiteral("SSRETIRO"), Sesion().gSmEmpresaActual,
        EdtFecDesde->text(), EdtFecHasta->text(), Exportar.defaultExt);
    Exportar.initialDir = CarpetaPlano();
    Exportar.filter = FiltroPlano();
}

void TFrmNmRiret::BitBtnAceptaClick()
{
    // The steps run in a fixed order: refuse a second run, validate, propose a name, ask for the
    // file, then generate. A cancelled dialog ends it before the run starts.
    TDtmNmRiret& d = dm();
    // Runs are not re-entrant: a click that arrives while one runs starts nothing.
    if (d.PlanoEnCurso())
        return;
    ValidarProceso();
    PrepararDialogoPlano();
    if (!DialogService::instance().saveFile(this, Exportar))
        return;
    OperacionesNmRiret::SolicitudPlano solicitud;
    solicitud.cabezaCierre = ChkCabCierre->isChecked();
    solicitud.archivo = Exportar.fileName;
    // Declared outside the block so the result outlives the guard, and its failure or message is
    // handled once the form is usable again.
    OperacionesNmRiret::ResultadoArchivoPlano r;
    TDtmGnLibre* lib = d.DtmGnLibre;
    {
        // The whole form waits for the run: a click on the flat-file boxes, "&Aceptar", the
        // selection, the dates, the company or the grid would change what the run reads. The
        // progress window, a window of its own, stays usable.
        struct Espera
        {
            TFrmNmRiret* f;
            TDtmGnLibre* lib;
            bool activo;
            // Runs however the block is left, so an exception from GenerarPlano also gives the
            // form its state back.
            ~Espera()
            {
                // Restores the state saved before the run instead of plainly enabling, so a form
                // that was already disabled stays so.
                f->setEnabled(activo);
                // Rows logged before a failure of the run can be seen too.
                if (lib && lib->gBoIndErro)
                    f->habilitar(f->BbtErrores, true);
            }
        } espera{this, lib, isEnabled()};
        // This must follow the construction of espera, which records isEnabled(); the other way
        // round it would save false and the form would stay disabled after the run.
        setEnabled(false);
        // The progress window stays above the form it works for, without belonging to it.
        if (TFrmInfoP50* info = d.FrmInfoP50.data())
            info->SetVentanaPropietaria(this);
        r = OperacionesNmRiret::GenerarPlano(d, solicitud);
    }
    // On failure the exception leaves here, so the finishing message is not shown and the error
    // button keeps the state the guard gave it.
    r.Relanzar();
    // After a run that did not fail, the result decides the button, which also switches it off
    // when an earlier run had left it on.
    habilitar(BbtErrores, r.conErrores);
    DialogService::instance().message(
        this, Application().Title, OperacionesNmRiret::MensajeFinPlano(r, solicitud.cabezaCierre),
        MsgIcon::Information, mbOK);
}

void TFrmNmRiret::BbtErroresClick()
{
    // A failure to produce the error report is raised here and reaches the user through the guard
    // around the click handler.
    OperacionesNmRiret::ReporteErrores(dm(), {}).Relanzar();
}
