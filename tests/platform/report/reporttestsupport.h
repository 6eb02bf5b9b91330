// Shared pieces of the report engine tests: the application object the font machinery needs
// (a QtGui one: the engine has no widgets), a synthetic grouped template over a small source,
// and flattening of prepared pages to text.
#pragma once

#include "platform/core/exceptions.h"
#include "platform/report/preparedreport.h"
#include "platform/report/report.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

// The standard output of a reader program (pdftotext, unzip, ...), or a marked failure text that
// no expectation matches.
inline QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    // The wait fails if the program cannot start or runs past 60 seconds, and only after it
    // succeeds is the exit code read. Both placeholders are filled in one call, so a percent sign
    // in the error output is not taken for another placeholder.
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>")
            .arg(program, QString::fromUtf8(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The message of the project's exception that work raises; empty when it raises none, a marked
// text for anything else it raises.
inline QString raised(const std::function<void()>& work)
{
    try {
        work();
    } catch (const Exception& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return QStringLiteral("<no es una excepción del proyecto: %1>").arg(e.what());
    }
    return {};
}

// Creates the application on the first call and does nothing on later ones, so every test can call
// it before it touches fonts.
inline void ensureApp()
{
    // Static because QGuiApplication keeps a reference to argc and uses argv for its whole life;
    // locals would be gone when this function returns.
    static int argc = 1;
    static char name[] = "report-tests";
    static char* argv[] = {name, nullptr};
    // Kept to the end of the process: destroying it among the static destructors crashes.
    if (!QGuiApplication::instance())
        new QGuiApplication(argc, argv);
}

struct TextAt
{
    // Counted from 0, so a printed page number is this plus 1.
    int page;
    QString text;
    float x, y;
    PreparedArea area;
    bool bold;
};

// Flattens the pages in order and keeps each page's items in the order they were prepared. Nothing
// is sorted by position; a caller that needs top to bottom sorts by y itself.
inline std::vector<TextAt> texts(const PreparedReport& r)
{
    std::vector<TextAt> out;
    for (int p = 0; p < r.pageCount(); ++p) {
        const PreparedPage page = r.page(p);
        for (const PreparedItem& it : page.items) {
            // Lines and other kinds carry no text to compare. The font of an item is an index into
            // the report's font table, from which the bold flag is read.
            if (it.kind == PreparedKind::Text)
                out.push_back({p, it.text, it.x, it.y, it.area, r.fonts()[it.font].bold});
        }
    }
    return out;
}

// Leaves out page headers and footers, so an expected list does not depend on where the pages
// break.
inline std::vector<QString> bodyTexts(const PreparedReport& r)
{
    std::vector<QString> out;
    for (const TextAt& t : texts(r)) {
        if (t.area == PreparedArea::Body)
            out.push_back(t.text);
    }
    return out;
}

// Departments and cities with counts: two group levels, footers with sums and a summary.
inline QByteArray groupedTemplate()
{
    // The footers stand inner group first, the reverse of the headers, and use the same SUM
    // expression: the band decides which rows it covers. Over the five fixed rows of
    // groupedSource() the cities add up to 1234, 5 and 1, the departments to 1239 and 1, and the
    // whole report to 1240.
    return R"({
  "name": "frxRptPrueba",
  "page": {"paper": [215.9, 279.4], "orientation": "portrait", "margins": [10, 10, 10, 10]},
  "variables": [{"name": "gStTitulo", "category": " Globales"},
                {"name": "gStNoContestada", "value": ""}],
  "bands": [
    {"kind": "pageHeader", "name": "PageHeader1", "height": 14, "objects": [
      {"kind": "text", "name": "MemTitulo", "rect": [0, 0, 120, 6], "text": "[gStTitulo]",
       "font": {"name": "Arial", "size": 10, "bold": true}},
      {"kind": "text", "name": "MemPagina", "rect": [150, 0, 45, 4], "text": "Página: [PAGE#]",
       "hAlign": "right", "font": {"size": 6, "bold": true}},
      {"kind": "line", "rect": [0, 13, 195.9, 0]}
    ]},
    {"kind": "groupHeader", "name": "GHDpto", "field": "COD_DPTO", "height": 6, "objects": [
      {"kind": "text", "rect": [0, 0, 100, 5], "text": "DEPARTAMENTO : [Cds.\"NOM_DPTO\"]",
       "font": {"bold": true}}
    ]},
    {"kind": "groupHeader", "name": "GHMpio", "field": "COD_MPIO", "height": 6, "objects": [
      {"kind": "text", "rect": [5, 0, 100, 5], "text": "CIUDAD : [Cds.\"NOM_MPIO\"]",
       "font": {"bold": true}}
    ]},
    {"kind": "masterData", "name": "MasterData1", "dataset": "Cds", "height": 5, "objects": [
      {"kind": "text", "name": "MemCcos", "rect": [10, 0, 30, 5], "text": "[Cds.\"COD_CCOS\"]"},
      {"kind": "text", "name": "MemCant", "rect": [100, 0, 25, 5], "text": "[Cds.\"CAN_INGR\"]",
       "hAlign": "right", "numberFormat": "#,###."},
      {"kind": "text", "name": "MemMarca", "rect": [130, 0, 20, 5], "text": "marca"}
    ]},
    {"kind": "groupFooter", "name": "GFMpio", "height": 6, "objects": [
      {"kind": "text", "rect": [10, 0, 80, 5], "text": "Total por Ciudad"},
      {"kind": "text", "rect": [100, 0, 25, 5], "text": "[SUM(Cds.\"CAN_INGR\")]",
       "hAlign": "right", "numberFormat": "#,###."}
    ]},
    {"kind": "groupFooter", "name": "GFDpto", "height": 6, "objects": [
      {"kind": "text", "rect": [10, 0, 80, 5], "text": "Total por Departamento"},
      {"kind": "text", "rect": [100, 0, 25, 5], "text": "[SUM(Cds.\"CAN_INGR\")]",
       "hAlign": "right", "numberFormat": "#,###."}
    ]},
    {"kind": "reportSummary", "name": "Summary1", "height": 10, "objects": [
      {"kind": "text", "rect": [10, 0, 80, 5], "text": "Total General"},
      {"kind": "text", "rect": [100, 0, 25, 5], "text": "[SUM(Cds.\"CAN_INGR\")]",
       "hAlign": "right", "numberFormat": "#,###."},
      {"kind": "text", "rect": [10, 5, 120, 5],
       "text": "Registros: [COUNT(MasterData1)] [gStNoContestada]"}
    ]},
    {"kind": "pageFooter", "name": "PageFooter1", "height": 6, "objects": [
      {"kind": "text", "rect": [0, 1, 60, 4], "text": "Usuario: [gStCodUsua]"}
    ]}
  ]
})";
}

// Rows come already sorted by department and city, since a group ends where its field changes and
// scattered rows would open the same group twice. The caller owns the source and must keep it
// alive while a report uses it, because the report is given a plain pointer.
inline std::unique_ptr<MemoryReportSource> groupedSource(int extraRows = 0)
{
    auto src = std::make_unique<MemoryReportSource>(
        QStringList{"COD_DPTO", "NOM_DPTO", "COD_MPIO", "NOM_MPIO", "COD_CCOS", "CAN_INGR"});
    // The values must follow the order of the column names above.
    auto row = [&](int d, const char* nd, int m, const char* nm, const char* cc, int n) {
        src->appendRow({Variant(std::int32_t(d)), Variant(nd), Variant(std::int32_t(m)),
                        Variant(nm), Variant(cc), Variant(std::int32_t(n))});
    };
    row(5, "ANTIOQUIA", 1, "MEDELLIN", "C01", 1200);
    row(5, "ANTIOQUIA", 1, "MEDELLIN", "C02", 34);
    row(5, "ANTIOQUIA", 2, "ENVIGADO", "C03", 5);
    // City code 1 is used under both departments, so it identifies a city only together with its
    // department. The zero amount is counted as a row but adds nothing to the sums.
    row(11, "BOGOTA", 1, "BOGOTA D.C.", "C04", 0);
    row(11, "BOGOTA", 1, "BOGOTA D.C.", "C05", 1);
    // Extra rows extend the last group, so they add length without new headers. Each adds 1: with
    // 100 of them the total goes from 1240 to 1340 and the row count from 5 to 105.
    for (int i = 0; i < extraRows; ++i)
        row(11, "BOGOTA", 1, "BOGOTA D.C.", "CX", 1);
    return src;
}

// The grouped template prepared over groupedSource(40), two pages, with its title; the source
// goes to src, which the caller keeps while it reads the pages.
inline PreparedReport prepareGrouped(std::unique_ptr<MemoryReportSource>& src)
{
    ReportLoadError err;
    Report r(loadReportTemplate(groupedTemplate(), err));
    EXPECT_TRUE(err.ok());
    src = groupedSource(40);
    r.setDataSource("Cds", src.get());
    r.setVariable("gStTitulo", Variant("Nómina - LISTADO"));
    return r.prepare();
}
