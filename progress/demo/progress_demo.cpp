// A long process driven through the process information window, to look at the window as a
// person would: items with a short pause each, an error every seventh item, and optionally a
// stop click, the details hidden, and pictures of the window taken along the way.
//
//   zentar-progress-demo [--items N] [--delay-ms D] [--stop-at K] [--hide-details]
//                        [--grab-at K --grab FILE.png] [--grab-end FILE.png] [--exit]
#include "progress/UINFOP50.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QPixmap>
#include <QThread>
#include <QToolButton>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCommandLineParser cl;
    cl.addHelpOption();
    const QCommandLineOption items(QStringLiteral("items"), QStringLiteral("items"),
                                   QStringLiteral("N"), QStringLiteral("120"));
    const QCommandLineOption delay(QStringLiteral("delay-ms"), QStringLiteral("pause"),
                                   QStringLiteral("D"), QStringLiteral("40"));
    const QCommandLineOption stopAt(QStringLiteral("stop-at"), QStringLiteral("stop click"),
                                    QStringLiteral("K"), QStringLiteral("0"));
    const QCommandLineOption grabAt(QStringLiteral("grab-at"), QStringLiteral("grab item"),
                                    QStringLiteral("K"), QStringLiteral("0"));
    const QCommandLineOption grab(QStringLiteral("grab"), QStringLiteral("picture"),
                                  QStringLiteral("FILE"));
    const QCommandLineOption grabEnd(QStringLiteral("grab-end"), QStringLiteral("end picture"),
                                     QStringLiteral("FILE"));
    const QCommandLineOption hide(QStringLiteral("hide-details"), QStringLiteral("no details"));
    const QCommandLineOption exitAtEnd(QStringLiteral("exit"), QStringLiteral("quit at end"));
    cl.addOptions({items, delay, stopAt, grabAt, grab, grabEnd, hide, exitAtEnd});
    cl.process(app);

    const int total = cl.value(items).toInt();
    const int pausa = cl.value(delay).toInt();
    const int detenerEn = cl.value(stopAt).toInt();
    const int fotoEn = cl.value(grabAt).toInt();

    TFrmInfoP50 frm;
    if (cl.isSet(hide))
        frm.SBVerDetalles->click();
    frm.Inicializar(total, true);
    frm.MensajeDelProceso(QStringLiteral("Generando archivo plano..."));
    int hechos = 0;
    for (int i = 1; i <= total && frm.ContinuarProceso(); ++i) {
        const QString nombre =
            QStringLiteral("EMPLEADO DE PRUEBA %1").arg(i, 4, 10, QLatin1Char('0'));
        frm.EmpleadoActual(79000000.0L + i * 137, nombre);
        QThread::msleep(pausa);
        if (i % 7 == 0)
            frm.UltimoError(QStringLiteral("No existe la variable del contrato %1").arg(i));
        frm.EmpleadoActualTerminado();
        ++hechos;
        if (i == detenerEn)
            frm.BDetenerProceso->click();
        if (i == fotoEn && cl.isSet(grab))
            frm.grab().save(cl.value(grab));
    }
    frm.Finalizar();
    app.processEvents();
    if (cl.isSet(grabEnd))
        frm.grab().save(cl.value(grabEnd));
    std::printf("%d de %d\n", hechos, total);
    if (cl.isSet(exitAtEnd))
        return 0;
    QObject::connect(frm.BSalir, &QToolButton::clicked, &app, &QApplication::quit);
    return app.exec();
}
