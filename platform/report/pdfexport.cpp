// Export of a prepared report to PDF through Qt's PDF writer at 1200 dots per inch. Qt embeds
// the fonts as subsets and keeps the text as text, writes no outline and no PDF/A markers and
// sets no permission restrictions. Qt's writer has no JPEG quality setting (it would store
// pictures as JPEG at its fixed quality of 94), so pictures are stored losslessly instead: never
// below the quality a report asks for, and a logo keeps its sharp edges.
#include "platform/report/pagerenderer.h"
#include "platform/report/reportexport.h"

#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

bool exportPdf(const PreparedReport& report, const QString& path, QString& error,
               const ExportProgress& progress)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = QStringLiteral("No se puede escribir el archivo \"%1\": %2")
                    .arg(path, file.errorString());
        return false;
    }
    const int total = report.pageCount();
    {
        QPdfWriter writer(&file);
        writer.setResolution(1200);
        writer.setCreator(QStringLiteral("Zentar"));
        writer.setTitle(report.title());
        const QPageSize size(report.pageSize(), QPageSize::Point, QString(), QPageSize::ExactMatch);
        writer.setPageLayout(QPageLayout(size, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
        QPainter painter;
        if (!painter.begin(&writer)) {
            file.cancelWriting();
            error = QStringLiteral("No se puede escribir el archivo \"%1\"").arg(path);
            return false;
        }
        painter.setRenderHint(QPainter::LosslessImageRendering, true);
        PageRenderOptions opt;
        opt.scale = 1200.0 / 72.0;
        opt.paintPaper = false; // no background
        for (int i = 0; i < total; ++i) {
            if (i > 0)
                writer.newPage();
            PageRenderer::paint(painter, report, report.page(i), opt);
            if (progress && !progress(i + 1, total)) {
                painter.end();
                file.cancelWriting();
                error = QStringLiteral("Exportación cancelada");
                return false;
            }
        }
        painter.end();
    }
    if (!file.commit()) {
        error = QStringLiteral("No se puede escribir el archivo \"%1\": %2")
                    .arg(path, file.errorString());
        return false;
    }
    return true;
}
