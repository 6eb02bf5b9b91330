// Each export gives a file its reader accepts, with the report's texts and values in it, and
// answers the files it wrote; the prepared-report file comes back as it was saved, and a file
// that is not one is refused with its reason. (Failures of writing: test_exportfailures.cpp.)
#include "platform/report/reportexport.h"
#include "reporttestsupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace {

class ReportExports : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureApp();
        ASSERT_TRUE(dir.isValid());
        prepared = prepareGrouped(src);
        ASSERT_EQ(prepared.pageCount(), 2);
    }
    QString path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }

    QTemporaryDir dir;
    std::unique_ptr<MemoryReportSource> src;
    PreparedReport prepared;
};

TEST_F(ReportExports, PdfTextComesBackThroughPdftotext)
{
    QFile::remove(path("r.pdf"));
    QFile stale(path("r.pdf"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("viejo");
    stale.close();
    int calls = 0;
    const QStringList written = exportPdf(prepared, path("r.pdf"), [&](int done, int total) {
        ++calls;
        EXPECT_EQ(total, 2);
        EXPECT_EQ(done, calls);
        return true;
    });
    EXPECT_EQ(written, QStringList{path("r.pdf")});
    EXPECT_EQ(calls, 2);
    const QString text = run("pdftotext", {"-layout", path("r.pdf"), "-"});
    for (const char* s : {"Nómina - LISTADO", "DEPARTAMENTO : ANTIOQUIA", "Total por Ciudad",
                          "1.234", "Página: 1", "Página: 2", "Registros: 45"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(s))) << s;
    const QString info = run("pdfinfo", {path("r.pdf")});
    EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+2"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression("Encrypted:\\s+no"))) << info.toStdString();
    const QString fonts = run("pdffonts", {path("r.pdf")});
    EXPECT_TRUE(fonts.contains("LiberationSans")) << fonts.toStdString();
    EXPECT_FALSE(fonts.contains(QRegularExpression("\\bno\\s+(yes|no)\\s+(yes|no)\\s+\\d")))
        << "every font embedded\n"
        << fonts.toStdString();
}

// Texts drawn from the glyphs they were measured with and texts that go through the shaper
// (accents written apart, another script) come back from the PDF as they were printed.
TEST_F(ReportExports, PdfTextsDrawnFromTheirGlyphsComeBack)
{
    const QStringList texts = {QStringLiteral("Zúñiga Hernández Hernán 1.234,50 €"),
                               QStringLiteral("Jose\u0301 Pen\u0303a"), QStringLiteral("Ωμέγα"),
                               QStringLiteral("Œuvre ß «office»")};
    MemoryReportSource rows({"NOM"});
    for (const QString& t : texts)
        rows.appendRow({Variant(t)});
    ReportLoadError err;
    Report r(loadReportTemplate(R"({"bands": [
        {"kind": "masterData", "name": "MasterData1", "dataset": "N", "height": 8,
         "objects": [{"kind": "text", "rect": [0, 0, 150, 6], "text": "[N.\"NOM\"]"},
                     {"kind": "text", "rect": [150, 0, 40, 6], "text": "[N.\"NOM\"]",
                      "font": {"bold": true, "underline": true}}]}]})",
                                err));
    ASSERT_TRUE(err.ok()) << err.toString().toStdString();
    r.setDataSource("N", &rows);
    const PreparedReport out = r.prepare();
    ASSERT_EQ(exportPdf(out, path("g.pdf")), QStringList{path("g.pdf")});
    const QString text =
        run("pdftotext", {path("g.pdf"), "-"}).normalized(QString::NormalizationForm_C);
    for (const QString& t : texts)
        EXPECT_TRUE(text.contains(t.normalized(QString::NormalizationForm_C)))
            << t.toStdString() << "\n"
            << text.toStdString();
    // Each text begins where the page puts it (the runs of glyphs keep every glyph's place).
    const QString boxes = run("pdftotext", {"-bbox", path("g.pdf"), "-"});
    const QRegularExpression word(
        "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"[0-9.]+\" yMax=\"([0-9.]+)\">");
    std::vector<QPointF> starts;
    for (auto m = word.globalMatch(boxes); m.hasNext();) {
        const auto w = m.next();
        starts.emplace_back(w.captured(1).toDouble(), w.captured(3).toDouble());
    }
    for (const PreparedItem& it : out.page(0).items) {
        if (it.kind != PreparedKind::Text)
            continue;
        const bool found = std::any_of(starts.begin(), starts.end(), [&](const QPointF& s) {
            return std::abs(s.x() - it.x) < 0.6 && s.y() > it.y && s.y() < it.y + it.h + 1;
        });
        EXPECT_TRUE(found) << it.text.toStdString() << " at " << it.x << ", " << it.y;
    }
}

TEST_F(ReportExports, XlsxSheetHoldsTextsAndNumbers)
{
    ASSERT_EQ(exportXlsx(prepared, path("r.xlsx")), QStringList{path("r.xlsx")});
    const QString sheet = run("unzip", {"-p", path("r.xlsx"), "xl/worksheets/sheet1.xml"});
    const QString strings = run("unzip", {"-p", path("r.xlsx"), "xl/sharedStrings.xml"});
    EXPECT_TRUE(strings.contains("DEPARTAMENTO : ANTIOQUIA"));
    EXPECT_TRUE(strings.contains("Total por Departamento"));
    EXPECT_TRUE(strings.contains(QString::fromUtf8("Nómina - LISTADO")));
    // Counts are numbers, not texts: 1200, the city sum 1234 and the grand total 1280.
    for (const char* v : {"<v>1200</v>", "<v>1234</v>", "<v>1280</v>"})
        EXPECT_TRUE(sheet.contains(v)) << v;
    EXPECT_TRUE(sheet.contains("<rowBreaks count=\"1\""));
    const QString styles = run("unzip", {"-p", path("r.xlsx"), "xl/styles.xml"});
    EXPECT_TRUE(styles.contains("formatCode=\"#,###\""));
    // The header's rule line is a cell border.
    EXPECT_TRUE(styles.contains(QRegularExpression("<(top|bottom) style=\"thin\">")))
        << styles.toStdString();

    // The report's paper, one page wide, sheets named in Spanish, this system as application.
    EXPECT_TRUE(
        sheet.contains("<pageSetup paperSize=\"1\" fitToHeight=\"0\" orientation=\"portrait\""))
        << sheet.left(2000).toStdString();
    EXPECT_TRUE(sheet.contains("<pageSetUpPr fitToPage=\"1\"/>"));
    const QString book = run("unzip", {"-p", path("r.xlsx"), "xl/workbook.xml"});
    EXPECT_TRUE(book.contains("<sheet name=\"Reporte\""));
    EXPECT_TRUE(book.contains("<sheet name=\"Datos\""));
    const QString app = run("unzip", {"-p", path("r.xlsx"), "docProps/app.xml"});
    EXPECT_TRUE(app.contains("<Application>Zentar</Application>")) << app.toStdString();
    EXPECT_FALSE(app.contains("Microsoft"));
    EXPECT_EQ(run("unzip", {"-tq", path("r.xlsx")}).trimmed(),
              QString("No errors detected in compressed data of %1.").arg(path("r.xlsx")));
    // No row that holds a text is lower than its text (the smallest prints at 6 points).
    const QRegularExpression row("<row [^>]* ht=\"([0-9.]+)\"[^>/]*>(.*?)</row>");
    double lowest = 1e9;
    for (auto m = row.globalMatch(sheet); m.hasNext();) {
        const auto r = m.next();
        if (r.captured(2).contains("<v>"))
            lowest = std::min(lowest, r.captured(1).toDouble());
    }
    EXPECT_GE(lowest, 6.9);

    // The data sheet: one row per data row under its groups, numbers as numbers, a filter.
    const QString dataSheet = run("unzip", {"-p", path("r.xlsx"), "xl/worksheets/sheet2.xml"});
    EXPECT_TRUE(dataSheet.contains("<autoFilter ref=\"A1:D46\"/>"))
        << dataSheet.left(1500).toStdString();
    EXPECT_TRUE(dataSheet.contains("<c r=\"D2\" s=\"") && dataSheet.contains("<v>1200</v>"));
    for (const char* caption : {">DEPARTAMENTO<", ">CIUDAD<", ">BOGOTA D.C.<"})
        EXPECT_TRUE(strings.contains(caption)) << caption;
}

TEST_F(ReportExports, RtfIsWellFormedAndKeepsTexts)
{
    ASSERT_EQ(exportRtf(prepared, path("r.rtf")), QStringList{path("r.rtf")});
    QFile f(path("r.rtf"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray rtf = f.readAll();
    ASSERT_TRUE(rtf.startsWith("{\\rtf1\\ansi"));
    int depth = 0, minDepth = 1;
    for (int i = 0; i < rtf.size(); ++i) {
        if (rtf[i] == '\\') {
            ++i; // an escaped brace or backslash is not structure
            continue;
        }
        if (rtf[i] == '{')
            ++depth;
        else if (rtf[i] == '}') {
            --depth;
            if (i + 2 < rtf.size())
                minDepth = std::min(minDepth, depth);
        }
        ASSERT_GE(depth, 0) << "at " << i;
    }
    EXPECT_EQ(depth, 0);
    EXPECT_EQ(minDepth, 1) << "one group holds the whole document";
    EXPECT_TRUE(rtf.contains("DEPARTAMENTO : ANTIOQUIA"));
    // Header kept as plain text; an accent falls back to its Windows-1252 byte.
    EXPECT_TRUE(rtf.contains("N\\u243\\'f3mina - LISTADO")) << rtf.left(3000).toStdString();
    EXPECT_EQ(rtf.count("\\sectd"), 2);
    EXPECT_TRUE(rtf.contains("{\\header "));
    EXPECT_TRUE(rtf.contains("{\\footer "));

    // An RTF reader takes it (run in the folder, where it leaves the pictures it finds).
    QProcess reader;
    reader.setWorkingDirectory(dir.path());
    reader.start("unrtf", {"--text", path("r.rtf")});
    ASSERT_TRUE(reader.waitForFinished(60000));
    EXPECT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    const QString read = QString::fromLatin1(reader.readAllStandardOutput());
    EXPECT_TRUE(read.contains("DEPARTAMENTO : ANTIOQUIA")) << read.toStdString();
    EXPECT_TRUE(read.contains("Total por Departamento")) << read.toStdString();
}

// Every character beyond 7-bit ASCII is a \u escape followed by what a reader without Unicode
// shows: its Windows-1252 byte, or "?" when the code page lacks it (one per UTF-16 unit). A
// control character of a value prints as a blank.
TEST_F(ReportExports, RtfEscapesWithTheCodePageFallback)
{
    ReportLoadError err;
    Report r(loadReportTemplate(groupedTemplate(), err));
    ASSERT_TRUE(err.ok());
    r.setDataSource("Cds", src.get());
    r.setVariable("gStTitulo", Variant(QString::fromUtf8("Año € Š Ā \u0081 \U0001F600 - LISTADO")));
    const PreparedReport p = r.prepare();
    ASSERT_EQ(exportRtf(p, path("c.rtf")), QStringList{path("c.rtf")});
    QFile f(path("c.rtf"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray rtf = f.readAll();
    EXPECT_TRUE(rtf.contains("A\\u241\\'f1o \\u8364\\'80 \\u352\\'8a \\u256?   "
                             "\\u-10179?\\u-8704? - LISTADO"))
        << rtf.left(3000).toStdString();
}

TEST_F(ReportExports, BmpOneImagePerPage)
{
    const QStringList files = exportBmp(prepared, path("r.bmp"));
    EXPECT_EQ(files, bmpExportFileNames(path("r.bmp"), 2));
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files[0], path("r_001.bmp"));
    EXPECT_EQ(files[1], path("r_002.bmp"));
    for (const QString& f : files) {
        QImage img(f, "BMP");
        ASSERT_FALSE(img.isNull()) << f.toStdString();
        EXPECT_EQ(img.width(), 816); // 8.5 inches at 96 dpi
        EXPECT_EQ(img.height(), 1056);
    }
    // A report without pages still gives a page: a blank one, named as any first page.
    EXPECT_EQ(exportBmp(PreparedReport(), path("vacio.bmp")), QStringList{path("vacio_001.bmp")});
    QImage blank(path("vacio_001.bmp"), "BMP");
    ASSERT_FALSE(blank.isNull());
    EXPECT_EQ(blank.pixel(400, 500), qRgb(255, 255, 255));
    EXPECT_FALSE(QFile::exists(path("vacio.bmp")));
}

// One naming rule for the pages whatever their number: the chosen name's stem, the page number
// of at least three digits, the chosen suffix (bmp when it has none); the name itself never.
TEST_F(ReportExports, BmpPageNamesFollowOneRule)
{
    const struct
    {
        const char* chosen;
        int pages;
        QStringList names; // first, and last when there are more
    } cases[] = {
        {"r.bmp", 1, {"r_001.bmp"}},
        {"r.bmp", 0, {"r_001.bmp"}},
        {"r.bmp", 2, {"r_001.bmp", "r_002.bmp"}},
        {"r.bmp", 1200, {"r_0001.bmp", "r_1200.bmp"}},
        {"r", 1, {"r_001.bmp"}},
        {"Informe.BMP", 1, {"Informe_001.BMP"}},
        {"marzo.2024.bmp", 1, {"marzo.2024_001.bmp"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.chosen) + " " + std::to_string(c.pages));
        const QStringList names = bmpExportFileNames(path(c.chosen), c.pages);
        ASSERT_EQ(names.size(), std::max(1, c.pages));
        EXPECT_EQ(names.first(), path(c.names.first().toUtf8().constData()));
        EXPECT_EQ(names.last(), path(c.names.last().toUtf8().constData()));
    }
    // A report of one page is written under its page's name, and that is what the export
    // answers.
    ReportLoadError err;
    Report r(loadReportTemplate(groupedTemplate(), err));
    auto small = groupedSource();
    r.setDataSource("Cds", small.get());
    const PreparedReport one = r.prepare();
    ASSERT_EQ(one.pageCount(), 1);
    EXPECT_EQ(exportBmp(one, path("uno.bmp")), QStringList{path("uno_001.bmp")});
    EXPECT_TRUE(QFile::exists(path("uno_001.bmp")));
    EXPECT_FALSE(QFile::exists(path("uno.bmp")));
}

// Pictures from a binary field and from a file: kept once however many pages print them, and
// carried by every export (PDF without lossy compression, XLSX and RTF as PNG).
TEST_F(ReportExports, PicturesFromFieldAndFileReachEveryExport)
{
    QImage photo(120, 90, QImage::Format_RGB32);
    {
        QPainter p(&photo);
        QLinearGradient g(0, 0, 120, 90);
        g.setColorAt(0, QColor(20, 60, 140));
        g.setColorAt(1, QColor(230, 180, 40));
        p.fillRect(photo.rect(), g);
    }
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    ASSERT_TRUE(photo.save(&buf, "PNG"));
    const QString file = path("sello.png");
    ASSERT_TRUE(photo.mirrored().save(file, "PNG"));

    const QByteArray json = QStringLiteral(R"({
      "bands": [
        {"kind": "pageHeader", "height": 20, "objects": [
          {"kind": "picture", "rect": [0, 0, 30, 18], "field": "Emp.\"BMP_REPO\""},
          {"kind": "picture", "rect": [160, 0, 30, 18], "resource": "%1"}]},
        {"kind": "masterData", "name": "MasterData1", "dataset": "Cds", "height": 8,
         "objects": [{"kind": "text", "rect": [0, 0, 50, 5], "text": "[Cds.\"COD_CCOS\"]"}]}
      ]})")
                                .arg(file)
                                .toUtf8();
    ReportLoadError err;
    Report r(loadReportTemplate(json, err));
    ASSERT_TRUE(err.ok()) << err.toString().toStdString();
    MemoryReportSource emp({"BMP_REPO"});
    emp.appendRow({Variant::fromBinary(png)});
    r.setDataSource("Emp", &emp);
    r.setDataSource("Cds", src.get());
    const PreparedReport out = r.prepare();
    ASSERT_GE(out.pageCount(), 2);
    EXPECT_EQ(out.pictureCount(), 2);
    for (int p = 0; p < out.pageCount(); ++p) {
        const PreparedPage page = out.page(p);
        EXPECT_EQ(
            std::count_if(page.items.begin(), page.items.end(),
                          [](const PreparedItem& it) { return it.kind == PreparedKind::Picture; }),
            2)
            << "page " << p + 1;
    }

    ASSERT_EQ(exportPdf(out, path("p.pdf")), QStringList{path("p.pdf")});
    const QStringList images =
        run("pdfimages", {"-list", path("p.pdf")}).split('\n', Qt::SkipEmptyParts).mid(2);
    ASSERT_EQ(images.size(), 2 * out.pageCount());
    for (const QString& line : images) {
        EXPECT_TRUE(line.contains(QRegularExpression("\\b120\\s+90\\b"))) << line.toStdString();
        EXPECT_FALSE(line.contains("jpeg")) << line.toStdString();
    }

    ASSERT_EQ(exportXlsx(out, path("p.xlsx")), QStringList{path("p.xlsx")});
    const QString parts = run("unzip", {"-l", path("p.xlsx")});
    EXPECT_TRUE(parts.contains("xl/media/image1.png")) << parts.toStdString();
    EXPECT_TRUE(parts.contains("xl/media/image2.png")) << parts.toStdString();

    ASSERT_EQ(exportRtf(out, path("p.rtf")), QStringList{path("p.rtf")});
    QFile rtf(path("p.rtf"));
    ASSERT_TRUE(rtf.open(QIODevice::ReadOnly));
    EXPECT_EQ(rtf.readAll().count("\\pngblip"), 2 * out.pageCount());
}

// A picture field that changes from row to row prints each row's own picture, bytes that are no
// picture print nothing, and a picture met again is the same entry of the report's table.
TEST_F(ReportExports, PicturesOfARowFieldFollowTheRows)
{
    auto png = [](QColor color) {
        QImage img(8, 6, QImage::Format_RGB32);
        img.fill(color);
        QByteArray bytes;
        QBuffer buf(&bytes);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "PNG");
        return bytes;
    };
    const QByteArray red = png(Qt::red), blue = png(Qt::blue);
    const struct
    {
        Variant value;
        QRgb shown; // 0: no picture
    } rows[] = {
        {Variant::fromBinary(red), qRgb(255, 0, 0)},
        {Variant::fromBinary(blue), qRgb(0, 0, 255)},
        {Variant::fromBinary(QByteArray("no es una imagen")), 0},
        {Variant::fromBinary(QByteArray(red.constData(), red.size())), qRgb(255, 0, 0)},
        {Variant(), 0},
        {Variant::fromBinary(blue), qRgb(0, 0, 255)},
    };
    MemoryReportSource fotos({"FOTO"});
    for (const auto& row : rows)
        fotos.appendRow({row.value});
    ReportLoadError err;
    Report r(loadReportTemplate(R"({"bands": [
        {"kind": "masterData", "name": "MasterData1", "dataset": "F", "height": 10,
         "objects": [{"kind": "picture", "rect": [0, 0, 10, 8], "field": "F.\"FOTO\""}]}]})",
                                err));
    ASSERT_TRUE(err.ok()) << err.toString().toStdString();
    r.setDataSource("F", &fotos);
    const PreparedReport out = r.prepare();
    EXPECT_EQ(out.pictureCount(), 2);
    std::vector<QRgb> shown;
    for (int p = 0; p < out.pageCount(); ++p) {
        for (const PreparedItem& it : out.page(p).items)
            if (it.kind == PreparedKind::Picture)
                shown.push_back(out.picture(it.picture).pixel(0, 0));
    }
    std::vector<QRgb> expected;
    for (const auto& row : rows)
        if (row.shown)
            expected.push_back(row.shown);
    EXPECT_EQ(shown, expected);
}

TEST_F(ReportExports, PreparedReportFileRoundTrip)
{
    prepared.save(path("r.zrp"));
    PreparedReport back;
    back.load(path("r.zrp"));
    EXPECT_EQ(back.pageCount(), prepared.pageCount());
    EXPECT_EQ(back.pageSize(), prepared.pageSize());
    EXPECT_EQ(back.outline().size(), prepared.outline().size());
    for (int p = 0; p < prepared.pageCount(); ++p)
        EXPECT_EQ(preparedPageText(back.page(p)), preparedPageText(prepared.page(p)));
}

// A file that cannot be opened or is not a prepared report is refused with its reason in
// Spanish, and the report keeps what it held.
TEST_F(ReportExports, PreparedReportFileRefusals)
{
    QFile bad(path("bad.zrp"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("ZRPP esto no es un reporte");
    bad.close();
    QFile cut(path("cortado.zrp"));
    prepared.save(path("entero.zrp"));
    QFile whole(path("entero.zrp"));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(whole.readAll().chopped(100));
    cut.close();
    const auto shown = [](const QString& p) { return QDir::toNativeSeparators(p); };
    const struct
    {
        QString file;
        QString message;
    } cases[] = {
        {path("bad.zrp"),
         "El archivo \"" + shown(path("bad.zrp")) + "\" no es un reporte preparado válido"},
        {path("cortado.zrp"),
         "El archivo \"" + shown(path("cortado.zrp")) + "\" no es un reporte preparado válido"},
        {path("falta.zrp"), "No se puede abrir el archivo \"" + shown(path("falta.zrp")) +
                                "\": el archivo no existe. Elija otro archivo"},
        {dir.path(), "No se puede abrir el archivo \"" + shown(dir.path()) +
                         "\": el nombre elegido es una carpeta. Elija un archivo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        PreparedReport back = prepared;
        EXPECT_EQ(raised([&] { back.load(c.file); }), c.message);
        EXPECT_EQ(back.pageCount(), prepared.pageCount()); // unchanged by the failed load
    }
}

// A run without a person prepares and exports in one call, chosen by the format's name (a PDF
// drawn while the run goes on holds the same pages); an unknown format or a fault of the run is
// raised and writes nothing.
TEST_F(ReportExports, ReportExportsWithoutPreviewByFormatName)
{
    ReportLoadError err;
    Report r(loadReportTemplate(groupedTemplate(), err));
    ASSERT_TRUE(err.ok());
    r.setDataSource("Cds", src.get());
    int pages = 0;
    EXPECT_EQ(r.exportTo("PDF", path("directo.pdf"), {}, &pages), QStringList{path("directo.pdf")});
    EXPECT_EQ(pages, 2);
    EXPECT_TRUE(
        run("pdfinfo", {path("directo.pdf")}).contains(QRegularExpression("Pages:\\s+2\\n")));
    // Drawn while the run went on, it holds what the export of the prepared pages holds.
    ASSERT_EQ(exportPdf(r.prepare(), path("preparado.pdf")), QStringList{path("preparado.pdf")});
    const QRegularExpression moment("(Fecha|Hora): [0-9:/]+");
    EXPECT_EQ(run("pdftotext", {"-layout", path("directo.pdf"), "-"}).remove(moment),
              run("pdftotext", {"-layout", path("preparado.pdf"), "-"}).remove(moment));
    EXPECT_EQ(raised([&] { r.exportTo("doc", path("directo.doc")); }),
              QString::fromUtf8("Formato de exportación desconocido \"doc\""));
    EXPECT_FALSE(QFile::exists(path("directo.doc")));
    Report broken(loadReportTemplate(groupedTemplate(), err)); // no data source given
    for (const char* format : {"rtf", "pdf"}) {
        const QString roto = path("roto.") + format;
        EXPECT_TRUE(raised([&] { broken.exportTo(format, roto); }).contains("Cds")) << format;
        EXPECT_FALSE(QFile::exists(roto)) << format;
    }
    // A run that fails after pages were drawn writes nothing either.
    r.onBeforePrint("PageHeader1", [](ScriptContext& c) {
        if (c.page() == 2)
            throw Exception(QStringLiteral("falla en la segunda página"));
    });
    EXPECT_EQ(raised([&] { r.exportTo("pdf", path("mitad.pdf")); }),
              QStringLiteral("falla en la segunda página"));
    EXPECT_FALSE(QFile::exists(path("mitad.pdf")));
    EXPECT_EQ(QDir(dir.path()).entryList({"*.tmp"}, QDir::Files | QDir::Hidden), QStringList());
}

// The cells of one row of a workbook sheet as texts (shared strings resolved), by reference.
std::map<QString, QString> sheetRow(const QString& xlsx, int sheet, int row)
{
    const QString strings = run("unzip", {"-p", xlsx, "xl/sharedStrings.xml"});
    QStringList shared;
    // Strings are collected in file order because cells refer to them by position. This works
    // while each entry is a single plain text; one made of several formatted runs would be skipped
    // and shift those after it.
    const QRegularExpression si("<si><t[^>]*>(.*?)</t></si>");
    for (auto m = si.globalMatch(strings); m.hasNext();)
        shared << m.next().captured(1);
    const QString xml =
        run("unzip", {"-p", xlsx, QStringLiteral("xl/worksheets/sheet%1.xml").arg(sheet)});
    // The closing quote belongs to the pattern, so asking for row 1 does not find row 12.
    const QRegularExpression rowRe(QStringLiteral("<row r=\"%1\"[^>]*>(.*?)</row>").arg(row));
    std::map<QString, QString> out;
    const QString cells = rowRe.match(xml).captured(1);
    // Captures the column letters, the other attributes and the value. A cell without a value does
    // not match and is simply absent from the result.
    const QRegularExpression cell("<c r=\"([A-Z]+)\\d+\"([^>]*)><v>([^<]*)</v></c>");
    for (auto m = cell.globalMatch(cells); m.hasNext();) {
        const auto c = m.next();
        // t="s" marks the value as an index into the shared strings. A cell A2 with that mark and
        // the value 7 yields the eighth string under "A"; without the mark the value is taken as
        // it stands.
        const bool isShared = c.captured(2).contains("t=\"s\"");
        out[c.captured(1)] = isShared ? shared.value(c.captured(3).toInt()) : c.captured(3);
    }
    return out;
}

// A data band printed on two lines gives each line's values columns of their own, captioned by
// the label above the data or by the label at the value's left.
TEST_F(ReportExports, DataSheetTakesEachLineOfADataBandAsColumns)
{
    const QByteArray json = R"({
      "bands": [
        {"kind": "pageHeader", "height": 6, "objects": [
          {"kind": "text", "rect": [0, 0, 30, 5], "text": "Centro"},
          {"kind": "text", "rect": [40, 0, 30, 5], "text": "Cantidad"}]},
        {"kind": "masterData", "name": "MasterData1", "dataset": "Cds", "height": 10, "objects": [
          {"kind": "text", "rect": [0, 0, 30, 5], "text": "[Cds.\"COD_CCOS\"]"},
          {"kind": "text", "rect": [40, 0, 30, 5], "text": "[Cds.\"CAN_INGR\"]",
           "hAlign": "right"},
          {"kind": "text", "rect": [0, 5, 18, 5], "text": "Ciudad:", "font": {"bold": true}},
          {"kind": "text", "rect": [20, 5, 60, 5], "text": "[Cds.\"NOM_MPIO\"]"}]}
      ]})";
    ReportLoadError err;
    Report r(loadReportTemplate(json, err));
    ASSERT_TRUE(err.ok()) << err.toString().toStdString();
    r.setDataSource("Cds", src.get());
    const PreparedReport out = r.prepare();
    ASSERT_EQ(exportXlsx(out, path("lineas.xlsx")), QStringList{path("lineas.xlsx")});
    const auto head = sheetRow(path("lineas.xlsx"), 2, 1);
    const auto first = sheetRow(path("lineas.xlsx"), 2, 2);
    EXPECT_EQ(head,
              (std::map<QString, QString>{{"A", "Centro"}, {"B", "Cantidad"}, {"C", "Ciudad"}}));
    EXPECT_EQ(first, (std::map<QString, QString>{{"A", "C01"}, {"B", "1200"}, {"C", "MEDELLIN"}}));
}

// A date pattern of the platform as the spreadsheet's date codes: the same letters where they
// mean the same, minutes and markers renamed, the short and long forms from the settings, other
// characters shown as they are.
TEST(ExcelDateFormat, PatternsBecomeDateCodes)
{
    const struct
    {
        const char* pattern;
        const char* codes;
    } cases[] = {
        {"", "dd/mm/yyyy"},
        {"dd/mm/yyyy", "dd/mm/yyyy"},
        {"d/m/yy", "d/m/yy"},
        {"yyyy-mm-dd", "yyyy-mm-dd"},
        {"dd mmmm yyyy", "dd mmmm yyyy"},
        {"ddddd", "dd/mm/yyyy"},
        {"hh:nn:ss", "hh:mm:ss"},
        {"h:nn am/pm", "h:mm AM/PM"},
        {"c", "dd/mm/yyyy hh:mm:ss"},
        {"dd' de 'mmmm", "dd \\d\\e mmmm"},
        {"dd\"h\"", "dd\\h"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(excelDateFormat(QString::fromUtf8(c.pattern)).toStdString(), c.codes)
            << c.pattern;
}

// Dates are numbers with a date format in both sheets; a date before 1 March 1900, which the
// spreadsheet counts differently, stays the text it printed.
TEST_F(ReportExports, DatesAreDatesInBothSheets)
{
    const QByteArray json = R"({
      "bands": [
        {"kind": "pageHeader", "height": 6, "objects": [
          {"kind": "text", "rect": [0, 0, 30, 5], "text": "Fecha"},
          {"kind": "text", "rect": [40, 0, 40, 5], "text": "Larga"}]},
        {"kind": "masterData", "name": "MasterData1", "dataset": "F", "height": 5, "objects": [
          {"kind": "text", "rect": [0, 0, 30, 5], "text": "[F.\"D\"]"},
          {"kind": "text", "rect": [40, 0, 40, 5], "text": "[F.\"D\"]",
           "dateFormat": "dd mmmm yyyy"}]}
      ]})";
    ReportLoadError err;
    Report r(loadReportTemplate(json, err));
    ASSERT_TRUE(err.ok()) << err.toString().toStdString();
    MemoryReportSource f({"D"});
    f.appendRow({Variant(EncodeDate(2024, 2, 29))});
    f.appendRow({Variant(EncodeDate(1900, 1, 15))});
    r.setDataSource("F", &f);
    const PreparedReport out = r.prepare();
    ASSERT_EQ(exportXlsx(out, path("fechas.xlsx")), QStringList{path("fechas.xlsx")});
    const QString dia = QString::number(EncodeDate(2024, 2, 29).Value);
    EXPECT_EQ(sheetRow(path("fechas.xlsx"), 2, 2),
              (std::map<QString, QString>{{"A", dia}, {"B", dia}}));
    EXPECT_EQ(sheetRow(path("fechas.xlsx"), 2, 3),
              (std::map<QString, QString>{{"A", "15/01/1900"}, {"B", "15 enero 1900"}}));
    const QString styles = run("unzip", {"-p", path("fechas.xlsx"), "xl/styles.xml"});
    EXPECT_TRUE(styles.contains("formatCode=\"dd/mm/yyyy\"")) << styles.toStdString();
    EXPECT_TRUE(styles.contains("formatCode=\"dd mmmm yyyy\"")) << styles.toStdString();
    // The printed sheet: the same day as a number, twice.
    const QString sheet = run("unzip", {"-p", path("fechas.xlsx"), "xl/worksheets/sheet1.xml"});
    EXPECT_EQ(sheet.count("<v>" + dia + "</v>"), 2) << sheet.toStdString();
}

} // namespace
