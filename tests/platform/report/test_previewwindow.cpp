// The preview window on the offscreen platform: opens at 100 %, navigates, finds with
// highlight, shows the outline, edits a text only when the template allows it, and runs its
// dialogs through the owner's runner.
#include "reporttestsupport.h"

#include "platform/report/pageview.h"
#include "platform/report/previewwindow.h"

#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// The checks live inside the dialog runner, which showReport() reaches by way of the preview hook,
// so they run against the real window without a modal loop.
TEST(PreviewWindowTest, OpensAtFullSizeNavigatesFindsAndEdits)
{
    ensureApp();
    ReportLoadError err;
    ReportTemplate t = loadReportTemplate(groupedTemplate(), err);
    ASSERT_TRUE(err.ok());
    // The flag goes on the template before the Report is built from it; the editText() call
    // further down is expected to succeed because of it.
    t.allowEdit = true;
    Report r(t);
    auto src = groupedSource(150);
    r.setDataSource("Cds", src.get());
    int dialogs = 0;
    r.setPreviewHook([&](PreviewWindow& w) {
        w.setSystemMenuOnly();
        w.setWindowTitle("GESTION ADMON. DE REC. HUMANOS");
        w.setDialogRunner([&](QDialog& d) {
            ++dialogs;
            EXPECT_EQ(&d, &w);
            auto* pw = &w;
            // Showing the window and draining the event queue once gives it its real zoom and
            // layout, and control returns here at once.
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
            // The hit before this one was on the last page, yet the edit must show on page 0, so
            // the search has to reach text lying before its last hit.
            EXPECT_TRUE(pw->findNext("C01"));
            EXPECT_TRUE(pw->editText(pw->foundPage(), pw->foundItem(), "EDITADO"));
            EXPECT_TRUE(preparedPageText(pw->prepared().page(0)).contains("EDITADO"));
            return int(QDialog::Accepted);
        });
    });
    r.showReport();
    // Exactly one call proves that the runner, and with it every check above, was not skipped.
    EXPECT_EQ(dialogs, 1);
}

} // namespace
