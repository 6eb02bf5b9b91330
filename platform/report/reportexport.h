// Exports of a prepared report to outside formats, as plain functions that need no widget (the
// preview window, the listing's operations and the batch all call them). Each export replaces
// an existing file without asking and answers the files it wrote; a failure raises the
// project's exceptions (EInOutError for a file that could not be written, a plain Exception for
// an unknown format or a page that cannot be read back) with the reason in Spanish and what to
// do. A failed or cancelled export leaves no new file and every former file as it was. Progress
// is reported page by page; the callback returns false to cancel, and the export then answers
// an empty list (nothing written).
//
//  - PDF: fonts embedded, text selectable, no outline, no PDF/A, no restrictions.
//  - RTF: each page a section at the margins its objects leave; texts as rows of tabbed
//    paragraphs, rectangles and lines as drawing objects, pictures as PNG, page headers and
//    footers as plain text.
//  - XLSX: a sheet "Reporte" with cells on a grid derived from the objects' positions, numbers
//    kept as numbers and dates as dates, backgrounds, a page break after each page, pictures as
//    images, the report's paper one page wide; then a sheet per data band ("Datos" for the
//    first, unless the template names it) with its rows as a plain table of whole values.
//  - BMP: one image per page, named by bmpExportFileNames, all of them or none.
#pragma once

#include "platform/report/preparedreport.h"

#include <QString>
#include <QStringList>

#include <functional>

using ExportProgress = std::function<bool(int done, int total)>;

QStringList exportPdf(const PreparedReport& report, const QString& path,
                      const ExportProgress& progress = {});
QStringList exportRtf(const PreparedReport& report, const QString& path,
                      const ExportProgress& progress = {});
QStringList exportXlsx(const PreparedReport& report, const QString& path,
                       const ExportProgress& progress = {});
QStringList exportBmp(const PreparedReport& report, const QString& path,
                      const ExportProgress& progress = {}, int dpi = 96);

// One of the four by its name: "pdf", "rtf", "xlsx" or "bmp" (without case); an unknown name
// raises an Exception naming it, before anything is written.
QStringList exportReport(const PreparedReport& report, const QString& format, const QString& path,
                         const ExportProgress& progress = {});

// The files an export of a report of pageCount pages to path will write, known before it
// writes them (for a question before replacing them): BMP's pages, else the path itself.
QStringList exportFileNames(const QString& format, const QString& path, int pageCount);

// The files exportBmp writes: "<name>_<nnn>.<suffix>" for every page, also the only page of a
// one-page report (and the blank one of a report without pages), the page number zero-padded
// to at least three digits; the chosen name itself is never written.
QStringList bmpExportFileNames(const QString& path, int pageCount);

// An Excel number format for a display pattern of the platform ("#,###." -> "#,###").
QString excelNumberFormat(const QString& pattern);
// An Excel date format for a date pattern of the platform in the session's settings
// ("dd/mm/yyyy" stays, "hh:nn" -> "hh:mm", "ddddd" -> the short date's codes); empty: the
// short date.
QString excelDateFormat(const QString& pattern);
