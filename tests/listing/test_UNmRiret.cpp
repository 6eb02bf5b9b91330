// The listing form over the fixture server: start-up, pickers and their messages, the
// button-state table, validation and save-dialog preparation, the selection dialog's binding
// and the company change.
#include "fixture_forma.h"
#include "library/UGnLibre.h"
#include "listing/DNmRiret.h"
#include "listing/UNmRiret.h"
#include "listing/UNmRiret_movimiento.h"
#include "platform/core/dateformat.h"
#include "platform/core/exceptions.h"
#include "platform/data/datasetmodel.h"
#include "platform/os/installroot.h"
#include "platform/preview/previewwindow.h"
#include "platform/remote/sclientdataset.h"
#include "platform/report/preparedreport.h"
#include "platform/ui/zentardbgrid.h"
#include "platform/ui/zlistcomponents.h"
#include "platform/ui/znotas.h"
#include "platform/ui/zscmbcodigo.h"
#include "platform/ui/zsdbqbe.h"
#include "platform/ui/zsdbqbedialogo.h"
#include "platform/ui/zsfecha.h"
#include "report_form/aplicacion.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

using fixture::D;
using fixture::mensaje;

// The constructor runs Abrir, so a test that declares a Forma has the form opened before its next
// line. A test of a refused login passes another key in place of the default.
struct Forma : fixture::FormaListado
{
    explicit Forma(const QString& clave = fixture::kClave) { Abrir(QStringLiteral("1A"), clave); }
    // Prelim, Imprimir, Aceptar, Errores.
    QString estados() const
    {
        // One character per button in a fixed order, so a single string compares all four: "EE--"
        // means Prelim and Imprimir are enabled while Aceptar and Errores are not.
        QString s;
        for (QPushButton* b :
             {f->BitBtnPrelimin, f->BitBtnImprimir, f->BitBtnAcepta, f->BbtErrores})
            s += b->isEnabled() ? 'E' : '-';
        return s;
    }
    void rango(const QString& d, const QString& h)
    {
        // Boxes and pickers are written together so that they start on the same range. The picker
        // test then changes a picker alone and expects a refused date to leave the box text as it
        // was.
        f->EdtFecDesde->setText(d);
        f->EdtFecHasta->setText(h);
        f->ZsFecDesde->SetFecha(d);
        f->ZsFecHasta->SetFecha(h);
    }
    // The user accepts the dialog after filling it.
    void seleccionar(std::function<void(TZSDBQbeDialogo&)> llenar = {})
    {
        ScriptedDialogService::Answer a;
        // The lambda stands in for the user while the dialog is modal. Limpiar drops the
        // conditions left by an earlier selection, so one call never narrows the next. The
        // callback is captured by value because the answer stores it, and it is tested first
        // because calling an empty std::function throws.
        a.onModal = [llenar](QDialog* d) {
            auto* q = qobject_cast<TZSDBQbeDialogo*>(d);
            q->Limpiar();
            if (llenar)
                llenar(*q);
            return int(QDialog::Accepted);
        };
        // The answer has to be queued before Ejecutar, which asks for the dialog during the call.
        dialogos->push(a);
        f->DBQbe1->Ejecutar();
    }
    QStringList contratos()
    {
        QStringList l;
        auto& q = *dm->QryNmRiret;
        // The column is looked up once and the rows are read by number. The list keeps the
        // dataset's row order, so comparing it also checks the sort, and trimming keeps padding
        // out of the comparison.
        const int c = q.FieldByName("nro_cont")->Index();
        for (int r = 0; r < q.RecordCount(); ++r)
            l << q.ValueAt(r, c).toString().trimmed();
        return l;
    }
};

TEST(FormaListado, ArranqueControlesYColumnas)
{
    Forma x;
    // The expected dates are worked out from today, so the test holds in any month: run on 15
    // March 2024, the boxes should show 1 March and 31 March.
    EXPECT_EQ(x.f->EdtFecDesde->text(), DateToStr(TDtmGnLibre::PrimerDiaDelMes(Date())));
    EXPECT_EQ(x.f->EdtFecHasta->text(), DateToStr(TDtmGnLibre::UltimoDiaDelMes(Date())));
    EXPECT_EQ(x.estados(), "----");
    EXPECT_EQ(x.f->LblCantidadRegistros->text(), "Selección de Empleados (0 Reg.)");
    EXPECT_EQ(x.lib.gStCodProg, "ZNmRiret");
    EXPECT_EQ(x.lib.gStTituloRpt, "Reporte de Errores");
    EXPECT_EQ(x.lib.gSmCodigoEmpresa, 1);
    EXPECT_EQ(x.f->BitBtnAcepta->toolTip(), "Aceptar Proceso");
    EXPECT_EQ(x.f->BbtErrores->toolTip(), "Ver Errores");
    EXPECT_EQ(x.f->ZsFecDesde->toolTip(), "Fecha");
    EXPECT_EQ(x.f->Exportar.filter, TFrmNmRiret::FiltroPlano());
    EXPECT_EQ(x.f->DtsFrm->columnFields(), TFrmNmRiret::ColumnasGrilla());
    EXPECT_EQ(x.f->DtsFrm->headerData(1, Qt::Horizontal).toString(), "Apellidos Empleado");
    // The dialog offers data fields by label, without FEC_CONT or derived fields.
    QStringList etiquetas;
    for (const TQbeCampo& c : x.f->DBQbe1->Campos())
        etiquetas << c.Etiqueta;
    EXPECT_TRUE(etiquetas.contains("Fecha Ingreso"));
    EXPECT_FALSE(etiquetas.contains("Fecha Contrato"));
    EXPECT_FALSE(etiquetas.contains("Centro de Costo"));
}

// A refused login leaves the form open with nothing that would reach the server enabled; a
// selection forced after it shows its error and the form goes on.
TEST(FormaListado, LoginRechazadoDejaLaFormaSinSesion)
{
    Forma x(QStringLiteral("clave-errada"));
    EXPECT_EQ(x.estados(), "----");
    EXPECT_FALSE(x.f->DBQbe1->isEnabled());
    for (QWidget* w :
         std::initializer_list<QWidget*>{x.f->ChkGenerarPlano, x.f->ChkCabCierre, x.f->ZsFecDesde,
                                         x.f->ZsFecHasta, x.f->RGReporte})
        EXPECT_FALSE(w->isEnabled()) << qPrintable(w->objectName());
    for (QAction* a : {x.f->MesAnterior1, x.f->MesEnCurso1, x.f->MesAntes1, x.f->MesDespues1})
        EXPECT_FALSE(a->isEnabled()) << qPrintable(a->text());
    EXPECT_FALSE(x.f->cmbEmpresa->isEnabled());
    EXPECT_TRUE(x.f->PnlHint->text().startsWith("No se inició la sesión en el servidor: Error al "
                                                "iniciar sesión: "))
        << qPrintable(x.f->PnlHint->text());
    x.f->DBQbe1->setEnabled(true);
    x.dialogos->clearAsked();
    ScriptedDialogService::Answer acepta;
    acepta.onModal = [](QDialog*) { return int(QDialog::Accepted); };
    x.dialogos->push(acepta);
    x.f->DBQbe1->click();
    EXPECT_FALSE(x.dm->QryNmRiret->Active());
    EXPECT_FALSE(x.dialogos->asked().empty());
}

// The base form's remote function call reaches the server's named functions; an unknown name
// comes back as a failure with the server's text. The pickers wear the FECHA glyph at 28 x 28,
// and the run-time component list holds the language definition.
TEST(FormaListado, FuncionRemotaGlifosYComponentesDeEjecucion)
{
    Forma x;
    // Both outputs start with a leftover value, which proves that the call overwrites them:
    // success must put a date in one and empty the other. The failing call then has to clear that
    // date.
    Variant salida = Variant(QStringLiteral("antes"));
    QString error = QStringLiteral("antes");
    EXPECT_EQ(x.f->ExecRemoteFunction(QStringLiteral("FechaServidor"), Variant(), salida, error),
              0);
    EXPECT_EQ(salida.type(), VarType::Date);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_NE(x.f->ExecRemoteFunction(QStringLiteral("NoExiste"), Variant(), salida, error), 0);
    EXPECT_TRUE(salida.isClear());
    EXPECT_TRUE(error.contains("NoExiste")) << qPrintable(error);

    for (TZsFecha* f : {x.f->ZsFecDesde, x.f->ZsFecHasta}) {
        EXPECT_FALSE(f->icon().isNull());
        EXPECT_EQ(f->size(), QSize(28, 28));
    }
    QObject* idioma = x.f->gRntmComps->Find(QStringLiteral("ZLngDefiZentar"));
    ASSERT_NE(idioma, nullptr);
    // The form is the component's parent, so Qt destroys it along with the form.
    EXPECT_EQ(idioma->parent(), x.f.get());
}

// Keys go where the eye is: Tab follows the screen, F1 opens the help, letters do not clash,
// dead export entries say why, and the company box ignores the wheel unless it has the focus.
TEST(FormaListado, TecladoOrdenAyudaYEntradasMuertas)
{
    Forma x;
    TFrmNmRiret& f = *x.f;
    const QList<QWidget*> esperado{
        f.cmbEmpresa,     f.NotasZentar,     f.EdtTitulo,    f.EdtBuscar, f.ZsFecDesde,
        f.ZsFecHasta,     f.ChkGenerarPlano, f.ChkCabCierre, f.DBGFrm,    f.BitBtnPrelimin,
        f.BitBtnImprimir, f.DBQbe1,          f.BitBtnAcepta, f.BbtErrores};
    QList<QWidget*> cadena;
    QWidget* w = &f;
    do {
        w = w->nextInFocusChain();
        if (esperado.contains(w) && !cadena.contains(w))
            cadena << w;
    } while (w != &f);
    EXPECT_EQ(cadena, esperado);

    QAction* ayuda = nullptr;
    for (QAction* a : f.actions())
        if (a->shortcut() == QKeySequence(Qt::Key_F1))
            ayuda = a;
    ASSERT_NE(ayuda, nullptr);
    // F1 opens the guide rendered by the build, as an installation's (the suite's help file
    // is absent).
    QString abierto;
    f.AbrirArchivoAyuda = [&](const QString& archivo) {
        abierto = archivo;
        return true;
    };
    x.dialogos->clearAsked();
    ayuda->trigger();
    EXPECT_TRUE(abierto.endsWith("/share/zentar/guia/index.html")) << qPrintable(abierto);
    EXPECT_TRUE(x.dialogos->lastMessage().isEmpty()) << qPrintable(x.dialogos->lastMessage());

    EXPECT_EQ(f.Archivo1->title(), "Arc&hivo"); // Alt+A is "&Aceptar"
    for (QAction* a : {f.Dbase1, f.Paradox1}) {
        EXPECT_FALSE(a->isEnabled());
        EXPECT_TRUE(a->toolTip().contains("no está disponible")) << qPrintable(a->toolTip());
    }
    EXPECT_FALSE(f.AdmonTareas1->isEnabled());

    // A picker opens on the date of its box.
    x.dialogos->pushCancel();
    f.ZsFecHasta->Ejecutar();
    EXPECT_EQ(x.dialogos->asked().back().text, f.EdtFecHasta->text());

    // A click on a date box takes the keyboard from the company box.
    EXPECT_EQ(f.EdtFecDesde->focusPolicy(), Qt::ClickFocus);
    EXPECT_EQ(f.focusPolicy(), Qt::ClickFocus);
    const int antes = f.cmbEmpresa->currentIndex();
    QWheelEvent rueda(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(f.cmbEmpresa, &rueda);
    EXPECT_EQ(f.cmbEmpresa->currentIndex(), antes);
}

// The form's window on the screen and active, and w holding the keyboard.
void enfocar(QWidget* w)
{
    QWidget* ventana = w->window();
    if (ventana->testAttribute(Qt::WA_DontShowOnScreen)) {
        // On the screen, as the host shows it once it stands in its frame.
        ventana->hide();
        ventana->setAttribute(Qt::WA_DontShowOnScreen, false);
        ventana->show();
    }
    QApplication::setActiveWindow(ventana);
    QApplication::processEvents();
    w->setFocus(Qt::OtherFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), w) << qPrintable(w->objectName());
}

// Tab leaves the grid for the buttons (the arrows move between cells), Shift+Tab goes back to
// the grid; Esc in "Buscar" empties it and every row shows again.
TEST(FormaListado, TabSaleDeLaGrillaYEscLimpiaBuscar)
{
    Forma x;
    TFrmNmRiret& f = *x.f;
    x.rango(D(2024, 3, 1), D(2024, 3, 31));
    x.seleccionar();
    ASSERT_GT(f.DBGFrm->model()->rowCount(), 2);
    enfocar(f.DBGFrm);
    f.DBGFrm->setCurrentIndex(f.DBGFrm->model()->index(0, 0));
    QTest::keyClick(f.DBGFrm, Qt::Key_Right);
    QTest::keyClick(f.DBGFrm, Qt::Key_Down);
    EXPECT_EQ(f.DBGFrm->currentIndex().row(), 1);
    EXPECT_EQ(f.DBGFrm->currentIndex().column(), 1);
    EXPECT_EQ(QApplication::focusWidget(), f.DBGFrm);
    QTest::keyClick(f.DBGFrm, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), f.BitBtnPrelimin);
    QTest::keyClick(f.BitBtnPrelimin, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), f.BitBtnImprimir);
    QTest::keyClick(f.BitBtnImprimir, Qt::Key_Backtab);
    QTest::keyClick(f.BitBtnPrelimin, Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), f.DBGFrm);

    const int todas = f.DBGFrm->model()->rowCount();
    enfocar(f.EdtBuscar);
    QTest::keyClicks(f.EdtBuscar, "no aparece en ninguna fila");
    EXPECT_EQ(f.DBGFrm->model()->rowCount(), 0);
    QTest::keyClick(f.EdtBuscar, Qt::Key_Escape);
    EXPECT_EQ(f.EdtBuscar->text(), "");
    EXPECT_EQ(f.DBGFrm->model()->rowCount(), todas);
    EXPECT_EQ(QApplication::focusWidget(), f.EdtBuscar);
}

// The clerk's previous month: the date menu sets the whole month before today's (across a
// year's turn too) and back to today's; Page Up and Page Down on a date box or its picker move
// both dates a month keeping a month's end. Each closes the selection as a pick does and the
// pickers compare the new dates. The form still opens on the current month.
TEST(FormaListado, MesAnteriorYTeclasDeMesEnLasFechas)
{
    Forma x;
    TFrmNmRiret& f = *x.f;
    EXPECT_EQ(f.EdtFecDesde->text(), DateToStr(TDtmGnLibre::PrimerDiaDelMes(Date())));
    EXPECT_EQ(f.EdtFecHasta->text(), DateToStr(TDtmGnLibre::UltimoDiaDelMes(Date())));
    f.RelojFechas = [] { return EncodeDate(2027, 1, 5); };
    // The menu of every date box and picker holds the four entries.
    for (QWidget* w : std::initializer_list<QWidget*>{f.EdtFecDesde, f.ZsFecDesde, f.EdtFecHasta,
                                                      f.ZsFecHasta}) {
        EXPECT_EQ(w->contextMenuPolicy(), Qt::CustomContextMenu) << qPrintable(w->objectName());
        EXPECT_TRUE(w->actions().contains(f.MesAntes1)) << qPrintable(w->objectName());
        EXPECT_TRUE(w->actions().contains(f.MesDespues1)) << qPrintable(w->objectName());
    }
    QStringList entradas;
    for (QAction* a : f.PpMFechas->actions())
        if (!a->isSeparator())
            entradas << a->text();
    EXPECT_EQ(entradas, (QStringList{"Mes anterior", "Mes en curso", "Un mes antes\tRe Pág",
                                     QString::fromUtf8("Un mes después\tAv Pág")}));

    const auto tecla = [&](QWidget* w, Qt::Key k) {
        enfocar(w);
        QTest::keyClick(w, k);
    };
    const struct
    {
        const char* paso;
        std::function<void()> accion;
        QString desde, hasta;
    } pasos[] = {
        {"menú Mes anterior", [&] { f.MesAnterior1->trigger(); }, D(2026, 12, 1), D(2026, 12, 31)},
        {"Re Pág en el selector Desde", [&] { tecla(f.ZsFecDesde, Qt::Key_PageUp); },
         D(2026, 11, 1), D(2026, 11, 30)},
        {"Av Pág en la caja Hasta", [&] { tecla(f.EdtFecHasta, Qt::Key_PageDown); }, D(2026, 12, 1),
         D(2026, 12, 31)},
        {"Av Pág en el selector Hasta", [&] { tecla(f.ZsFecHasta, Qt::Key_PageDown); },
         D(2027, 1, 1), D(2027, 1, 31)},
        {"otra vez Av Pág", [&] { tecla(f.ZsFecHasta, Qt::Key_PageDown); }, D(2027, 2, 1),
         D(2027, 2, 28)},
        {"y otra", [&] { tecla(f.ZsFecHasta, Qt::Key_PageDown); }, D(2027, 3, 1), D(2027, 3, 31)},
        {"menú Mes en curso", [&] { f.MesEnCurso1->trigger(); }, D(2027, 1, 1), D(2027, 1, 31)},
        {"un rango de días", [&] { x.rango(D(2027, 1, 15), D(2027, 1, 30)); }, D(2027, 1, 15),
         D(2027, 1, 30)},
        {"Av Pág en la caja Desde", [&] { tecla(f.EdtFecDesde, Qt::Key_PageDown); }, D(2027, 2, 15),
         D(2027, 2, 28)},
    };
    for (const auto& p : pasos) {
        x.rango(f.EdtFecDesde->text(), f.EdtFecHasta->text());
        x.seleccionar();
        ASSERT_TRUE(x.dm->QryNmRiret->Active()) << p.paso;
        p.accion();
        EXPECT_EQ(f.EdtFecDesde->text(), p.desde) << p.paso;
        EXPECT_EQ(f.EdtFecHasta->text(), p.hasta) << p.paso;
        if (std::string(p.paso) != "un rango de días") {
            EXPECT_FALSE(x.dm->QryNmRiret->Active()) << p.paso;
        }
    }
    // The pickers compare with the dates the menu and keys left.
    f.ZsFecDesde->SetFecha(D(2027, 3, 1));
    EXPECT_EQ(mensaje([&] { f.ZsFecDesdeClick(); }),
              "La Fecha Desde debe ser Menor a la Fecha Hasta");
}

// The clerk's change of company with a selection on screen asks first; No keeps both.
TEST(FormaListado, CambioDeEmpresaConSeleccionPreguntaAntes)
{
    Forma x;
    x.rango(D(2024, 3, 1), D(2024, 3, 31));
    x.seleccionar();
    // An open selection with rows is the precondition for the question, so the test stops here if
    // the fixture data gives none.
    ASSERT_TRUE(x.dm->QryNmRiret->Active());
    ASSERT_FALSE(x.dm->QryNmRiret->IsEmpty());
    TZsCmbCodigo* c = x.f->cmbEmpresa;
    ASSERT_GT(c->Count(), 1);
    const int antes = c->ItemIndex();
    // Picks an index that differs from the current one, whichever that is; this is why more than
    // one company is required above.
    const int otra = antes == 0 ? 1 : 0;
    x.dialogos->pushButton(mbNo);
    c->SetItemIndex(otra);
    // Qt sends activated for a user's choice and not for a change made in code, so the test sets
    // the index and then emits the signal itself.
    emit c->activated(otra);
    EXPECT_TRUE(x.dialogos->lastMessage().startsWith("Al cambiar de empresa se descarta"));
    EXPECT_EQ(c->ItemIndex(), antes);
    EXPECT_EQ(x.f->Sesion().gSmEmpresaActual, 1);
    EXPECT_FALSE(x.dm->QryNmRiret->IsEmpty());
    x.dialogos->pushButton(mbYes);
    // The refusal put the old index back, so the new one has to be chosen again before the second
    // answer.
    c->SetItemIndex(otra);
    emit c->activated(otra);
    EXPECT_NE(x.f->Sesion().gSmEmpresaActual, 1);
}

TEST(FormaListado, TablaDeEstadosDeBotones)
{
    Forma x;
    x.rango(D(2024, 3, 1), D(2024, 3, 31));
    // The steps run in order on one form, and each starts from the state the previous one left, so
    // moving a row changes what the later rows should expect. Unchecking the box gives "EE--"
    // while the selection is open, but the same handler gives "E---" after the report type step.
    const struct
    {
        const char* evento;
        std::function<void()> accion;
        const char* esperado; // Preliminar, Imprimir, Aceptar, Errores
    } pasos[] = {
        {"selección abierta", [&] { x.seleccionar(); }, "EE--"},
        {"plano marcado",
         [&] {
             // setChecked does not emit clicked, so the click handler is called directly after the
             // state is changed.
             x.f->ChkGenerarPlano->setChecked(true);
             x.f->ChkGenerarPlanoClick();
         },
         "-EE-"},
        {"diálogo con Preliminar deshabilitado", [&] { x.f->PrepararPgina1Click(); }, "-EE-"},
        {"plano desmarcado",
         [&] {
             x.f->ChkGenerarPlano->setChecked(false);
             x.f->ChkGenerarPlanoClick();
         },
         "EE--"},
        {"tipo de reporte", [&] { x.f->RGReporteClick(); }, "----"},
        {"desmarcado sin selección", [&] { x.f->ChkGenerarPlanoClick(); }, "E---"},
        {"selección otra vez", [&] { x.seleccionar(); }, "EE--"},
        {"cambio de empresa", [&] { x.f->cmbEmpresaChange(x.f->cmbEmpresa); }, "----"},
    };
    for (const auto& p : pasos) {
        p.accion();
        EXPECT_EQ(x.estados(), p.esperado) << p.evento;
    }
}

TEST(FormaListado, SelectoresDeFechaYSusMensajes)
{
    Forma x;
    x.rango(D(2024, 3, 1), D(2024, 3, 31));
    x.seleccionar();
    ASSERT_TRUE(x.dm->QryNmRiret->Active());
    // Rows build on each other. 2 April as the start is refused against the end box of 31 March,
    // and 1 February as the end is refused against 1 March; both boxes stay as they were. Equal
    // dates pass, and "Unknown", the picker's value after a cancel, changes no box and gives no
    // message.
    const struct
    {
        bool desde;
        QString elegida;
        const char* error;
        QString cajaDesde, cajaHasta;
    } casos[] = {
        {true, D(2024, 4, 2), "La Fecha Desde debe ser Menor a la Fecha Hasta", D(2024, 3, 1),
         D(2024, 3, 31)},
        {false, D(2024, 2, 1), "Fecha Hasta debe ser Mayor a la Fecha Desde", D(2024, 3, 1),
         D(2024, 3, 31)},
        {true, D(2024, 3, 31), "", D(2024, 3, 31), D(2024, 3, 31)}, // equal dates
        {false, D(2024, 4, 30), "", D(2024, 3, 31), D(2024, 4, 30)},
        {true, "Unknown", "", D(2024, 3, 31), D(2024, 4, 30)},
        // After a cancelled picker the other one compares with the box.
        {false, D(2024, 4, 1), "", D(2024, 3, 31), D(2024, 4, 1)},
    };
    for (const auto& c : casos) {
        TZsFecha* p = c.desde ? x.f->ZsFecDesde : x.f->ZsFecHasta;
        // Setting the date and then calling the click handler imitates a picker that has just
        // returned, without opening the calendar.
        p->SetFecha(c.elegida);
        EXPECT_EQ(mensaje([&] { c.desde ? x.f->ZsFecDesdeClick() : x.f->ZsFecHastaClick(); }),
                  QString::fromUtf8(c.error))
            << qPrintable(c.elegida);
        EXPECT_EQ(x.f->EdtFecDesde->text(), c.cajaDesde);
        EXPECT_EQ(x.f->EdtFecHasta->text(), c.cajaHasta);
        // The first row finds the selection open and closes it even though its date is refused. No
        // row opens it again, so the later ones show that it stays closed.
        EXPECT_FALSE(x.dm->QryNmRiret->Active());
    }
    // The picker's calendar answers through the dialog service.
    ScriptedDialogService::Answer a;
    a.date = EncodeDate(2024, 3, 15);
    x.dialogos->push(a);
    x.f->ZsFecDesde->Ejecutar();
    EXPECT_EQ(x.f->EdtFecDesde->text(), D(2024, 3, 15));
    x.dialogos->pushCancel();
    x.f->ZsFecDesde->Ejecutar();
    EXPECT_EQ(x.f->ZsFecDesde->Fecha(), "Unknown");
}

TEST(FormaListado, ValidacionYDialogoDelPlano)
{
    Forma x;
    const struct
    {
        QString desde, hasta;
        bool seleccion;
        const char* error;
    } casos[] = {
        {"", D(2024, 3, 31), false, "El campo fecha desde no puede ser vacío"},
        {D(2024, 3, 1), "", false, "El campo fecha hasta no puede ser vacío"},
        {"32/13/2024", D(2024, 3, 31), false, "Fecha de inicio No Válida"},
        {D(2024, 3, 1), "xx", false, "Fecha final No Válida"},
        {D(2024, 3, 1), D(2024, 3, 31), false, "No existen registros seleccionados para procesar"},
        {D(2000, 3, 1), D(2000, 3, 31), true, "No existen registros seleccionados para procesar"},
        {D(2024, 3, 1), D(2024, 3, 31), true, ""},
    };
    for (const auto& c : casos) {
        x.dm->QryNmRiret->Close();
        x.rango(c.seleccion ? c.desde : D(2024, 3, 1), c.seleccion ? c.hasta : D(2024, 3, 31));
        if (c.seleccion)
            x.seleccionar();
        x.f->EdtFecDesde->setText(c.desde);
        x.f->EdtFecHasta->setText(c.hasta);
        x.dialogos->clearAsked();
        EXPECT_EQ(mensaje([&] { x.f->BitBtnAceptaClick(); }), QString::fromUtf8(c.error))
            << qPrintable(c.desde);
        if (*c.error) {
            EXPECT_TRUE(x.dialogos->asked().empty()); // no save dialog before the checks pass
        }
    }
    // The last case reached the save dialog, cancelled: nothing more is shown.
    EXPECT_EQ(x.dialogos->lastSave().fileName, "SSRETIRO-emp1-2024-03.csv");
    EXPECT_EQ(x.dialogos->lastSave().defaultExt, "csv");
    EXPECT_EQ(x.dialogos->lastSave().initialDir, ZentarPath("Vire/nm/wrk"));
    EXPECT_EQ(x.dialogos->lastMessage(), "");
    x.f->ChkCabCierre->setChecked(true);
    x.f->PrepararDialogoPlano();
    EXPECT_EQ(x.f->Exportar.fileName, "VARCAFAM-emp1-2024-03.txt");
    EXPECT_EQ(x.f->Exportar.defaultExt, "txt");
    EXPECT_EQ(x.f->Exportar.filter, TFrmNmRiret::FiltroPlano());
    // Reports read their dates first.
    x.f->EdtFecDesde->setText("x");
    EXPECT_EQ(mensaje([&] { x.f->BtnReporteClick(); }),
              "Fecha Desde no se encuentra en formato válido");
    x.f->EdtFecDesde->setText(D(2024, 3, 1));
    x.f->EdtFecHasta->setText("");
    EXPECT_EQ(mensaje([&] { x.f->BtnReporteClick(); }),
              "Fecha Hasta no se encuentra en formato válido");
}

TEST(FormaListado, SeleccionFiltraOrdenaYEnlazaValores)
{
    Forma x;
    x.rango(D(2024, 3, 1), D(2024, 3, 31));
    x.seleccionar([](TZSDBQbeDialogo& d) {
        // Parameters are numbered across the conditions: the status takes QBE_1 and the two ends
        // of the range take QBE_2 and QBE_3. The true in the order entry becomes DESC, so the
        // contracts come back with the latest entry date first.
        d.AgregarCondicion({"ind_acti", TQbeOperador::Igual, "A", {}});
        d.AgregarCondicion({"fec_ingr", TQbeOperador::Entre, D(2024, 3, 1), D(2024, 3, 31)});
        d.AgregarOrden({"fec_ingr", true});
    });
    EXPECT_EQ(x.contratos(), (QStringList{"C2", "C8", "C1"}));
    EXPECT_EQ(x.f->LblCantidadRegistros->text(), "Selección de Empleados (3 Reg.)");
    const QString texto = x.dm->QryNmRiret->CommandText();
    EXPECT_TRUE(texto.endsWith(" AND (CO.IND_ACTI = :QBE_1) AND (CO.FEC_INGR BETWEEN :QBE_2 "
                               "AND :QBE_3) ORDER BY CO.FEC_INGR DESC"))
        << qPrintable(texto);

    // A value holding a quote and a second statement is bound: it matches nothing and
    // changes nothing.
    const int antes = x.base.contratos();
    x.seleccionar([](TZSDBQbeDialogo& d) {
        d.AgregarCondicion({"nro_cont", TQbeOperador::Igual, "C1'; DELETE FROM NM_CONTR; --", {}});
        d.AgregarCondicion({"nro_cont", TQbeOperador::Contiene, "' OR '1'='1", {}});
    });
    EXPECT_TRUE(x.dm->QryNmRiret->Active());
    EXPECT_EQ(x.contratos(), QStringList{});
    EXPECT_EQ(x.base.contratos(), antes);
    // The typed value must travel as a parameter, so no part of it may appear in the command text.
    EXPECT_FALSE(x.dm->QryNmRiret->CommandText().contains("DELETE"));

    // A company change runs the open selection again with " AND 1=0 ": the grid empties.
    x.seleccionar([](TZSDBQbeDialogo& d) {
        d.AgregarCondicion({"ind_acti", TQbeOperador::Igual, "A", {}});
    });
    ASSERT_EQ(x.contratos().size(), 3);
    // Unlike a date picker, which closes the dataset, the company change leaves it active with no
    // rows, so the grid keeps a live but empty source.
    x.f->cmbEmpresaChange(x.f->cmbEmpresa);
    EXPECT_TRUE(x.dm->QryNmRiret->Active());
    EXPECT_EQ(x.dm->QryNmRiret->RecordCount(), 0);
    EXPECT_EQ(x.f->DtsFrm->rowCount(), 0);
    EXPECT_TRUE(x.dm->QryNmRiret->CommandText().contains(" AND 1=0 "));
    // The user's next selection runs without it.
    x.seleccionar([](TZSDBQbeDialogo& d) {
        d.AgregarCondicion({"ind_acti", TQbeOperador::Igual, "A", {}});
    });
    EXPECT_EQ(x.contratos().size(), 3);
    // A value the field's type cannot read keeps the dialog open and changes nothing.
    ScriptedDialogService::Answer a;
    // This answer skips Limpiar and calls accept itself, so the dialog's own validation runs. A
    // refused accept leaves the result short of Accepted, and that is what goes back to the
    // caller.
    a.onModal = [](QDialog* d) {
        auto* q = qobject_cast<TZSDBQbeDialogo*>(d);
        q->AgregarCondicion({"cod_ccos", TQbeOperador::Mayor, "diez", {}});
        q->accept();
        return q->result();
    };
    x.dialogos->push(a);
    x.f->DBQbe1->Ejecutar();
    // The message names the field by its label rather than by cod_ccos. Converting to a standard
    // string lets a failed comparison print readable text.
    EXPECT_EQ(x.dialogos->lastMessage().toStdString(),
              "El valor 'diez' no es válido para el campo \"Centro Costo\"");
    // The three rows of the earlier selection are still there, so the refused value did not run a
    // new query.
    EXPECT_EQ(x.contratos().size(), 3);
}

// The "Movimiento" view beside the form: the months ending with Fecha Hasta's, that month
// marked; a click on a month's bars sets the date boxes to it and the view keeps its months;
// it follows the company box; a span before the first contract is said in it, not raised.
TEST(FormaListado, MovimientoSigueLasFechasYLaEmpresa)
{
    Forma x;
    TFrmNmRiret& f = *x.f;
    x.rango(D(2024, 3, 1), D(2024, 3, 31));
    ASSERT_TRUE(f.BtnMovimiento->isEnabled());
    EXPECT_EQ(f.BtnMovimiento->text(), "&Movimiento");
    f.BtnMovimientoClick();
    TFrmMovimiento* v = f.FrmMovimiento;
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->isVisible());
    const MovimientoPersonal& m = v->Figuras();
    ASSERT_EQ(m.meses.size(), 12);
    EXPECT_EQ(m.meses.last().mes, QDate(2024, 3, 1));
    // March of the fixture: C1, C2, C7 and C8 enter; C3 and C7 leave marked "I".
    EXPECT_EQ(m.meses.last().ingresos, 4);
    EXPECT_EQ(m.meses.last().retiros, 2);
    EXPECT_EQ(v->Grafico->Grafico().categories.size(), 12);
    EXPECT_EQ(v->Grafico->Marcado(), 11);
    EXPECT_EQ(v->TblCentros->rowCount(), 3); // 10, 20 and 99
    EXPECT_FALSE(v->LblMensaje->isVisible());
    // F1 in the view opens the form's help.
    QAction* ayuda = nullptr;
    for (QAction* a : v->actions())
        if (a->shortcut() == QKeySequence(Qt::Key_F1))
            ayuda = a;
    ASSERT_NE(ayuda, nullptr);
    QString abierto;
    f.AbrirArchivoAyuda = [&abierto](const QString& archivo) {
        abierto = archivo;
        return true;
    };
    ayuda->trigger();
    EXPECT_TRUE(abierto.endsWith("/share/zentar/guia/index.html")) << qPrintable(abierto);

    // A click on February's bars: its dates in the boxes, the same months shown.
    v->resize(900, 600);
    QCoreApplication::processEvents();
    QTest::mouseClick(v->Grafico, Qt::LeftButton, {}, v->Grafico->CentroDe(10).toPoint());
    EXPECT_EQ(f.EdtFecDesde->text(), D(2024, 2, 1));
    EXPECT_EQ(f.EdtFecHasta->text(), D(2024, 2, 29));
    EXPECT_EQ(v->Figuras().meses.last().mes, QDate(2024, 3, 1));
    EXPECT_EQ(v->Grafico->Marcado(), 10);
    // The view's report button previews the months the view shows, not those ending with the
    // month just clicked.
    QString paginaReporte;
    ScriptedDialogService::Answer vista;
    vista.onModal = [&paginaReporte](QDialog* d) {
        if (auto* w = qobject_cast<PreviewWindow*>(d))
            paginaReporte = preparedPageText(w->prepared().page(0));
        return int(QDialog::Rejected);
    };
    x.dialogos->push(vista);
    v->findChild<QPushButton*>(QStringLiteral("BtnPreliminarMovimiento"))->click();
    EXPECT_TRUE(paginaReporte.contains("Meses: abr 2023 a mar 2024"))
        << paginaReporte.toStdString();

    // Fecha Hasta past the months shown: they end with its month.
    x.rango(D(2024, 5, 1), D(2024, 5, 31));
    EXPECT_EQ(v->Figuras().meses.last().mes, QDate(2024, 5, 1));
    v->Chk24Meses->setChecked(true);
    EXPECT_EQ(v->Figuras().meses.size(), 24);

    // Before the company's first contract: said in the view, nothing raised.
    x.rango(D(2010, 1, 1), D(2010, 1, 31));
    EXPECT_TRUE(v->Figuras().meses.isEmpty());
    EXPECT_TRUE(v->LblMensaje->text().contains("el primer contrato de la empresa 1"))
        << v->LblMensaje->text().toStdString();
    EXPECT_TRUE(v->Grafico->Grafico().categories.isEmpty());
    // Said once: by the empty chart, not again under it.
    EXPECT_EQ(v->Grafico->Grafico().emptyText, v->LblMensaje->text());
    EXPECT_FALSE(v->LblMensaje->isVisible());

    // The company box: the view shows the other company's figures.
    x.rango(D(2024, 12, 1), D(2024, 12, 31));
    TZsCmbCodigo* c = f.cmbEmpresa;
    const int otra = c->ItemIndex() == 0 ? 1 : 0;
    c->SetItemIndex(otra);
    emit c->activated(otra);
    ASSERT_NE(f.Sesion().gSmEmpresaActual, 1);
    EXPECT_EQ(v->Figuras().empresa, f.Sesion().gSmEmpresaActual);
    EXPECT_EQ(v->Figuras().meses.last().mes, QDate(2024, 12, 1));
}

} // namespace

int main(int argc, char** argv)
{
    // Qt needs the application object before any widget exists, and the tests build whole forms,
    // so it is created first and lives until they have all run.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
