// Export of a prepared report to bitmaps, one image file per page on white paper, each named
// after the chosen name with its page number ("r.bmp" gives r_001.bmp, r_002.bmp, ...; a
// report without pages gives one blank page, r_001.bmp). The pages are written all or none:
// each page goes to an output file of its own, and only when every one of them holds its whole
// image are they committed, one after the other. Should a commit fail part way, the pages committed
// so far are taken back: the former file of each name is kept under a second name in its folder (a
// hard link, or the file moved aside where the file system has no links) until every page is in
// place, and is then dropped, or put back after a failure; a page file that is new is removed.
// Each page is staged as soon as its image is written: its temporary is synced and closed, and so
// is the descriptor of its folder, so an export holds the same few descriptors for any number of
// pages.
#include "platform/core/exceptions.h"
#include "platform/os/fileerror.h"
#include "platform/os/outputfile.h"
#include "platform/report/pagerenderer.h"
#include "platform/report/reportexport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QSet>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace {

QString shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// One page's file on its way to its name.
struct PageFile
{
    std::unique_ptr<OutputFile> out;
    QByteArray target;  // the file replaced, a link resolved
    QByteArray former;  // where the former file is kept meanwhile; empty: there was none
    bool moved = false; // kept by moving it aside (no hard link), not by a second link
    bool committed = false;
};

// Keeps the former file of `page` under a second name beside it; false with errno set.
bool keepFormer(PageFile& page)
{
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray name = page.target + ".anterior-";
        for (int i = 0; i < 6; ++i)
            name += kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters) - 1)];
        if (::link(page.target.constData(), name.constData()) == 0) {
            page.former = name;
            return true;
        }
        if (errno == EEXIST)
            continue;
        if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK)
            return false;
        // A file system without hard links: the former file is moved aside instead.
        if (::renameat2(AT_FDCWD, page.target.constData(), AT_FDCWD, name.constData(),
                        RENAME_NOREPLACE) == 0) {
            page.former = name;
            page.moved = true;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    errno = EEXIST;
    return false;
}

void syncFolders(const std::vector<PageFile>& pages)
{
    QSet<QByteArray> folders;
    for (const PageFile& p : pages)
        folders.insert(QFile::encodeName(QFileInfo(QFile::decodeName(p.target)).absolutePath()));
    for (const QByteArray& folder : std::as_const(folders)) {
        const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    }
}

// Takes back what the commit did: every former file at its name again, no new file left.
// Answers the names under which a former file had to stay (putting it back failed).
QStringList rollBack(std::vector<PageFile>& pages)
{
    QStringList stranded;
    for (PageFile& p : pages) {
        if (p.former.isEmpty()) {
            if (p.committed)
                ::unlink(p.target.constData());
        } else if (p.committed || p.moved) {
            if (::rename(p.former.constData(), p.target.constData()) != 0)
                stranded << shown(QFile::decodeName(p.former));
        } else {
            ::unlink(p.former.constData());
        }
        p.former.clear();
        p.committed = false;
    }
    syncFolders(pages);
    return stranded;
}

[[noreturn]] void failAfterRollBack(std::vector<PageFile>& pages, const QString& message, int code)
{
    const QStringList stranded = rollBack(pages);
    if (stranded.isEmpty())
        throw EInOutError(message, code);
    throw EInOutError(message + QStringLiteral(". No se pudo devolver a su nombre el archivo "
                                               "anterior, que quedó como %1")
                                    .arg(stranded.join(QStringLiteral(", "))),
                      code);
}

// Puts every page at its name, or none of them.
void commitAll(std::vector<PageFile>& pages)
{
    for (PageFile& p : pages) {
        const OutputTarget t = checkOutputTarget(p.out->path());
        p.target = QFile::encodeName(t.path);
        if (!t.ok()) {
            failAfterRollBack(
                pages,
                QStringLiteral("No se pudo crear el archivo %1: %2").arg(shown(t.path), t.reason),
                t.error);
        }
        if (t.exists && !keepFormer(p)) {
            const int error = errno;
            failAfterRollBack(pages,
                              QStringLiteral("No se pudo guardar el archivo %1: %2")
                                  .arg(shown(t.path), FileErrorReason(t.path, error,
                                                                      QString::fromLocal8Bit(
                                                                          std::strerror(error)))),
                              error);
        }
    }
    for (PageFile& p : pages) {
        if (!p.out->commit())
            failAfterRollBack(pages, p.out->errorString(), p.out->errorCode());
        p.committed = true;
    }
    for (PageFile& p : pages) {
        if (!p.former.isEmpty())
            ::unlink(p.former.constData());
        p.former.clear();
    }
    syncFolders(pages);
}

} // namespace

QStringList bmpExportFileNames(const QString& path, int pageCount)
{
    // One rule whatever the count: a report that grows from one page to two keeps the name of
    // its first page, and a folder of exports sorts and globs the same way.
    pageCount = std::max(1, pageCount);
    const QFileInfo fi(path);
    const QString stem = fi.completeBaseName();
    const QString suffix = fi.suffix().isEmpty() ? QStringLiteral("bmp") : fi.suffix();
    // Zero-padded page numbers, so that the files sort in page order.
    const int digits = std::max(3, int(QString::number(pageCount).size()));
    QStringList out;
    for (int i = 1; i <= pageCount; ++i)
        out << fi.dir().filePath(
            QStringLiteral("%1_%2.%3").arg(stem).arg(i, digits, 10, QLatin1Char('0')).arg(suffix));
    return out;
}

QStringList exportBmp(const PreparedReport& report, const QString& path,
                      const ExportProgress& progress, int dpi)
{
    const int total = report.pageCount();
    const QStringList names = bmpExportFileNames(path, total);
    const double scale = dpi / 72.0;
    const QSize px(int(report.pageSize().width() * scale + 0.5),
                   int(report.pageSize().height() * scale + 0.5));
    std::vector<PageFile> pages;
    pages.reserve(std::size_t(names.size()));
    for (int i = 0; i < int(names.size()); ++i) {
        PageFile page;
        page.out = std::make_unique<OutputFile>(names[i]);
        OutputFile& out = *page.out;
        if (!out.open())
            throw EInOutError(out.errorString(), out.errorCode());
        QImage img(px, QImage::Format_RGB32);
        if (img.isNull())
            throw EOutOfMemory();
        img.setDotsPerMeterX(int(dpi / 0.0254 + 0.5));
        img.setDotsPerMeterY(int(dpi / 0.0254 + 0.5));
        img.fill(Qt::white);
        if (i < total) {
            const PreparedPage prepared = report.checkedPage(i);
            QPainter p(&img);
            PageRenderOptions opt;
            opt.scale = scale;
            PageRenderer::paint(p, report, prepared, opt);
        }
        if (!img.save(out.device(), "BMP") && out.ok())
            out.fail(QStringLiteral("No se pudo escribir en el archivo %1: la página %2 no se pudo "
                                    "convertir en imagen BMP. Pruebe con otro formato")
                         .arg(shown(out.path()))
                         .arg(i + 1));
        if (!out.stage())
            throw EInOutError(out.errorString(), out.errorCode());
        pages.push_back(std::move(page));
        if (progress && !progress(i + 1, std::max(total, 1)))
            return {};
    }
    commitAll(pages);
    QStringList written;
    for (const PageFile& p : pages)
        written << p.out->path();
    return written;
}
