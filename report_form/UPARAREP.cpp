// The base report form's layout, its start-up on the application server, the company change
// and the close.
#include "report_form/UPARAREP.h"

#include "platform/core/commatext.h"
#include "platform/core/dateformat.h"
#include "platform/core/exceptions.h"
#include "platform/core/formatsettings.h"
#include "platform/core/numberformat.h"
#include "platform/core/widestring.h"
#include "platform/data/datasetmodel.h"
#include "platform/os/registry.h"
#include "platform/os/sysinfo.h"
#include "platform/remote/programlogin.h"
#include "platform/ui/errorguard.h"
#include "platform/ui/filtrogrilla.h"
#include "platform/ui/zentardbgrid.h"
#include "platform/ui/zlistcomponents.h"
#include "platform/ui/zlngdefi.h"
#include "platform/ui/znotas.h"
#include "platform/ui/zscmbcodigo.h"
#include "platform/ui/zsdbqbe.h"
#include "platform/ui/zsfecha.h"
#include "report_form/UPARAREP_recursos.h"
#include "report_form/aplicacion.h"
#include "report_form/coloresgrilla.h"
#include "report_form/guardamodal.h"
#include "report_form/panelayudas.h"
#include "report_form/sesionmodulo.h"
#include "suite/zopparams.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The notes of the forms, kept on the application server.
class NotasServidor final : public NotesStore
{
public:
    explicit NotasServidor(SDCOMConnection* c) : c_(c) {}
    // Turns each stored note into one display line and skips an entry with fewer than three
    // elements. A note with a null date leaves the date out, so ["ANA", null, "Revisar"] becomes
    // "ANA: Revisar"; with a date, it stands between the user and the colon.
    QStringList Leer(const QString& forma) override
    {
        // LeerNotas(forma, out notas): each note is [usuario, fecha, texto], oldest first.
        VariantArray args{Variant(forma), Variant()};
        // The server's answer comes back through args[1], the out argument, which is why the array
        // is a named variable here and not a temporary as in the two methods below.
        c_->AppServerCall(QStringLiteral("LeerNotas"), args);
        QStringList out;
        for (const Variant& nota : args[1].items()) {
            if (nota.count() < 3)
                continue;
            const Variant& fecha = nota[1];
            QString linea = VarToStr(nota[0]);
            if (!fecha.isClear())
                linea += QLatin1Char(' ') + DateTimeToStr(fecha.toDate());
            out << linea + QLatin1String(": ") + VarToStr(nota[2]);
        }
        return out;
    }
    bool Existen(const QString& forma) override
    {
        return c_->AppServerCall(QStringLiteral("ExistenNotas"), VariantArray{Variant(forma)})
            .toBool();
    }
    void Agregar(const QString& forma, const QString& usuario, const QString& texto) override
    {
        c_->AppServerCall(QStringLiteral("AgregarNota"),
                          VariantArray{Variant(forma), Variant(usuario), Variant(texto)});
    }

private:
    // Borrowed, not owned: the connection is a child of the form, which also holds this store, and
    // the store is destroyed with the form's members before Qt deletes the form's children.
    SDCOMConnection* c_;
};

// Builds one sunken cell of the status bar. A width of 0 sets no minimum, which suits the hint
// cell that takes the remaining room.
QLabel* statusPanel(QWidget* parent, const char* name, int width)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Sunken);
    // A QLabel does not paint its own background by default. Without this the colours that
    // setPanelColor puts in the Window role would not show.
    l->setAutoFillBackground(true);
    if (width > 0)
        l->setMinimumWidth(width);
    return l;
}

QPushButton* button(QWidget* parent, const char* name, const QString& caption)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

// The session's protocol is compared with this text exactly, case included. Any other value makes
// identidadDeLaConexion use the Net identity and makes conectar send Set_Appserver.
const QString kDcom = QStringLiteral("DCOM");

} // namespace

// Builds the form without talking to the server: the connection and the company dataset are only
// described here, and FormCreate opens them later. The layout comes before the helpers because
// they take the grid and the hint panel it creates.
TfrmFormaReporte::TfrmFormaReporte(SesionModulo& sesion, QWidget* parent)
    : TFrmCliAncestro(parent), sesion_(sesion)
{
    setObjectName(QStringLiteral("frmFormaReporte"));
    // The form is seen inside its host's frame only: until the host embeds it (and clears this),
    // it is shown to the program but not on the screen.
    setAttribute(Qt::WA_DontShowOnScreen, true);
    // A click on the form's background takes the keyboard away from the control that had it
    // (the company box would otherwise change with the next arrow key).
    setFocusPolicy(Qt::ClickFocus);
    DCOMCnction = new SDCOMConnection(this);
    DCOMCnction->setObjectName(QStringLiteral("DCOMCnction"));
    DCOMCnction->setServerGUID(sesion_.gStServerGUID);
    DCOMCnction->setServerName(sesion_.gStServerName);
    CdsGnEmpre = std::make_unique<SClientDataSet>();
    CdsGnEmpre->SetName(QStringLiteral("CdsGnEmpre"));
    CdsGnEmpre->SetProviderName(QStringLiteral("DtsGnEmpre"));
    CdsGnEmpre->SetRemoteServer(DCOMCnction);
    // cmbEmpresaChange looks this parameter up by the same name and gives it the current company
    // before each opening, so the two names must change together.
    CdsGnEmpre->Params().CreateParam(TFieldType::ftSmallint, QStringLiteral("PSM_COD_EMPR"),
                                     TParamType::ptInput);
    CdsGnEmpre->AddField(QStringLiteral("COD_EMPR"), TFieldType::ftSmallint)->SetRequired(true);
    CdsGnEmpre->AddField(QStringLiteral("INI_EMPR"), TFieldType::ftFixedChar, 10)
        ->SetRequired(true);
    CdsGnEmpre->AddField(QStringLiteral("NOM_EMPR"), TFieldType::ftFixedChar, 80)
        ->SetRequired(true);
    CdsGnEmpre->AddField(QStringLiteral("BMP_REPO"), TFieldType::ftBlob);
    CdsGnEmpre->AddField(QStringLiteral("NIT_EMPR"), TFieldType::ftFloat)->SetRequired(true);
    CdsGnEmpre->AddField(QStringLiteral("PAI_EMPR"), TFieldType::ftSmallint);
    construirLayout();
    GnParaRepFormCreate();
    guardaModal_ = std::make_unique<GuardaModal>(this);
    colores_ = std::make_unique<ColoresGrilla>(DBGFrm, sesion_.gBoColoresCambiados);
    // DeshabilitarSinSesion uses this helper without a null test, so it has to exist before
    // FormCreate can fail.
    ayudas_ = std::make_unique<PanelAyudas>(PnlHint);
    // Only created here; the notes button receives it in enlazarNotas, once the login has been
    // checked.
    notas_ = std::make_unique<NotasServidor>(DCOMCnction);
    AbrirArchivoAyuda = AbrirAyudaConEscritorio;
}

// Undoes what outlives the form or would point to something already freed. The application's
// handlers are lambdas that hold this form. The models are children of the form and are deleted
// after its members, among them the company dataset, so they let go of their datasets first.
TfrmFormaReporte::~TfrmFormaReporte()
{
    if (Application().MainForm() == this)
        Application().SetMainForm(nullptr);
    Application().OnHint = nullptr;
    Application().OnException = nullptr;
    if (DtsFrm)
        DtsFrm->setDataSet(nullptr);
    if (DtsGnEmpre)
        DtsGnEmpre->setDataSet(nullptr);
}

void TfrmFormaReporte::GnParaRepFormCreate()
{
    gRntmComps = std::make_unique<TZListComponents>();
    auto* idioma = new TZLngDefi(this);
    idioma->setObjectName(QStringLiteral("ZLngDefiZentar"));
    gRntmComps->Add(idioma);
}

// Creates every control and wires it, with the grid still without a dataset (SetDtsFrmDataSet
// gives it one) and with the server-dependent texts empty. It runs inside the constructor, so
// nothing here may rely on the login or on controls added by a derived form.
void TfrmFormaReporte::construirLayout()
{
    setWindowFlags(Qt::FramelessWindowHint);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(2);

    MainMenu = new QMenuBar(this);
    MainMenu->setObjectName(QStringLiteral("MainMenu"));
    MainMenu->setNativeMenuBar(false);
    // "Arc&hivo": Alt+A belongs to the listing's "&Aceptar".
    Archivo1 = MainMenu->addMenu(QStringLiteral("Arc&hivo"));
    PresentacionPreliminar1 = Archivo1->addAction(QStringLiteral("Presentación Preliminar"));
    PrepararPagina1 = Archivo1->addAction(QStringLiteral("Preparar Página ..."));
    Imprimir1 = Archivo1->addAction(QStringLiteral("Imprimir ..."));
    Exportar1 = MainMenu->addMenu(QStringLiteral("E&xportar"));
    Texto1 = Exportar1->addAction(QStringLiteral("Texto"));
    Dbase1 = Exportar1->addAction(QStringLiteral("Dbase"));
    Paradox1 = Exportar1->addAction(QStringLiteral("Paradox"));
    // QMenu does not show the tooltips of its actions unless told to. The reasons given for the
    // disabled exports, and for the task manager entry in menusYCursor, would otherwise not be
    // seen.
    Exportar1->setToolTipsVisible(true);
    for (QAction* a : {Dbase1, Paradox1}) {
        a->setEnabled(false);
        a->setToolTip(QStringLiteral("La exportación a %1 no está disponible en esta versión; use "
                                     "\"Texto\".")
                          .arg(a->text()));
    }
    // A disabled entry of 64 blanks that only pushes the connection legend away from the menus.
    // The legend itself stays empty until leyendaConexion fills it.
    Espacio1 = MainMenu->addAction(QString(64, ' '));
    Espacio1->setEnabled(false);
    InfoBde = MainMenu->addAction(QString());
    root->setMenuBar(MainMenu);

    // Top band: company box and notes at the left, the logo at the right.
    auto* top = new QHBoxLayout;
    cmbEmpresa = new TZsCmbCodigo(this);
    cmbEmpresa->setObjectName(QStringLiteral("cmbEmpresa"));
    QFont bold = cmbEmpresa->font();
    bold.setBold(true);
    cmbEmpresa->setFont(bold);
    cmbEmpresa->setMinimumWidth(320);
    QPalette tip = cmbEmpresa->palette();
    tip.setColor(QPalette::Button, QApplication::palette().color(QPalette::ToolTipBase));
    tip.setColor(QPalette::Base, QApplication::palette().color(QPalette::ToolTipBase));
    cmbEmpresa->setPalette(tip);
    // A change made in the box is carried out only if confirmarCambioEmpresa agrees; when it does
    // not, it has already put the former company back. The start-up calls cmbEmpresaChange
    // directly and so skips the question.
    cmbEmpresa->OnChange = [this](QObject* s) {
        EjecutarProtegido([&] {
            if (confirmarCambioEmpresa())
                cmbEmpresaChange(s);
        });
    };
    NotasZentar = new TZNotas(this);
    NotasZentar->setObjectName(QStringLiteral("NotasZentar"));
    NotasZentar->OnClick = [this] { NotasZentarClick(); };
    NotasZentar->Proteger = [](const std::function<void()>& work) { EjecutarProtegido(work); };
    PnlZentar = new QFrame(this);
    PnlZentar->setObjectName(QStringLiteral("PnlZentar"));
    PnlZentar->setFixedWidth(185);
    auto* logoLayout = new QHBoxLayout(PnlZentar);
    logoLayout->setContentsMargins(0, 0, 0, 0);
    ImgZentar = new QLabel(PnlZentar);
    ImgZentar->setObjectName(QStringLiteral("ImgZentar"));
    ImgZentar->setToolTip(QStringLiteral("Acerca de Zentar"));
    ImgZentar->setScaledContents(true);
    ImgZentar->setPixmap(LogoZentar());
    ImgZentar->setFixedHeight(40);
    ImgZentar->installEventFilter(this);
    logoLayout->addWidget(ImgZentar);
    top->addWidget(cmbEmpresa);
    top->addWidget(NotasZentar);
    top->addStretch(1);
    top->addWidget(PnlZentar);
    root->addLayout(top);

    // Body: subtitle and grid.
    auto* sub = new QHBoxLayout;
    LblSubtitulo = new QLabel(QStringLiteral("Subtítulo Reporte"), this);
    EdtTitulo = new QLineEdit(this);
    EdtTitulo->setObjectName(QStringLiteral("EdtTitulo"));
    LblSubtitulo->setBuddy(EdtTitulo);
    sub->addWidget(LblSubtitulo);
    sub->addWidget(EdtTitulo, 1);
    // The search over the rows the grid shows.
    LblBuscar = new QLabel(QStringLiteral("&Buscar:"), this);
    EdtBuscar = new QLineEdit(this);
    EdtBuscar->setObjectName(QStringLiteral("EdtBuscar"));
    EdtBuscar->setPlaceholderText(
        QStringLiteral("Apellidos, nombres, centro de costo, motivo, código, fecha..."));
    EdtBuscar->setClearButtonEnabled(true);
    EdtBuscar->setMinimumWidth(280);
    LblBuscar->setBuddy(EdtBuscar);
    sub->addSpacing(12);
    // "n de m" while a search narrows the rows; the record count keeps the selection's.
    LblBuscarCuenta = new QLabel(this);
    LblBuscarCuenta->setObjectName(QStringLiteral("LblBuscarCuenta"));
    // Room for two six-digit counts is reserved from the start, so the search box does not shift
    // when the label fills or empties.
    LblBuscarCuenta->setMinimumWidth(QFontMetrics(LblBuscarCuenta->font())
                                         .horizontalAdvance(QStringLiteral("000.000 de 000.000")));
    sub->addWidget(LblBuscar);
    sub->addWidget(EdtBuscar);
    sub->addWidget(LblBuscarCuenta);
    root->addLayout(sub);
    DBGFrm = new TZentarDBgrid(this);
    DBGFrm->setObjectName(QStringLiteral("DBGFrm"));
    DtsFrm = new TDataSetModel(nullptr, this);
    // The grid sees the dataset through two layers: the dataset's model, then this filter. A row
    // index taken from the grid therefore belongs to the filter and, while a search is on, need
    // not match the row of the dataset's model.
    FiltroFrm = new TFiltroGrilla(DtsFrm, this);
    DBGFrm->setModel(FiltroFrm);
    ErrorGuard::Connect(EdtBuscar, &QLineEdit::textChanged, this,
                        [this](const QString& t) { FiltroFrm->SetTexto(t); });
    // A new selection (or none) is shown whole: the search box empties with it.
    connect(DtsFrm, &TDataSetModel::contentAboutToBeReplaced, EdtBuscar, &QLineEdit::clear);
    // Esc in the search box empties it (every row shows again); in an empty box Esc goes on to
    // whoever else takes it.
    auto* limpiarBuscar = new QAction(EdtBuscar);
    limpiarBuscar->setObjectName(QStringLiteral("LimpiarBuscar"));
    limpiarBuscar->setShortcut(QKeySequence(Qt::Key_Escape));
    // The key belongs to the search box alone and acts only while the box has the focus, so Esc
    // elsewhere in the form is left as it was.
    limpiarBuscar->setShortcutContext(Qt::WidgetShortcut);
    // The box starts empty and textChanged is not emitted until the text changes, so the first
    // state has to be set by hand. A disabled action does not take its shortcut, which is what
    // lets Esc pass on.
    limpiarBuscar->setEnabled(false);
    EdtBuscar->addAction(limpiarBuscar);
    connect(EdtBuscar, &QLineEdit::textChanged, limpiarBuscar,
            [limpiarBuscar](const QString& t) { limpiarBuscar->setEnabled(!t.isEmpty()); });
    connect(limpiarBuscar, &QAction::triggered, EdtBuscar, &QLineEdit::clear);
    // The count is rewritten after the filter has been applied, not when the text changes, so
    // rowCount is already the narrowed number. With 250 matches among 12500 rows the label reads
    // "250 de 12.500"; without a search it is empty.
    connect(FiltroFrm, &TFiltroGrilla::BusquedaAplicada, this, [this] {
        LblBuscarCuenta->setText(
            FiltroFrm->Buscando()
                ? QStringLiteral("%1 de %2")
                      .arg(QLocale(QLocale::Spanish).toString(FiltroFrm->rowCount()),
                           QLocale(QLocale::Spanish).toString(FiltroFrm->Total()))
                : QString());
    });
    root->addWidget(DBGFrm, 1);

    // Button panel.
    auto* buttons = new QHBoxLayout;
    BitBtnPrelimin = button(this, "BitBtnPrelimin", QStringLiteral("&Preliminar"));
    BitBtnPrelimin->setDefault(true);
    BitBtnImprimir = button(this, "BitBtnImprimir", QStringLiteral("&Imprimir"));
    DBQbe1 = new TZSDBQbe(this);
    DBQbe1->setObjectName(QStringLiteral("DBQbe1"));
    DBQbe1->setText(QStringLiteral("&Selección"));
    DBQbe1->setToolTip(QStringLiteral("Selección y ordenamientos"));
    DBQbe1->SetPlano(true);
    BitBtnAyuda = button(this, "BitBtnAyuda", QStringLiteral("Ay&uda"));
    // The button stays hidden although its click is connected below; the F1 action at the end of
    // this method calls the same handler.
    BitBtnAyuda->setVisible(false);
    BitBtnCancelar = button(this, "BitBtnCancelar", QStringLiteral("&Cancelar"));
    BitBtnCancelar->setVisible(false);
    // The cast is needed because all the elements of a braced list in a range loop must have one
    // type, and DBQbe1 is declared as a derived button.
    for (QPushButton* b : {BitBtnPrelimin, BitBtnImprimir, static_cast<QPushButton*>(DBQbe1),
                           BitBtnAyuda, BitBtnCancelar})
        buttons->addWidget(b);
    buttons->addStretch(1);
    root->addLayout(buttons);
    ErrorGuard::Connect(BitBtnAyuda, &QPushButton::clicked, this, [this] { BitBtnAyudaClick(); });
    ErrorGuard::Connect(BitBtnCancelar, &QPushButton::clicked, this,
                        [this] { BitBtnCancelarClick(); });

    // Status bar.
    auto* status = new QHBoxLayout;
    status->setSpacing(1);
    PnlHint = statusPanel(this, "PnlHint", 0);
    QFont italic = PnlHint->font();
    italic.setItalic(true);
    PnlHint->setFont(italic);
    // A long hint or reason is cut at the panel's edge; it never widens the form.
    PnlHint->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // This resting text lasts until a hint replaces it; DeshabilitarSinSesion changes the resting
    // text itself to the reason why there is no session.
    PnlHint->setText(TextoReposo());
    pnlEmpresa = statusPanel(this, "pnlEmpresa", 90);
    pnlUsuario = statusPanel(this, "pnlUsuario", 160);
    pnlPrograma = statusPanel(this, "pnlPrograma", 90);
    pnlMotor = statusPanel(this, "pnlMotor", 30);
    status->addWidget(PnlHint, 1);
    for (QLabel* p : {pnlEmpresa, pnlUsuario, pnlPrograma, pnlMotor})
        status->addWidget(p);
    root->addLayout(status);

    // The grid's colour menu, reachable from the grid's context menu.
    PpMGrilla = new QMenu(this);
    PpMGrilla->setObjectName(QStringLiteral("PpMGrilla"));
    ColorFoco1 = PpMGrilla->addAction(QStringLiteral("Color Foco"));
    DesactivarColores1 = PpMGrilla->addAction(QStringLiteral("Desactivar Colores"));
    ColoresDefault1 = PpMGrilla->addAction(QStringLiteral("Colores Default"));
    ColorFilaA1 = PpMGrilla->addAction(QStringLiteral("Color Fila A"));
    ColorFilaB1 = PpMGrilla->addAction(QStringLiteral("Color Fila B"));
    // One handler serves the three colours. The action is captured by value, so each connection
    // passes its own entry to CustomColor, which tells them apart by it.
    for (QAction* a : {ColorFoco1, ColorFilaA1, ColorFilaB1})
        ErrorGuard::Connect(a, &QAction::triggered, this, [this, a] { CustomColor(a); });
    ErrorGuard::Connect(ColoresDefault1, &QAction::triggered, this,
                        [this] { ColoresDefault1Click(); });
    ErrorGuard::Connect(DesactivarColores1, &QAction::triggered, this,
                        [this] { DesactivarColores1Click(); });
    // A scroll area reports the click in the coordinates of its viewport, so the viewport must do
    // the mapping; mapping through the grid itself would displace the menu by the size of the
    // headers.
    connect(DBGFrm, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PpMGrilla->popup(DBGFrm->viewport()->mapToGlobal(p)); });

    Exportar.title = QStringLiteral("Zentar - Exportar ");
    // F1 opens the program's help, from anywhere in the form.
    auto* ayuda = new QAction(this);
    ayuda->setShortcut(QKeySequence(Qt::Key_F1));
    // With this context the key works while the focus is on the form or on any control inside it,
    // but not elsewhere in the host's window. The action must also be added to the form, since an
    // action that belongs to no widget has no live shortcut.
    ayuda->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(ayuda);
    ErrorGuard::Connect(ayuda, &QAction::triggered, this, [this] { BitBtnAyudaClick(); });
    // Tab follows the screen: the top band, the subtitle and search, the grid, the buttons.
    QWidget* orden[] = {cmbEmpresa, NotasZentar,    EdtTitulo,      EdtBuscar,
                        DBGFrm,     BitBtnPrelimin, BitBtnImprimir, DBQbe1};
    // Each call places one control right after the former one, so the eight controls are linked by
    // seven calls and the pairs must go from first to last.
    for (size_t i = 1; i < std::size(orden); ++i)
        setTabOrder(orden[i - 1], orden[i]);
    DBGFrm->LeerColores(ArchivoTextos());
    for (QPushButton* b : {BitBtnPrelimin, BitBtnImprimir, static_cast<QPushButton*>(DBQbe1)})
        b->setFocusPolicy(Qt::StrongFocus);
}

QString TfrmFormaReporte::TituloForma() const
{
    return NotasZentar->TituloForma();
}

// Keeps the dataset twice: dtsFrm_ is what confirmarCambioEmpresa inspects, and the model is what
// the grid shows. Change them only together, through this method, or the question would count the
// rows of another dataset. Null is accepted and leaves the grid without data.
void TfrmFormaReporte::SetDtsFrmDataSet(TDataSet* dataset)
{
    dtsFrm_ = dataset;
    DtsFrm->setDataSet(dataset);
}

// ---------------------------------------------------------------- start-up

void TfrmFormaReporte::FormCreate()
{
    // A refusal already recorded is the reason; an error that follows it (the start-up goes on
    // to its end) is its consequence.
    try {
        // The start-up can end in four ways: complete, with an exception, with a plain return
        // after a refusal, or complete but with the application told to terminate. The code after
        // the call brings the last three to the same disabled state.
        arrancar();
    } catch (const Exception& e) {
        if (motivoSinSesion_.isEmpty()) {
            motivoSinSesion_ = e.Message();
            // Set only when this error is the first recorded reason, so a connection error that
            // follows a refusal does not make the server count as unreachable.
            servidorInalcanzable_ = dynamic_cast<const EConnectionError*>(&e) != nullptr;
        }
        DeshabilitarSinSesion(motivoSinSesion_);
        // The form is disabled first and the error then goes on to the caller, so the controls are
        // already off by the time anyone reports it.
        throw;
    } catch (const std::exception& e) {
        if (motivoSinSesion_.isEmpty())
            motivoSinSesion_ = QString::fromLocal8Bit(e.what());
        DeshabilitarSinSesion(motivoSinSesion_);
        throw;
    } catch (...) {
        DeshabilitarSinSesion(motivoSinSesion_);
        throw;
    }
    // Both tests are needed. A user without companies returns with startupDone_ still false,
    // whereas a refusal in revisarPermisos asks the application to terminate but lets the start-up
    // run on, so startupDone_ ends up true.
    if (!startupDone_ || Application().Terminated())
        DeshabilitarSinSesion(motivoSinSesion_);
}

bool TfrmFormaReporte::SesionIniciada() const
{
    return startupDone_ && !Application().Terminated();
}

// Empties both outputs before the call, so a call that fails early cannot leave the caller reading
// the answer or the error text of a former one.
int TfrmFormaReporte::ExecRemoteFunction(const QString& functionName, const Variant& pDataIn,
                                         Variant& pDataOut, QString& pStError)
{
    pDataOut = Variant();
    pStError.clear();
    return EjecutarFuncionRemota(DCOMCnction, functionName, pDataIn, pDataOut, pStError);
}

void TfrmFormaReporte::DeshabilitarSinSesion(const QString& motivo)
{
    for (QWidget* w : std::initializer_list<QWidget*>{cmbEmpresa, NotasZentar, BitBtnPrelimin,
                                                      BitBtnImprimir, DBQbe1})
        w->setEnabled(false);
    // QBE1 and AdmonTareas1 are created in menusYCursor, late in the start-up, so they are still
    // null when an earlier step fails. That is the reason for the null test below.
    for (QAction* a : {PresentacionPreliminar1, Imprimir1, Texto1, QBE1, AdmonTareas1})
        if (a)
            a->setEnabled(false);
    ayudas_->FijarReposo(TextoSinSesion(motivo));
}

// Puts the reason on a single line, because the status panel shows only one: "Error 5\r\nSin red "
// gives "No se inició la sesión en el servidor: Error 5 Sin red". An empty reason leaves the
// sentence without the colon.
QString TfrmFormaReporte::TextoSinSesion(const QString& motivo)
{
    QString texto = QStringLiteral("No se inició la sesión en el servidor");
    const QString claro = QString(motivo).replace('\r', ' ').simplified();
    if (!claro.isEmpty())
        texto += QStringLiteral(": ") + claro;
    return texto;
}

// The order of the steps matters. sesionDelHost sets the identity that conectar opens with, the
// login needs the open connection, the checks read the login's answer, and revisarPermisos needs
// the permissions that datosDelLogin copies. Only a run that reaches the last line counts as a
// started session.
void TfrmFormaReporte::arrancar()
{
    Application().SetMainForm(this);
    // The title the form carries in its notes button names the application.
    Application().Title = NotasZentar->TituloForma();
    direccionLocal();
    // Reverses the value given in construirLayout, so the button has that look only until the
    // start-up begins.
    DBQbe1->SetPlano(false);
    aplicarApariencia();
    sesionDelHost();
    // Installed before the connection is opened, so that the message boxes of the refusals below
    // already raise this form's modal events.
    instalarManejadores();
    conectar();
    gResultadoLogin = ResultadoLogin::Pedir(*DCOMCnction, sesion_);
    // Cuts the machine name to half of gWrTamano less one character: a value of 32 would keep 15
    // characters.
    gStMaquina = ComputerName().left(int(gWrTamano / 2) - 1);
    revisarEntrega();
    if (!revisarAcceso()) {
        // Terminate does not leave this method, so the return is what keeps the rest of the
        // start-up from using a refused login. The reason was recorded by revisarAcceso.
        Application().Terminate();
        return;
    }
    datosDelLogin();
    revisarPermisos();
    enlazarNotas();
    // Here the application is not terminated: the form stays open but disabled, with this reason
    // in the status bar, because startupDone_ is left false.
    if (!gResultadoLogin.Item(LoginResult::TieneEmpresas).toBool()) {
        motivoSinSesion_ =
            QStringLiteral("El Usuario \"") + sesion_.gStUsuario +
            QStringLiteral("\" no tiene permisos para la(s) empresa(s) del sistema.");
        DialogService::instance().message(this, Application().Title, motivoSinSesion_,
                                          MsgIcon::Error, mbOK);
        return;
    }
    empresasYAjustes();
    startupDone_ = true;
}

// Records the machine's first IPv4 address in the session. A machine without one stops the
// start-up with a list index error, raised on purpose before first() is called on an empty list.
void TfrmFormaReporte::direccionLocal()
{
    gLsDirecciones = HostIPv4Addresses();
    if (gLsDirecciones.isEmpty())
        throw EListError(QStringLiteral("Índice de lista fuera de los límites (0)"));
    sesion_.gStIpLocal = gLsDirecciones.first();
}

void TfrmFormaReporte::instalarManejadores()
{
    Application().OnHint = [this](const QString& h) { MostrarAyuda(h); };
    Application().OnException = [this](const std::exception* e) { AppException(e); };
    auto& dialogs = DialogService::instance();
    // The two connections are kept because closeEvent ends them by hand, before the form is
    // destroyed.
    modalBegin_ = connect(&dialogs, &DialogService::modalBegin, this,
                          &TfrmFormaReporte::ApplicationEventsModalBegin);
    modalEnd_ = connect(&dialogs, &DialogService::modalEnd, this,
                        &TfrmFormaReporte::ApplicationEventsModalEnd);
}

// Under DCOM the computer name given to the connection already says where the server is. Under any
// other protocol that name is blank, so the protocol and the server's name are sent in a first
// call, which must come before the login.
void TfrmFormaReporte::conectar()
{
    DCOMCnction->Open();
    if (sesion_.gStProtocolo != kDcom)
        DCOMCnction->AppServerCall(
            QStringLiteral("Set_Appserver"),
            VariantArray{Variant(sesion_.gStProtocolo), Variant(sesion_.gStServidor)});
}

void TfrmFormaReporte::datosDelLogin()
{
    Application().Title = NotasZentar->TituloForma();
    sesion_.gStMotor = gResultadoLogin.Texto(LoginResult::Motor);
    sesion_.gStPermisos = gResultadoLogin.Texto(LoginResult::Permisos);
}

void TfrmFormaReporte::enlazarNotas()
{
    NotasZentar->SetServidor(notas_.get());
    NotasZentar->SetUsuario(sesion_.gStUsuario);
    NotasZentar->SetForma(objectName());
    NotasZentar->setToolTip(QStringLiteral("Notas ") + Application().Title);
}

void TfrmFormaReporte::empresasYAjustes()
{
    llenarEmpresas();
    // The new date format is in force before the selection button is initialised and before the
    // first company is loaded.
    formatoFecha(gResultadoLogin.Texto(LoginResult::FormatoFecha));
    DBQbe1->Inicializar(sesion_.gBoAccesoTotal);
    // Loads the first company directly, without the confirmation that the box's own handler asks
    // for. A form that has left OnChange empty skips the load as well.
    if (cmbEmpresa->OnChange)
        cmbEmpresaChange(cmbEmpresa);
    menusYCursor();
    actualizarGlifoNotas();
    // Must come before leyendaConexion, which paints the engine panel according to the trace flag
    // read here.
    ajustesDelServidor();
    leyendaConexion();
    QDir().mkpath(CarpetaTrabajo());
    // Every save or open dialog that proposes no folder of its own (the preview's) starts here.
    DialogService::setDefaultFolder(CarpetaTrabajo());
}

void TfrmFormaReporte::ajustesDelServidor()
{
    gStSvrVersion = gResultadoLogin.Texto(LoginResult::VersionServidor);
    gStSvrDate = gResultadoLogin.Texto(LoginResult::FechaServidor);
    // Without the item the former thread count stays; a count of 0, whether sent or left from
    // before, becomes 1.
    if (gResultadoLogin.Tiene(LoginResult::CantHilos))
        gSmCantHilos = gResultadoLogin.Item(LoginResult::CantHilos).toSmallInt();
    if (gSmCantHilos == 0)
        gSmCantHilos = 1;
    if (gResultadoLogin.Tiene(LoginResult::Traza))
        gBoTraza = gResultadoLogin.Item(LoginResult::Traza).toBool();
}

// Looks the controls up with findChildren, so it also reaches the date pickers a derived form
// adds. That works because it runs from FormCreate and not from this class's constructor. A
// control created or given a tooltip afterwards is not covered by the last loop.
void TfrmFormaReporte::aplicarApariencia()
{
    NotasZentar->setIcon(QIcon(RecursoModulo(QStringLiteral("NOTAS"))));
    NotasZentar->setFixedSize(28, 28);
    // Installed explicitly because the button gets its tooltip later, in enlazarNotas, and the
    // loop below may pass it by. Qt keeps a single entry when the same filter is installed twice
    // on an object.
    NotasZentar->installEventFilter(this);
    for (TZsFecha* f : findChildren<TZsFecha*>()) {
        f->setIcon(QIcon(RecursoModulo(QStringLiteral("FECHA"))));
        f->setIconSize(QSize(24, 24));
        f->setToolButtonStyle(Qt::ToolButtonIconOnly);
        f->setFixedSize(28, 28);
    }
    // Every control with a hint shows it in the status bar while the mouse is over it.
    for (QWidget* w : findChildren<QWidget*>())
        if (!w->toolTip().isEmpty())
            w->installEventFilter(this);
}

// Takes over what the host left in the session. User and credential are set aside, cleared and put
// back only if not empty, and the company code is always rebuilt from gStEmpresaTipo. A missing
// user is not an error yet: revisarAcceso refuses it after the login.
void TfrmFormaReporte::sesionDelHost()
{
    sesion_.gStUsuarioRed = UserName().left(255);
    const QString usuarioHost = sesion_.gStUsuario;
    const QString credencialHost = sesion_.gStCredencial;
    sesion_.gStUsuario.clear();
    sesion_.gStCredencial.clear();
    sesion_.gStCodEmpresa.clear();
    if (!usuarioHost.isEmpty()) {
        sesion_.gStUsuario = usuarioHost;
        pnlUsuario->setText(sesion_.gStUsuarioRed + ':' + sesion_.gStUsuario);
        NotasZentar->SetUsuario(sesion_.gStUsuario);
    }
    if (!credencialHost.isEmpty())
        sesion_.gStCredencial = credencialHost;
    if (!sesion_.gStEmpresaTipo.isEmpty()) {
        int pos = 0;
        DividirEmpresaTipo(sesion_.gStEmpresaTipo, &pos, &sesion_.gStCodEmpresa,
                           &sesion_.gStTipoUsuario);
        sesion_.gSmPosTipo = std::int16_t(pos);
        // The company the session began with. cmbEmpresaChange compares later choices with it to
        // colour the panels.
        sesion_.gStEmpresaInicial = sesion_.gStCodEmpresa;
    }
    identidadDeLaConexion();
}

// Writes the plain identity first, with the Net fields blank, and then replaces it whole for any
// protocol other than DCOM. Setting every field in both cases keeps values of a former setting
// from remaining in the connection.
void TfrmFormaReporte::identidadDeLaConexion()
{
    DCOMCnction->setComputerName(sesion_.gStServidor);
    DCOMCnction->setServerGUID(sesion_.gStServerGUID);
    DCOMCnction->setServerName(sesion_.gStServerName);
    DCOMCnction->setServerGUIDNet(QString());
    DCOMCnction->setServerNameNet(QString());
    DCOMCnction->setPublicToken(QString());
    if (sesion_.gStProtocolo != kDcom) {
        // Left blank on purpose: conectar sends the server's name through Set_Appserver instead.
        DCOMCnction->setComputerName(QString());
        DCOMCnction->setServerGUID(sesion_.gStServerGUIDNet);
        DCOMCnction->setServerGUIDNet(sesion_.gStServerGUIDNet);
        DCOMCnction->setServerName(sesion_.gStServerNameNet);
        DCOMCnction->setServerNameNet(sesion_.gStServerNameNet);
        DCOMCnction->setPublicToken(sesion_.gStServerPublicT);
    }
}

// Splits a text such as "001C" into company "001", type "C" and the type's position counted from
// 1, here 4. TienePermiso later uses that position to index the permissions. Raises when the text
// has none of the three capital letters.
void TfrmFormaReporte::DividirEmpresaTipo(const QString& empresaTipo, int* posTipo,
                                          QString* empresa, QString* tipo)
{
    qsizetype p = -1;
    // The letters are tried in this order over the whole text, so a C anywhere wins over an
    // earlier D or A: "5DC" gives company "5D", type "C" and position 3.
    for (QChar letra : {QChar('C'), QChar('D'), QChar('A')}) {
        p = empresaTipo.indexOf(letra);
        if (p >= 0)
            break;
    }
    if (p < 0)
        throw Exception(QStringLiteral("Tipo de Usuario Invalido"));
    *posTipo = int(p) + 1;
    *empresa = empresaTipo.left(p);
    *tipo = empresaTipo.mid(p, 1);
}

// Looks for the values the launching menu hands over, one through a library and one in the
// registry, and clears each as it is read so that it serves a single start. They are consumed even
// when the login does not ask for them.
void TfrmFormaReporte::revisarEntrega()
{
    QString a;
    TLibrary params;
    if (params.Load(QStringLiteral("ZOpParams.dll"))) {
        auto get = reinterpret_cast<GetParamsProc>(params.Resolve("GetParams"));
        auto set = reinterpret_cast<SetParamsProc>(params.Resolve("SetParams"));
        if (get && set) {
            char16_t* text = nullptr;
            get(&text);
            // The text is copied into a QString before its buffer is released, and only then is
            // the stored value replaced by null.
            a = ZWideStrToQString(text);
            ZWideStrRelease(text);
            set(nullptr);
        }
    }
    QString b;
    TRegistry reg;
    const QString key = QStringLiteral("CoSymUndoAsq");
    if (reg.KeyExists(key) && reg.OpenKey(key, false)) {
        b = reg.ReadString(QStringLiteral("CusVerK"));
        reg.WriteString(QStringLiteral("CusVerK"), QString());
        reg.CloseKey();
    }
    // Refuses only when both places were empty and the login's code asks for the hand-off; a value
    // in either one is enough, and its content is not examined here.
    if (a.isEmpty() && b.isEmpty() && gResultadoLogin.Codigo() == LoginCall::kNeedsHandOff)
        throw Exception(QStringLiteral("No ha ejecutado el programa a través del Menú ZENTAR "
                                       "HCM o el tiempo de sesión ha sido superado."));
}

// Refuses a session without a user or one the server reports as blocked. Each refusal records its
// reason before showing the message, so FormCreate can leave it in the status bar after the box is
// closed.
bool TfrmFormaReporte::revisarAcceso()
{
    auto& dialogs = DialogService::instance();
    if (sesion_.gStUsuario.isEmpty()) {
        motivoSinSesion_ = QStringLiteral("No Existe Usuario de Conexión a Zentar!!");
        dialogs.message(this, TituloForma(),
                        QStringLiteral("Zentar\rNo Existe Usuario de Conexión a Zentar!!"),
                        MsgIcon::Error, mbOK);
        return false;
    }
    if (gResultadoLogin.Item(LoginResult::Bloqueado).toBool()) {
        motivoSinSesion_ = gResultadoLogin.Texto(LoginResult::MensajeBloqueo);
        // The server's message is read while the arguments are being built. If it cannot be turned
        // into text, the exception leads to the fixed message below, so the user is still told of
        // the block.
        try {
            dialogs.message(this, TituloForma(),
                            QStringLiteral("Zentar\r") +
                                gResultadoLogin.Item(LoginResult::MensajeBloqueo).toString(),
                            MsgIcon::Error, mbOK);
        } catch (const std::exception&) {
            dialogs.message(this, TituloForma(),
                            QStringLiteral("Zentar\rVerifique Permisos de Usuarios y Empresas. "
                                           "Bloqueado Acceso!"),
                            MsgIcon::Error, mbOK);
        }
        return false;
    }
    return true;
}

// Decides from two characters of the permissions: t at posTipo and f five places further on. With
// posTipo 4, "---C----S" has t = "C" and f = "S" and is granted. "A" grants and gives full access,
// "D" grants without it, "C" depends on f being "S", and anything else is refused.
bool TfrmFormaReporte::TienePermiso(const QString& usuario, const QString& permisos, int posTipo,
                                    bool* accesoTotal)
{
    *accesoTotal = false;
    if (usuario.isEmpty())
        return false;
    // Positions count from 1, and one outside the text reads as empty, so a short permissions text
    // leads to a decision instead of an access out of range.
    auto charAt = [&](int pos1) {
        return pos1 >= 1 && pos1 <= permisos.size() ? permisos.mid(pos1 - 1, 1) : QString();
    };
    const QString t = charAt(posTipo);
    const QString f = charAt(posTipo + 5);
    // A text too short to hold f refuses only "C" or a missing t; "A" and "D" do not need the
    // second character.
    if (f.isEmpty() && (t.isEmpty() || t == QLatin1String("C")))
        return false;
    if (t == QLatin1String("C"))
        return f == QLatin1String("S");
    if (t == QLatin1String("A")) {
        *accesoTotal = true;
        return true;
    }
    return t == QLatin1String("D");
}

// Full access is cleared first and set only from this check; empresasYAjustes later passes it to
// the selection button.
void TfrmFormaReporte::revisarPermisos()
{
    sesion_.gBoAccesoTotal = false;
    bool total = false;
    const bool granted =
        TienePermiso(sesion_.gStUsuario, sesion_.gStPermisos, sesion_.gSmPosTipo, &total);
    sesion_.gBoAccesoTotal = total;
    if (!granted) {
        motivoSinSesion_ = LoginProgramRefusal(sesion_.gStUsuario, sesion_.gStPrograma,
                                               sesion_.gStCodEmpresa.trimmed().toInt());
        DialogService::instance().message(
            this, Application().Title,
            QStringLiteral("El usuario No Tiene Permisos Para Acceder Al programa"), MsgIcon::None,
            mbOK);
        // This only asks the application to end. arrancar continues with its next steps, and
        // FormCreate and SesionIniciada notice the refusal through Terminated.
        Application().Terminate();
    }
}

// Fills the box from two parallel lists; a code without a matching name gets an empty caption. The
// session's company is selected if it is in the list, otherwise the first one. arrancar calls this
// only after the login has reported companies, since the selected code must convert to a number.
void TfrmFormaReporte::llenarEmpresas()
{
    cmbEmpresa->Limpiar();
    const QStringList codigos = gResultadoLogin.Lista(LoginResult::CodigosEmpresas);
    const QStringList nombres = gResultadoLogin.Lista(LoginResult::NombresEmpresas);
    for (int i = 0; i < codigos.size(); ++i)
        cmbEmpresa->Agregar(i < nombres.size() ? nombres[i] : QString(), codigos[i]);
    if (!cmbEmpresa->SeleccionarCodigo(sesion_.gStCodEmpresa))
        cmbEmpresa->SetItemIndex(cmbEmpresa->Count() > 0 ? 0 : -1);
    sesion_.gSmEmpresaActual = std::int16_t(StrToInt(cmbEmpresa->CodigoActual().trimmed()));
    Application().Tag = sesion_.gSmEmpresaActual;
}

// Reads the client date with the old format before installing the new one; in the reverse order
// the text could be misread. Going from dd/mm/yyyy to yyyy-mm-dd, "31/12/2024" becomes "2024-12-31
// 00:00:00". A text that cannot be read gives 0 and is left untouched.
void TfrmFormaReporte::formatoFecha(const QString& formato)
{
    TDateTime d;
    if (!TryStrToDateTime(sesion_.gStFechaCliente, d, FormatSettings()))
        d = TDateTime{0};
    FormatSettings().ShortDateFormat = formato;
    DBQbe1->SetFormatoFecha(formato);
    if (d.Value != 0)
        sesion_.gStFechaCliente = FormatDateTime(FormatSettings().ShortDateFormat + " hh:nn:ss", d);
    for (TZSDBQbe* q : findChildren<TZSDBQbe*>())
        q->SetFormatoFecha(formato);
    // Once the form is embedded, window() is the host's window, which may hold selection buttons
    // that are not children of this form; they need the same format.
    if (QWidget* w = window(); w && w != this)
        for (TZSDBQbe* q : w->findChildren<TZSDBQbe*>())
            q->SetFormatoFecha(formato);
}

void TfrmFormaReporte::menusYCursor()
{
    Application().Cursors.insert(5, CursorAyuda());
    pnlPrograma->setText(sesion_.gStPrograma);
    // The null test makes the two entries and their shortcuts be created once, even if this method
    // runs again; a second pair would make the shortcuts ambiguous.
    if (!AdmonTareas1) {
        AdmonTareas1 = Exportar1->addAction(QStringLiteral("Administrador de Tareas"));
        AdmonTareas1->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Q));
        ErrorGuard::Connect(AdmonTareas1, &QAction::triggered, this,
                            [this] { MostrarAdmonTareas(); });
        if (!sesion_.gHwAdmonTareas) {
            AdmonTareas1->setEnabled(false);
            AdmonTareas1->setToolTip(
                QStringLiteral("No hay un administrador de tareas abierto para esta sesión."));
        }
        QBE1 = Exportar1->addAction(QStringLiteral("QBE"));
        QBE1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
        ErrorGuard::Connect(QBE1, &QAction::triggered, this, [this] { ActivarQBE(); });
        addAction(AdmonTareas1);
        addAction(QBE1);
    }
}

// For ORA the base goes under "Servidor", "Base" stays blank and the servidor argument is not
// used: base "PROD" reads "Base :   Servidor : PROD". The other engines show both values.
QString TfrmFormaReporte::TextoConexion(const QString& motor, const QString& base,
                                        const QString& servidor, const QString& protocolo)
{
    QString t = QStringLiteral("    Motor :") + motor;
    if (motor == QLatin1String("ORA"))
        t += QStringLiteral("  Base : ") + QStringLiteral("  Servidor : ") + base;
    else
        t += QStringLiteral("  Base : ") + base + QStringLiteral("  Servidor : ") + servidor;
    return t + QStringLiteral("     Protocolo: ") + protocolo;
}

void TfrmFormaReporte::leyendaConexion()
{
    const QString e = gResultadoLogin.Texto(LoginResult::Motor);
    InfoBde->setText(TextoConexion(e, gResultadoLogin.Texto(LoginResult::BaseDatos),
                                   gResultadoLogin.Texto(LoginResult::ServidorDatos),
                                   sesion_.gStProtocolo));
    if (e == QLatin1String("ORA"))
        setPanelColor(pnlMotor, QColor(255, 0, 0));
    else if (e == QLatin1String("MSSQL"))
        setPanelColor(pnlMotor, QColor(0, 0, 255));
    else if (e == QLatin1String("PG"))
        setPanelColor(pnlMotor, QColor(0, 128, 0));
    // Tested last so that the trace colour covers the engine's. An engine not listed above keeps
    // the panel's former colour unless the trace is on.
    if (gBoTraza)
        setPanelColor(pnlMotor, QColor(255, 255, 6));
}

// Changes only the Window role, the one ColorPanel reads back, so both must go on using the same
// role.
void TfrmFormaReporte::setPanelColor(QLabel* panel, const QColor& color)
{
    QPalette p = panel->palette();
    p.setColor(QPalette::Window, color);
    panel->setPalette(p);
}

QColor TfrmFormaReporte::ColorPanel(QLabel* panel) const
{
    return panel->palette().color(QPalette::Window);
}

// ---------------------------------------------------------------- company change and close

void TfrmFormaReporte::cmbEmpresaChange(QObject*)
{
    // From here on the session names the new company. confirmarCambioEmpresa depends on this being
    // the first place where a change made in the box is recorded, since it reads the former
    // company from the same field.
    sesion_.gStCodEmpresa = cmbEmpresa->CodigoActual();
    sesion_.gSmEmpresaActual = std::int16_t(StrToInt(sesion_.gStCodEmpresa.trimmed()));
    Application().Tag = sesion_.gSmEmpresaActual;
    // The server method takes one argument that is itself an array, hence the two nested
    // VariantArray.
    DCOMCnction->AppServerCall(
        QStringLiteral("AsignaEmpresa"),
        VariantArray{Variant(VariantArray{Variant::fromInteger(sesion_.gSmEmpresaActual)})});
    DBQbe1->SetEmpresa(sesion_.gStCodEmpresa);
    // A condition no row can meet: until the user makes a new selection, the one kept for the
    // former company cannot bring rows for the new one.
    DBQbe1->SetCondicionExtra(QStringLiteral(" AND 1=0 "));
    EdtBuscar->clear();
    // Closed before its parameter changes and opened again, so that the row read next, with the
    // initials for the panel, is the new company's.
    CdsGnEmpre->Close();
    CdsGnEmpre->ParamByName(QStringLiteral("PSM_COD_EMPR"))
        ->SetAsSmallInt(sesion_.gSmEmpresaActual);
    CdsGnEmpre->Open();
    pnlEmpresa->setText(CdsGnEmpre->FieldByName(QStringLiteral("INI_EMPR"))->AsString().trimmed());
    colorearPaneles(sesion_.gStCodEmpresa == sesion_.gStEmpresaInicial);
}

bool TfrmFormaReporte::confirmarCambioEmpresa()
{
    // A change of company empties the selection: the clerk is asked first when there is one.
    if (cmbEmpresa->CodigoActual() == sesion_.gStCodEmpresa || !dtsFrm_ || !dtsFrm_->Active() ||
        dtsFrm_->IsEmpty())
        return true;
    const QString texto =
        QStringLiteral("Al cambiar de empresa se descarta la selección actual (%1 registros).\r"
                       "¿Desea cambiar de empresa?")
            .arg(dtsFrm_->RecordCount());
    // Only an explicit yes goes on; closing the box in any other way counts as a refusal and takes
    // the box back to the session's company.
    if (DialogService::instance().message(this, Application().Title, texto, MsgIcon::Question,
                                          mbYes | mbNo) == mbYes)
        return true;
    cmbEmpresa->SeleccionarCodigo(sesion_.gStCodEmpresa);
    return false;
}

void TfrmFormaReporte::colorearPaneles(bool empresaInicial)
{
    // Taken from the application and not from the panels, whose own palettes already carry the
    // colours of earlier calls.
    const QPalette app = QApplication::palette();
    const QColor c =
        empresaInicial ? app.color(QPalette::Button) : app.color(QPalette::ToolTipBase);
    // The engine panel is left out because its colour tells the engine or the trace, which do not
    // change with the company.
    for (QLabel* p : {PnlHint, pnlUsuario, pnlPrograma, pnlEmpresa})
        setPanelColor(p, c);
}

void TfrmFormaReporte::FormClose()
{
    if (closed_)
        return;
    // Set before any work, so a second close, even one arriving while the question below is open,
    // neither asks again nor sends a second exit notice.
    closed_ = true;
    if (sesion_.gBoColoresCambiados &&
        DialogService::instance().message(
            this, Application().Title,
            QStringLiteral("Desea Guardar La Nueva Configuración de Colores de La Grilla"),
            MsgIcon::Question, mbYes | mbNo) == mbYes)
        GuardarColores();
    try {
        if (DCOMCnction->Connected())
            DCOMCnction->AppServerCall(QStringLiteral("ActualizarSalidas"),
                                       VariantArray{Variant(sesion_.gStPrograma)});
    } catch (const std::exception&) {
        // The exit notice is best effort: the close goes on.
    }
}

// The close cannot be refused: the event is accepted whatever FormClose does. The modal
// connections end after it, because its question about the colours is itself a dialog that raises
// those events.
void TfrmFormaReporte::closeEvent(QCloseEvent* event)
{
    EjecutarProtegido([this] { FormClose(); });
    disconnect(modalBegin_);
    disconnect(modalEnd_);
    event->accept();
}
