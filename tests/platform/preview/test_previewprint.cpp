// Printing from the preview window's print button to Qt's PDF printer: the system print dialog
// runs through the dialog service, where the scripted "user" chooses printing to a file; the
// printed file holds every page (or the chosen range) at the report's paper size, with its text.
#include "platform/preview/previewwindow.h"
#include "platform/ui/dialogservice.h"
#include "tests/platform/preview/previewtestsupport.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

namespace {

// Prints a report through the preview's print command into a PDF, then reads the file back with
// pdfinfo and pdftotext to check page count, paper size and text. Each case gives the orientation,
// the page range and what to expect; the fixture supplies the application object and a temporary
// folder. The two dialog answers are queued in the order the dialogs open: the preview first, then
// the print dialog, which is asked for while the preview's answer is still running.
struct PrintCase
{
    // Also becomes the last part of the test's name, so it must be unique and hold only characters
    // googletest accepts there.
    const char* name;
    bool landscape;
    int fromPage, toPage; // 0: every page
    // 0 stands for the count that prepare() gives, so only a range needs a fixed number: pages 2
    // to 3 make 2.
    int expectedPages;
    const char* pageSize; // as pdfinfo gives it, in points
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// PrintCase; without it a failure would show the raw bytes of the struct.
void PrintTo(const PrintCase& c, std::ostream* os)
{
    *os << c.name;
}

class PreviewPrint : public ::testing::TestWithParam<PrintCase>
{
protected:
    void SetUp() override
    {
        // Must come before any widget is made, since Qt aborts when a QWidget is built without a
        // QApplication.
        ensureWidgetsApp();
        ASSERT_TRUE(dir.isValid());
    }
    QTemporaryDir dir;
};

// Presses the preview's print button; in the print dialog chooses the PDF file (and a page
// range) as a user would, then accepts the dialog so that it applies its own settings.
int printThroughPreview(Report& r, const QString& file, int from, int to, QStringList& messages)
{
    int printDialogs = 0;
    ScopedScriptedDialogs dialogs;
    PreviewWindow* preview = nullptr;
    // Records the window that showReport builds, so the first answer can check that it was handed
    // that same window.
    r.setPreviewHook([&](PreviewWindow& w) { preview = &w; });
    ScriptedDialogService::Answer window;
    window.onModal = [&](QDialog* d) {
        EXPECT_EQ(d, preview);
        d->show();
        QAction* print = nullptr;
        for (QAction* a : d->findChildren<QAction*>()) {
            if (a->text() == QStringLiteral("Imprimir"))
                print = a;
        }
        EXPECT_NE(print, nullptr);
        // The trigger runs the print command within this call, so the second queued answer is used
        // up before this one returns.
        if (print)
            print->trigger();
        return int(QDialog::Accepted);
    };
    ScriptedDialogService::Answer printDialog;
    printDialog.onModal = [&](QDialog* d) {
        auto* pd = qobject_cast<QPrintDialog*>(d);
        // An EXPECT with an explicit return, because the ASSERT macros return nothing and cannot
        // be used in a lambda that returns int.
        EXPECT_NE(pd, nullptr);
        if (!pd)
            return int(QDialog::Rejected);
        ++printDialogs;
        pd->show();
        QApplication::processEvents();
        // The file printer is the last entry of the printer list.
        auto* printers = pd->findChild<QComboBox*>("printers");
        auto* filename = pd->findChild<QLineEdit*>("filename");
        EXPECT_TRUE(printers && filename);
        if (!printers || !filename)
            return int(QDialog::Rejected);
        printers->setCurrentIndex(printers->count() - 1);
        filename->setText(file);
        if (from > 0) {
            auto* range = pd->findChild<QRadioButton*>("printRange");
            auto* fromBox = pd->findChild<QSpinBox*>("from");
            auto* toBox = pd->findChild<QSpinBox*>("to");
            EXPECT_TRUE(range && fromBox && toBox);
            if (range && fromBox && toBox) {
                // setValue clamps to the limits of each spin box, so a range beyond the report
                // would be changed silently, not refused.
                range->setChecked(true);
                fromBox->setValue(from);
                toBox->setValue(to);
            }
        }
        pd->accept();
        return pd->result();
    };
    dialogs->push(window);
    dialogs->push(printDialog);
    PreviewWindow::showReport(r);
    for (const AskedDialog& asked : dialogs->asked()) {
        if (asked.kind == AskedDialog::Kind::Message)
            messages << asked.text;
    }
    return printDialogs;
}

TEST_P(PreviewPrint, PrintsToThePdfPrinter)
{
    const PrintCase& c = GetParam();
    ReportLoadError err;
    ReportTemplate t = loadReportTemplate(groupedTemplate(), err);
    ASSERT_TRUE(err.ok());
    t.page.landscape = c.landscape;
    Report r(t);
    auto src = groupedSource(c.landscape ? 70 : 160);
    r.setDataSource("Cds", src.get());
    r.setVariable("gStTitulo", Variant("Nómina - LISTADO DE INGRESOS"));
    // Counted before printing, as the whole-report cases compare the PDF against it.
    const int total = r.prepare().pageCount();
    ASSERT_GE(total, 3) << "the sample must run over several pages";

    const QString pdf = dir.filePath("impreso.pdf");
    QStringList messages;
    EXPECT_EQ(printThroughPreview(r, pdf, c.fromPage, c.toPage, messages), 1);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();

    const QString info = run("pdfinfo", {pdf});
    const int expected = c.expectedPages > 0 ? c.expectedPages : total;
    // The newline after the number keeps an expected 3 from matching a count such as 30.
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\n").arg(expected))))
        << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression(
        QStringLiteral("Page size:\\s+%1").arg(QRegularExpression::escape(c.pageSize)))))
        << info.toStdString();

    const QString text = run("pdftotext", {"-layout", pdf, "-"});
    const int first = c.fromPage > 0 ? c.fromPage : 1;
    // pdftotext ends each page with a form feed, so a plain split would leave an empty piece after
    // the last page.
    const QStringList pages = text.split('\f', Qt::SkipEmptyParts);
    ASSERT_GE(pages.size(), expected) << text.toStdString();
    for (int i = 0; i < expected; ++i) {
        EXPECT_TRUE(pages[i].contains("Nómina - LISTADO DE INGRESOS")) << pages[i].toStdString();
        // The printed number is the report's own, not the position in the file: for the range 2 to
        // 3, pages[0] must say 2 and pages[1] must say 3.
        EXPECT_TRUE(pages[i].contains(QStringLiteral("Página: %1").arg(first + i)))
            << pages[i].toStdString();
    }
    if (c.fromPage == 0) {
        EXPECT_TRUE(text.contains("DEPARTAMENTO : ANTIOQUIA"));
        // Accepts either thousands separator, so 1.234 and 1,234 both match whatever the locale.
        EXPECT_TRUE(text.contains(QRegularExpression("Total General\\s+1[.,]\\d{3}\\s")))
            << text.toStdString();
    } else {
        EXPECT_FALSE(text.contains("Total General")); // on the last page, not printed
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PreviewPrint,
    ::testing::Values(PrintCase{"EveryPagePortrait", false, 0, 0, 0, "612 x 792"},
                      PrintCase{"RangeOfPages", false, 2, 3, 2, "612 x 792"},
                      PrintCase{"EveryPageLandscape", true, 0, 0, 0, "792 x 612"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
