// The real dialog service's message box: it shows its whole text and its whole title, whatever
// window it stands over; its save dialog asks before replacing a file, in its own words.
#include "platform/ui/dialogservice.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

QApplication& app()
{
    static int argc = 1;
    static char name[] = "test_dialogservice";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = new QApplication(argc, argv);
    return *instance;
}

// What the box showed, measured while it was on screen.
struct Medida
{
    bool visto = false;
    int anchoEtiqueta = 0, altoEtiqueta = 0;
    int anchoTexto = 0;    // widest line of the text in the label's font
    int altoNecesario = 0; // height the label needs at its width when it wraps
    bool ajusta = false;   // the label wraps its lines
    int anchoCaja = 0, anchoTitulo = 0;
};

// Measures the box once it is up, then answers it; until then looks again a little later.
void MedirAlVerse(Medida& m)
{
    auto* caja = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!caja || !caja->isVisible()) {
        QTimer::singleShot(10, [&m] { MedirAlVerse(m); });
        return;
    }
    auto* etiqueta = caja->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (etiqueta) {
        m.visto = true;
        m.anchoEtiqueta = etiqueta->contentsRect().width();
        m.altoEtiqueta = etiqueta->contentsRect().height();
        m.ajusta = etiqueta->wordWrap();
        for (const QString& linea : etiqueta->text().split('\n'))
            m.anchoTexto = std::max(m.anchoTexto, etiqueta->fontMetrics().horizontalAdvance(linea));
        if (m.ajusta)
            m.altoNecesario = etiqueta->heightForWidth(etiqueta->width());
        m.anchoCaja = caja->width();
        m.anchoTitulo = caja->fontMetrics().horizontalAdvance(caja->windowTitle());
    }
    caja->done(0);
}

// Shows a message through the real service and measures the box once it is up, then answers.
Medida Mostrar(QWidget* padre, const QString& titulo, const QString& texto, MsgIcon icono)
{
    std::unique_ptr<DialogService> anterior =
        DialogService::setInstance(std::make_unique<QtDialogService>());
    Medida m;
    QTimer::singleShot(0, [&m] { MedirAlVerse(m); });
    DialogService::instance().message(padre, titulo, texto, icono, mbOK);
    DialogService::setInstance(std::move(anterior));
    return m;
}

struct CasoCaja
{
    const char* caso;
    const char* titulo;
    const char* texto;
    MsgIcon icono;
    bool padreConLetraPequena; // over a window with an 11 px font (the progress window)
};

class CajaDeMensaje : public ::testing::TestWithParam<CasoCaja>
{
};

// The label gets at least its text's width (or, when the text wraps, the height its lines
// need), and the box at least its title's.
TEST_P(CajaDeMensaje, MuestraTodoSuTextoYSuTitulo)
{
    app();
    const CasoCaja& c = GetParam();
    std::unique_ptr<QWidget> padre;
    if (c.padreConLetraPequena) {
        padre = std::make_unique<QWidget>(nullptr, Qt::Dialog);
        QFont letra = padre->font();
        letra.setPixelSize(11);
        padre->setFont(letra);
        padre->resize(500, 200);
        padre->show();
        padre->activateWindow();
    }
    const Medida m =
        Mostrar(padre.get(), QString::fromUtf8(c.titulo), QString::fromUtf8(c.texto), c.icono);
    ASSERT_TRUE(m.visto);
    if (m.ajusta)
        EXPECT_GE(m.altoEtiqueta, m.altoNecesario);
    else
        EXPECT_GE(m.anchoEtiqueta, m.anchoTexto);
    EXPECT_GE(m.anchoCaja, m.anchoTitulo);
}

INSTANTIATE_TEST_SUITE_P(
    Textos, CajaDeMensaje,
    ::testing::Values(
        CasoCaja{"FinConErrores", "Listado de Ingresos y Retiros",
                 "Proceso Terminado con Errores. Por Favor Verifique", MsgIcon::Information, true},
        CasoCaja{"FinConErroresSinPadre", "Listado de Ingresos y Retiros",
                 "Proceso Terminado con Errores. Por Favor Verifique", MsgIcon::Information, false},
        CasoCaja{"TituloLargoTextoCorto",
                 "GESTION ADMON. DE REC. HUMANOS - Nómina - Listado de Ingresos y Retiros", "Ok",
                 MsgIcon::Information, false},
        CasoCaja{"TituloLargoSinIcono",
                 "GESTION ADMON. DE REC. HUMANOS - Nómina - Listado de Ingresos y Retiros", "Ok",
                 MsgIcon::None, true},
        CasoCaja{"VariasLineas", "Zentar",
                 "No hay registros seleccionados para exportar.\rHaga primero una selección con "
                 "el botón \"Selección\".",
                 MsgIcon::Warning, true},
        CasoCaja{"TextoQueSeParte", "Zentar",
                 "No se pudo crear el archivo /tmp/una/carpeta/bastante/larga/para/el/archivo/"
                 "plano/SSRETIRO.csv: no tiene permiso para escribir en la carpeta. Elija otra "
                 "carpeta y vuelva a intentarlo, o consulte con el administrador del sistema.",
                 MsgIcon::Error, false}),
    [](const ::testing::TestParamInfo<CasoCaja>& i) { return std::string(i.param.caso); });

// The real save dialog over an existing file: Qt's own question is never shown; the service
// asks in its own words (the file named, Sí / No), No shows the dialog again on the same name,
// Sí gives the name. With overwritePrompt off nothing is asked.
TEST(DialogoGuardar, PreguntaAntesDeReemplazarUnArchivo)
{
    app();
    QTemporaryDir dir;
    const QString archivo = dir.filePath(QStringLiteral("SSRETIRO.csv"));
    {
        QFile f(archivo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("ANTERIOR");
    }
    std::unique_ptr<DialogService> anterior =
        DialogService::setInstance(std::make_unique<QtDialogService>());
    // What the clerk does in each window that comes up, in order; what each window showed.
    struct Paso
    {
        const char* ventana; // "archivo" or "pregunta"
        QString hacer;       // archivo: the name to accept ("" cancels); pregunta: "Sí" or "No"
    };
    std::vector<Paso> pasos;
    QStringList visto;
    // Looks at the window up every few milliseconds while the service runs its dialogs.
    QTimer reloj;
    reloj.setInterval(10);
    QObject::connect(&reloj, &QTimer::timeout, [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (pasos.empty())
            return;
        auto* dialogo = qobject_cast<QFileDialog*>(w);
        auto* caja = qobject_cast<QMessageBox*>(w);
        const Paso paso = pasos.front();
        if (dialogo && dialogo->isVisible() && QLatin1String(paso.ventana) == "archivo") {
            pasos.erase(pasos.begin());
            visto << QStringLiteral("archivo: ") + dialogo->selectedFiles().value(0);
            if (paso.hacer.isEmpty()) {
                dialogo->reject();
            } else {
                dialogo->selectFile(paso.hacer);
                QMetaObject::invokeMethod(dialogo, "accept");
            }
        } else if (caja && caja->isVisible() && QLatin1String(paso.ventana) == "pregunta") {
            pasos.erase(pasos.begin());
            // The default answer (Enter) is the one that changes nothing.
            const QPushButton* porDefecto = caja->defaultButton();
            visto << QStringLiteral("pregunta: ") + caja->text() + QStringLiteral(" [") +
                         (porDefecto ? porDefecto->text().remove('&') : QString()) +
                         QStringLiteral("]");
            for (QAbstractButton* b : caja->buttons())
                if (b->text().remove('&') == paso.hacer)
                    b->click();
        } else if (caja && caja->isVisible()) {
            visto << QStringLiteral("otra pregunta: ") + caja->text();
            caja->done(0);
        }
    });
    SaveDialogSettings s;
    s.title = QStringLiteral("Zentar - Exportar ");
    s.defaultExt = QStringLiteral("csv");
    s.initialDir = dir.path();
    s.fileName = QStringLiteral("SSRETIRO");

    pasos = {{"archivo", archivo}, {"pregunta", QStringLiteral("No")}, {"archivo", QString()}};
    reloj.start();
    EXPECT_FALSE(DialogService::instance().saveFile(nullptr, s));
    const QString pregunta =
        QStringLiteral("pregunta: El archivo \"%1\" ya existe.\n¿Desea reemplazarlo? [No]")
            .arg(archivo);
    EXPECT_EQ(visto, (QStringList{QStringLiteral("archivo: ") + dir.filePath("SSRETIRO.csv"),
                                  pregunta, QStringLiteral("archivo: ") + archivo}));
    EXPECT_TRUE(pasos.empty());

    visto.clear();
    pasos = {{"archivo", archivo}, {"pregunta", QStringLiteral("Sí")}};
    reloj.start();
    EXPECT_TRUE(DialogService::instance().saveFile(nullptr, s));
    EXPECT_EQ(s.fileName, archivo);
    EXPECT_EQ(visto.size(), 2);
    EXPECT_TRUE(pasos.empty());

    visto.clear();
    s.overwritePrompt = false;
    pasos = {{"archivo", archivo}};
    reloj.start();
    EXPECT_TRUE(DialogService::instance().saveFile(nullptr, s));
    EXPECT_EQ(visto.size(), 1) << visto.join('|').toStdString();
    reloj.stop();
    DialogService::setInstance(std::move(anterior));
}

} // namespace
