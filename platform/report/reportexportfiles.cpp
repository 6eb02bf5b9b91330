// A prepared report exported to a file, raising its failure (see reportexportfiles.h).
#include "platform/report/reportexportfiles.h"

QStringList exportReportFiles(const PreparedReport& report, const QString& format,
                              const QString& path, const ExportProgress& progress)
{
    return exportReport(report, format, path, progress);
}
