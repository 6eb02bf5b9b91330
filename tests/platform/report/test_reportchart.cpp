// The chart element of the report engine: its values read from every row of its source, its
// faults told in Spanish, its place in the prepared report's file, the category under a point;
// and each export as its reader sees it: vector graphics in the PDF (no image, the texts as
// text), a picture in the RTF and the BMP, and in the workbook a spreadsheet chart over a sheet
// of its values that LibreOffice opens and writes back with the same series.
#include "platform/report/reportchart.h"
#include "platform/report/reportexport.h"
#include "reporttestsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Splices the series list into a one-band template as raw JSON text, so `series` must be a
// complete array, brackets included; null gives the three default ones. The rect is in
// millimetres, and "[gStEmpresa]" in the title is replaced by the variable that prepare() sets.
QByteArray chartTemplate(const char* series = nullptr)
{
    // RET states neither type nor axis, which lets the tests check the defaults: bars on the main
    // axis. The three colours differ so that pixels of a page can be told apart by series.
    const QByteArray s = series
                             ? QByteArray(series)
                             : QByteArray(R"([{"field": "ING", "title": "Ingresos", "type": "bar",
                                  "color": "#2E7D32"},
                                 {"field": "RET", "title": "Retiros", "color": "#C62828"},
                                 {"field": "PLANTA", "title": "Planta al cierre",
                                  "type": "line", "axis": "secondary", "color": "#1565C0"}])");
    return R"({"name": "Movimiento", "page": {"orientation": "landscape"},
      "bands": [{"kind": "reportTitle", "name": "Titulo", "height": 100, "objects": [
        {"kind": "chart", "name": "Grafico", "rect": [0, 0, 250, 95], "source": "Meses",
         "category": "MES", "title": "Movimiento de [gStEmpresa]",
         "empty": "Sin contratos", "font": {"size": 8}, "series": )" +
           s + R"(}]}]})";
}

// Row i is worked out from its number alone, so the tests can state exact values: ING is 10 + i,
// RET is 20 - i and PLANTA is 500 + 3i. Row 11 is "dic 2024", 21, 9, 533.
std::unique_ptr<MemoryReportSource> meses(int n)
{
    auto src = std::make_unique<MemoryReportSource>(QStringList{"MES", "ING", "RET", "PLANTA"});
    static const char* nombres[] = {"ene", "feb", "mar", "abr", "may", "jun",
                                    "jul", "ago", "sep", "oct", "nov", "dic"};
    // The month wraps and the year steps every 12 rows: row 12 is "ene 2025". The year keeps the
    // labels of a two-year chart distinct.
    for (int i = 0; i < n; ++i)
        src->appendRow({Variant(QStringLiteral("%1 %2").arg(nombres[i % 12]).arg(2024 + i / 12)),
                        Variant(std::int32_t(10 + i)), Variant(std::int32_t(20 - i)),
                        Variant(std::int32_t(500 + 3 * i))});
    return src;
}

class ChartReport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureApp();
        ASSERT_TRUE(dir.isValid());
    }
    // Loads the template, binds the rows and runs the report; the prepared pages outlive the local
    // Report. A wrong template is noted with EXPECT, since the ASSERT macros cannot be used in a
    // function that returns a value.
    PreparedReport prepare(int rows, const char* series = nullptr)
    {
        ReportLoadError err;
        Report r(loadReportTemplate(chartTemplate(series), err));
        EXPECT_TRUE(err.ok()) << err.toString().toStdString();
        // The report is given a bare pointer, so the fixture owns the source and keeps it alive
        // through the run. A second call destroys the former source, whose Report is gone by then.
        src = meses(rows);
        r.setDataSource("Meses", src.get());
        r.setVariable("gStEmpresa", Variant("EMPRESA UNO"));
        return r.prepare();
    }
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    // Finds the first chart item of page 0, or null if there is none. The pointer leads into a
    // static copy of the page, so it holds only until the next call: take what you need from one
    // item before asking for another.
    static const PreparedItem* chartItem(const PreparedReport& p)
    {
        static PreparedPage page;
        page = p.page(0);
        for (const PreparedItem& it : page.items)
            if (it.kind == PreparedKind::Chart)
                return &it;
        return nullptr;
    }
    QTemporaryDir dir;
    std::unique_ptr<MemoryReportSource> src;
};

TEST_F(ChartReport, ReadsEveryRowOfItsSourceAndKeepsItInTheFile)
{
    const PreparedReport p = prepare(12);
    const PreparedItem* it = chartItem(p);
    ASSERT_NE(it, nullptr);
    // The template's 250 mm become points: 250 * 72 / 25.4 = 708.66.
    EXPECT_NEAR(it->w, 250 * 72 / 25.4, 0.5);
    // The item on the page carries only a reference; the title, categories and series are kept by
    // the prepared report and looked up there. `c` belongs to `p`, so it stays good after
    // chartItem() is called again below.
    const ReportChart* c = p.chart(it->chart);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->title, "Movimiento de EMPRESA UNO");
    ASSERT_EQ(c->categories.size(), 12);
    EXPECT_EQ(c->categories.first(), "ene 2024");
    ASSERT_EQ(c->series.size(), 3u);
    EXPECT_EQ(c->series[0].values,
              std::vector<double>({10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}));
    EXPECT_FALSE(c->series[1].line);
    EXPECT_TRUE(c->series[2].line);
    EXPECT_TRUE(c->series[2].secondary);
    // The last of 12 rows is i = 11: 500 + 3 * 11 = 533. Together with the 12 values of the first
    // series it shows that the chart reads to the end of its source.
    EXPECT_EQ(c->series[2].values.back(), 533);

    p.save(path("m.zrp"));
    PreparedReport back;
    back.load(path("m.zrp"));
    const PreparedItem* again = chartItem(back);
    ASSERT_NE(again, nullptr);
    ASSERT_NE(back.chart(again->chart), nullptr);
    // Compares the charts by value, each looked up through its own report's item, so a reference
    // that the file renumbered would still pass.
    EXPECT_EQ(*back.chart(again->chart), *c);
}

TEST_F(ChartReport, FaultsOfTheTemplateAndTheDataAreSaidInSpanish)
{
    // These faults lie in the template itself, so loading alone must report them; no data source
    // is bound. Only a part of each message is compared.
    const struct
    {
        const char* series;
        const char* message;
    } carga[] = {
        {"[]", "el gráfico no tiene series"},
        {R"([{"field": "ING", "type": "pie"}])", "tipo de serie no válido \"pie\""},
        {R"([{"field": "ING", "axis": "top"}])", "eje no válido \"top\""},
        {R"([{"title": "x"}])", "field"},
    };
    for (const auto& c : carga) {
        ReportLoadError err;
        loadReportTemplate(chartTemplate(c.series), err);
        EXPECT_TRUE(err.message.contains(QString::fromUtf8(c.message)))
            << c.series << ": " << err.toString().toStdString();
    }
    ReportLoadError err;
    // An unknown field can't be seen at load, when no source is bound yet: the template loads
    // without error and the fault comes out of prepare(), naming the chart, the field and the
    // source.
    Report r(loadReportTemplate(chartTemplate(R"([{"field": "NADA"}])"), err));
    ASSERT_TRUE(err.ok());
    auto s = meses(3);
    r.setDataSource("Meses", s.get());
    EXPECT_EQ(raised([&] { r.prepare(); }).toStdString(),
              "El gráfico \"Grafico\" lee el campo \"NADA\", que la fuente de datos \"Meses\" no "
              "tiene");
    // No source is bound here, which is a fault. A bound source with no rows is not: the chart
    // then shows its "empty" text, as the PDF test checks.
    Report sinFuente(loadReportTemplate(chartTemplate(), err));
    EXPECT_EQ(raised([&] { sinFuente.prepare(); }).toStdString(),
              "El gráfico \"Grafico\" lee la fuente de datos \"Meses\", que el reporte no tiene");
}

TEST_F(ChartReport, CategoryUnderAPointFollowsThePaintedSlots)
{
    ReportChart c;
    c.title = "T";
    for (int i = 0; i < 24; ++i)
        c.categories << QStringLiteral("m%1 2024").arg(i);
    // One value for each of the 24 categories, all equal: only the slots' positions matter here.
    c.series.push_back({"A", false, false, 0xff00ff00, std::vector<double>(24, 5.0)});
    QImage img(960, 400, QImage::Format_RGB32);
    const QRectF box(0, 0, 960, 400);
    QFont f("Arial");
    f.setPointSizeF(8);
    // The slots divide the plot evenly: walking across, the index never goes back and
    // reaches every category.
    int last = -1, seen = 0;
    // Walks in one-pixel steps along the middle of the box. Points beside the plot give -1 and are
    // skipped. As the index never goes back, each change is a category not met before, so 24
    // changes mean that none was jumped over.
    for (int x = 0; x < 960; ++x) {
        const int i = reportChartCategoryAt(box, c, f, QPointF(x, 200), &img);
        if (i < 0)
            continue;
        EXPECT_GE(i, last);
        if (i != last)
            ++seen;
        last = i;
    }
    EXPECT_EQ(seen, 24);
    // A point above the box, and a chart without categories, both answer -1 rather than the
    // nearest category.
    EXPECT_EQ(reportChartCategoryAt(box, c, f, QPointF(480, -5), &img), -1);
    EXPECT_EQ(reportChartCategoryAt(box, ReportChart{}, f, QPointF(480, 200), &img), -1);
}

TEST_F(ChartReport, PdfDrawsTheChartAsVectorsWithReadableTexts)
{
    // 24 rows run from "ene 2024" to "dic 2025", so the second year's labels must be in the PDF's
    // text too.
    const PreparedReport p = prepare(24);
    ASSERT_EQ(exportPdf(p, path("m.pdf")), QStringList{path("m.pdf")});
    // pdfimages lists two header lines and one line per image: none here.
    const QStringList images =
        run("pdfimages", {"-list", path("m.pdf")}).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(images.size(), 2) << images.join('\n').toStdString();
    const QString text = run("pdftotext", {"-layout", path("m.pdf"), "-"});
    for (const char* t : {"Movimiento de EMPRESA UNO", "Ingresos", "Retiros", "Planta al cierre",
                          "ene", "2025", "dic", "560", "20"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(t))) << t << "\n" << text.toStdString();

    // Without rows: the frame and the message, no failure.
    const PreparedReport empty = prepare(0);
    ASSERT_EQ(exportPdf(empty, path("e.pdf")), QStringList{path("e.pdf")});
    EXPECT_TRUE(run("pdftotext", {path("e.pdf"), "-"}).contains("Sin contratos"));
}

TEST_F(ChartReport, RtfAndBmpHoldTheChartAsAPicture)
{
    const PreparedReport p = prepare(12);
    ASSERT_EQ(exportRtf(p, path("m.rtf")), QStringList{path("m.rtf")});
    QFile rtf(path("m.rtf"));
    ASSERT_TRUE(rtf.open(QIODevice::ReadOnly));
    // The count is exact: the chart must be embedded once, as a PNG, and nothing else of the
    // report may turn into a picture.
    EXPECT_EQ(rtf.readAll().count("\\pngblip"), 1);

    const QStringList pages = exportBmp(p, path("m.bmp"));
    ASSERT_EQ(pages.size(), 1);
    // The page is opened by the name the export answered, since page files are not named as the
    // path given.
    const QImage img(pages.first());
    ASSERT_FALSE(img.isNull());
    // The bars' colours are on the page, within the chart's box.
    const PreparedItem* it = chartItem(p);
    ASSERT_NE(it, nullptr);
    // Pixels per point, to carry the item's box over to the image. At 120 dots per inch, for
    // example, it would be 120 / 72 = 1.67, and the chart's 708.66 points would span about 1181
    // pixels.
    const double k = img.width() / p.pageSize().width();
    int green = 0, red = 0;
    for (int y = int(it->y * k); y < int((it->y + it->h) * k); y += 2)
        for (int x = int(it->x * k); x < int((it->x + it->w) * k); x += 2) {
            // The mask drops the alpha byte, leaving the RGB value as the template writes it. Only
            // exact matches count, so blended edge pixels are left out; with one pixel in four
            // sampled, 100 hits stand for some 400 pixels.
            const QRgb c = img.pixel(x, y) & 0xffffff;
            green += c == 0x2e7d32;
            red += c == 0xc62828;
        }
    EXPECT_GT(green, 100);
    EXPECT_GT(red, 100);
}

// The chart's part of the workbook: its series names, their cells and its axes.
struct SerieLeida
{
    // `categories` and `values` hold cell ranges, such as Gráfico!$A$2:$A$13, not the data in
    // them.
    QString name, categories, values;
};

// Picks the series out of the chart XML by pattern, within the groups of one kind ("barChart" or
// "lineChart"). The references of a series come in the order name, categories, values; one without
// exactly three is left out, and the caller's count then fails.
std::vector<SerieLeida> seriesOf(const QString& xml, const char* group)
{
    std::vector<SerieLeida> out;
    const QRegularExpression g(QStringLiteral("<c:%1>(.*?)</c:%1>").arg(group),
                               QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpression ser(QStringLiteral("<c:ser>(.*?)</c:ser>"),
                                 QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpression f(QStringLiteral("<c:f>([^<]*)</c:f>"));
    for (auto gm = g.globalMatch(xml); gm.hasNext();) {
        const QString body = gm.next().captured(1);
        for (auto sm = ser.globalMatch(body); sm.hasNext();) {
            const QString s = sm.next().captured(1);
            QStringList refs;
            for (auto fm = f.globalMatch(s); fm.hasNext();)
                // Quoted or not, as each writer spells the sheet's name.
                refs << fm.next().captured(1).remove("&apos;").remove('\'');
            const QRegularExpression v(QStringLiteral("<c:v>([^<]*)</c:v>"));
            // The first cached value of a series is its name, as the name precedes the categories
            // and values.
            const auto name = v.match(s);
            if (refs.size() == 3)
                out.push_back({name.hasMatch() ? name.captured(1) : QString(), refs[1], refs[2]});
        }
    }
    return out;
}

TEST_F(ChartReport, XlsxHoldsASpreadsheetChartOverItsCellsThatLibreOfficeKeeps)
{
    const PreparedReport p = prepare(12);
    ASSERT_EQ(exportXlsx(p, path("m.xlsx")), QStringList{path("m.xlsx")});
    const QString book = run("unzip", {"-p", path("m.xlsx"), "xl/workbook.xml"});
    EXPECT_TRUE(book.contains(QString::fromUtf8("name=\"Gráfico\""))) << book.toStdString();
    const QString xml = run("unzip", {"-p", path("m.xlsx"), "xl/charts/chart1.xml"});
    // Runs on both the exported chart and the one LibreOffice wrote back. An ASSERT in here leaves
    // only the lambda, so the rest of the test still runs.
    const auto check = [](const QString& chart, const char* from) {
        SCOPED_TRACE(from);
        const std::vector<SerieLeida> bars = seriesOf(chart, "barChart");
        const std::vector<SerieLeida> lines = seriesOf(chart, "lineChart");
        ASSERT_EQ(bars.size(), 2u) << chart.toStdString();
        ASSERT_EQ(lines.size(), 1u);
        const QString sheet = QString::fromUtf8("Gráfico!");
        EXPECT_EQ(bars[0].name.toStdString(), "Ingresos");
        // Twelve rows starting at row 2 end at row 13. Column A holds the categories, and the
        // series follow in template order: B, C and D.
        EXPECT_EQ(bars[0].categories.toStdString(), (sheet + "$A$2:$A$13").toStdString());
        EXPECT_EQ(bars[0].values.toStdString(), (sheet + "$B$2:$B$13").toStdString());
        EXPECT_EQ(bars[1].name.toStdString(), "Retiros");
        EXPECT_EQ(bars[1].values.toStdString(), (sheet + "$C$2:$C$13").toStdString());
        EXPECT_EQ(lines[0].name.toStdString(), "Planta al cierre");
        EXPECT_EQ(lines[0].values.toStdString(), (sheet + "$D$2:$D$13").toStdString());
        // The line on an axis of its own at the right.
        EXPECT_TRUE(chart.contains(QRegularExpression("<c:axPos val=\"r\"/>")));
    };
    check(xml, "exportado");

    // The sheet holds the values the chart reads.
    const QString strings = run("unzip", {"-p", path("m.xlsx"), "xl/sharedStrings.xml"});
    EXPECT_TRUE(strings.contains("ene 2024"));
    EXPECT_TRUE(strings.contains("Planta al cierre"));

    // LibreOffice opens the workbook and writes it back with the same chart.
    QProcess lo;
    // A profile of its own in the temporary folder keeps the conversion apart from a LibreOffice
    // already running for the user. The separate output folder keeps the result from landing on
    // the m.xlsx being read.
    lo.start("soffice",
             {"--headless", "--norestore", "-env:UserInstallation=file://" + dir.filePath("perfil"),
              "--convert-to", "xlsx", "--outdir", dir.filePath("lo"), path("m.xlsx")});
    ASSERT_TRUE(lo.waitForFinished(180000));
    ASSERT_EQ(lo.exitCode(), 0) << lo.readAllStandardError().toStdString();
    const QString saved = run("unzip", {"-p", dir.filePath("lo/m.xlsx"), "xl/charts/chart1.xml"});
    check(saved, "LibreOffice");
}

} // namespace
