// The choice of an export by its format name.
#include "platform/report/reportexport.h"

#include "platform/core/exceptions.h"

// Picks an exporter by its lower-cased format name, and separately tells which files an export
// will write.
QStringList exportReport(const PreparedReport& report, const QString& format, const QString& path,
                         const ExportProgress& progress)
{
    const QString f = format.toLower();
    if (f == QLatin1String("pdf"))
        return exportPdf(report, path, progress);
    if (f == QLatin1String("rtf"))
        return exportRtf(report, path, progress);
    if (f == QLatin1String("xlsx"))
        return exportXlsx(report, path, progress);
    if (f == QLatin1String("bmp"))
        return exportBmp(report, path, progress);
    // The message quotes the name as the caller gave it, not the lower-cased copy.
    throw Exception(QStringLiteral("Formato de exportación desconocido \"%1\"").arg(format));
}

// Unlike exportReport, an unknown format raises nothing here and simply gets the path back.
QStringList exportFileNames(const QString& format, const QString& path, int pageCount)
{
    if (format.compare(QLatin1String("bmp"), Qt::CaseInsensitive) == 0)
        return bmpExportFileNames(path, pageCount);
    return {path};
}
