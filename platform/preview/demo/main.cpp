// A sample report shown in the preview window, for looking at the engine as a user would.
//   zentar-report-demo                 opens the preview
//   zentar-report-demo --pdf FILE      exports the sample to PDF (also --rtf, --xlsx, --bmp)
//   zentar-report-demo --shot FILE     saves a picture of the preview window and exits
//   zentar-report-demo --print FILE    presses the preview's print button and, in the print
//                                      dialog, prints to the PDF file FILE, then exits
#include "platform/preview/previewwindow.h"
#include "platform/report/report.h"
#include "platform/report/reportexport.h"
#include "platform/ui/dialogservice.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPrintDialog>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

// Builds a sample report in memory and then exports it to a file or shows it in the preview
// window. The rows, the company record and the picture drawn here are handed to the report as data
// sources, and handlers supply the values that belong to no source. An export option ends the
// program before a window is made. Otherwise the preview hook and, for a scripted print, the
// dialog service are put in place first, because showReport() returns only when the window has
// closed.
QByteArray logo()
{
    QImage img(220, 180, QImage::Format_RGB32);
    // A new QImage holds undefined pixels, so the white ground has to be painted before the disc.
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(31, 78, 140));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRect(20, 10, 160, 160));
    p.setPen(Qt::white);
    QFont f(QStringLiteral("Liberation Sans"), 60, QFont::Bold);
    p.setFont(f);
    p.drawText(QRect(20, 10, 160, 160), Qt::AlignCenter, QStringLiteral("Z"));
    // The painter must let go of the image before it is encoded below.
    p.end();
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    return bytes;
}

} // namespace

// Returns 1 when the report cannot be loaded, exported or shown, with the reason on the standard
// error, and 0 otherwise.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("GESTION ADMON. DE REC. HUMANOS"));

    // Both sources are declared before the report, which is given their addresses: locals are
    // destroyed in reverse order, so they outlive it.
    MemoryReportSource empresa({"NOM_EMPR", "NIT_EMPR", "BMP_REPO"});
    empresa.appendRow({Variant("COMPAÑÍA DE SERVICIOS ANDINOS S.A."), Variant("890.900.123-4"),
                       Variant::fromBinary(logo())});
    MemoryReportSource rows({"COD_DPTO", "NOM_DPTO", "COD_MPIO", "NOM_MPIO", "COD_CCOS", "NOM_CCOS",
                             "CAN_INGR", "CAN_RETI", "CAN_ACTI"});
    const char* ccos[] = {"ADMINISTRACIÓN", "VENTAS",        "PRODUCCIÓN", "LOGÍSTICA",
                          "SISTEMAS",       "MANTENIMIENTO", "CALIDAD",    "TESORERÍA"};
    const struct
    {
        int d;
        const char* nd;
        int m;
        const char* nm;
    } places[] = {{5, "ANTIOQUIA", 1, "MEDELLIN"},     {5, "ANTIOQUIA", 266, "ENVIGADO"},
                  {5, "ANTIOQUIA", 360, "ITAGUI"},     {11, "BOGOTA", 1, "BOGOTA D.C."},
                  {76, "VALLE DEL CAUCA", 1, "CALI"},  {76, "VALLE DEL CAUCA", 520, "PALMIRA"},
                  {8, "ATLANTICO", 1, "BARRANQUILLA"}, {68, "SANTANDER", 1, "BUCARAMANGA"}};
    // n runs on across the places while c starts again, so the 8 places by 8 centres give 64 rows
    // with differing figures. For n = 9 (second place, c = 1) the row is ENVIGADO, centre 110
    // VENTAS, with 63 % 13 = 11, 45 % 4 = 1 and 40 + 333 = 373.
    int n = 0;
    for (const auto& pl : places) {
        for (int c = 0; c < 8; ++c, ++n) {
            rows.appendRow({Variant(std::int32_t(pl.d)), Variant(pl.nd),
                            Variant(std::int32_t(pl.m)), Variant(pl.nm),
                            Variant(QStringLiteral("%1").arg(100 + c * 10)), Variant(ccos[c]),
                            Variant(std::int32_t((n * 7) % 13)), Variant(std::int32_t((n * 5) % 4)),
                            Variant(std::int32_t(40 + n * 37))});
        }
    }

    ReportLoadError err;
    Report report;
    if (!report.loadFromFile(QStringLiteral(":/demo/muestra.json"), err)) {
        std::fprintf(stderr, "%s\n", qPrintable(err.toString()));
        return 1;
    }
    report.setDataSource(QStringLiteral("QryGnEmpre"), &empresa);
    report.setDataSource(QStringLiteral("CdsNmRiret"), &rows);
    // Returning true says that v was filled in; for a name not listed here v is left untouched and
    // false is returned.
    report.setValueHandler([](const QString& name, Variant& v) {
        if (name == QLatin1String("gStCodUsua"))
            v = Variant("ADMIN");
        else if (name == QLatin1String("gStNomProg"))
            v = Variant("ZNmRiret");
        else if (name == QLatin1String("gStPeriodo"))
            v = Variant("Periodo Generado  01 marzo 2024  al  31 marzo 2024");
        else
            return false;
        return true;
    });
    // Works out gInTotal from the current row before the band is printed: for the row n = 9 it is
    // 11 + 373 = 384.
    report.onBeforePrint(QStringLiteral("MasterData1"), [](ScriptContext& c) {
        const int total = c.value("CdsNmRiret", "CAN_INGR").toInteger() +
                          c.value("CdsNmRiret", "CAN_ACTI").toInteger();
        c.setVariable(QStringLiteral("gInTotal"), Variant(std::int32_t(total)));
    });

    const QStringList args = app.arguments();
    // The order of this list decides, not that of the command line: with both --rtf and --pdf
    // given, only the PDF is written. An option with no file name after it is passed over and the
    // preview opens.
    for (const QString& fmt : {QStringLiteral("pdf"), QStringLiteral("rtf"), QStringLiteral("xlsx"),
                               QStringLiteral("bmp")}) {
        const int i = args.indexOf(QStringLiteral("--") + fmt);
        if (i > 0 && i + 1 < args.size()) {
            try {
                exportReport(report.prepare(), fmt, args[i + 1]);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "%s\n", e.what());
                return 1;
            }
            return 0;
        }
    }
    const int shot = args.indexOf(QStringLiteral("--shot"));
    const int print = args.indexOf(QStringLiteral("--print"));
    const QString printFile = print > 0 && print + 1 < args.size() ? args[print + 1] : QString();
    // The hook runs inside showReport(), before the window is shown. It may hold main's locals by
    // reference because they live until that call has returned.
    report.setPreviewHook([&](PreviewWindow& w) {
        w.setSystemMenuOnly();
        w.setWindowTitle(QApplication::applicationName());
        if (shot > 0 && shot + 1 < args.size()) {
            const QString file = args[shot + 1];
            // The timer is started before the modal loop and fires within it, when the window has
            // had time to be drawn. accept() then ends the loop and with it the program.
            QTimer::singleShot(800, &w, [&w, file] {
                w.grab().save(file);
                w.accept();
            });
        }
    });
    if (!printFile.isEmpty()) {
        // As a user would: the print button, then the file printer in the print dialog.
        auto scripted = std::make_unique<ScriptedDialogService>();
        ScriptedDialogService::Answer window;
        window.onModal = [](QDialog* w) {
            // trigger() runs the print command to its end, print dialog included, so accept()
            // closes the preview only afterwards. The Ctrl+P action carries no text, so the search
            // by text does not print a second time.
            QTimer::singleShot(300, w, [w] {
                for (QAction* a : w->findChildren<QAction*>()) {
                    if (a->text() == QStringLiteral("Imprimir"))
                        a->trigger();
                }
                w->accept();
            });
            return w->exec();
        };
        ScriptedDialogService::Answer printDialog;
        printDialog.onModal = [printFile](QDialog* d) {
            auto* pd = qobject_cast<QPrintDialog*>(d);
            if (!pd)
                return int(QDialog::Rejected);
            auto* printers = pd->findChild<QComboBox*>(QStringLiteral("printers"));
            auto* name = pd->findChild<QLineEdit*>(QStringLiteral("filename"));
            // Filled in from a timer because exec() below blocks. If either field is not found the
            // dialog is rejected, and the preview's print command returns without printing.
            QTimer::singleShot(300, pd, [pd, printers, name, printFile] {
                if (printers && name) {
                    printers->setCurrentIndex(printers->count() - 1);
                    name->setText(printFile);
                    pd->accept();
                } else {
                    pd->reject();
                }
            });
            return pd->exec();
        };
        // The answers are pushed in the order in which the dialogs open: the preview window first,
        // then the print dialog opened from it.
        scripted->push(window);
        scripted->push(printDialog);
        DialogService::setInstance(std::move(scripted));
    }
    // Catches what goes wrong while the report is prepared or the window is built; the window
    // reports the faults of its print and file commands itself.
    try {
        PreviewWindow::showReport(report);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
