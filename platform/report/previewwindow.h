// The preview window of a prepared report: modal, opening at 100 %. It offers print, open and
// save of prepared reports (the engine's own file format), export (PDF, RTF, Excel, BMP) and
// quick export to PDF, zoom in and out, page width and whole page, find with highlight,
// the outline of group headers, page set-up (the report is prepared again), tools, a navigator
// and, when the template allows it, an edit mode in which a double click on a printed text
// changes that text on the prepared page.
//
// Every dialog it opens (print, page set-up, file choice, text input, messages) runs through a
// dialog runner the owner can replace, so that the module's dialog service sees all of them;
// the default runs the dialog directly. A runner must run the dialog through its exec(): the
// page set-up dialog hands its choices to the printer only there.
#pragma once

#include "platform/report/preparedreport.h"

#include <QDialog>

#include <functional>

class PageView;
class QLabel;
class QLineEdit;
class QScrollArea;
class QSpinBox;
class QTreeWidget;
class QToolBar;
class QAction;
class Report;

using DialogRunner = std::function<int(QDialog&)>;

class PreviewWindow final : public QDialog
{
    Q_OBJECT
public:
    explicit PreviewWindow(QWidget* parent = nullptr);
    ~PreviewWindow() override;

    // The report to show; `report` (may be null) is prepared again after a page set-up.
    void setReport(Report* report, PreparedReport prepared);
    const PreparedReport& prepared() const { return prepared_; }

    // Border icons: only the system menu (with close), no minimise or maximise.
    void setSystemMenuOnly();

    void setDialogRunner(DialogRunner runner) { runner_ = std::move(runner); }
    static void setDefaultDialogRunner(DialogRunner runner);
    int runDialog(QDialog& dialog);

    // Shows the window modally through the dialog runner at 100 %.
    int runModal();

    double zoom() const;
    void setZoom(double zoom);
    void zoomPageWidth();
    void zoomWholePage();
    int currentPage() const; // 0-based
    void goToPage(int page);
    // Finds the next text run containing `text` (case-insensitive) after the last one found;
    // false when there is none.
    bool findNext(const QString& text);
    // Page and item of the last text found (-1 when none).
    int foundPage() const { return foundPage_; }
    int foundItem() const { return foundItem_; }
    // Replaces the text of a printed text run (edit mode).
    bool editText(int page, int item, const QString& text);

    // The export actions (file chosen by the caller), with a progress bar.
    bool exportTo(const QString& format, const QString& path);

    PageView* pageView() const { return view_; }
    QTreeWidget* outlineTree() const { return outline_; }

private:
    void buildUi();
    void fitBars();
    void refresh();
    void fillOutline();
    void updateNavigator();
    void showMessage(const QString& text);
    QString chooseFile(bool save, const QString& filter, const QString& suffix);
    void print();
    void pageSetup();
    void openFile();
    void saveFile();
    void exportDialog();
    void quickExport();
    void onDoubleClick(int page, QPointF points);

    Report* report_ = nullptr;
    PreparedReport prepared_;
    DialogRunner runner_;
    QToolBar* commandBar_ = nullptr;
    QToolBar* navBar_ = nullptr;
    PageView* view_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QTreeWidget* outline_ = nullptr;
    QLineEdit* findEdit_ = nullptr;
    QWidget* findBar_ = nullptr;
    QSpinBox* pageBox_ = nullptr;
    QLabel* pageCount_ = nullptr;
    QLabel* zoomLabel_ = nullptr;
    QAction* editAction_ = nullptr;
    QAction* pageSetupAction_ = nullptr;
    QString lastFind_;
    int foundPage_ = -1, foundItem_ = -1;
};
