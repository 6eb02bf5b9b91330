// The choice of an export by its format name.
#include "platform/report/reportexport.h"

bool exportReport(const PreparedReport& report, const QString& format, const QString& path,
                  QString& error, const ExportProgress& progress)
{
    // Only the comparison uses the lower-case copy, so "PDF" and "pdf" choose the same export.
    const QString f = format.toLower();
    if (f == QLatin1String("pdf"))
        return exportPdf(report, path, error, progress);
    if (f == QLatin1String("rtf"))
        return exportRtf(report, path, error, progress);
    if (f == QLatin1String("xlsx"))
        return exportXlsx(report, path, error, progress);
    if (f == QLatin1String("bmp"))
        return exportBmp(report, path, error, progress);
    // No exporter has run at this point, so `path` is untouched; the message quotes the format as
    // the caller wrote it.
    error = QStringLiteral("Formato de exportación desconocido \"%1\"").arg(format);
    return false;
}
