// The process information window on the offscreen platform: the texts it writes, the colour of
// its bar, the stop request seen between items, the end of a process and the details toggle.
#include "platform/core/tdatetime.h"
#include "platform/ui/gauge.h"
#include "progress/UINFOP50.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

QApplication& app()
{
    static int argc = 1;
    static char name[] = "test_UINFOP50";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = new QApplication(argc, argv);
    return *instance;
}

// A clock the test moves by hand.
struct RelojManual
{
    TDateTime ahora = EncodeDateTime(2024, 3, 1, 8, 0, 0, 0);
    void avanzar(int minutos, int segundos, int milisegundos)
    {
        // TDateTime counts in days, so the step is gathered in milliseconds and divided by the
        // 86400000 of a day: 1 s 250 ms adds 1250 / 86400000.
        ahora = ahora + (minutos * 60000.0 + segundos * 1000.0 + milisegundos) / 86400000.0;
    }
};

class FrmInfoP50 : public ::testing::Test
{
protected:
    // The application must exist before the window is built. The window asks the time through the
    // lambda, so moving reloj between two calls is what makes time pass for it, and the tests get
    // exact times without waiting.
    void SetUp() override
    {
        app();
        frm = std::make_unique<TFrmInfoP50>();
        frm->setReloj([this] { return reloj.ahora; });
    }

    QColor colorBarra() const { return frm->GBarraDeAvance->foreColor(); }

    // Declared before frm so that it is destroyed after it: the window's clock lambda reads this
    // member.
    RelojManual reloj;
    std::unique_ptr<TFrmInfoP50> frm;
};

// The start texts are padded to two digits, while a measured item time is not: "00m:00s:00ms"
// here, "0m:2s:0ms" after an item of two seconds.
TEST_F(FrmInfoP50, InicializarConReinicioDejaElEstadoDeInicio)
{
    frm->Inicializar(120, true);
    EXPECT_TRUE(frm->isVisible());
    EXPECT_EQ(frm->LItemActual->text(), "0 de 120");
    EXPECT_EQ(frm->LUltimoTiempo->text(), "00m:00s:00ms");
    EXPECT_EQ(frm->LTiempoTranscurrido->text(), "0h:00m:00s");
    EXPECT_EQ(frm->LNumeroDeErroresProducidos->text(), "0");
    EXPECT_EQ(frm->LNombreItemActual->text(), "");
    EXPECT_EQ(frm->LMensajeDelProceso->text(), "");
    EXPECT_EQ(frm->LUltimoError->text(), "");
    EXPECT_FALSE(frm->BSalir->isEnabled());
    EXPECT_TRUE(frm->BDetenerProceso->isEnabled());
    EXPECT_TRUE(frm->ContinuarProceso());
    EXPECT_EQ(colorBarra(), QColor(0, 255, 0));
    EXPECT_EQ(frm->GBarraDeAvance->maxValue(), 120);
    EXPECT_EQ(frm->GBarraDeAvance->progress(), 0);
}

// The first run leaves one error, a time of two seconds and a stop request, and all three have to
// outlive a second start without reset. The counter, its total and the bar with its colour start
// again. A third start, with reset, clears the stop, the message and the error count.
TEST_F(FrmInfoP50, InicializarSinReinicioConservaErroresTiemposYBotones)
{
    frm->Inicializar(5, true);
    frm->NombreItemActual("A");
    reloj.avanzar(0, 2, 0);
    frm->UltimoError("falla");
    frm->ItemActualTerminado();
    frm->BDetenerProceso->click();

    frm->Inicializar(8, false);
    EXPECT_EQ(frm->LItemActual->text(), "0 de 8");
    EXPECT_EQ(frm->LNumeroDeErroresProducidos->text(), "1");
    EXPECT_EQ(frm->LUltimoError->text(), "A: falla");
    EXPECT_EQ(frm->LUltimoTiempo->text(), "0m:2s:0ms");
    EXPECT_FALSE(frm->BSalir->isEnabled());
    EXPECT_FALSE(frm->ContinuarProceso());
    // The message is not touched while stopped; the bar starts again.
    EXPECT_EQ(frm->LMensajeDelProceso->text(), "DETENIENDO EL PROCESO...");
    EXPECT_EQ(frm->GBarraDeAvance->progress(), 0);
    EXPECT_EQ(colorBarra(), QColor(0, 255, 0));

    frm->Inicializar(8, true);
    EXPECT_TRUE(frm->ContinuarProceso());
    EXPECT_EQ(frm->LMensajeDelProceso->text(), "");
    EXPECT_EQ(frm->LNumeroDeErroresProducidos->text(), "0");
}

// Employee numbers are written without decimals, rounded: 98765.6 becomes 98766. An item number
// given by the caller replaces the running counter, and the next item without one goes on from
// there: 50, then 51.
TEST_F(FrmInfoP50, ItemsMuestranTextoYContador)
{
    frm->Inicializar(120, true);
    frm->EmpleadoActual(1234567.0L, "PEREZ GOMEZ JUAN");
    EXPECT_EQ(frm->LNombreItemActual->text(), "1234567   PEREZ GOMEZ JUAN");
    EXPECT_EQ(frm->LItemActual->text(), "1 de 120");
    frm->ItemActualTerminado();

    frm->EmpleadoActual(98765.6L, "RUIZ ANA");
    EXPECT_EQ(frm->LNombreItemActual->text(), "98766   RUIZ ANA");
    EXPECT_EQ(frm->LItemActual->text(), "2 de 120");

    frm->EmpleadoActual(42.0L, "LOPEZ", 50);
    EXPECT_EQ(frm->LNombreItemActual->text(), "42   LOPEZ");
    EXPECT_EQ(frm->LItemActual->text(), "50 de 120");
    frm->NombreItemActual("Contrato 7");
    EXPECT_EQ(frm->LItemActual->text(), "51 de 120");
    frm->NombreItemActual("Contrato 9", 9);
    EXPECT_EQ(frm->LNombreItemActual->text(), "Contrato 9");
    EXPECT_EQ(frm->LItemActual->text(), "9 de 120");
}

TEST_F(FrmInfoP50, UltimoErrorNombraElItemYCuenta)
{
    frm->Inicializar(120, true);
    frm->EmpleadoActual(1234567.0L, "PEREZ");
    frm->UltimoError("No existe la variable");
    EXPECT_EQ(frm->LUltimoError->text(), "1234567   PEREZ: No existe la variable");
    EXPECT_EQ(frm->LNumeroDeErroresProducidos->text(), "1");
    frm->ItemActualTerminado();

    frm->NombreItemActual("<b>X</b>");
    frm->UltimoError("otra");
    EXPECT_EQ(frm->LNumeroDeErroresProducidos->text(), "2");
    // Item texts and messages are shown as they are, never read as markup.
    EXPECT_EQ(frm->LUltimoError->textFormat(), Qt::PlainText);
    EXPECT_EQ(frm->LNombreItemActual->textFormat(), Qt::PlainText);

    // An empty message wipes the error line and leaves the count at 2.
    frm->UltimoError("");
    EXPECT_EQ(frm->LUltimoError->text(), "");
    EXPECT_EQ(frm->LNumeroDeErroresProducidos->text(), "2");
}

// The elapsed time runs from the first item, not from Inicializar, and is cut to whole seconds:
// 1.250 s plus 63 min 4.007 s is 1 h 3 min 5.257 s, shown as 1h:03m:05s. Ten seconds more, closed
// by Finalizar with no item running, give 1h:03m:15s.
TEST_F(FrmInfoP50, TiemposDelItemYTranscurrido)
{
    frm->Inicializar(10, true);
    reloj.avanzar(5, 0, 0); // time before the first item does not count
    frm->NombreItemActual("uno");
    reloj.avanzar(0, 1, 250);
    frm->ItemActualTerminado();
    EXPECT_EQ(frm->LUltimoTiempo->text(), "0m:1s:250ms");
    EXPECT_EQ(frm->LTiempoTranscurrido->text(), "0h:00m:01s");

    frm->NombreItemActual("dos");
    reloj.avanzar(63, 4, 7); // hours are not shown in the item time
    frm->ItemActualTerminado();
    EXPECT_EQ(frm->LUltimoTiempo->text(), "3m:4s:7ms");
    EXPECT_EQ(frm->LTiempoTranscurrido->text(), "1h:03m:05s");

    reloj.avanzar(0, 10, 0);
    frm->Finalizar();
    EXPECT_EQ(frm->LTiempoTranscurrido->text(), "1h:03m:15s");
}

// With no item started there is no starting time to measure from, so the two minutes are not
// counted.
TEST_F(FrmInfoP50, FinalizarSinItemsDejaElTiempoEnCero)
{
    frm->Inicializar(3, true);
    reloj.avanzar(2, 0, 0);
    frm->Finalizar();
    EXPECT_EQ(frm->LTiempoTranscurrido->text(), "0h:00m:00s");
}

struct CasoColor
{
    int total;
    std::vector<QColor> trasCadaItem; // the bar's colour after each finished item
};

// The parameter comes in through WithParamInterface because FrmInfoP50 is already a Test;
// TestWithParam would bring in a second Test base.
class ColorDeLaBarra : public FrmInfoP50, public ::testing::WithParamInterface<CasoColor>
{
};

TEST_P(ColorDeLaBarra, PasaDeVerdeAAmarilloARojoYTerminaAzul)
{
    const CasoColor& caso = GetParam();
    frm->Inicializar(caso.total, true);
    // The number of items finished comes from the list of colours, not from total, which lets a
    // case finish more items than it announced: three of 2, and one of 0.
    for (size_t i = 0; i < caso.trasCadaItem.size(); ++i) {
        frm->NombreItemActual(QString::number(i + 1));
        frm->ItemActualTerminado();
        EXPECT_EQ(colorBarra(), caso.trasCadaItem[i]) << "item " << i + 1;
    }
    frm->Finalizar();
    EXPECT_EQ(colorBarra(), QColor(0, 0, 255));
}

// The colour moves by 510 / total per item, 510 being the 255 that red gains plus the 255 that
// green loses. Items up to half of the total add to red, later ones take from green. For 3 items
// the step is 170: item 1 gives red 170, item 2 is past 1.5 and takes green down to 85.
INSTANTIATE_TEST_SUITE_P(
    Totales, ColorDeLaBarra,
    ::testing::Values(
        // step 127.5: red cut to 127, then 255 (2 of 4 is not past half), green down to 0
        CasoColor{4, {{127, 255, 0}, {255, 255, 0}, {255, 127, 0}, {255, 0, 0}}},
        // step 510: past half at once, green below 0 is held at 0: black
        CasoColor{1, {{0, 0, 0}}},
        // step 170: green 85 then -85 held at 0
        CasoColor{3, {{170, 255, 0}, {170, 85, 0}, {170, 0, 0}}},
        // more items than announced: the bar stays full and the colour stays at 0
        CasoColor{2, {{255, 255, 0}, {255, 0, 0}, {255, 0, 0}}},
        // an empty process counts as one item for the step, so nothing divides by zero
        CasoColor{0, {{0, 0, 0}}}));

TEST_F(FrmInfoP50, TotalCeroNoDivideYMuestraElTotalDado)
{
    frm->Inicializar(0, true);
    EXPECT_EQ(frm->LItemActual->text(), "0 de 0");
    EXPECT_EQ(frm->GBarraDeAvance->maxValue(), 1);
    EXPECT_EQ(colorBarra(), QColor(0, 255, 0));
}

// Finishing with a number sets the bar to it, and finishing without one then moves it on by one,
// from 8 to 9. The colour moves one step per finished item, whatever the number, so red is still 0
// here.
TEST_F(FrmInfoP50, TerminadoConNumeroFijaLaBarra)
{
    frm->Inicializar(10, true);
    frm->NombreItemActual("x", 8);
    frm->EmpleadoActualTerminado(8);
    EXPECT_EQ(frm->GBarraDeAvance->progress(), 8);
    // 8 of 10 is past half: green moves by one step of 51
    EXPECT_EQ(colorBarra(), QColor(0, 204, 0));
    frm->EmpleadoActualTerminado();
    EXPECT_EQ(frm->GBarraDeAvance->progress(), 9);
}

struct CasoFin
{
    bool detener;
    const char* mensaje;
};

class FinDelProceso : public FrmInfoP50, public ::testing::WithParamInterface<CasoFin>
{
};

// Once a stop is asked for, its message wins: a later MensajeDelProceso is ignored and Finalizar
// keeps the text instead of writing "PROCESO TERMINADO". The exit button stays disabled until
// Finalizar, which swaps the state of the two buttons.
TEST_P(FinDelProceso, FinalizarMuestraElFinOConservaLaDetencion)
{
    frm->Inicializar(4, true);
    frm->MensajeDelProceso("Generando archivo");
    EXPECT_EQ(frm->LMensajeDelProceso->text(), "Generando archivo");
    frm->NombreItemActual("uno");
    if (GetParam().detener) {
        QTest::mouseClick(frm->BDetenerProceso, Qt::LeftButton);
        EXPECT_FALSE(frm->ContinuarProceso());
        EXPECT_EQ(frm->LMensajeDelProceso->text(), "DETENIENDO EL PROCESO...");
        EXPECT_FALSE(frm->BSalir->isEnabled());
        EXPECT_TRUE(frm->BDetenerProceso->isEnabled());
        frm->MensajeDelProceso("no se muestra");
    }
    frm->ItemActualTerminado();
    frm->Finalizar();
    EXPECT_EQ(frm->LMensajeDelProceso->text(), GetParam().mensaje);
    EXPECT_TRUE(frm->BSalir->isEnabled());
    EXPECT_FALSE(frm->BDetenerProceso->isEnabled());
    EXPECT_EQ(colorBarra(), QColor(0, 0, 255));

    QTest::mouseClick(frm->BSalir, Qt::LeftButton);
    EXPECT_FALSE(frm->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Casos, FinDelProceso,
                         ::testing::Values(CasoFin{false, "PROCESO TERMINADO"},
                                           CasoFin{true, "DETENIENDO EL PROCESO..."}));

TEST_F(FrmInfoP50, ClicEnDetenerDuranteElProcesoSeVeEntreItems)
{
    const int total = 50;
    const int clicTrasItem = 10;
    frm->Inicializar(total, true);
    int procesados = 0;
    // Each turn asks, starts and finishes. Item 10 queues the click, item 11 handles it while
    // starting and is still finished, and the question before item 12 ends the loop, which leaves
    // procesados at 11.
    for (int i = 1; i <= total && frm->ContinuarProceso(); ++i) {
        frm->EmpleadoActual(1000.0L + i, "EMPLEADO");
        frm->EmpleadoActualTerminado();
        ++procesados;
        if (i == clicTrasItem) {
            // A click that waits in the queue, as a person's click does while the process runs.
            QMetaObject::invokeMethod(
                frm.get(), [this] { QTest::mouseClick(frm->BDetenerProceso, Qt::LeftButton); },
                Qt::QueuedConnection);
            // Asking does not run the event queue: the click is already waiting and the answer is
            // still true.
            EXPECT_TRUE(frm->ContinuarProceso());
        }
    }
    frm->Finalizar();
    // The click is handled when the next item starts; that item still ends, then the loop stops.
    EXPECT_EQ(procesados, clicTrasItem + 1);
    EXPECT_EQ(frm->LItemActual->text(), "11 de 50");
    EXPECT_EQ(frm->LMensajeDelProceso->text(), "DETENIENDO EL PROCESO...");
    EXPECT_EQ(frm->GBarraDeAvance->progress(), clicTrasItem + 1);
    EXPECT_TRUE(frm->BSalir->isEnabled());
}

// The clock stands at 0 ms for the start, which is shown, at 0 and 10 ms for the first two items,
// which are not, and at 50 ms for the third, past the interval of 40.
TEST_F(FrmInfoP50, ConIntervaloMuestraElEstadoUnaVezPorIntervaloYVeLaDetencion)
{
    frm->SetIntervaloRefresco(40);
    frm->Inicializar(100, true);
    EXPECT_EQ(frm->LItemActual->text(), "0 de 100");
    // Within the interval the state is kept, not shown.
    frm->EmpleadoActual(1.0L, "UNO");
    frm->EmpleadoActualTerminado();
    reloj.avanzar(0, 0, 10);
    frm->EmpleadoActual(2.0L, "DOS");
    frm->UltimoError("falla");
    frm->EmpleadoActualTerminado();
    EXPECT_EQ(frm->LItemActual->text(), "0 de 100");
    EXPECT_EQ(frm->LNombreItemActual->text(), "");
    EXPECT_EQ(frm->LNumeroDeErroresProducidos->text(), "0");
    EXPECT_EQ(frm->GBarraDeAvance->progress(), 0);
    // Once it has passed, the next item shows everything that happened.
    reloj.avanzar(0, 0, 40);
    frm->EmpleadoActual(3.0L, "TRES");
    EXPECT_EQ(frm->LItemActual->text(), "3 de 100");
    EXPECT_EQ(frm->LNombreItemActual->text(), "3   TRES");
    EXPECT_EQ(frm->LNumeroDeErroresProducidos->text(), "1");
    EXPECT_EQ(frm->LUltimoError->text(), "2   DOS: falla");
    // Two, not three: the third item has started but is not finished.
    EXPECT_EQ(frm->GBarraDeAvance->progress(), 2);
    EXPECT_EQ(frm->LUltimoTiempo->text(), "0m:0s:0ms");
    // The colour moved at every item, shown or not: 5.1 per item up to half way.
    EXPECT_EQ(colorBarra(), QColor(10, 255, 0));
    // A stop is seen at the next item whatever the interval.
    frm->EmpleadoActualTerminado();
    QMetaObject::invokeMethod(
        frm.get(), [this] { QTest::mouseClick(frm->BDetenerProceso, Qt::LeftButton); },
        Qt::QueuedConnection);
    // No time has passed since the last showing, so the display is not due, yet the waiting click
    // is handled.
    frm->EmpleadoActual(4.0L, "CUATRO");
    EXPECT_FALSE(frm->ContinuarProceso());
    frm->EmpleadoActualTerminado();
    // The end shows the last state at once.
    reloj.avanzar(0, 0, 5);
    // Just 5 ms have passed since the last showing, and Finalizar shows the state all the same.
    // The whole run took 55 ms, hence an elapsed time of zero seconds.
    frm->Finalizar();
    EXPECT_EQ(frm->LItemActual->text(), "4 de 100");
    EXPECT_EQ(frm->GBarraDeAvance->progress(), 4);
    EXPECT_EQ(frm->LTiempoTranscurrido->text(), "0h:00m:00s");
    EXPECT_TRUE(frm->BSalir->isEnabled());
}

TEST_F(FrmInfoP50, VerDetallesDosVecesDevuelveLaDisposicion)
{
    frm->Inicializar(10, true);
    QApplication::processEvents();
    ASSERT_EQ(frm->size(), QSize(507, 181));
    ASSERT_EQ(frm->GBTiempos->height(), 60);
    // A hidden widget is recorded as an empty rectangle, so comparing two lists checks visibility
    // and position together.
    auto disposicion = [this] {
        QList<QRect> r;
        for (QWidget* w : frm->findChildren<QWidget*>())
            r << (w->isVisible() ? w->geometry() : QRect());
        return r;
    };
    const QList<QRect> inicial = disposicion();

    // Hiding the details takes 89 and 26 pixels from the window, 181 to 66, and the same 26 from
    // the group of times, 60 to 34. The second click has to give back exactly those. The button
    // text has to stay as it is after hiding.
    QTest::mouseClick(frm->SBVerDetalles, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_FALSE(frm->PSuperior->isVisible());
    EXPECT_FALSE(frm->PSuperior1->isVisible());
    EXPECT_TRUE(frm->GBarraDeAvance->isVisible());
    EXPECT_EQ(frm->height(), 181 - 89 - 26);
    EXPECT_EQ(frm->GBTiempos->height(), 60 - 26);
    EXPECT_EQ(frm->SBVerDetalles->text(), "&Ver Detalles");

    QTest::mouseClick(frm->SBVerDetalles, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_TRUE(frm->PSuperior->isVisible());
    EXPECT_EQ(frm->size(), QSize(507, 181));
    EXPECT_EQ(frm->GBTiempos->height(), 60);
    EXPECT_EQ(disposicion(), inicial);
}

// No Inicializar has run here: the process counts as stopped and both buttons are enabled. Equal
// minimum and maximum sizes make the window fixed.
TEST_F(FrmInfoP50, VentanaConSusNombresYTextos)
{
    EXPECT_EQ(frm->windowTitle(), "Información del Proceso");
    EXPECT_EQ(frm->GBTiempos->title(), " Estadísticas ");
    EXPECT_EQ(frm->minimumSize(), frm->maximumSize());
    EXPECT_FALSE(frm->ContinuarProceso());
    EXPECT_TRUE(frm->BSalir->isEnabled());
    EXPECT_TRUE(frm->BDetenerProceso->isEnabled());
    // findChild searches by object name, so this checks the names the widgets carry at run time,
    // not the members of the class.
    for (const char* nombre :
         {"PSuperior", "LNombreItemActual", "LItemActual", "LMensajeDelProceso", "LUltimoError",
          "LNumeroDeErroresProducidos", "GBTiempos", "PSuperior1", "LUltimoTiempo",
          "LTiempoTranscurrido", "GBarraDeAvance", "SBVerDetalles", "BDetenerProceso", "BSalir"})
        EXPECT_NE(frm->findChild<QWidget*>(nombre), nullptr) << nombre;
    std::vector<QString> textos;
    for (QLabel* l : frm->findChildren<QLabel*>())
        textos.push_back(l->text());
    for (const char* t : {"Mensaje del Proceso:", "Ultimo Error:", "Número de errores producidos:",
                          "Ultimo tiempo Registrado:", "Tiempo Transcurrido:"}) {
        const QString texto = QString::fromUtf8(t);
        EXPECT_NE(std::find(textos.begin(), textos.end(), texto), textos.end()) << t;
    }
    EXPECT_EQ(frm->BDetenerProceso->text(), "Detener Proceso");
    EXPECT_EQ(frm->BSalir->text(), "&Salir");
}

} // namespace
