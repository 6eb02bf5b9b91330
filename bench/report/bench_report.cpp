// Speed and memory of long reports: a 10,000-page grouped report prepared and exported to PDF.
// Counters: pages per second over prepare plus export, the encoded size of the prepared pages
// and the process's peak resident memory (VmHWM) after the run.
// The direct-drawing baseline: the same content drawn straight through QPdfWriter (run it alone,
// --benchmark_filter=DirectPdf, for its own peak memory).
// A 200-page RTF export as its reader meets it: the seconds LibreOffice (headless) takes to
// open it and convert it to PDF, and the page count it finds.
#include "platform/report/report.h"
#include "platform/report/reportexport.h"

#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

// Rows computed on the fly, so the figures measure the engine and not a stored dataset.
class GeneratedSource final : public ReportDataSource
{
public:
    // Holds no rows, only a count and a position, and each value is worked out from the position.
    // A count of 0 makes Eof() true from the start, so a reader that tests it first sees no row.
    explicit GeneratedSource(int rows) : rows_(rows) {}
    // The order of these names is the numbering that valueAt() switches on: COD_DPTO is 0 and
    // CAN_RETI is 5. A field added or moved here needs the same change in that switch, and in the
    // literal indexes BM_DirectPdf uses.
    QStringList fieldNames() const override
    {
        return {"COD_DPTO", "COD_MPIO", "COD_CCOS", "NOM_CCOS", "CAN_INGR", "CAN_RETI"};
    }
    // Rewinding is just setting the position to 0, so one source can be read again from the start
    // and gives the same rows each time.
    void First() override { pos_ = 0; }
    void Next() override { ++pos_; }
    bool Eof() const override { return pos_ >= rows_; }
    Variant value(const QString& f) const override { return valueAt(fieldIndex(f)); }
    Variant valueAt(int i) const override
    {
        // Groups come from integer division: 40 rows to a city and 400 to a department, so ten
        // cities to a department. Row 399 is in city 9 of department 0, and row 400 opens city 10
        // and department 1 together. A department therefore never changes in the middle of a city,
        // which keeps the nested groups consistent.
        switch (i) {
        case 0:
            return Variant(std::int32_t(pos_ / 400));
        case 1:
            return Variant(std::int32_t(pos_ / 40));
        case 2:
            return Variant(QString::number(1000 + pos_ % 40));
        case 3:
            return Variant(QStringLiteral("CENTRO DE COSTO %1").arg(pos_ % 40));
        case 4:
            return Variant(std::int32_t(pos_ % 7));
        case 5:
            return Variant(std::int32_t(pos_ % 3));
        default:
            // An index outside 0 to 5 gives an empty Variant, not an error.
            return {};
        }
    }

private:
    int rows_;
    int pos_ = 0;
};

// Positions and sizes are in millimetres, the same figures BM_DirectPdf multiplies by its mm
// factor, so a change of layout here has to be repeated there for the two to stay comparable. The
// dataset name D must match the one passed to setDataSource(), and COUNT() refers to the
// masterData band by its name. Group headers run from the outer group to the inner one, and the
// footers the other way round: city total first, then department.
const char* kTemplate = R"({
  "bands": [
    {"kind": "pageHeader", "height": 20, "objects": [
      {"kind": "text", "rect": [0, 0, 120, 6], "text": "COMPAÑÍA DE PRUEBA S.A.", "font": {"size": 10, "bold": true}},
      {"kind": "text", "rect": [0, 6, 120, 5], "text": "LISTADO DE ESTADISTICAS POR INDICADOR DE ACTIVIDAD"},
      {"kind": "text", "rect": [150, 0, 45, 4], "text": "Página: [PAGE#]", "hAlign": "right", "font": {"size": 6, "bold": true}},
      {"kind": "text", "rect": [150, 4, 45, 4], "text": "Fecha: [DATE]", "hAlign": "right", "font": {"size": 6, "bold": true}},
      {"kind": "rect", "rect": [0, 14, 195.9, 5], "fill": "#dde4ee", "lineColor": "#6b7b93"}
    ]},
    {"kind": "groupHeader", "field": "COD_DPTO", "height": 6, "objects": [
      {"kind": "text", "rect": [0, 0, 100, 5], "text": "DEPARTAMENTO : [D.\"COD_DPTO\"]", "font": {"bold": true}}]},
    {"kind": "groupHeader", "field": "COD_MPIO", "height": 6, "objects": [
      {"kind": "text", "rect": [5, 0, 100, 5], "text": "CIUDAD : [D.\"COD_MPIO\"]", "font": {"bold": true}}]},
    {"kind": "masterData", "name": "MasterData1", "dataset": "D", "height": 4.5, "oddRowColor": "#f1f1f1", "objects": [
      {"kind": "text", "rect": [0, 0, 20, 4.5], "text": "[D.\"COD_CCOS\"]"},
      {"kind": "text", "rect": [22, 0, 80, 4.5], "text": "[D.\"NOM_CCOS\"]"},
      {"kind": "text", "rect": [105, 0, 28, 4.5], "text": "[D.\"CAN_INGR\"]", "hAlign": "right", "numberFormat": "#,###."},
      {"kind": "text", "rect": [135, 0, 28, 4.5], "text": "[D.\"CAN_RETI\"]", "hAlign": "right", "numberFormat": "#,###."}]},
    {"kind": "groupFooter", "height": 6, "objects": [
      {"kind": "text", "rect": [22, 0, 80, 5], "text": "Total por Ciudad  --- >", "font": {"bold": true}},
      {"kind": "text", "rect": [105, 0, 28, 5], "text": "[SUM(D.\"CAN_INGR\")]", "hAlign": "right", "numberFormat": "#,###."}]},
    {"kind": "groupFooter", "height": 6, "objects": [
      {"kind": "text", "rect": [22, 0, 80, 5], "text": "Total por Departamento  --- >", "font": {"bold": true}},
      {"kind": "text", "rect": [105, 0, 28, 5], "text": "[SUM(D.\"CAN_INGR\")]", "hAlign": "right", "numberFormat": "#,###."}]},
    {"kind": "reportSummary", "height": 6, "objects": [
      {"kind": "text", "rect": [0, 0, 120, 5], "text": "Registros: [COUNT(MasterData1)]"}]},
    {"kind": "pageFooter", "height": 6, "objects": [
      {"kind": "text", "rect": [0, 1, 60, 4], "text": "Zentar: ZNmRiret"},
      {"kind": "text", "rect": [60, 1, 60, 4], "text": "Usuario: ADMIN"}]}
  ]})";

// Returns kilobytes, or 0 when the file can't be opened (a system without /proc) or has no such
// line. The kernel's mark never goes down by itself during the life of the process, so whatever
// ran earlier in the same process counts in it too. Child processes such as soffice are not
// included.
long peakRssKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return 0;
}

// Fonts and painting need a QGuiApplication, so each benchmark calls this first; after the first
// call it does nothing.
void ensureApp()
{
    // Static because QGuiApplication keeps referring to argc and argv for as long as it exists,
    // well after this function has returned.
    static int argc = 1;
    static char name[] = "bench_report";
    static char* argv[] = {name, nullptr};
    // Kept to the end of the process: destroying it among the static destructors crashes.
    if (!QGuiApplication::instance())
        new QGuiApplication(argc, argv);
}

void BM_PrepareAndPdf(benchmark::State& state)
{
    ensureApp();
    // The page count asked for comes from Arg() in the registration at the end; it only sets the
    // number of rows, and the real page count is read from the prepared report.
    const int targetPages = int(state.range(0));
    ReportLoadError err;
    Report report(loadReportTemplate(kTemplate, err));
    if (!err.ok()) {
        // The return keeps the loop from being reached with a template that didn't load; the
        // benchmark is then reported with the error text and without counters.
        state.SkipWithError(qPrintable(err.toString()));
        return;
    }
    // About 48 rows fit a page with its group bands.
    GeneratedSource src(targetPages * 48);
    // The report gets the address of a local, so the source has to stay alive through every
    // prepare() below.
    report.setDataSource("D", &src);
    QTemporaryDir dir;
    double seconds = 0, prepareSeconds = 0;
    int pages = 0;
    qint64 encoded = 0;
    for (auto _ : state) {
        // Three clock readings split the run: t0 to t1 is the preparation and t0 to t2 preparation
        // plus export. The prepared pages are released at the end of the loop body, after t2, so
        // that cost appears in the library's own time but not in these counters.
        const auto t0 = std::chrono::steady_clock::now();
        PreparedReport prepared = report.prepare();
        const auto t1 = std::chrono::steady_clock::now();
        try {
            exportPdf(prepared, dir.filePath("bench.pdf"));
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
        const auto t2 = std::chrono::steady_clock::now();
        // Overwritten on each pass, not added up: every pass prepares the same rows, so the last
        // figure stands for all of them.
        pages = prepared.pageCount();
        encoded = prepared.encodedBytes();
        prepareSeconds += std::chrono::duration<double>(t1 - t0).count();
        seconds += std::chrono::duration<double>(t2 - t0).count();
    }
    state.counters["pages"] = pages;
    // Seconds are summed over the passes, so the pages of one pass are multiplied by the number of
    // passes. With 10,000 pages, 2 passes and 100 seconds in all, the result is 200 pages per
    // second.
    state.counters["pages_per_s"] = pages * double(state.iterations()) / seconds;
    state.counters["prepare_pages_per_s"] = pages * double(state.iterations()) / prepareSeconds;
    state.counters["encoded_MB"] = double(encoded) / (1024.0 * 1024.0);
    state.counters["peak_rss_MB"] = double(peakRssKb()) / 1024.0;
}

// The baseline: the same page content (header texts and band, group headers and footers with
// their sums, rows with alternate shading, footer) drawn straight through QPdfWriter, with no
// template, no measuring of its own and nothing kept between pages.
void BM_DirectPdf(benchmark::State& state)
{
    ensureApp();
    const int targetPages = int(state.range(0));
    QTemporaryDir dir;
    double seconds = 0;
    int pages = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        QPdfWriter writer(dir.filePath("directo.pdf"));
        // At 1200 units to the inch, the scale set on the painter below (1200 / 72, about 16.67)
        // makes one coordinate unit a point.
        writer.setResolution(1200);
        writer.setPageSize(QPageSize(QPageSize::Letter));
        // With no margins the origin is the corner of the paper, and the 10 mm margins are added
        // by hand through left and top. Page size and margins are set before the painter opens the
        // first page.
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter p(&writer);
        p.scale(1200.0 / 72.0, 1200.0 / 72.0); // points
        auto font = [](double size, bool bold) {
            QFont f(QStringLiteral("Liberation Sans"));
            f.setPointSizeF(size);
            f.setBold(bold);
            f.setHintingPreference(QFont::PreferNoHinting);
            f.setKerning(false);
            return f;
        };
        const QFont title = font(10, true), small = font(6, true), body = font(8, false),
                    bold = font(8, true);
        // All in points. A Letter page is 792 points or 279.4 mm high, so bottom lies at 263.4 mm
        // and the body, which starts at 30 mm, has 233.4 mm. The 48 rows assumed per page take 216
        // mm, and their share of group bands (1.2 cities and 0.12 departments at 12 mm each) about
        // 15.8 mm, or 231.8 mm in all.
        const double mm = 72.0 / 25.4, left = 10 * mm, top = 10 * mm, bottom = 792 - 16 * mm;
        GeneratedSource src(targetPages * 48);
        src.First();
        int page = 0, row = 0, ingrCity = 0, ingrDept = 0, count = 0;
        double y = 0;
        // The units are mixed: x and w are millimetres from the left margin, while yy is in points
        // from the top of the paper. An x of 22 starts 32 mm from the edge.
        auto text = [&](const QFont& f, double x, double yy, double w, const QString& t,
                        Qt::Alignment a = Qt::AlignLeft) {
            p.setFont(f);
            p.drawText(QRectF(left + x * mm, yy, w * mm, 20), a | Qt::AlignTop, t);
        };
        auto startPage = [&] {
            // Opening the painter already provides the first page, so newPage() is only called
            // from the second on; otherwise the file would begin with a blank page.
            if (page > 0)
                writer.newPage();
            ++page;
            text(title, 0, top, 120, QStringLiteral("COMPAÑÍA DE PRUEBA S.A."));
            text(body, 0, top + 6 * mm, 120,
                 QStringLiteral("LISTADO DE ESTADISTICAS POR INDICADOR DE ACTIVIDAD"));
            text(small, 150, top, 45, QStringLiteral("Página: %1").arg(page), Qt::AlignRight);
            text(small, 150, top + 4 * mm, 45, QStringLiteral("Fecha: 24/12/2026"), Qt::AlignRight);
            p.setPen(QColor(0x6b, 0x7b, 0x93));
            p.setBrush(QColor(0xdd, 0xe4, 0xee));
            p.drawRect(QRectF(left, top + 14 * mm, 195.9 * mm, 5 * mm));
            // Text is drawn with the pen, so the border colour of the band has to be replaced
            // before the next text.
            p.setPen(Qt::black);
            text(body, 0, 792 - 15 * mm, 60, QStringLiteral("Zentar: ZNmRiret"));
            text(body, 60, 792 - 15 * mm, 60, QStringLiteral("Usuario: ADMIN"));
            y = top + 20 * mm;
        };
        // Called before a band is drawn, with the height y then advances by, so no band is split
        // between pages. startPage() moves y back to the top of the body.
        auto need = [&](double h) {
            if (y + h > bottom)
                startPage();
        };
        startPage();
        // Codes start at 0, so -1 matches none of them and the first row opens both headers.
        int dept = -1, city = -1;
        while (!src.Eof()) {
            const int d = src.valueAt(0).toInteger(), c = src.valueAt(1).toInteger();
            if (d != dept) {
                need(6 * mm);
                text(bold, 0, y, 100, QStringLiteral("DEPARTAMENTO : %1").arg(d));
                y += 6 * mm;
                dept = d;
            }
            if (c != city) {
                need(6 * mm);
                text(bold, 5, y, 100, QStringLiteral("CIUDAD : %1").arg(c));
                y += 6 * mm;
                city = c;
            }
            need(4.5 * mm);
            // The shading goes down before the texts so that they stay on top. The row number
            // isn't reset by groups or pages, so the alternation runs through the whole report.
            if (row % 2 == 1)
                p.fillRect(QRectF(left, y, 195.9 * mm, 4.5 * mm), QColor(0xf1, 0xf1, 0xf1));
            const int ingr = src.valueAt(4).toInteger(), reti = src.valueAt(5).toInteger();
            text(body, 0, y, 20, src.valueAt(2).toString());
            text(body, 22, y, 80, src.valueAt(3).toString());
            // A zero leaves its column blank; row 7, for example, has 7 % 7 = 0 entries.
            if (ingr)
                text(body, 105, y, 28, QString::number(ingr), Qt::AlignRight);
            if (reti)
                text(body, 135, y, 28, QString::number(reti), Qt::AlignRight);
            y += 4.5 * mm;
            ++row;
            ++count;
            ingrCity += ingr;
            ingrDept += ingr;
            // The source moves on before the group ends are tested, because a group closes when
            // the next row has another code or there is none. Values of the current row must
            // therefore be read above this line. After row 39 the next city is 1, so city 0 closes
            // with a sum of 115.
            src.Next();
            const bool cityEnds = src.Eof() || src.valueAt(1).toInteger() != city;
            const bool deptEnds = src.Eof() || src.valueAt(0).toInteger() != dept;
            if (cityEnds) {
                need(6 * mm);
                text(bold, 22, y, 80, QStringLiteral("Total por Ciudad  --- >"));
                text(bold, 105, y, 28, QString::number(ingrCity), Qt::AlignRight);
                y += 6 * mm;
                ingrCity = 0;
                city = -1;
            }
            // Tested after the city, so at row 400 the city total is printed above the department
            // total, as in the template. Department 0 adds up to 1197.
            if (deptEnds) {
                need(6 * mm);
                text(bold, 22, y, 80, QStringLiteral("Total por Departamento  --- >"));
                text(bold, 105, y, 28, QString::number(ingrDept), Qt::AlignRight);
                y += 6 * mm;
                ingrDept = 0;
                dept = -1;
            }
        }
        need(6 * mm);
        text(body, 0, y, 120, QStringLiteral("Registros: %1").arg(count));
        // Ending the painter completes the PDF, so that work falls inside the time read next.
        p.end();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        pages = page;
    }
    state.counters["pages"] = pages;
    state.counters["pages_per_s"] = pages * double(state.iterations()) / seconds;
    state.counters["peak_rss_MB"] = double(peakRssKb()) / 1024.0;
}

void BM_RtfOpensInLibreOffice(benchmark::State& state)
{
    ensureApp();
    const int targetPages = int(state.range(0));
    ReportLoadError err;
    Report report(loadReportTemplate(kTemplate, err));
    if (!err.ok()) {
        state.SkipWithError(qPrintable(err.toString()));
        return;
    }
    GeneratedSource src(targetPages * 48);
    report.setDataSource("D", &src);
    // Preparation and the RTF export happen once, ahead of the loop, so the benchmark's time
    // covers the reader and not the engine. 200 pages make 9,600 rows.
    const PreparedReport prepared = report.prepare();
    QTemporaryDir dir;
    const QString rtf = dir.filePath("largo.rtf");
    const auto e0 = std::chrono::steady_clock::now();
    try {
        exportRtf(prepared, rtf);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    const double exportSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - e0).count();
    double seconds = 0;
    int pages = 0;
    for (auto _ : state) {
        QProcess lo;
        const auto t0 = std::chrono::steady_clock::now();
        // A profile of its own inside the temporary directory keeps this run apart from the user's
        // settings and from a LibreOffice already open, which could otherwise take over the
        // request.
        lo.start("soffice", {"--headless", "--norestore",
                             "-env:UserInstallation=file://" + dir.filePath("perfil"),
                             "--convert-to", "pdf", "--outdir", dir.path(), rtf});
        // Waits up to ten minutes. The result is also false when the program couldn't be started,
        // so a machine without soffice ends here with the error.
        if (!lo.waitForFinished(600000) || lo.exitCode() != 0) {
            state.SkipWithError("soffice failed");
            return;
        }
        // The clock is read before pdfinfo starts, so open_s leaves the page counting out; it does
        // include the start of LibreOffice.
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        QProcess info;
        info.start("pdfinfo", {dir.filePath("largo.pdf")});
        info.waitForFinished(60000);
        const auto m = QRegularExpression("Pages:\\s+(\\d+)")
                           .match(QString::fromUtf8(info.readAllStandardOutput()));
        // A line such as "Pages:   200" gives 200. If pdfinfo is not installed or prints no such
        // line, the counter shows -1 and the benchmark still completes.
        pages = m.hasMatch() ? m.captured(1).toInt() : -1;
    }
    // Shown next to the reader's count, so a difference tells that LibreOffice breaks the pages
    // elsewhere than the report does.
    state.counters["report_pages"] = prepared.pageCount();
    state.counters["reader_pages"] = pages;
    state.counters["open_s"] = seconds / double(state.iterations());
    state.counters["export_s"] = exportSeconds;
    state.counters["rtf_MB"] = double(QFile(rtf).size()) / (1024.0 * 1024.0);
}

} // namespace

// One iteration is fixed for each because a single pass is already long; without it the library
// would choose the number of passes itself.
BENCHMARK(BM_DirectPdf)->Arg(10000)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_RtfOpensInLibreOffice)->Arg(200)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_PrepareAndPdf)->Arg(10000)->Iterations(1)->Unit(benchmark::kSecond);
