// The preview window of a prepared report: modal, opening at 100 %. It offers print, open and
// save of prepared reports (the engine's own file format), export (PDF, RTF, Excel, BMP) and
// quick export to PDF, zoom in and out, page width and whole page, find with highlight,
// the outline of group headers, page set-up (the report is prepared again), tools, a navigator
// whose page box follows the scrolling, keys (Ctrl+F find, Ctrl++ and Ctrl+- zoom, Ctrl+P
// print, Page Up and Page Down the previous and next page, Esc closes the window or the find bar)
// and, when the template allows it, an edit mode in which a double click on a printed text
// changes that text on the prepared page.
//
// The window itself and every dialog it opens (print, page set-up, file choice, text input,
// messages, the question before replacing files) run through the dialog service, like every
// other dialog of the module: a scripted run answers them and never waits for a person. After
// an export or a save, the status bar names the files written, with links that open the file
// and its folder in the desktop's programs (through the dialog service too). A scripted answer that
// acts on the print or page set-up dialog must run it through its exec(): those dialogs hand their
// choices to the printer only there.
#pragma once

#include "platform/report/preparedreport.h"
#include "platform/report/reporttemplate.h"

#include <QDialog>

#include <exception>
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

class PreviewWindow final : public QDialog
{
    Q_OBJECT
public:
    explicit PreviewWindow(QWidget* parent = nullptr);
    ~PreviewWindow() override;

    // Prepares `report`, hands the window to the report's preview hook and shows it modally;
    // returns when it closes. Faults of preparing are raised before any window shows.
    static int showReport(Report& report, QWidget* parent = nullptr);

    // The report to show; `report` (may be null) is prepared again after a page set-up. A
    // page set-up lasts for this window only: the report gets its own set-up back when the
    // window closes, is destroyed or shows another report, so the next preview of it opens as
    // its template says. The report must outlive the window.
    void setReport(Report* report, PreparedReport prepared);
    const PreparedReport& prepared() const { return prepared_; }

    // Border icons: only the system menu (with close), no minimise or maximise.
    void setSystemMenuOnly();

    // Runs a dialog of the window through the dialog service.
    int runDialog(QDialog& dialog);

    // Shows the window modally through the dialog service at 100 %.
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
    // Shows the find bar with the keyboard in its text (Ctrl+F); Esc in the text empties it
    // and closes the bar (the window stays).
    void showFind();
    void closeFind();

    // Exports to "pdf", "rtf", "xlsx" or "bmp" (file chosen by the caller) with a progress
    // bar, through exportReport(). A fault is shown as an error message and gives false; a
    // cancel is told as information and gives false too.
    bool exportTo(const QString& format, const QString& path);

    // The files the last export or save wrote (empty before any), and what the status bar
    // says of them (plain text).
    const QStringList& writtenFiles() const { return written_; }
    QString statusText() const;

    PageView* pageView() const { return view_; }
    QTreeWidget* outlineTree() const { return outline_; }

private:
    void buildUi();
    void addShortcuts();
    // Gives the report its own page set-up back if this window changed it.
    void restoreReportSetup();
    void fitBars();
    void refresh();
    void fillOutline();
    void updateNavigator();
    void showMessage(const QString& text);
    // A failure of a command, shown as an error; never raises.
    void showFailure(std::exception_ptr failure);
    // Runs a command; what it raises is shown by showFailure() and gives false.
    bool attempt(const std::function<void()>& command);
    QString chooseOpenFile(const QString& filter);
    // The file a command writes to, chosen in the save dialog; when files it would write
    // exist (targets gives them for a name), their replacing is asked, and No shows the dialog
    // again. Empty when cancelled.
    QString chooseSaveFile(const QString& title, const QString& filter, const QString& suffix,
                           const std::function<QStringList(const QString&)>& targets);
    // The status bar names the files written; exported: an export (else a save).
    void showWritten(const QStringList& files, bool exported);
    void openWritten(const QString& link);
    void print();
    void pageSetup();
    void openFile();
    void saveFile();
    void exportAs(const QString& format);
    void quickExport();
    void onDoubleClick(int page, QPointF points);

    Report* report_ = nullptr;
    // The report's set-up when it was handed to the window, and whether a page set-up here
    // changed it.
    ReportPageSetup reportSetup_;
    bool setupChanged_ = false;
    PreparedReport prepared_;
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
    QLabel* status_ = nullptr;
    QStringList written_;
    QString lastFind_;
    int foundPage_ = -1, foundItem_ = -1;
};
