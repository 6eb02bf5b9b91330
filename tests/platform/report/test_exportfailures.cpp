// Every file the report engine writes (PDF, RTF, XLSX, the BMP pages, the prepared-report file)
// fails whole: an injected failure at the Nth byte, at the sync, at the rename or at the
// creation of a page's file, a target that cannot be written, a page that cannot be read back
// and a cancel each leave the former files byte for byte as they were, no temporary, no new
// file, and raise the reason in Spanish. A BMP export of many more pages than the process may
// open files goes through, or fails whole.
// When nothing fails, the files answered are those written, owner-only whatever the umask. A PDF
// drawn while its report runs fails the same way from its drawing thread.
#include "platform/core/exceptions.h"
#include "platform/os/outputfile.h"
#include "platform/report/reportexport.h"
#include "reporttestsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

using Point = OutputFileFaults::Point;

// One kind of file the engine writes, with the names it writes under the folder.
struct Format
{
    const char* name;
    const char* path;    // the name given to the export
    QStringList targets; // the names written
    bool cancels = true; // takes a progress callback
    std::function<QStringList(const PreparedReport&, const QString&, const ExportProgress&)> run;
    bool readsPages = true; // writes the prepared report's pages (not a run of its own)
};

std::vector<Format> formats()
{
    const auto save = [](const PreparedReport& r, const QString& path, const ExportProgress&) {
        r.save(path);
        return QStringList{path};
    };
    const auto bmp = [](const PreparedReport& r, const QString& path, const ExportProgress& p) {
        return exportBmp(r, path, p);
    };
    // The same report drawn to PDF while its run goes on (the drawing on a thread of its own).
    const auto whilePreparing = [](const PreparedReport&, const QString& path,
                                   const ExportProgress&) {
        ReportLoadError err;
        Report r(loadReportTemplate(groupedTemplate(), err));
        const auto source = groupedSource(40);
        r.setDataSource("Cds", source.get());
        return r.exportTo("pdf", path);
    };
    return {
        {"pdf", "r.pdf", {"r.pdf"}, true, exportPdf},
        {"pdf while preparing", "r.pdf", {"r.pdf"}, false, whilePreparing, false},
        {"rtf", "r.rtf", {"r.rtf"}, true, exportRtf},
        {"xlsx", "r.xlsx", {"r.xlsx"}, true, exportXlsx},
        {"bmp", "r.bmp", {"r_001.bmp", "r_002.bmp"}, true, bmp},
        {"zrp", "r.zrp", {"r.zrp"}, false, save},
    };
}

QString pointName(Point p)
{
    switch (p) {
    case Point::Create:
        return QStringLiteral("creación");
    case Point::Write:
        return QStringLiteral("byte");
    case Point::Sync:
        return QStringLiteral("sincronización");
    case Point::Rename:
        return QStringLiteral("cambio de nombre");
    }
    return {};
}

class ExportFailures : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureApp();
        ASSERT_TRUE(dir.isValid());
        prepared = prepareGrouped(src);
        ASSERT_EQ(prepared.pageCount(), 2);
        // Owner-only must not come from the umask.
        oldMask = ::umask(0);
    }
    void TearDown() override
    {
        OutputFileFaults::disarm();
        ::umask(oldMask);
    }

    QString path(const QString& name) const { return dir.filePath(name); }

    // The folder as a format's run finds it: a former file under every name but the second
    // page of the BMP export (a page that is new), nothing else.
    std::map<QString, QByteArray> former(const Format& f)
    {
        QDir d(dir.path());
        for (const QString& n : d.entryList(QDir::Files | QDir::Hidden | QDir::System))
            d.remove(n);
        std::map<QString, QByteArray> files;
        for (int i = 0; i < f.targets.size(); ++i) {
            if (i == 1)
                continue;
            const QByteArray bytes = "anterior de " + f.targets[i].toUtf8() + ", que no cambia";
            QFile file(path(f.targets[i]));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
            files[f.targets[i]] = bytes;
        }
        return files;
    }

    // Every file of the folder (hidden ones too) with its bytes.
    std::map<QString, QByteArray> folder() const
    {
        std::map<QString, QByteArray> files;
        const QDir d(dir.path());
        for (const QString& n : d.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            QFile file(d.filePath(n));
            files[n] = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<ilegible>");
        }
        return files;
    }

    // The names of a folder's files, for a readable failure.
    static std::string names(const std::map<QString, QByteArray>& files)
    {
        QStringList l;
        for (const auto& [n, bytes] : files)
            l << QStringLiteral("%1 (%2 bytes)").arg(n).arg(bytes.size());
        return l.join(", ").toStdString();
    }

    // A run that failed left the folder as it found it, and its reason is Spanish.
    void expectUntouched(const std::map<QString, QByteArray>& before, const QString& message,
                         int error, const QString& reason)
    {
        const auto after = folder();
        EXPECT_TRUE(after == before) << "antes: " << names(before) << "\ndespués: " << names(after);
        EXPECT_TRUE(message.startsWith("No se pudo ")) << message.toStdString();
        EXPECT_TRUE(message.contains(reason)) << message.toStdString();
        EXPECT_FALSE(message.contains(QString::fromLocal8Bit(std::strerror(error))))
            << "no English system text: " << message.toStdString();
    }

    // A run that went through answered its files, each new and owner-only, and left nothing
    // else.
    void expectWritten(const Format& f, const QStringList& written,
                       const std::map<QString, QByteArray>& before)
    {
        QStringList expected;
        for (const QString& t : f.targets)
            expected << path(t);
        EXPECT_EQ(written, expected);
        const auto after = folder();
        EXPECT_EQ(after.size(), std::size_t(f.targets.size())) << names(after);
        for (const QString& t : f.targets) {
            const auto it = after.find(t);
            ASSERT_NE(it, after.end()) << t.toStdString();
            EXPECT_GT(it->second.size(), 1000) << t.toStdString();
            EXPECT_FALSE(before.count(t) && before.at(t) == it->second) << t.toStdString();
            struct stat st = {};
            ASSERT_EQ(::stat(QFile::encodeName(path(t)).constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0600u) << t.toStdString();
        }
    }

    QTemporaryDir dir;
    std::unique_ptr<MemoryReportSource> src;
    PreparedReport prepared;
    mode_t oldMask = 0;
};

// For each format and each failure point, the Nth call (the Nth byte) fails, for growing N
// until the run goes through without reaching it: every failure leaves the folder as it was.
TEST_F(ExportFailures, EveryInjectedFailureLeavesTheFormerFiles)
{
    const QString carpeta = QDir::toNativeSeparators(dir.path());
    const struct
    {
        Point point;
        int error;
        QString reason;
    } faults[] = {
        {Point::Write, ENOSPC, "no queda espacio en el disco de la carpeta " + carpeta},
        {Point::Sync, EIO, "falló la lectura o escritura en el disco de la carpeta " + carpeta},
        {Point::Rename, EIO, "falló la lectura o escritura en el disco de la carpeta " + carpeta},
        {Point::Create, EDQUOT, "se agotó su cuota de disco en la carpeta " + carpeta},
    };
    for (const Format& f : formats()) {
        for (const auto& fault : faults) {
            bool ranThrough = false;
            // Bytes: the first ones, either side of the output file's 64 KiB block, then
            // growing; calls: one after the other.
            std::vector<qint64> counts = {1, 2, 3, 4};
            if (fault.point == Point::Write)
                counts = {1, 2, 100, 65535, 65536, 65537};
            for (std::size_t k = 0; !ranThrough; ++k) {
                if (k >= counts.size())
                    counts.push_back(counts.back() * 3);
                ASSERT_LT(counts[k], qint64(1) << 32) << "the run never goes through";
                SCOPED_TRACE(QStringLiteral("%1, falla en %2 %3")
                                 .arg(f.name, pointName(fault.point))
                                 .arg(counts[k])
                                 .toStdString());
                const auto before = former(f);
                OutputFileFaults::arm(fault.point, counts[k], fault.error);
                QString message;
                QStringList written;
                try {
                    written = f.run(prepared, path(f.path), {});
                } catch (const EInOutError& e) {
                    message = e.Message();
                    EXPECT_EQ(e.ErrorCode(), fault.error);
                }
                ranThrough = OutputFileFaults::pending(fault.point);
                OutputFileFaults::disarm();
                if (ranThrough) {
                    EXPECT_TRUE(message.isEmpty()) << message.toStdString();
                    expectWritten(f, written, before);
                } else {
                    EXPECT_TRUE(written.isEmpty());
                    expectUntouched(before, message, fault.error, fault.reason);
                }
            }
        }
    }
}

// Targets that cannot be written, found as they are: nothing is made anywhere, and the reason
// says what to do.
TEST_F(ExportFailures, TargetsThatCannotBeWrittenAreRefused)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir("carpeta.pdf") && QDir(dir.path()).mkdir("carpeta.rtf") &&
                QDir(dir.path()).mkdir("carpeta.xlsx") &&
                QDir(dir.path()).mkdir("carpeta_001.bmp") && QDir(dir.path()).mkdir("carpeta.zrp"));
    const QStringList devices = QDir("/dev").entryList(QDir::AllEntries | QDir::System);
    for (const Format& f : formats()) {
        const QString ext = QFileInfo(QString::fromLatin1(f.path)).suffix();
        const QString missing = path("no/existe/r." + ext);
        const struct
        {
            QString target;
            QString reason;
        } cases[] = {
            {missing, QStringLiteral("la carpeta %1 no existe. Elija una carpeta existente")
                          .arg(QDir::toNativeSeparators(path("no/existe")))},
            {path("carpeta." + ext), "el nombre elegido es una carpeta"},
            {"/dev/full." + ext, "es del sistema (dispositivos o procesos) y no guarda archivos"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.target.toStdString());
            const QString message = raised([&] { f.run(prepared, c.target, {}); });
            EXPECT_TRUE(message.startsWith("No se pudo crear el archivo "))
                << message.toStdString();
            EXPECT_TRUE(message.contains(c.reason)) << message.toStdString();
        }
    }
    EXPECT_EQ(QDir("/dev").entryList(QDir::AllEntries | QDir::System), devices);
    EXPECT_EQ(folder().size(), 0u) << names(folder());
}

// A cancel, at any page, writes nothing: the run answers no file and the former ones stay.
TEST_F(ExportFailures, ACancelLeavesTheFormerFiles)
{
    for (const Format& f : formats()) {
        if (!f.cancels)
            continue;
        for (int at : {1, 2}) {
            SCOPED_TRACE(
                QStringLiteral("%1, cancelado en la página %2").arg(f.name).arg(at).toStdString());
            const auto before = former(f);
            const QStringList written =
                f.run(prepared, path(f.path), [at](int done, int) { return done < at; });
            EXPECT_TRUE(written.isEmpty());
            EXPECT_TRUE(folder() == before) << names(folder());
        }
    }
}

// The descriptors of files in the temporary folder that the process holds open (an unnamed
// temporary file too: it shows as deleted), as their /proc names.
QSet<QString> openTemporaryFiles()
{
    QSet<QString> files;
    const QString temp = QDir(QDir::tempPath()).canonicalPath() + '/';
    for (const QFileInfo& fd : QDir("/proc/self/fd").entryInfoList(QDir::System | QDir::Files)) {
        if (fd.symLinkTarget().startsWith(temp))
            files.insert(fd.absoluteFilePath());
    }
    return files;
}

// A long report whose later pages live in its temporary file: when that file loses them (the
// disk failed, or it was cut under the program), no export and no save writes blank pages in
// their place; each raises which page could not be read, and the former files stay.
TEST_F(ExportFailures, PagesThatCannotBeReadBackAreNotWrittenBlank)
{
    const QSet<QString> before = openTemporaryFiles();
    PreparedReport longReport;
    PreparedPage page;
    for (int i = 0; i < 20000; ++i) {
        PreparedItem rect;
        rect.kind = PreparedKind::Rect;
        rect.x = float(i % 100) * 5;
        rect.y = float(i / 100) * 3;
        rect.w = rect.h = 2;
        page.items.push_back(rect);
    }
    const int pages = 8;
    for (int i = 0; i < pages; ++i)
        longReport.addPage(page);
    ASSERT_LT(longReport.encodedBytesInMemory(), longReport.encodedBytes());
    const QSet<QString> store = openTemporaryFiles() - before;
    ASSERT_EQ(store.size(), 1);
    ASSERT_TRUE(QFile::resize(*store.begin(), 0));
    for (const Format& f : formats()) {
        if (!f.readsPages)
            continue;
        SCOPED_TRACE(f.name);
        Format eight = f;
        if (eight.targets.size() > 1) {
            eight.targets.clear();
            for (int i = 1; i <= pages; ++i)
                eight.targets << QStringLiteral("r_%1.bmp").arg(i, 3, 10, QLatin1Char('0'));
        }
        const auto former = this->former(eight);
        const QString message = raised([&] { f.run(longReport, path(f.path), {}); });
        EXPECT_TRUE(message.startsWith("No se puede leer la página ")) << message.toStdString();
        EXPECT_TRUE(message.contains("del reporte preparado en su archivo temporal"));
        EXPECT_TRUE(folder() == former) << names(folder());
    }
}

// Lowers the soft limit of open files to those open now and a few more, for its lifetime.
class FewOpenFiles
{
public:
    explicit FewOpenFiles(int spare)
    {
        ok_ = ::getrlimit(RLIMIT_NOFILE, &saved_) == 0;
        rlimit low = saved_;
        low.rlim_cur =
            rlim_t(QDir("/proc/self/fd").entryList(QDir::System | QDir::Files).size() + spare);
        ok_ = ok_ && low.rlim_cur < saved_.rlim_cur && ::setrlimit(RLIMIT_NOFILE, &low) == 0;
    }
    ~FewOpenFiles()
    {
        if (ok_)
            ::setrlimit(RLIMIT_NOFILE, &saved_);
    }
    bool ok() const { return ok_; }

private:
    rlimit saved_ = {};
    bool ok_ = false;
};

// Many more pages than the process may open files: the export writes them all (a former file
// under some of the names), and a failure at the last rename takes every page back.
TEST_F(ExportFailures, ABmpExportOfManyPagesNeedsNoDescriptorPerPage)
{
    constexpr int kPages = 200;
    PreparedReport many;
    many.setPageSize({72, 72});
    PreparedPage page;
    PreparedItem rect;
    rect.kind = PreparedKind::Rect;
    rect.x = rect.y = 10;
    rect.w = rect.h = 40;
    page.items.push_back(rect);
    for (int i = 0; i < kPages; ++i)
        many.addPage(page);
    std::map<QString, QByteArray> before;
    QStringList expected;
    for (int i = 1; i <= kPages; ++i) {
        const QString name = QStringLiteral("r_%1.bmp").arg(i, 3, 10, QLatin1Char('0'));
        expected << path(name);
        if (i % 20 != 1)
            continue;
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        before[name] = "anterior de " + name.toUtf8();
        file.write(before[name]);
    }
    FewOpenFiles limit(64);
    ASSERT_TRUE(limit.ok()) << std::strerror(errno);

    OutputFileFaults::arm(Point::Rename, kPages, EIO);
    const QString message = raised([&] { exportBmp(many, path("r.bmp"), {}, 24); });
    EXPECT_TRUE(message.contains("falló la lectura o escritura en el disco"))
        << message.toStdString();
    EXPECT_FALSE(OutputFileFaults::pending(Point::Rename));
    EXPECT_TRUE(folder() == before) << names(folder());

    QStringList written;
    const QString error = raised([&] { written = exportBmp(many, path("r.bmp"), {}, 24); });
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(written, expected);
    const auto after = folder();
    EXPECT_EQ(after.size(), std::size_t(kPages)) << names(after);
    for (const auto& [name, bytes] : after)
        EXPECT_TRUE(bytes.startsWith("BM")) << name.toStdString();
}

} // namespace
