// The exports as their recipients open them: LibreOffice converts the RTF and the workbook to
// PDF and loses none of the report's texts (the RTF keeps the page count too), unrtf reads the
// accents of the RTF through their Windows-1252 fallback, and the BMP pages have the paper's
// size in pixels.
#include "platform/report/reportexport.h"
#include "reporttestsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Texts compared without blanks and without the thousands and decimal marks (a spreadsheet
// writes numbers in its own locale).
QString squeezed(QString s)
{
    s.remove(QRegularExpression(QStringLiteral("[\\s.,]")));
    return s;
}

class ExportReaders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureApp();
        ASSERT_TRUE(dir.isValid());
        ReportLoadError err;
        Report r(loadReportTemplate(groupedTemplate(), err));
        ASSERT_TRUE(err.ok());
        src = std::make_unique<MemoryReportSource>(
            QStringList{"COD_DPTO", "NOM_DPTO", "COD_MPIO", "NOM_MPIO", "COD_CCOS", "CAN_INGR"});
        for (int i = 0; i < 90; ++i) {
            const bool first = i < 50;
            src->appendRow({Variant(std::int32_t(first ? 15 : 54)),
                            Variant(first ? "BOYACÁ" : "NORTE DE SANTANDER"),
                            Variant(std::int32_t(i < 20   ? 1
                                                 : i < 50 ? 2
                                                          : 3)),
                            Variant(i < 20   ? "TUNJA"
                                    : i < 50 ? "DUITAMA — CENTRO"
                                             : "CÚCUTA"),
                            Variant(QStringLiteral("C%1").arg(i, 3, 10, QLatin1Char('0'))),
                            Variant(std::int32_t(i * 37))});
        }
        r.setDataSource("Cds", src.get());
        r.setVariable("gStTitulo", Variant("Nómina - LISTADO DE INGRESOS"));
        prepared = r.prepare();
        ASSERT_GE(prepared.pageCount(), 3);
    }

    // The file converted to PDF by LibreOffice, read back as text; empty on a failure.
    QString throughLibreOffice(const QString& file, int* pages)
    {
        QProcess lo;
        lo.setWorkingDirectory(dir.path());
        lo.start("soffice", {"--headless", "--norestore",
                             "-env:UserInstallation=file://" + dir.filePath("perfil"),
                             "--convert-to", "pdf", "--outdir", dir.filePath("lo"), file});
        if (!lo.waitForFinished(180000) || lo.exitCode() != 0) {
            ADD_FAILURE() << "soffice: " << lo.readAllStandardError().toStdString();
            return {};
        }
        const QString pdf = dir.filePath("lo/" + QFileInfo(file).completeBaseName() + ".pdf");
        const QString info = run("pdfinfo", {pdf});
        const auto m = QRegularExpression("Pages:\\s+(\\d+)").match(info);
        *pages = m.hasMatch() ? m.captured(1).toInt() : -1;
        return run("pdftotext", {"-layout", pdf, "-"});
    }

    // Every text the report printed is in what the reader shows.
    void expectEveryText(const QString& shown, const char* format)
    {
        const QString all = squeezed(shown);
        QSet<QString> missing;
        for (const TextAt& t : texts(prepared)) {
            const QString s = squeezed(t.text);
            if (!s.isEmpty() && !all.contains(s))
                missing.insert(t.text);
        }
        EXPECT_TRUE(missing.isEmpty())
            << format
            << " lost: " << QStringList(missing.begin(), missing.end()).join(" | ").toStdString();
    }

    QTemporaryDir dir;
    std::unique_ptr<MemoryReportSource> src;
    PreparedReport prepared;
};

TEST_F(ExportReaders, RtfOpensInLibreOfficeWithEveryTextOnItsPages)
{
    const QString rtf = dir.filePath("informe.rtf");
    ASSERT_EQ(exportRtf(prepared, rtf), QStringList{rtf});
    int pages = 0;
    const QString shown = throughLibreOffice(rtf, &pages);
    EXPECT_EQ(pages, prepared.pageCount());
    expectEveryText(shown, "rtf");
    // Each page's own number and its group headers are on that page.
    const QStringList byPage = shown.split('\f');
    for (int p = 0; p < std::min<int>(pages, int(byPage.size())); ++p)
        EXPECT_TRUE(byPage[p].contains(QStringLiteral("Página: %1").arg(p + 1))) << p + 1;

    // unrtf shows the accents of the body through their Windows-1252 byte.
    QProcess reader;
    reader.setWorkingDirectory(dir.path());
    reader.start("unrtf", {"--text", rtf});
    ASSERT_TRUE(reader.waitForFinished(60000));
    const QString read = QString::fromLatin1(reader.readAllStandardOutput());
    EXPECT_TRUE(read.contains(QString::fromUtf8("BOYACÁ"))) << read.left(2000).toStdString();
    EXPECT_TRUE(read.contains(QString::fromUtf8("CÚCUTA")));
    EXPECT_FALSE(read.contains("BOYAC?"));
}

TEST_F(ExportReaders, WorkbookOpensInLibreOfficeWithEveryText)
{
    const QString xlsx = dir.filePath("informe.xlsx");
    ASSERT_EQ(exportXlsx(prepared, xlsx), QStringList{xlsx});
    int pages = 0;
    const QString shown = throughLibreOffice(xlsx, &pages);
    // The report's pages, one page wide, then the data sheet.
    EXPECT_GT(pages, prepared.pageCount());
    const QStringList byPage = shown.split('\f');
    for (int p = 0; p < std::min<int>(prepared.pageCount(), int(byPage.size())); ++p)
        EXPECT_TRUE(byPage[p].contains(QStringLiteral("Página: %1").arg(p + 1))) << p + 1;
    expectEveryText(shown, "xlsx");
    // The data sheet: one line per data row with its department and city.
    EXPECT_TRUE(shown.contains(
        QRegularExpression(QString::fromUtf8("NORTE DE SANTANDER\\s+CÚCUTA\\s+C089\\s+3[.,]293"))))
        << shown.right(3000).toStdString();
}

TEST_F(ExportReaders, BmpPagesHaveThePapersSize)
{
    const QString bmp = dir.filePath("informe.bmp");
    const QStringList files = exportBmp(prepared, bmp, {}, 120);
    EXPECT_EQ(files, bmpExportFileNames(bmp, prepared.pageCount()));
    ASSERT_EQ(files.size(), prepared.pageCount());
    EXPECT_EQ(QFileInfo(files[0]).fileName(), "informe_001.bmp");
    for (const QString& f : files) {
        const QString identify = run("identify", {f});
        EXPECT_TRUE(identify.contains(QRegularExpression(" BMP3? 1020x1320 ")))
            << identify.toStdString();
    }
}

} // namespace
