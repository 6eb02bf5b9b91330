// Export of a prepared report to PDF through Qt's PDF writer at 1200 dots per inch, written
// through the one output file. Qt embeds the fonts as subsets and keeps the text as text, writes
// no outline and no PDF/A markers and sets no permission restrictions. Qt's writer has no JPEG
// quality setting (it would store pictures as JPEG at its fixed quality of 94), so pictures are
// stored losslessly instead: never below the quality a report asks for, and a logo keeps its
// sharp edges. Qt's writer takes no notice of a device that fails to write: the output file
// keeps the first failure, and it is looked at once the writer has finished.
#include "platform/core/exceptions.h"
#include "platform/os/outputfile.h"
#include "platform/report/pagerenderer.h"
#include "platform/report/pdfpages.h"
#include "platform/report/reportexport.h"

#include <QDir>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>

#include <optional>

struct PdfPages::State
{
    explicit State(const QString& path) : file(path) {}
    OutputFile file;
    std::optional<QPdfWriter> writer;
    QPainter painter;
    PageRenderOptions options;
    int pages = 0;
    bool ended = false;
    void end()
    {
        if (!ended && painter.isActive())
            painter.end();
        ended = true;
    }
};

PdfPages::PdfPages(const QString& path, QSizeF points, const QString& title)
    : s_(std::make_unique<State>(path))
{
    if (!s_->file.open())
        throw EInOutError(s_->file.errorString(), s_->file.errorCode());
    QPdfWriter& writer = s_->writer.emplace(s_->file.device());
    writer.setResolution(1200);
    writer.setCreator(QStringLiteral("Zentar"));
    writer.setTitle(title);
    const QPageSize size(points, QPageSize::Point, QString(), QPageSize::ExactMatch);
    writer.setPageLayout(QPageLayout(size, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    if (!s_->painter.begin(&writer)) {
        s_->file.fail(QStringLiteral("No se pudo crear el archivo %1: el escritor de PDF no "
                                     "aceptó el tamaño de página del reporte. Revise la "
                                     "configuración de la página")
                          .arg(QDir::toNativeSeparators(path)));
        s_->file.commitOrThrow();
    }
    s_->painter.setRenderHint(QPainter::LosslessImageRendering, true);
    s_->options.scale = 1200.0 / 72.0;
    s_->options.paintPaper = false; // no background
    s_->options.measuredGlyphs = true;
}

PdfPages::~PdfPages()
{
    if (!s_->ended) {
        s_->end();
        s_->file.cancel();
    }
}

void PdfPages::add(const PreparedReport& tables, const PreparedPage& page)
{
    if (s_->pages++ > 0)
        s_->writer->newPage();
    PageRenderer::paint(s_->painter, tables, page, s_->options);
}

bool PdfPages::ok() const
{
    return s_->file.ok();
}

QStringList PdfPages::finish()
{
    s_->end();
    s_->writer.reset();
    s_->file.commitOrThrow();
    return {s_->file.path()};
}

void PdfPages::cancel()
{
    s_->end();
    s_->writer.reset();
    s_->file.cancel();
}

QStringList exportPdf(const PreparedReport& report, const QString& path,
                      const ExportProgress& progress)
{
    PdfPages pdf(path, report.pageSize(), report.title());
    const int total = report.pageCount();
    for (int i = 0; i < total; ++i) {
        pdf.add(report, report.checkedPage(i));
        if (progress && !progress(i + 1, total)) {
            pdf.cancel();
            return {};
        }
        // A disk that filled up fails every later write too: no need to paint the rest.
        if (!pdf.ok())
            break;
    }
    return pdf.finish();
}
