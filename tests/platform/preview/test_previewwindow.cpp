// The preview window on the offscreen platform: opens at 100 %, navigates, finds with
// highlight, shows the outline, edits a text only when the template allows it, and runs itself
// and its dialogs through the dialog service.
#include "platform/os/outputfile.h"
#include "platform/preview/pageview.h"
#include "platform/preview/previewwindow.h"
#include "platform/report/reportexport.h"
#include "platform/ui/dialogservice.h"
#include "tests/platform/preview/previewtestsupport.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPageSetupDialog>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace {

// The grouped test report over the grouped source with extraRows more rows.
struct GroupedReport
{
    explicit GroupedReport(int extraRows, bool allowEdit = false)
        : report(load(allowEdit, loaded)), src(groupedSource(extraRows))
    {
        report.setDataSource("Cds", src.get());
    }
    static ReportTemplate load(bool allowEdit, bool& ok)
    {
        ReportLoadError err;
        ReportTemplate t = loadReportTemplate(groupedTemplate(), err);
        ok = err.ok();
        t.allowEdit = allowEdit;
        return t;
    }
    bool loaded = false;
    Report report;
    std::unique_ptr<MemoryReportSource> src;
};

// Runs every action of the window with that text, as a click on it would.
void trigger(QWidget& w, const QString& text)
{
    for (QAction* a : w.findChildren<QAction*>()) {
        if (a->text() == text)
            a->trigger();
    }
}

TEST(PreviewWindowTest, OpensAtFullSizeNavigatesFindsAndEdits)
{
    ensureWidgetsApp();
    GroupedReport g(150, true);
    ASSERT_TRUE(g.loaded);
    Report& r = g.report;
    ScopedScriptedDialogs dialogs;
    PreviewWindow* shown = nullptr;
    r.setPreviewHook([&](PreviewWindow& w) {
        w.setSystemMenuOnly();
        w.setWindowTitle("GESTION ADMON. DE REC. HUMANOS");
        shown = &w;
    });
    int runs = 0;
    ScriptedDialogService::Answer answer;
    answer.onModal = [&](QDialog* d) {
        ++runs;
        EXPECT_EQ(d, shown);
        auto* pw = shown;
        pw->show(); // as exec() would
        QApplication::processEvents();
        EXPECT_DOUBLE_EQ(pw->zoom(), 1.0);
        EXPECT_FALSE(pw->windowFlags() & Qt::WindowMinimizeButtonHint);
        EXPECT_EQ(pw->windowTitle(), "GESTION ADMON. DE REC. HUMANOS");
        const int pages = pw->prepared().pageCount();
        EXPECT_GE(pages, 3);
        pw->goToPage(pages - 1);
        EXPECT_EQ(pw->currentPage(), pages - 1);
        EXPECT_TRUE(pw->findNext("Total General"));
        EXPECT_EQ(pw->foundPage(), pages - 1);
        EXPECT_FALSE(pw->findNext("no aparece en ninguna parte"));
        EXPECT_EQ(pw->outlineTree()->topLevelItemCount(), 2);
        EXPECT_EQ(pw->outlineTree()->topLevelItem(0)->childCount(), 2);
        EXPECT_TRUE(pw->findNext("C01"));
        EXPECT_TRUE(pw->editText(pw->foundPage(), pw->foundItem(), "EDITADO"));
        EXPECT_TRUE(preparedPageText(pw->prepared().page(0)).contains("EDITADO"));
        return int(QDialog::Accepted);
    };
    dialogs->push(answer);
    EXPECT_EQ(PreviewWindow::showReport(r), int(QDialog::Accepted));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(dialogs->pending(), 0u);
}

// At the size the window opens with, every command, the zoom and the whole navigator are on
// screen (none hidden behind a tool bar's overflow arrow), and Enter in the find box finds
// the next text once.
TEST(PreviewWindowTest, BarsShowEveryCommandAndEnterFindsOnce)
{
    ensureWidgetsApp();
    GroupedReport g(150, true);
    ASSERT_TRUE(g.loaded);
    Report& r = g.report;
    const PreparedReport prepared = r.prepare();
    PreviewWindow w;
    w.setSystemMenuOnly();
    w.setReport(&r, prepared);
    w.show();
    QApplication::processEvents();

    const auto bars = w.findChildren<QToolBar*>();
    ASSERT_EQ(bars.size(), 2);
    QStringList shown;
    for (QToolBar* bar : bars) {
        for (QAction* a : bar->actions()) {
            if (!a->isVisible() || a->isSeparator())
                continue;
            QWidget* widget = bar->widgetForAction(a);
            ASSERT_NE(widget, nullptr);
            EXPECT_TRUE(widget->isVisible()) << a->text().toStdString() << " hidden";
            if (!a->text().isEmpty())
                shown << a->text();
        }
    }
    for (const char* name : {"Imprimir", "Exportar", "PDF", "Buscar", "Esquema", "Editar", "Cerrar",
                             "Acercar", "Página completa", "|<", "<", ">", ">|"})
        EXPECT_TRUE(shown.contains(QString::fromUtf8(name))) << name;

    // The first text holding the words, in page order.
    int firstPage = -1, firstItem = -1;
    for (int p = 0; p < prepared.pageCount() && firstPage < 0; ++p) {
        const PreparedPage page = prepared.page(p);
        for (std::size_t i = 0; i < page.items.size(); ++i) {
            if (page.items[i].text.contains("Total por Ciudad")) {
                firstPage = p;
                firstItem = int(i);
                break;
            }
        }
    }
    ASSERT_GE(firstPage, 0);
    trigger(w, "Buscar");
    auto* find = w.findChild<QLineEdit*>("textoBuscar");
    ASSERT_NE(find, nullptr);
    ASSERT_TRUE(find->isVisible());
    QTest::keyClicks(find, "Total por Ciudad"); // printed several times
    QTest::keyClick(find, Qt::Key_Return);
    EXPECT_EQ(w.foundPage(), firstPage);
    EXPECT_EQ(w.foundItem(), firstItem);
    EXPECT_TRUE(w.isVisible()); // Enter did not close the window either
}

// The system's page set-up dialog answered as a person would: it runs, the landscape choice is
// clicked, then OK.
ScriptedDialogService::Answer turnToLandscape(int& setUps)
{
    ScriptedDialogService::Answer answer;
    answer.onModal = [&setUps](QDialog* d) {
        auto* dlg = qobject_cast<QPageSetupDialog*>(d);
        EXPECT_NE(dlg, nullptr);
        if (!dlg)
            return int(QDialog::Rejected);
        ++setUps;
        QTimer::singleShot(0, dlg, [dlg] {
            auto* landscape = dlg->findChild<QRadioButton*>("landscape");
            EXPECT_NE(landscape, nullptr);
            if (landscape)
                landscape->click();
            dlg->accept();
        });
        return dlg->exec();
    };
    return answer;
}

// Page set-up from the preview: the report is prepared again on the landscape paper chosen,
// and a text found on the former pages is no longer highlighted. The set-up lasts for that
// window only: the next preview of the report opens on its own portrait paper.
TEST(PreviewWindowTest, PageSetUpLastsForItsWindowAndClearsTheFind)
{
    ensureWidgetsApp();
    GroupedReport g(150);
    ASSERT_TRUE(g.loaded);
    Report& r = g.report;
    const ReportPageSetup own = r.pageSetup();
    ASSERT_FALSE(own.landscape);
    const int portraitPages = r.prepare().pageCount();
    ScopedScriptedDialogs dialogs;
    int setUps = 0;
    {
        PreviewWindow w;
        w.setReport(&r, r.prepare());
        ASSERT_TRUE(w.findNext("Total por Ciudad"));
        ASSERT_GE(w.pageView()->highlightPage(), 0);
        dialogs->push(turnToLandscape(setUps));
        trigger(w, QString::fromUtf8("Configurar página"));
        EXPECT_EQ(setUps, 1);
        EXPECT_GT(w.prepared().pageSize().width(), w.prepared().pageSize().height());
        EXPECT_GT(w.prepared().pageCount(), portraitPages); // fewer rows fit on a wide page
        EXPECT_EQ(w.pageView()->highlightPage(), -1);
        EXPECT_EQ(w.foundPage(), -1);
        // The next find starts again from the first page.
        EXPECT_TRUE(w.findNext("Total por Ciudad"));
        EXPECT_EQ(w.pageView()->highlightPage(), w.foundPage());
    }
    EXPECT_EQ(r.pageSetup(), own);

    // Through the window's own run: changed in one preview, portrait again in the next.
    QSizeF first, second;
    ScriptedDialogService::Answer inPreview;
    inPreview.onModal = [&](QDialog* d) {
        auto* w = qobject_cast<PreviewWindow*>(d);
        if (!w)
            return int(QDialog::Rejected);
        dialogs->push(turnToLandscape(setUps));
        trigger(*w, QString::fromUtf8("Configurar página"));
        first = w->prepared().pageSize();
        return int(QDialog::Accepted);
    };
    dialogs->push(inPreview);
    PreviewWindow::showReport(r);
    EXPECT_EQ(setUps, 2);
    EXPECT_GT(first.width(), first.height());
    ScriptedDialogService::Answer look;
    look.onModal = [&](QDialog* d) {
        if (auto* w = qobject_cast<PreviewWindow*>(d))
            second = w->prepared().pageSize();
        return int(QDialog::Accepted);
    };
    dialogs->push(look);
    PreviewWindow::showReport(r);
    EXPECT_LT(second.width(), second.height());
    EXPECT_EQ(r.pageSetup(), own);
}

// The window's keys: Ctrl+F opens the find bar with the keyboard in it and Esc there empties
// it and closes the bar (not the window) and its highlight; Ctrl++ and Ctrl+- zoom; Ctrl+P asks
// for the printer; Page Down and Page Up go to the next and the previous page; the page box
// follows the scrolling.
TEST(PreviewWindowTest, KeysFindZoomPrintPagesAndThePageBoxFollows)
{
    ensureWidgetsApp();
    GroupedReport g(150);
    ASSERT_TRUE(g.loaded);
    Report& r = g.report;
    PreviewWindow w;
    w.setReport(&r, r.prepare());
    ASSERT_GE(w.prepared().pageCount(), 3);
    w.show();
    QApplication::setActiveWindow(&w);
    QApplication::processEvents();
    w.setZoom(1.0);
    w.goToPage(0);
    auto* find = w.findChild<QLineEdit*>("textoBuscar");
    auto* pageBox = w.findChild<QSpinBox*>("numeroPagina");
    ASSERT_NE(find, nullptr);
    ASSERT_NE(pageBox, nullptr);
    QWidget* pages = w.pageView()->parentWidget()->parentWidget(); // the scroll area
    pages->setFocus();
    ScopedScriptedDialogs dialogs;

    QTest::keyClick(pages, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(find->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), find);
    QTest::keyClicks(find, "Total por Ciudad");
    QTest::keyClick(find, Qt::Key_Return);
    EXPECT_GE(w.pageView()->highlightPage(), 0);
    QTest::keyClick(find, Qt::Key_Escape);
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(find->isVisible());
    EXPECT_EQ(find->text(), "");
    EXPECT_EQ(w.pageView()->highlightPage(), -1);

    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClick(focus, Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(w.zoom(), 1.25);
    QTest::keyClick(focus, Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(w.zoom(), 1.0);
    QTest::keyClick(focus, Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_DOUBLE_EQ(w.zoom(), 1.25);
    QTest::keyClick(focus, Qt::Key_Minus, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_DOUBLE_EQ(w.zoom(), 1.0);

    w.goToPage(0);
    QTest::keyClick(focus, Qt::Key_PageDown);
    EXPECT_EQ(w.currentPage(), 1);
    EXPECT_EQ(pageBox->value(), 2);
    QTest::keyClick(focus, Qt::Key_PageDown);
    QTest::keyClick(focus, Qt::Key_PageUp);
    EXPECT_EQ(w.currentPage(), 1);
    QTest::keyClick(focus, Qt::Key_PageUp);
    EXPECT_EQ(w.currentPage(), 0);
    EXPECT_EQ(pageBox->value(), 1);

    // Scrolling by hand (the wheel, the bar) moves the page box with it.
    auto* area = qobject_cast<QScrollArea*>(pages);
    ASSERT_NE(area, nullptr);
    QScrollBar* bar = area->verticalScrollBar();
    const int last = w.prepared().pageCount() - 1;
    bar->setValue(w.pageView()->pageRect(last).top());
    EXPECT_EQ(pageBox->value(), last + 1);
    bar->setValue(w.pageView()->pageRect(1).top() + w.pageView()->pageRect(1).height() / 2);
    EXPECT_EQ(pageBox->value(), 2);

    dialogs->clearAsked();
    QTest::keyClick(focus, Qt::Key_P, Qt::ControlModifier);
    ASSERT_EQ(dialogs->asked().size(), 1u);
    EXPECT_EQ(dialogs->asked()[0].kind, AskedDialog::Kind::Modal);
    EXPECT_TRUE(w.isVisible());
}

} // namespace

namespace {

// A scripted run never waits for a person: with no answer queued the preview closes at once,
// and every command that asks something (export, save, open, print, page set-up) gets the
// cancel-like answer and leaves the report as it was.
TEST(PreviewWindowTest, ScriptedRunWithoutAnswersNeverBlocks)
{
    ensureWidgetsApp();
    GroupedReport g(40);
    ASSERT_TRUE(g.loaded);
    Report& r = g.report;
    ScopedScriptedDialogs dialogs;
    EXPECT_EQ(PreviewWindow::showReport(r), int(QDialog::Rejected));
    ASSERT_EQ(dialogs->asked().size(), 1u);
    EXPECT_EQ(dialogs->asked()[0].kind, AskedDialog::Kind::Modal);

    PreviewWindow w;
    w.setReport(&r, r.prepare());
    const int pages = w.prepared().pageCount();
    dialogs->clearAsked();
    QStringList commands;
    for (QAction* a : w.findChildren<QAction*>()) {
        const QString t = a->text();
        if (t == "Imprimir" || t == "Abrir" || t == "Guardar" || t == "PDF" ||
            t == QString::fromUtf8("Configurar página") || t.startsWith("Archivo ") ||
            t.startsWith("Imagen ")) {
            commands << t;
            a->trigger();
        }
    }
    EXPECT_EQ(commands.size(), 9) << commands.join(", ").toStdString();
    EXPECT_EQ(dialogs->asked().size(), 9u);
    for (const AskedDialog& asked : dialogs->asked())
        EXPECT_NE(asked.kind, AskedDialog::Kind::Message) << asked.text.toStdString();
    EXPECT_EQ(w.prepared().pageCount(), pages);
}

// Every command that writes files (the four exports, the quick PDF, saving) asks through the
// dialog service before it replaces one: No leaves the former files and shows the save dialog
// again (a cancel then writes nothing), Yes replaces them all. Nothing is asked when no file
// is there. Afterwards the status bar names the files written and the folder, and its links
// open the file and the folder through the dialog service.
TEST(PreviewWindowTest, CommandsAskBeforeReplacingAndSayWhatTheyWrote)
{
    ensureWidgetsApp();
    GroupedReport g(40);
    ASSERT_TRUE(g.loaded);
    Report& r = g.report;
    PreviewWindow w;
    w.setWindowTitle("GESTION ADMON. DE REC. HUMANOS");
    w.setReport(&r, r.prepare());
    const int pages = w.prepared().pageCount();
    ASSERT_GE(pages, 2);
    auto* status = w.findChild<QLabel*>("estadoArchivos");
    ASSERT_NE(status, nullptr);
    const struct
    {
        const char* command;
        const char* format; // the files it writes, as the export names them
        QByteArray start;   // what a file written begins with
        bool opens;         // the status bar offers to open the file itself
    } cases[] = {
        {"Archivo PDF...", "pdf", "%PDF", true},
        {"Archivo RTF...", "rtf", "{\\rtf1", true},
        {"Archivo Excel...", "xlsx", "PK", true},
        {"Imagen BMP...", "bmp", "BM", true},
        {"PDF", "pdf", "%PDF", true},
        {"Guardar", "zrp", "PPRZ", false}, // the magic number, little-endian
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString base = dir.filePath("informe");
        const QString format = QString::fromLatin1(c.format);
        const QStringList targets = exportFileNames(format, base + "." + format, pages);
        auto contents = [&](const QString& f) {
            QFile in(f);
            return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<no existe>");
        };
        auto files = [&] { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); };
        ScopedScriptedDialogs dialogs;

        // Nothing there: no question.
        dialogs->pushFile(dir.filePath("nuevo"));
        trigger(w, QString::fromUtf8(c.command));
        for (const AskedDialog& asked : dialogs->asked())
            EXPECT_NE(asked.kind, AskedDialog::Kind::Message) << asked.text.toStdString();
        const QStringList nuevos = exportFileNames(format, dir.filePath("nuevo." + format), pages);
        EXPECT_EQ(w.writtenFiles(), nuevos);
        for (const QString& f : nuevos)
            QFile::remove(f);

        for (const QString& f : targets) {
            QFile old(f);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("ANTERIOR");
        }
        // No, then cancel: the former files stay, nothing new is written, the status stays.
        const QString before = w.statusText();
        dialogs->clearAsked();
        dialogs->pushFile(base);
        dialogs->pushButton(mbNo);
        trigger(w, QString::fromUtf8(c.command));
        ASSERT_EQ(dialogs->asked().size(), 3u);
        EXPECT_EQ(dialogs->asked()[0].kind, AskedDialog::Kind::Save);
        const AskedDialog& question = dialogs->asked()[1];
        EXPECT_EQ(question.kind, AskedDialog::Kind::Message);
        EXPECT_EQ(question.icon, MsgIcon::Warning);
        EXPECT_EQ(question.buttons, mbYes | mbNo);
        EXPECT_EQ(question.caption, "GESTION ADMON. DE REC. HUMANOS");
        EXPECT_TRUE(question.text.contains(QDir::toNativeSeparators(targets.first())))
            << question.text.toStdString();
        EXPECT_EQ(dialogs->asked()[2].kind, AskedDialog::Kind::Save); // the dialog again
        EXPECT_EQ(dialogs->asked()[2].text, base + "." + format);     // on the name chosen
        for (const QString& f : targets)
            EXPECT_EQ(contents(f), "ANTERIOR") << f.toStdString();
        EXPECT_EQ(files().size(), targets.size());
        EXPECT_EQ(w.statusText(), before);

        // Yes: every file replaced, and the status bar says which, and where.
        dialogs->clearAsked();
        dialogs->pushFile(base);
        dialogs->pushButton(mbYes);
        trigger(w, QString::fromUtf8(c.command));
        for (const QString& f : targets)
            EXPECT_TRUE(contents(f).startsWith(c.start)) << f.toStdString();
        EXPECT_EQ(files().size(), targets.size());
        EXPECT_EQ(w.writtenFiles(), targets);
        const QString said = w.statusText();
        for (const QString& f :
             targets.size() <= 3 ? targets : QStringList{targets.first(), targets.last()})
            EXPECT_TRUE(said.contains(QFileInfo(f).fileName())) << said.toStdString();
        EXPECT_TRUE(said.contains(QDir::toNativeSeparators(dir.path()))) << said.toStdString();
        EXPECT_EQ(status->toolTip(), QDir::toNativeSeparators(targets.join('\n')));

        // The links open the file and its folder on the desktop, through the dialog service.
        EXPECT_EQ(status->text().contains("href=\"archivo\""), c.opens);
        dialogs->clearAsked();
        if (c.opens)
            emit status->linkActivated("archivo");
        emit status->linkActivated("carpeta");
        ASSERT_EQ(dialogs->asked().size(), c.opens ? 2u : 1u);
        if (c.opens) {
            EXPECT_EQ(dialogs->asked()[0].kind, AskedDialog::Kind::Open);
            EXPECT_EQ(dialogs->asked()[0].text, targets.first());
        }
        EXPECT_EQ(dialogs->asked().back().kind, AskedDialog::Kind::Open);
        EXPECT_EQ(QDir(dialogs->asked().back().text), QDir(dir.path()));
    }

    // No, then another name: that one is written and the former file stays.
    QTemporaryDir dir;
    ScopedScriptedDialogs dialogs;
    const QString old = dir.filePath("informe.rtf");
    QFile f(old);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("ANTERIOR");
    f.close();
    dialogs->pushFile(dir.filePath("informe"));
    dialogs->pushButton(mbNo);
    dialogs->pushFile(dir.filePath("otro"));
    trigger(w, "Archivo RTF...");
    EXPECT_EQ(w.writtenFiles(), QStringList{dir.filePath("otro.rtf")});
    QFile in(old);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    EXPECT_EQ(in.readAll(), "ANTERIOR");
}

// A command that fails (export, quick export, save, open; a real failure or one injected into
// the output file: a missing folder, one the user may not write in, a read-only disk, a full
// disk) shows its reason in Spanish as an error, never as information, and leaves the window as
// it was; a text that is not found is the one thing told as information.
TEST(PreviewWindowTest, FailuresOfCommandsAreShownAsErrors)
{
    ensureWidgetsApp();
    GroupedReport g(40);
    ASSERT_TRUE(g.loaded);
    Report& r = g.report;
    PreviewWindow w;
    w.setReport(&r, r.prepare());
    const int pages = w.prepared().pageCount();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString missing = dir.filePath("no/existe");
    const QString inMissing = QDir::toNativeSeparators(missing);
    QFile bad(dir.filePath("malo.zrp"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("no es un reporte preparado");
    bad.close();
    const auto openFile = [](const QString& file) {
        ScriptedDialogService::Answer answer;
        answer.onModal = [file](QDialog* d) {
            auto* fd = qobject_cast<QFileDialog*>(d);
            if (!fd)
                return int(QDialog::Rejected);
            fd->selectFile(file);
            return int(QDialog::Accepted);
        };
        return answer;
    };
    using Point = OutputFileFaults::Point;
    const QString inDir = QDir::toNativeSeparators(dir.path());
    const QString denied = "No se pudo crear el archivo " +
                           QDir::toNativeSeparators(dir.filePath("informe")) +
                           ".%1: no tiene permiso para escribir en la carpeta " + inDir;
    const QString readOnly = "la carpeta " + inDir + " está en un disco de solo lectura";
    const struct
    {
        const char* command;
        QString file;
        int fault;   // the system's error at the fault's point (0: none)
        Point point; // the creation of the file, or the first byte written
        QString reason;
    } cases[] = {
        {"Archivo PDF...", missing + "/informe", 0, Point::Create,
         "la carpeta " + inMissing + " no existe"},
        {"Archivo RTF...", missing + "/informe", 0, Point::Create,
         "la carpeta " + inMissing + " no existe"},
        {"Archivo Excel...", missing + "/informe", 0, Point::Create,
         "la carpeta " + inMissing + " no existe"},
        {"Imagen BMP...", missing + "/informe", 0, Point::Create,
         "la carpeta " + inMissing + " no existe"},
        // A folder the user may not write in, and one on a read-only disk: the reason in the
        // clerk's words, never the system's English one.
        {"Archivo PDF...", dir.filePath("informe"), EACCES, Point::Create, denied.arg("pdf")},
        {"Archivo RTF...", dir.filePath("informe"), EACCES, Point::Create, denied.arg("rtf")},
        {"Archivo Excel...", dir.filePath("informe"), EACCES, Point::Create, denied.arg("xlsx")},
        {"PDF", dir.filePath("informe"), EROFS, Point::Create, readOnly},
        {"Imagen BMP...", dir.filePath("informe"), EROFS, Point::Create, readOnly},
        {"PDF", dir.filePath("rapido"), ENOSPC, Point::Write, "no queda espacio en el disco"},
        {"Imagen BMP...", dir.filePath("lleno"), ENOSPC, Point::Write,
         "no queda espacio en el disco"},
        {"Guardar", missing + "/informe", 0, Point::Create,
         "la carpeta " + inMissing + " no existe"},
        {"Guardar", dir.filePath("lleno"), ENOSPC, Point::Write, "no queda espacio en el disco"},
        {"Abrir", dir.filePath("falta.zrp"), 0, Point::Create, "el archivo no existe"},
        {"Abrir", dir.filePath("malo.zrp"), 0, Point::Create, "no es un reporte preparado válido"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.file.toStdString());
        ScopedScriptedDialogs dialogs;
        if (QString::fromUtf8(c.command) == "Abrir")
            dialogs->push(openFile(c.file));
        else
            dialogs->pushFile(c.file);
        if (c.fault != 0)
            OutputFileFaults::arm(c.point, 1, c.fault);
        trigger(w, QString::fromUtf8(c.command));
        OutputFileFaults::disarm();
        ASSERT_FALSE(dialogs->asked().empty());
        const AskedDialog& shown = dialogs->asked().back();
        EXPECT_EQ(shown.kind, AskedDialog::Kind::Message);
        EXPECT_EQ(shown.icon, MsgIcon::Error);
        EXPECT_TRUE(shown.text.contains(c.reason)) << shown.text.toStdString();
        EXPECT_FALSE(shown.text.contains(QString::fromLocal8Bit(std::strerror(c.fault))) &&
                     c.fault != 0)
            << shown.text.toStdString();
        EXPECT_EQ(w.prepared().pageCount(), pages);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"malo.zrp"});
    }

    ScopedScriptedDialogs dialogs;
    EXPECT_FALSE(w.findNext("no aparece en ninguna parte"));
    EXPECT_TRUE(w.exportTo("pdf", dir.filePath("bien.pdf")));
    EXPECT_TRUE(dialogs->asked().empty());
    EXPECT_FALSE(w.exportTo("doc", dir.filePath("mal.doc")));
    ASSERT_EQ(dialogs->asked().size(), 1u);
    EXPECT_EQ(dialogs->asked()[0].icon, MsgIcon::Error);
    EXPECT_EQ(dialogs->asked()[0].text,
              QString::fromUtf8("Formato de exportación desconocido \"doc\""));
}

// Every file dialog of the window starts in the service's default folder (the module's work
// folder), then in the folder of the last file chosen in any of them.
TEST(PreviewWindowTest, FileDialogsStartInTheDefaultFolderThenInTheLastOne)
{
    ensureWidgetsApp();
    GroupedReport g(10);
    ASSERT_TRUE(g.loaded);
    Report& r = g.report;
    PreviewWindow w;
    w.setReport(&r, r.prepare());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString trabajo = dir.filePath("Vire/nm/wrk");
    const QString otra = dir.filePath("otra");
    ASSERT_TRUE(QDir().mkpath(trabajo) && QDir().mkpath(otra));
    ScopedScriptedDialogs dialogs;
    DialogService::setDefaultFolder(trabajo);

    const char* const saves[] = {
        "Guardar", "PDF", "Archivo PDF...", "Archivo RTF...", "Archivo Excel...", "Imagen BMP..."};
    for (const char* command : saves) {
        SCOPED_TRACE(command);
        DialogService::setDefaultFolder(trabajo);
        dialogs->pushCancel();
        trigger(w, QString::fromUtf8(command));
        EXPECT_EQ(dialogs->lastSave().initialDir, trabajo);
        // A file chosen elsewhere moves the next dialog there.
        dialogs->pushFile(otra + "/informe");
        trigger(w, QString::fromUtf8(command));
        EXPECT_EQ(DialogService::defaultFolder(), otra);
        dialogs->pushCancel();
        trigger(w, QString::fromUtf8(command));
        EXPECT_EQ(dialogs->lastSave().initialDir, otra);
    }

    // The open dialog too; the file opened sets the folder of the next dialog.
    ASSERT_TRUE(QFileInfo::exists(otra + "/informe.zrp"));
    DialogService::setDefaultFolder(trabajo);
    QString abiertoEn;
    ScriptedDialogService::Answer abrir;
    abrir.onModal = [&](QDialog* d) {
        auto* fd = qobject_cast<QFileDialog*>(d);
        if (!fd)
            return int(QDialog::Rejected);
        abiertoEn = fd->directory().absolutePath();
        fd->selectFile(otra + "/informe.zrp");
        return int(QDialog::Accepted);
    };
    dialogs->push(abrir);
    trigger(w, "Abrir");
    EXPECT_EQ(abiertoEn, QDir(trabajo).absolutePath());
    EXPECT_EQ(DialogService::defaultFolder(), otra);

    // A caller that proposes its own folder keeps it, and a dialog cancelled moves nothing.
    SaveDialogSettings propia;
    propia.initialDir = trabajo;
    dialogs->pushCancel();
    EXPECT_FALSE(DialogService::instance().saveFile(nullptr, propia));
    EXPECT_EQ(dialogs->lastSave().initialDir, trabajo);
    EXPECT_EQ(propia.initialDir, trabajo);
    EXPECT_EQ(DialogService::defaultFolder(), otra);
}

} // namespace
