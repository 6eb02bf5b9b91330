// exportReportFiles: a prepared report exported to a file in one of the engine's formats, for
// callers that need no preview: the files written, or the project's error with its Spanish
// reason.
#pragma once

#include "platform/report/reportexport.h"

#include <QString>
#include <QStringList>

// "pdf", "rtf", "xlsx" or "bmp" (without case). Answers the files written (BMP: one a page),
// absolute; raises on any failure, when nothing new is left under those names. The same as
// exportReport() (reportexport.h).
QStringList exportReportFiles(const PreparedReport& report, const QString& format,
                              const QString& path, const ExportProgress& progress = {});
