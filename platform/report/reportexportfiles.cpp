// A prepared report exported to a file, raising its failure (see reportexportfiles.h).
#include "platform/report/reportexportfiles.h"

#include "platform/core/exceptions.h"

#include <QFileInfo>

QStringList exportReportFiles(const PreparedReport& report, const QString& format,
                              const QString& path, const ExportProgress& progress)
{
    QString error;
    if (!exportReport(report, format, path, error, progress))
        throw EOutOfResources(error);
    if (format.compare(QLatin1String("bmp"), Qt::CaseInsensitive) == 0)
        return bmpExportFileNames(path, report.pageCount());
    return {QFileInfo(path).absoluteFilePath()};
}
