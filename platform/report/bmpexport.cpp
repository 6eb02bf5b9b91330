// Export of a prepared report to bitmaps, one image file per page, white paper.
#include "platform/report/pagerenderer.h"
#include "platform/report/reportexport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSaveFile>

#include <algorithm>

// A count of 0 or 1 gives back the path unchanged. Otherwise the last suffix is split off:
// "out/r.bmp" with 12 pages gives "out/r_001.bmp" to "out/r_012.bmp", and 1000 pages widen the
// number to four digits.
QStringList bmpExportFileNames(const QString& path, int pageCount)
{
    if (pageCount <= 1)
        return {path};
    const QFileInfo fi(path);
    const QString stem = fi.completeBaseName();
    const QString suffix = fi.suffix().isEmpty() ? QStringLiteral("bmp") : fi.suffix();
    // Zero-padded page numbers, so that the files sort in page order.
    const int digits = std::max(3, int(QString::number(pageCount).size()));
    QStringList out;
    for (int i = 1; i <= pageCount; ++i)
        out << fi.dir().filePath(
            QStringLiteral("%1_%2.%3").arg(stem).arg(i, digits, 10, QLatin1Char('0')).arg(suffix));
    return out;
}

bool exportBmp(const PreparedReport& report, const QString& path, QString& error,
               const ExportProgress& progress, int dpi)
{
    const int total = report.pageCount();
    const QStringList names = bmpExportFileNames(path, total);
    // Page sizes are in points, 72 to the inch, so at 150 dpi a width of 612 points becomes 1275
    // pixels; adding 0.5 rounds to the nearest pixel.
    const double scale = dpi / 72.0;
    const QSize px(int(report.pageSize().width() * scale + 0.5),
                   int(report.pageSize().height() * scale + 0.5));
    QStringList written;
    auto undo = [&] {
        for (const QString& n : written)
            QFile::remove(n);
    };
    for (int i = 0; i < total; ++i) {
        QImage img(px, QImage::Format_RGB32);
        // Dots per metre: 150 dpi / 0.0254 rounds to 5906. Set before painting, because
        // PageRenderer::paint sizes its fonts by the logical dpi of the image.
        img.setDotsPerMeterX(int(dpi / 0.0254 + 0.5));
        img.setDotsPerMeterY(int(dpi / 0.0254 + 0.5));
        img.fill(Qt::white);
        {
            // The inner block ends the painter before the image is saved.
            QPainter p(&img);
            PageRenderOptions opt;
            opt.scale = scale;
            PageRenderer::paint(p, report, report.page(i), opt);
        }
        QSaveFile f(names[i]);
        // The short circuit means a failed open or encoding never reaches commit, so the target
        // name is left as it was; undo then only has the earlier pages to remove.
        if (!f.open(QIODevice::WriteOnly) || !img.save(&f, "BMP") || !f.commit()) {
            error = QStringLiteral("No se puede escribir el archivo \"%1\"").arg(names[i]);
            undo();
            return false;
        }
        written << names[i];
        if (progress && !progress(i + 1, total)) {
            undo();
            error = QStringLiteral("Exportación cancelada");
            return false;
        }
    }
    return true;
}
