// Exports of a prepared report to outside formats. Each export replaces an existing file
// without asking, writes to a temporary file first so that a failed or cancelled export leaves
// nothing that looks complete, reports progress page by page (the callback returns false to
// cancel) and gives a Spanish message on failure.
//
//  - PDF: fonts embedded, text selectable, no outline, no PDF/A, no restrictions.
//  - RTF: each page a section at the margins its objects leave; texts as rows of tabbed
//    paragraphs, rectangles and lines as drawing objects, pictures as PNG, page headers and
//    footers as plain text.
//  - XLSX: a sheet "Reporte" with cells on a grid derived from the objects' positions, numbers
//    kept as numbers, backgrounds, a page break after each page, pictures as images, the
//    report's paper one page wide; a sheet "Datos" with the data rows as a plain table.
//  - BMP: one image per page.
#pragma once

#include "platform/report/preparedreport.h"

#include <QString>
#include <QStringList>

#include <functional>

using ExportProgress = std::function<bool(int done, int total)>;

bool exportPdf(const PreparedReport& report, const QString& path, QString& error,
               const ExportProgress& progress = {});
bool exportRtf(const PreparedReport& report, const QString& path, QString& error,
               const ExportProgress& progress = {});
bool exportXlsx(const PreparedReport& report, const QString& path, QString& error,
                const ExportProgress& progress = {});
bool exportBmp(const PreparedReport& report, const QString& path, QString& error,
               const ExportProgress& progress = {}, int dpi = 96);

// One of the four by its name: "pdf", "rtf", "xlsx" or "bmp" (without case); an unknown name
// gives false with a message.
bool exportReport(const PreparedReport& report, const QString& format, const QString& path,
                  QString& error, const ExportProgress& progress = {});

// The files exportBmp writes: the name itself for one page, "<name>_<nnn>.bmp" for each page of
// a longer report (the page number zero-padded to at least three digits).
QStringList bmpExportFileNames(const QString& path, int pageCount);

// An Excel number format for a display pattern of the platform ("#,###." -> "#,###").
QString excelNumberFormat(const QString& pattern);
