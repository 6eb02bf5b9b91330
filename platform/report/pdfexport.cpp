// Export of a prepared report to PDF through Qt's PDF writer at 1200 dots per inch, written
// through the one output file. Qt embeds the fonts as subsets and keeps the text as text, writes
// no outline and no PDF/A markers and sets no permission restrictions. Qt's writer has no JPEG
// quality setting (it would store pictures as JPEG at its fixed quality of 94), so pictures are
// stored losslessly instead: never below the quality a report asks for, and a logo keeps its
// sharp edges. Qt's writer takes no notice of a device that fails to write: the output file
// keeps the first failure, and it is looked at once the writer has finished.
#include "platform/core/exceptions.h"
#include "platform/os/outputfile.h"
#include "platform/report/pagerenderer.h"
#include "platform/report/reportexport.h"

#include <QDir>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>

QStringList exportPdf(const PreparedReport& report, const QString& path,
                      const ExportProgress& progress)
{
    OutputFile file(path);
    if (!file.open())
        throw EInOutError(file.errorString(), file.errorCode());
    const int total = report.pageCount();
    {
        QPdfWriter writer(file.device());
        writer.setResolution(1200);
        writer.setCreator(QStringLiteral("Zentar"));
        writer.setTitle(report.title());
        const QSizeF points = report.pageSize();
        const QPageSize size(points, QPageSize::Point, QString(), QPageSize::ExactMatch);
        writer.setPageLayout(QPageLayout(size, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
        QPainter painter;
        if (!painter.begin(&writer)) {
            file.fail(QStringLiteral("No se pudo crear el archivo %1: el escritor de PDF no "
                                     "aceptó el tamaño de página del reporte. Revise la "
                                     "configuración de la página")
                          .arg(QDir::toNativeSeparators(path)));
            file.commitOrThrow();
        }
        painter.setRenderHint(QPainter::LosslessImageRendering, true);
        PageRenderOptions opt;
        opt.scale = 1200.0 / 72.0;
        opt.paintPaper = false; // no background
        opt.measuredGlyphs = true;
        for (int i = 0; i < total; ++i) {
            const PreparedPage page = report.checkedPage(i);
            if (i > 0)
                writer.newPage();
            PageRenderer::paint(painter, report, page, opt);
            if (progress && !progress(i + 1, total)) {
                painter.end();
                file.cancel();
                return {};
            }
            // A disk that filled up fails every later write too: no need to paint the rest.
            if (!file.ok())
                break;
        }
        painter.end();
    }
    file.commitOrThrow();
    return {file.path()};
}
