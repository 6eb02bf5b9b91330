// The base report form driven through the scripted dialog service on the offscreen platform,
// against a test application server.
#include "fakeserver.h"
#include "platform/core/exceptions.h"
#include "platform/core/formatsettings.h"
#include "platform/core/widestring.h"
#include "platform/data/clientdataset.h"
#include "platform/os/inifile.h"
#include "platform/os/installedguide.h"
#include "platform/os/library.h"
#include "platform/os/outputfile.h"
#include "platform/os/registry.h"
#include "platform/ui/errorguard.h"
#include "platform/ui/frmgnacerc.h"
#include "platform/ui/zentardbgrid.h"
#include "platform/ui/znotas.h"
#include "platform/ui/zscmbcodigo.h"
#include "platform/ui/zsdbqbe.h"
#include "report_form/UPARAREP.h"
#include "report_form/aplicacion.h"
#include "report_form/sesionmodulo.h"
#include "suite/zoperror.h"
#include "suite/zopparams.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// The session of the running test; each test starts from a new one.
std::unique_ptr<SesionModulo> gSesion;

// One call of the error library's display, copied so that a test can read it after the call is
// over.
struct Shown
{
    QString code, message;
};
// Filled by observe in the order the errors are shown. SetUp empties it, and a test that wants
// just its own errors clears it again after start().
std::vector<Shown> gShown;

// Registered with the error library in QtEnvironment. A null code or message is kept as an empty
// string, and fromUtf16 copies the text, so nothing here points into the library's memory
// afterwards. The context pointer is not used.
void observe(const char16_t* code, const char16_t* message, void*)
{
    gShown.push_back({code ? QString::fromUtf16(code) : QString(),
                      message ? QString::fromUtf16(message) : QString()});
}

// Runs once, before the first test: it creates the application, registers the fake server, loads
// the two libraries and puts observe in place. The libraries are static so that setHandOff and
// getParams can resolve functions in them without having the environment object.
class QtEnvironment final : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // Has to be set before the QApplication is constructed, because Qt chooses its platform
        // plugin there.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("ZENTAR_LIB_PATH", ZENTAR_LIB_DIR);
        // QApplication keeps a reference to argc and the argv pointers for as long as it lives, so
        // these must outlast SetUp; hence static.
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
        FakeServer::registerAll();
        // A failed load ends the set-up here, before the result of Resolve is cast and called.
        ASSERT_TRUE(errorLib_.Load("ZOpError.dll")) << qPrintable(errorLib_.ErrorString());
        reinterpret_cast<ZOpErrorSetObserverProc>(errorLib_.Resolve("ZOpErrorSetObserver"))(
            observe, nullptr);
        ASSERT_TRUE(paramsLib_.Load("ZOpParams.dll"));
    }
    static TLibrary errorLib_, paramsLib_;
    QApplication* app_ = nullptr;
};
TLibrary QtEnvironment::errorLib_, QtEnvironment::paramsLib_;
// The variable exists to make the registration run during static initialisation. googletest owns
// the environment from then on and calls its SetUp inside RUN_ALL_TESTS, so no QApplication is
// built before main.
const auto* gEnv = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Places the hand-off that the start-up looks for in its two sources: the text held by the
// parameters library and the CusVerK value in the registry. With key false the registry is not
// touched, whatever cusVerK says.
void setHandOff(const QString& params, const QString& cusVerK, bool key)
{
    auto set = reinterpret_cast<SetParamsProc>(QtEnvironment::paramsLib_.Resolve("SetParams"));
    // Empty parameters are passed as a null pointer, not as an empty string. The text is allocated
    // here and freed here once SetParams has returned.
    char16_t* text = params.isEmpty() ? nullptr : ZWideStrAlloc(params);
    set(text);
    ZWideStrFree(text);
    TRegistry reg;
    if (key) {
        reg.OpenKey("CoSymUndoAsq", true);
        reg.WriteString("CusVerK", cusVerK);
    }
}

// Reads back what the parameters library holds, so that a test can tell whether the start-up
// consumed it. A null result counts as empty.
QString getParams()
{
    auto get = reinterpret_cast<GetParamsProc>(QtEnvironment::paramsLib_.Resolve("GetParams"));
    char16_t* t = nullptr;
    get(&t);
    const QString s = t ? QString::fromUtf16(t) : QString();
    // Released after fromUtf16 has made its copy; the other way round the copy would read freed
    // text.
    ZWideStrRelease(t);
    return s;
}

// Gives a test a new session, a reset fake server and a hand-off that is present, but no form. The
// form comes with start(), so a test can first change the session or the server's answers that the
// start-up will read.
class FormaReporte : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home_.isValid());
        // The program's root is this test's own folder; the error log and the work folder checked
        // below are looked for under it.
        qputenv("ZENTAR_HOME", home_.path().toUtf8());
        // Replaces the session of the former test or case. A form made from the old session must
        // be gone by now, which is why the loops below call TearDown before SetUp.
        gSesion = std::make_unique<SesionModulo>();
        Application().Reiniciar();
        Application().Title = "Listado de prueba";
        gSesion->AsignarIdentidad(FakeServer::identidad());
        gSesion->gStProtocolo = "DCOM";
        gSesion->gStUsuario = "ADMIN";
        gSesion->gStCredencial = "secreto";
        // Company 5 with user type C. It goes with item 11 of the default login result, "5CxxxxS",
        // where the S grants the program.
        gSesion->gStEmpresaTipo = "5C";
        gSesion->gStFechaCliente = "15/03/2024 10:20:30";
        gSesion->gStPrograma = "ZNmRiret";
        FormatSettings().ShortDateFormat = "dd/mm/yyyy";
        auto& s = FakeServerState::get();
        // A whole new state, so calls, notes, error codes and login items changed by an earlier
        // test or case do not carry over.
        s = FakeServerState();
        s.login = FakeServerState::defaultLogin("5CxxxxS");
        gShown.clear();
        // A hand-off that is not empty, so a login code of 2 is not refused unless the test
        // empties it.
        setHandOff("entrega", "", false);
    }
    // The form works on the session it was given by reference, so it is destroyed here, before a
    // later SetUp replaces gSesion.
    void TearDown() override { form_.reset(); }

    // Runs the start-up as the program does, under EjecutarProtegido: an exception in FormCreate
    // ends in gShown instead of leaving the test. What the start-up reads must be arranged before
    // this call.
    TfrmFormaReporte& start()
    {
        form_ = std::make_unique<TfrmFormaReporte>(*gSesion);
        form_->NotasZentar->SetTituloForma("Listado de prueba");
        EjecutarProtegido([this] { form_->FormCreate(); });
        return *form_;
    }

    // These members are built once per test, not once per SetUp. The cases of a loop therefore
    // share the folder and the record of dialogs, and a loop that looks at the dialogs has to
    // clear them itself.
    QTemporaryDir home_;
    ScopedScriptedDialogs dialogs_;
    std::unique_ptr<TfrmFormaReporte> form_;
};

// The host's "5C" gives company 5, which is the second entry of the list (its companies are 1, 5
// and 9), so index 1 is selected.
TEST_F(FormaReporte, StartUpFillsCompaniesSelectsHostCompanyAndTellsServer)
{
    TfrmFormaReporte& f = start();
    EXPECT_TRUE(gShown.empty()) << qPrintable(gShown.empty() ? "" : gShown[0].message);
    EXPECT_EQ(f.cmbEmpresa->Items(), (QStringList{"Uno", "Cinco S.A.", "Nueve"}));
    EXPECT_EQ(f.cmbEmpresa->ItemIndex(), 1);
    EXPECT_EQ(gSesion->gSmEmpresaActual, 5);
    EXPECT_EQ(f.pnlEmpresa->text(), "EMP5");
    EXPECT_EQ(f.pnlPrograma->text(), "ZNmRiret");
    EXPECT_TRUE(FakeServerState::get().calls.contains("AsignaEmpresa"));
    const VariantArray& req = FakeServerState::get().lastLoginRequest;
    ASSERT_EQ(req.size(), 8u);
    EXPECT_EQ(req[1].toString(), "ADMIN");
    EXPECT_EQ(req[3].toString(), "C");
    // The type is checked apart from the value, so that a company sent as text would fail here
    // even if it converted to 5.
    EXPECT_EQ(req[4].type(), VarType::Integer);
    EXPECT_EQ(req[4].toInteger(), 5);
    EXPECT_EQ(req[5].toString(), "ZNmRiret");
    // This comes with the full login result; LoginResultOfFourteenItems shows the value 1 that a
    // shorter result leaves.
    EXPECT_EQ(f.gSmCantHilos, 4);
    EXPECT_EQ(FormatSettings().ShortDateFormat, "dd/mm/yyyy");
    EXPECT_FALSE(Application().Terminated());
}

TEST_F(FormaReporte, CompanyNotGrantedSelectsFirstEntry)
{
    gSesion->gStEmpresaTipo = "7C";
    // The grant is moved to company 7 as well, so the permission check passes and the test is
    // about the list alone: 7 is not in it, and the selection falls to index 0, company 1.
    FakeServerState::get().login[11] = Variant("7CxxxxS");
    TfrmFormaReporte& f = start();
    EXPECT_EQ(f.cmbEmpresa->ItemIndex(), 0);
    EXPECT_EQ(gSesion->gSmEmpresaActual, 1);
    // Another company than the host's: the four panels take the tooltip background.
    const QColor tip = QApplication::palette().color(QPalette::ToolTipBase);
    for (QLabel* p : {f.PnlHint, f.pnlUsuario, f.pnlPrograma, f.pnlEmpresa})
        EXPECT_EQ(f.ColorPanel(p), tip) << qPrintable(p->objectName());
}

// The host's company is 5: the panels have the button colour with it, the tooltip colour with
// company 9, and the button colour again on the way back.
TEST_F(FormaReporte, CompanyChangeColoursPanelsAndBack)
{
    TfrmFormaReporte& f = start();
    const QColor face = QApplication::palette().color(QPalette::Button);
    const QColor tip = QApplication::palette().color(QPalette::ToolTipBase);
    EXPECT_EQ(f.ColorPanel(f.pnlUsuario), face);
    // The index is set first because cmbEmpresaChange takes the new company from it: index 2 is
    // company 9.
    f.cmbEmpresa->SetItemIndex(2);
    f.cmbEmpresaChange(f.cmbEmpresa);
    EXPECT_EQ(gSesion->gSmEmpresaActual, 9);
    EXPECT_EQ(f.pnlEmpresa->text(), "EMP9");
    EXPECT_EQ(f.ColorPanel(f.pnlUsuario), tip);
    // 1=0 holds for no row, so a selection with this condition finds nothing. The spaces at both
    // ends are part of the expected text.
    EXPECT_EQ(f.DBQbe1->CondicionExtra(), " AND 1=0 ");
    f.cmbEmpresa->SetItemIndex(1);
    f.cmbEmpresaChange(f.cmbEmpresa);
    EXPECT_EQ(f.ColorPanel(f.pnlEmpresa), face);
}

// One way for the start-up to be refused. arrange runs between SetUp and start(), and dialog says
// which of the two channels, a message box or the error library, must have carried the text.
struct Refusal
{
    const char* name;
    std::function<void()> arrange;
    QString message; // shown by the error display, or by a dialog when dialog is true
    bool dialog;
    bool terminates;
};

TEST_F(FormaReporte, EachRefusalShowsItsExactMessage)
{
    // In the login result, item 4 marks the user as blocked with the text in item 3, item 6 says
    // whether there are companies, and item 11 holds the company, the type and the permission
    // flag. A refusal does not always end the program: a wrong type or a user with no companies
    // leaves it running.
    const std::vector<Refusal> cases = {
        {"tipo invalido", [] { gSesion->gStEmpresaTipo = "12X"; }, "Tipo de Usuario Invalido", true,
         false},
        {"login fallido",
         [] {
             FakeServerState::get().loginCode = 1;
             FakeServerState::get().loginError = "clave errada";
         },
         "Error al iniciar sesión: clave errada", false, false},
        {"sin entrega",
         [] {
             FakeServerState::get().loginCode = 2;
             setHandOff("", "", false);
         },
         "No ha ejecutado el programa a través del Menú ZENTAR HCM o el tiempo de sesión ha "
         "sido superado.",
         false, false},
        {"sin usuario", [] { gSesion->gStUsuario.clear(); },
         "Zentar\rNo Existe Usuario de Conexión a Zentar!!", true, true},
        {"bloqueado",
         [] {
             FakeServerState::get().login[4] = Variant(true);
             FakeServerState::get().login[3] = Variant("Usuario bloqueado");
         },
         "Zentar\rUsuario bloqueado", true, true},
        {"sin permiso", [] { FakeServerState::get().login[11] = Variant("5CxxxxN"); },
         "El usuario No Tiene Permisos Para Acceder Al programa", true, true},
        {"sin empresas", [] { FakeServerState::get().login[6] = Variant(false); },
         "El Usuario \"ADMIN\" no tiene permisos para la(s) empresa(s) del sistema.", true, false},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        // A start-up happens once per form, so the fixture is rebuilt by hand for each case.
        // arrange has to follow SetUp, which would otherwise undo it.
        TearDown();
        SetUp();
        // The dialog record outlives SetUp; without this the message of the case before could pass
        // for this one's.
        dialogs_->clearAsked();
        c.arrange();
        start();
        if (c.dialog) {
            EXPECT_EQ(dialogs_->lastMessage(), c.message);
        } else {
            ASSERT_FALSE(gShown.empty()) << "nothing shown";
            EXPECT_EQ(gShown.back().message, c.message);
        }
        // SetUp resets the application, so a case that terminates does not mark the next: "sin
        // permiso" expects true and "sin empresas", right after it, false.
        EXPECT_EQ(Application().Terminated(), c.terminates);
    }
}

// A start-up that opened no session leaves the form open (or closing) with nothing that would
// reach the server enabled, and the status bar says why; a good start-up leaves them enabled.
TEST_F(FormaReporte, RefusedStartUpDisablesWhatNeedsTheSessionAndSaysWhy)
{
    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        QString status; // empty: the session opened
    };
    // The status bar gives the reason on one line, without the "Zentar\r" heading of the message
    // box. For a denied permission it also names the program in capitals: ZNmRiret becomes
    // ZNMRIRET.
    const std::vector<Case> cases = {
        {"sesion abierta", [] {}, QString()},
        {"login fallido",
         [] {
             FakeServerState::get().loginCode = 1;
             FakeServerState::get().loginError = "clave errada";
         },
         "No se inició la sesión en el servidor: Error al iniciar sesión: clave errada"},
        {"tipo invalido", [] { gSesion->gStEmpresaTipo = "12X"; },
         "No se inició la sesión en el servidor: Tipo de Usuario Invalido"},
        {"sin usuario", [] { gSesion->gStUsuario.clear(); },
         "No se inició la sesión en el servidor: No Existe Usuario de Conexión a Zentar!!"},
        {"sin empresas", [] { FakeServerState::get().login[6] = Variant(false); },
         "No se inició la sesión en el servidor: El Usuario \"ADMIN\" no tiene permisos para "
         "la(s) empresa(s) del sistema."},
        // The box says the fixed text; the reason names the user, the program and the company.
        {"sin permiso", [] { FakeServerState::get().login[11] = Variant("5CxxxxN"); },
         "No se inició la sesión en el servidor: El usuario ADMIN no tiene permiso para usar el "
         "programa ZNMRIRET en la empresa 5. Pida el permiso al administrador de la nómina."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        c.arrange();
        TfrmFormaReporte& f = start();
        const bool open = c.status.isEmpty();
        // The list's type is written out because the pointers are of different widget classes,
        // from which no common element type can be deduced.
        for (QWidget* w : std::initializer_list<QWidget*>{
                 f.cmbEmpresa, f.NotasZentar, f.BitBtnPrelimin, f.BitBtnImprimir, f.DBQbe1})
            EXPECT_EQ(w->isEnabled(), open) << qPrintable(w->objectName());
        // The menu entries are actions, not widgets, and have an enabled state of their own that
        // must agree with the buttons.
        for (QAction* a : {f.PresentacionPreliminar1, f.Imprimir1, f.Texto1})
            EXPECT_EQ(a->isEnabled(), open) << qPrintable(a->text());
        if (!open) {
            EXPECT_EQ(f.PnlHint->text(), c.status);
            // The reason stays when the mouse leaves a control.
            f.ObjectMouseLeave(f.DBQbe1);
            EXPECT_EQ(f.PnlHint->text(), c.status);
        }
    }
}

// The termination takes effect in the application's own event loop: a dialog still up (the
// start-up's next message) does not see the form closed under it.
TEST_F(FormaReporte, TerminationWaitsForTheDialogsToClose)
{
    // A plain widget is enough as the main form: the test is about the application object, and
    // start() is not called.
    QWidget form;
    form.show();
    Application().SetMainForm(&form);
    Application().Terminate();
    QDialog dialog;
    bool visibleInside = false;
    // Fires inside the dialog's own event loop, after Terminate() was called, and records whether
    // the form is still shown at that moment. It then accepts the dialog, without which exec()
    // would not return.
    QTimer::singleShot(30, &dialog, [&] {
        visibleInside = form.isVisible();
        dialog.accept();
    });
    dialog.exec();
    EXPECT_TRUE(visibleInside);
    // Runs events outside any dialog for long enough for the pending termination to close the
    // form.
    QTest::qWait(150);
    EXPECT_FALSE(form.isVisible());
    // The form is a local of this test, so the application must let go of it before it is
    // destroyed.
    Application().SetMainForm(nullptr);
}

// pos is the place of the type letter counted from 1, and the flag is read at pos + 5. In
// "5CxxxxS" the C is at 2 and the S at 7; in "12CxxxxS" they are at 3 and 8.
TEST_F(FormaReporte, PermissionTable)
{
    struct Case
    {
        const char* permisos;
        int pos;
        bool granted;
        bool total;
    };
    const Case cases[] = {
        {"5CxxxxS", 2, true, false},  // type C with S five places later
        {"5CxxxxN", 2, false, false}, // type C with N
        {"5AxxxxN", 2, true, true},   // type A grants with full access
        {"5Dxxxx", 2, true, false},   // type D grants, no flag needed
        {"5C", 2, false, false},      // too short for the flag, type C
        {"5", 2, false, false},       // too short for the type letter
        {"5Xxxxx", 2, false, false},  // unknown type
        {"12CxxxxS", 3, true, false},
    };
    for (const Case& c : cases) {
        // Starts as true so that the cases expecting false prove that the function sets it, on a
        // refusal too.
        bool total = true;
        EXPECT_EQ(TfrmFormaReporte::TienePermiso("U", c.permisos, c.pos, &total), c.granted)
            << c.permisos;
        EXPECT_EQ(total, c.total) << c.permisos;
    }
    bool total = true;
    // The text alone would grant full access, type A; the empty user name is enough to refuse it.
    EXPECT_FALSE(TfrmFormaReporte::TienePermiso("", "5AxxxxS", 2, &total));
}

// The letters are tried in that order over the whole text, whatever their places. "1AC" splits at
// the C, at 3, and leaves "1A" as the company; "9DA" has no C, so it splits at the D, at 2, and
// the A after it is ignored. Places count from 1.
TEST_F(FormaReporte, CompanyAndTypeSplitSearchesCThenDThenA)
{
    struct Case
    {
        const char* text;
        int pos;
        const char* company;
        const char* type;
    };
    const Case cases[] = {{"12C", 3, "12", "C"},
                          {"3A", 2, "3", "A"},
                          {"7D", 2, "7", "D"},
                          {"1AC", 3, "1A", "C"},
                          {"9DA", 2, "9", "D"}};
    for (const Case& c : cases) {
        int pos = 0;
        QString company, type;
        TfrmFormaReporte::DividirEmpresaTipo(c.text, &pos, &company, &type);
        EXPECT_EQ(pos, c.pos) << c.text;
        EXPECT_EQ(company, c.company) << c.text;
        EXPECT_EQ(type, c.type) << c.text;
    }
    int pos = 0;
    QString a, b;
    // A text with none of the three letters raises instead of giving an empty type.
    EXPECT_THROW(TfrmFormaReporte::DividirEmpresaTipo("12", &pos, &a, &b), Exception);
}

TEST_F(FormaReporte, HandOffTable)
{
    struct Case
    {
        int login;
        const char* params;
        const char* cusVerK;
        bool key;
        bool refused;
    };
    // Only login code 2 depends on the hand-off, and either source is enough for it: "x" in the
    // parameters or "y" in the registry. A registry key with an empty value counts as no hand-off.
    // Codes 0 and 3 are not refused this way even with both sources empty.
    const Case cases[] = {
        {2, "", "", false, true},  {2, "", "", true, true},   {2, "x", "", false, false},
        {2, "", "y", true, false}, {0, "", "", false, false}, {3, "", "", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.params) + "/" + c.cusVerK + "/" + std::to_string(c.login));
        TearDown();
        SetUp();
        FakeServerState::get().loginCode = c.login;
        // Replaces the hand-off that SetUp placed, so it has to come after it and before start().
        setHandOff(c.params, c.cusVerK, c.key);
        start();
        // Another message may be shown for other login codes; just the one about the hand-off
        // counts as a refusal here.
        const bool refused = !gShown.empty() && gShown.back().message.startsWith("No ha ejecutado");
        EXPECT_EQ(refused, c.refused);
        // Both sources are consumed.
        EXPECT_TRUE(getParams().isEmpty());
        TRegistry reg;
        // Whether the key is absent or its value is empty, nothing is left for a second start-up
        // to use.
        if (reg.OpenKey("CoSymUndoAsq", false)) {
            EXPECT_TRUE(reg.ReadString("CusVerK").isEmpty());
        }
    }
}

TEST_F(FormaReporte, LoginResultOfFourteenItems)
{
    VariantArray& l = FakeServerState::get().login;
    // Cuts the result to items 0 to 13. The trace flag, item 15, is then beyond the end and must
    // read as off, without an error.
    l.resize(14);
    TfrmFormaReporte& f = start();
    EXPECT_TRUE(gShown.empty());
    EXPECT_EQ(f.gSmCantHilos, 1);
    EXPECT_FALSE(f.TrazaActiva());
}

TEST_F(FormaReporte, ConnectionCaptionAndEngineColour)
{
    // With ORA the base is left blank and the second argument appears as the server, so "S1" is
    // not shown. With MSSQL the same argument is the base and "S1" the server.
    EXPECT_EQ(TfrmFormaReporte::TextoConexion("ORA", "X", "S1", "DCOM"),
              "    Motor :ORA  Base :   Servidor : X     Protocolo: DCOM");
    EXPECT_EQ(TfrmFormaReporte::TextoConexion("MSSQL", "NOM", "S1", "TCP"),
              "    Motor :MSSQL  Base : NOM  Servidor : S1     Protocolo: TCP");
    struct Case
    {
        const char* engine;
        bool trace;
        QColor colour;
    };
    // The trace flag wins over the engine: PG is green without it and yellow with it.
    const Case cases[] = {{"ORA", false, QColor(255, 0, 0)},
                          {"MSSQL", false, QColor(0, 0, 255)},
                          {"PG", false, QColor(0, 128, 0)},
                          {"PG", true, QColor(255, 255, 6)}};
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        // Items 0 and 15 of the login result are the engine and the trace flag. They are read at
        // the login, so they are set before start().
        FakeServerState::get().login[0] = Variant(c.engine);
        FakeServerState::get().login[15] = Variant(c.trace);
        TfrmFormaReporte& f = start();
        EXPECT_EQ(f.ColorPanel(f.pnlMotor), c.colour) << c.engine;
        EXPECT_TRUE(f.InfoBde->text().startsWith(QString("    Motor :") + c.engine));
    }
}

// The calculated field is left out in both cases, and act_usua goes with full access only. The
// empty name of the first row still keeps its place: "1", tab, nothing, tab, "ADM".
TEST_F(FormaReporte, TextExportWritesTabsAndHidesAuditFieldsWithoutFullAccess)
{
    TfrmFormaReporte& f = start();
    TClientDataSet ds;
    ds.AddField("cod", TFieldType::ftInteger);
    ds.AddField("nom", TFieldType::ftString, 20);
    ds.AddField("act_usua", TFieldType::ftString, 10);
    ds.AddCalcField("calc", TFieldType::ftString, 10);
    ds.CreateDataSet();
    ds.AppendRecord({Variant::fromInteger(1), Variant(""), Variant("ADM"), Variant()});
    ds.AppendRecord({Variant::fromInteger(2), Variant("Ana"), Variant("ADM"), Variant()});
    f.SetDtsFrmDataSet(&ds);
    struct Case
    {
        bool total;
        QByteArray expected;
    };
    const Case cases[] = {{false, "1\t\r\n2\tAna\r\n"}, {true, "1\t\tADM\r\n2\tAna\tADM\r\n"}};
    for (const Case& c : cases) {
        // The form looks at the access when the export runs, not when it starts, so one form
        // serves both cases.
        gSesion->gBoAccesoTotal = c.total;
        const QString file = home_.filePath(c.total ? "total.txt" : "parcial.txt");
        // The answer has to be queued before the click, which asks for the file and returns when
        // the export is over.
        dialogs_->pushFile(file);
        EjecutarProtegido([&] { f.Texto1Click(); });
        QFile in(file);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        EXPECT_EQ(in.readAll(), c.expected);
    }
    EXPECT_EQ(f.Exportar.defaultExt, "txt");
    EXPECT_EQ(f.Exportar.filter, "Texto|*.txt");
    EXPECT_EQ(dialogs_->lastSave().title, "Zentar - Exportar ");
    // The dataset is a local of the test and is destroyed before TearDown destroys the form, so
    // the form must drop it first.
    f.SetDtsFrmDataSet(nullptr);
}

// A disk that fails in the middle of the export, at its sync or at its rename: the former file
// stays byte for byte with no temporary beside it, and the error says the file and the reason.
TEST_F(FormaReporte, TextExportOnAFailingDiskKeepsTheFormerFile)
{
    using Point = OutputFileFaults::Point;
    TfrmFormaReporte& f = start();
    TClientDataSet ds;
    ds.AddField("cod", TFieldType::ftInteger);
    ds.CreateDataSet();
    for (int i = 0; i < 100; ++i)
        ds.AppendRecord({Variant::fromInteger(i)});
    f.SetDtsFrmDataSet(&ds);
    QTemporaryDir dir;
    const QString file = dir.filePath("lista.txt");
    const struct
    {
        Point point;
        qint64 n;
        int error;
        const char* reason;
    } cases[] = {
        {Point::Write, 7, ENOSPC, "No se pudo escribir en el archivo %1: no queda espacio"},
        {Point::Sync, 1, EIO, "No se pudo guardar el archivo %1: falló la lectura o escritura"},
        {Point::Rename, 1, EIO, "No se pudo guardar el archivo %1: falló la lectura o escritura"},
    };
    for (const auto& c : cases) {
        {
            // The block closes the file, which puts its bytes on disk before the export tries to
            // replace it. It is written again for each case.
            QFile old(file);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("ANTERIOR");
        }
        dialogs_->pushFile(file);
        dialogs_->pushButton(mbYes); // replace it
        OutputFileFaults::arm(c.point, c.n, c.error);
        QString message;
        try {
            // Called without EjecutarProtegido, so that the exception itself, with its type,
            // reaches the test and not the error display.
            f.Texto1Click();
        } catch (const EOutOfResources& e) {
            message = e.Message();
        }
        // Taken off before the checks, so that a fault cannot outlive its case.
        OutputFileFaults::disarm();
        EXPECT_TRUE(message.startsWith(QString::fromUtf8(c.reason).arg(file)))
            << message.toStdString();
        QFile in(file);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        EXPECT_EQ(in.readAll(), "ANTERIOR");
        // Hidden files are listed too, so a temporary whose name begins with a dot would be seen.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"lista.txt"});
    }
    f.SetDtsFrmDataSet(nullptr);
}

// The search box narrows and the column titles sort what the grid shows, never what the
// exports (and the reports, the flat file) read: those get the whole selection in its own
// order. "n de m" tells how many rows the search keeps; the record count is the selection's.
// A new selection and a company change empty the search box.
TEST_F(FormaReporte, SearchAndSortAreTheGridsOnly)
{
    TfrmFormaReporte& f = start();
    TClientDataSet ds;
    ds.AddField("cod", TFieldType::ftInteger);
    ds.AddField("nom", TFieldType::ftString, 20);
    // Closes and fills the dataset again, as running a new selection does. The codes arrive as 3,
    // 1, 2, so arrival order cannot be mistaken for sorted order.
    auto seleccionar = [&] {
        ds.Close();
        ds.CreateDataSet();
        ds.AppendRecord({Variant::fromInteger(3), Variant("Muñoz Ana")});
        ds.AppendRecord({Variant::fromInteger(1), Variant("Pérez Luis")});
        ds.AppendRecord({Variant::fromInteger(2), Variant("MUNOZ Eva")});
    };
    seleccionar();
    f.SetDtsFrmDataSet(&ds);
    // Reads the first column of the grid's own model, that is, the rows as shown, after the search
    // and the sort.
    auto grilla = [&] {
        QStringList l;
        for (int r = 0; r < f.DBGFrm->model()->rowCount(); ++r)
            l << f.DBGFrm->model()->index(r, 0).data().toString();
        return l;
    };
    // The search ignores case and the tilde: "munoz" keeps "Muñoz Ana" (3) and "MUNOZ Eva" (2),
    // and the sort then puts 2 before 3.
    QTest::keyClicks(f.EdtBuscar, "munoz");
    f.DBGFrm->OrdenarPor(0, Qt::AscendingOrder);
    EXPECT_EQ(grilla(), QStringList({"2", "3"}));
    EXPECT_EQ(f.LblBuscarCuenta->text(), "2 de 3");
    EXPECT_EQ(ds.RecordCount(), 3);

    gSesion->gBoAccesoTotal = true;
    const QString file = home_.filePath("buscado.txt");
    dialogs_->pushFile(file);
    EjecutarProtegido([&] { f.Texto1Click(); });
    QFile in(file);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QStringList codigos;
    // Splitting at the line feed leaves an empty piece after the last line, which is skipped. The
    // code is what comes before the first tab.
    for (const QByteArray& linea : in.readAll().split('\n'))
        if (!linea.isEmpty())
            codigos << QString::fromLatin1(linea.left(linea.indexOf('\t')));
    // All three rows in arrival order: neither the row hidden by the search nor the sort by code
    // affects the file.
    EXPECT_EQ(codigos, QStringList({"3", "1", "2"}));
    // The export leaves the search, the sort and the count as they were.
    EXPECT_EQ(f.EdtBuscar->text(), "munoz");
    EXPECT_EQ(grilla(), QStringList({"2", "3"}));
    EXPECT_EQ(f.LblBuscarCuenta->text(), "2 de 3");

    seleccionar();
    EXPECT_TRUE(f.EdtBuscar->text().isEmpty());
    EXPECT_TRUE(f.LblBuscarCuenta->text().isEmpty());
    EXPECT_EQ(grilla(), QStringList({"3", "1", "2"}));

    QTest::keyClicks(f.EdtBuscar, "luis");
    EXPECT_EQ(grilla(), QStringList({"1"}));
    // The index is not changed first: the handler empties the search box even when the company
    // stays the same.
    EjecutarProtegido([&] { f.cmbEmpresaChange(f.cmbEmpresa); });
    EXPECT_TRUE(f.EdtBuscar->text().isEmpty());
    EXPECT_EQ(grilla(), QStringList({"3", "1", "2"}));
    f.SetDtsFrmDataSet(nullptr);
}

TEST_F(FormaReporte, ErrorCodesReachTheErrorLibrary)
{
    TfrmFormaReporte& f = start();
    // From here on the positions in gShown are those of the five throws below.
    gShown.clear();
    EjecutarProtegido([] { throw EDatabaseError("bd"); });
    EjecutarProtegido([] { throw EConvertError("conv"); });
    EjecutarProtegido([] { throw Exception("otro"); });
    EjecutarProtegido([] { throw EOutOfResources("rec"); });
    // A thrown value that belongs to no exception class still has to be caught; it gets the code
    // G.
    EjecutarProtegido([] { throw 42; });
    ASSERT_EQ(gShown.size(), 5u);
    EXPECT_EQ(gShown[0].code, "D");
    EXPECT_EQ(gShown[1].code, "C");
    EXPECT_EQ(gShown[2].code, "X");
    EXPECT_EQ(gShown[3].code, "R");
    EXPECT_EQ(gShown[4].code, "G");
    EXPECT_EQ(gShown[0].message, "bd");
    // Running out of memory is the exception that AppException passes on instead of showing. The
    // temporary lives until the call has ended, so its address may be passed.
    EXPECT_THROW(f.AppException(&static_cast<const std::exception&>(EOutOfMemory())), EOutOfMemory);
    // The error log under the root holds the program and the code.
    QFile log(home_.filePath("Log/ZOpError.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // A log line holds the program, the user, the code and the message, separated by tabs.
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains("ZNmRiret\tADMIN\tD\tbd"));
    // It records what users typed: for its owner only.
    EXPECT_EQ(log.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser |
                                    QFileDevice::ReadOwner | QFileDevice::WriteOwner),
              QFileDevice::Permissions());
}

// The work folder of the module exists after the start-up and the export starts there, then in
// the folder last used.
TEST_F(FormaReporte, WorkFolderIsCreatedAndTheExportStartsThere)
{
    TfrmFormaReporte& f = start();
    const QString carpeta = home_.filePath("Vire/nm/wrk");
    EXPECT_EQ(QDir(f.CarpetaTrabajo()).absolutePath(), QDir(carpeta).absolutePath());
    EXPECT_TRUE(QDir(carpeta).exists());
    // Dialogs that propose no folder (the preview's) start there too.
    EXPECT_EQ(QDir(DialogService::defaultFolder()).absolutePath(), QDir(carpeta).absolutePath());
    TClientDataSet ds;
    ds.AddField("n", TFieldType::ftInteger);
    ds.CreateDataSet();
    ds.AppendRecord({Variant::fromInteger(1)});
    f.SetDtsFrmDataSet(&ds);
    const QString otra = home_.filePath("otra/salida.txt");
    QDir().mkpath(home_.filePath("otra"));
    dialogs_->pushFile(otra);
    EjecutarProtegido([&] { f.Texto1Click(); });
    // The first export has no folder used before it, so the proposal is the work folder, although
    // the answer lies in another one.
    EXPECT_EQ(QDir(dialogs_->lastSave().initialDir).absolutePath(), QDir(carpeta).absolutePath());
    // A cancelled dialog still records the folder it was offered, which is now that of the first
    // export's file.
    dialogs_->pushCancel();
    EjecutarProtegido([&] { f.Texto1Click(); });
    EXPECT_EQ(QDir(dialogs_->lastSave().initialDir).absolutePath(),
              QDir(home_.filePath("otra")).absolutePath());
    EXPECT_EQ(QDir(DialogService::defaultFolder()).absolutePath(),
              QDir(home_.filePath("otra")).absolutePath());
}

// With nothing selected the export says so before asking for a file, and writes none.
TEST_F(FormaReporte, TextExportWithNothingSelectedSaysSoBeforeAnyDialog)
{
    TfrmFormaReporte& f = start();
    TClientDataSet ds;
    ds.AddField("n", TFieldType::ftInteger);
    // First with no dataset on the form at all, then with one that is open but has no rows; both
    // count as nothing selected.
    for (bool abierto : {false, true}) {
        SCOPED_TRACE(abierto);
        if (abierto)
            ds.CreateDataSet();
        f.SetDtsFrmDataSet(abierto ? &ds : nullptr);
        dialogs_->clearAsked();
        EjecutarProtegido([&] { f.Texto1Click(); });
        // Exactly one dialog, and it is a message: a file dialog before or after it would raise
        // the count.
        ASSERT_EQ(dialogs_->asked().size(), 1u);
        EXPECT_EQ(dialogs_->asked()[0].kind, AskedDialog::Kind::Message);
        EXPECT_TRUE(dialogs_->lastMessage().startsWith("No hay registros seleccionados"));
    }
}

// The form's own buttons, menu entries, their shortcuts, the selection component and timers all
// hand their errors to the error display.
TEST_F(FormaReporte, ErrorsOfEveryKindOfHandlerReachTheErrorDisplay)
{
    TfrmFormaReporte& f = start();
    gShown.clear();
    // The button of the selection component and the menu entry QBE1 both run this handler, so the
    // same error is expected twice.
    f.DBQbe1->OnEjecutar = [] { throw EDatabaseError("seleccion"); };
    f.DBQbe1->click();
    f.QBE1->trigger();
    // A timer of 0 ms still waits for the event loop, so its error comes third, during the qWait
    // below.
    ErrorGuard::SingleShot(0, &f, [] { throw EConvertError("temporizador"); });
    QTest::qWait(10);
    ASSERT_EQ(gShown.size(), 3u);
    EXPECT_EQ(gShown[0].code, "D");
    EXPECT_EQ(gShown[0].message, "seleccion");
    EXPECT_EQ(gShown[1].message, "seleccion");
    EXPECT_EQ(gShown[2].code, "C");
}

// The first part closes an untouched form, which must not ask about colours but must tell the
// server of the exit. The second part needs a new form, as the first is already closed.
TEST_F(FormaReporte, ColourQuestionOnCloseOnlyAfterAChange)
{
    {
        TfrmFormaReporte& f = start();
        f.close();
        EXPECT_FALSE(dialogs_->lastMessage().startsWith("Desea Guardar"));
        EXPECT_TRUE(FakeServerState::get().calls.contains("ActualizarSalidas"));
    }
    TearDown();
    SetUp();
    TfrmFormaReporte& f = start();
    // Answers the colour dialog that CustomColor opens; the Yes queued further down is for the
    // question on closing.
    dialogs_->pushColor(QColor(0x10, 0x20, 0x30));
    f.CustomColor(f.ColorFilaA1);
    EXPECT_TRUE(gSesion->gBoColoresCambiados);
    dialogs_->pushButton(mbYes);
    f.close();
    EXPECT_EQ(dialogs_->lastMessage(),
              "Desea Guardar La Nueva Configuración de Colores de La Grilla");
    TIniFile ini(TfrmFormaReporte::ArchivoTextos());
    // The colour is written as blue, green, red after a zero byte: red 0x10, green 0x20 and blue
    // 0x30 give $00302010. ColorFoco, which the test did not change, is in the file as well, by
    // its name.
    EXPECT_EQ(ini.ReadString("GRILLA", "ColorFilaA", ""), "$00302010");
    EXPECT_EQ(ini.ReadString("GRILLA", "ColorFoco", ""), "clBlue");
}

TEST_F(FormaReporte, HelpMessagesAndEntry)
{
    TfrmFormaReporte& f = start();
    QString opened;
    // Takes the place of the desktop's opener: it keeps the path and reports success, so nothing
    // is really opened.
    f.AbrirArchivoAyuda = [&](const QString& file) {
        opened = file;
        return true;
    };
    // Without the suite's help file the guide installed with the programs opens (the build's
    // rendering beside the test's own folder, as in an installation), and no message is shown.
    const QString built = InstalledGuide();
    ASSERT_FALSE(built.isEmpty()) << "the build holds no rendering of the guide";
    EXPECT_TRUE(built.endsWith("/share/zentar/guia/index.html")) << qPrintable(built);
    dialogs_->clearAsked();
    f.BitBtnAyudaClick();
    EXPECT_EQ(opened, built);
    EXPECT_TRUE(dialogs_->lastMessage().isEmpty()) << qPrintable(dialogs_->lastMessage());
    // A desktop with nothing to open it says where the guide is.
    auto opener = f.AbrirArchivoAyuda;
    // Returning false stands for a desktop that could not open the file, which must lead to a
    // message with the guide's path.
    f.AbrirArchivoAyuda = [](const QString&) { return false; };
    f.BitBtnAyudaClick();
    EXPECT_EQ(dialogs_->lastMessage(), "No fue posible abrir la guía del usuario " + built);
    f.AbrirArchivoAyuda = opener;
    // Neither the help file nor the guide: the suite's own message.
    opened.clear();
    // The variable takes precedence over the installed guide, so a path that does not exist leaves
    // no guide to open.
    qputenv("ZENTAR_GUIA", QDir::tempPath().toUtf8() + "/no-existe/index.html");
    f.BitBtnAyudaClick();
    // The environment belongs to the whole process, so the variable would otherwise reach the
    // later tests.
    qunsetenv("ZENTAR_GUIA");
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(dialogs_->lastMessage(),
              "Archivo c:\\Zentar\\Version\\help.ini\rNo Existe en el Disco Duro!!");
    TIniFile ini(TfrmFormaReporte::ArchivoAyudas());
    // Now the help file exists but has an entry for another module only, which gives a different
    // message from a file that is absent.
    ini.WriteString("AYUDAS", "XX", "otro.pdf");
    f.BitBtnAyudaClick();
    EXPECT_EQ(dialogs_->lastMessage(),
              "No Existe Seccion en Archivo c:\\Zentar\\Version\\help.ini\rPara Modulo NM");
    // With an entry for module NM the named file is opened from the Version folder, and the guide
    // is no longer considered.
    ini.WriteString("AYUDAS", "NM", "nomina.pdf");
    f.BitBtnAyudaClick();
    EXPECT_TRUE(opened.endsWith("/Version/nomina.pdf")) << qPrintable(opened);
}

TEST_F(FormaReporte, SizeLimitsNeverNegativeAndAboutBoxValues)
{
    TfrmFormaReporte& f = start();
    // The height comes first. The limits are 18 less than the height and 2 less than the width:
    // 600 gives 582 and 800 gives 798. For 10 and 1 the results would be -8 and -1, and both
    // become 0.
    f.CambiarTamano(600, 800);
    EXPECT_EQ(f.maximumHeight(), 582);
    EXPECT_EQ(f.maximumWidth(), 798);
    f.CambiarTamano(10, 1);
    EXPECT_EQ(f.maximumHeight(), 0);
    EXPECT_EQ(f.maximumWidth(), 0);
    QStringList about;
    ScriptedDialogService::Answer a;
    // Runs while the about box is up and reads its values there, as the dialog may not exist after
    // the click. The 1 is given back as the dialog's result.
    a.onModal = [&](QDialog* d) {
        about = static_cast<TFrmGnAcerc*>(d)->Valores();
        return 1;
    };
    dialogs_->push(a);
    f.ImgZentarClick();
    // Stops the test before the list is indexed if the dialog was not shown or gave another number
    // of values.
    ASSERT_EQ(about.size(), 6);
    EXPECT_EQ(about[1], "ZNmRiret");
    EXPECT_EQ(about[4], "01/02/2024");
    EXPECT_EQ(about[5], "2.0.1");
}

// The notes dialog reads the form's notes from the server and adds the one written there; the
// glyph follows. A server error while reading reaches the error display instead of leaving
// the click.
TEST_F(FormaReporte, NotesDialogAddsANoteAndServerErrorsAreShown)
{
    TfrmFormaReporte& f = start();
    FakeServerState::get().notes = {"primera"};
    QString shownNotes;
    ScriptedDialogService::Answer a;
    // Plays the user: it reads the notes already listed, types a new one and accepts. The text
    // shown has the user's name before the note, while the server's list holds the note alone.
    a.onModal = [&](QDialog* d) {
        EXPECT_TRUE(d->isEnabled()) << "the modal guard left the notes dialog usable";
        shownNotes = d->findChild<QPlainTextEdit*>("MemNotas")->toPlainText();
        d->findChild<QPlainTextEdit*>("MemNueva")->setPlainText("segunda");
        return int(QDialog::Accepted);
    };
    dialogs_->push(a);
    f.NotasZentar->click();
    EXPECT_EQ(shownNotes, "ADMIN: primera");
    EXPECT_EQ(FakeServerState::get().notes, (QStringList{"primera", "segunda"}));
    EXPECT_TRUE(FakeServerState::get().calls.contains("ExistenNotas"));

    gShown.clear();
    // Set after the first click, so that the same form first succeeds and then fails to read its
    // notes.
    FakeServerState::get().notesFail = true;
    f.NotasZentar->click();
    ASSERT_EQ(gShown.size(), 1u);
    EXPECT_EQ(gShown[0].message, "Notas no disponibles");
}

} // namespace

// While a dialog is up the form's controls and grid are disabled; afterwards exactly what was
// enabled before is enabled again, so a button the program had disabled stays disabled, and
// nested dialogs enable nothing until the outer one closes.
TEST_F(FormaReporte, ModalGuardRestoresWhatItDisabled)
{
    TfrmFormaReporte& f = start();
    QWidget* grid = f.DBGFrm;
    // Disabled before any dialog opens, so the guard must not count it among the controls it has
    // to enable again.
    f.BitBtnPrelimin->setEnabled(false);
    QWidget* selection = f.findChild<QWidget*>("DBQbe1");
    ASSERT_NE(selection, nullptr);
    ASSERT_TRUE(selection->isEnabled());

    // Two begins stand for a dialog opened from another. The first end must change nothing; the
    // second, which closes the outer dialog, restores the controls.
    f.ApplicationEventsModalBegin();
    f.ApplicationEventsModalBegin();
    EXPECT_FALSE(grid->isEnabled());
    EXPECT_FALSE(selection->isEnabled());
    f.ApplicationEventsModalEnd();
    EXPECT_FALSE(selection->isEnabled()) << "the outer dialog is still up";
    f.ApplicationEventsModalEnd();

    EXPECT_TRUE(grid->isEnabled());
    EXPECT_TRUE(selection->isEnabled());
    EXPECT_FALSE(f.BitBtnPrelimin->isEnabled());
}
