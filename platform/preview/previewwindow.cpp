// The preview window: tool bar, outline, page area and find bar; the print, page set-up,
// file, export and edit commands, and the status bar with the files written. A fault of a
// command (printing, page set-up, open, save, export) is shown as an error message through the
// dialog service and never leaves the event handler; only a text not found and a cancelled
// export are told as information.
#include "platform/preview/previewwindow.h"

#include "platform/core/exceptions.h"
#include "platform/preview/pageview.h"
#include "platform/report/pagerenderer.h"
#include "platform/report/report.h"
#include "platform/report/reportexport.h"
#include "platform/report/textlayout.h"
#include "platform/ui/dialogservice.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTextDocument>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <new>

// Shows a prepared report and keeps the page area, outline and navigator in step with it.
// showReport() prepares the pages, lets the report's hook adjust the window and runs it modally.
// New pages come in through setReport(), pageSetup() or openFile(), which end in refresh(). The
// scroll bar is the only record of the current page: goToPage() moves it, currentPage() reads it
// back and updateNavigator() copies it to the page box. Page set-up changes the caller's own
// report, so its first set-up is kept and must be put back before report_ is replaced or the
// window goes.
PreviewWindow::PreviewWindow(QWidget* parent) : QDialog(parent)
{
    setModal(true);
    setWindowTitle(QStringLiteral("Vista preliminar"));
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowTitleHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    buildUi();
    resize(1240, 860);
}

PreviewWindow::~PreviewWindow()
{
    // Covers the ways out that skip the end of runModal(), such as an exception. The caller's
    // report must therefore outlive the window.
    restoreReportSetup();
}

// Gives the report back the set-up it had when setReport() first received it. Clearing the flag
// makes further calls do nothing, so runModal(), the destructor and a change of report can each
// call it.
void PreviewWindow::restoreReportSetup()
{
    if (report_ && setupChanged_)
        report_->setPageSetup(reportSetup_);
    setupChanged_ = false;
}

// The report is prepared before the window exists, so a fault in preparing it goes straight to the
// caller. The hook comes after setReport(), when the window already holds its pages, and before
// the modal loop.
int PreviewWindow::showReport(Report& report, QWidget* parent)
{
    PreparedReport prepared = report.prepare();
    PreviewWindow w(parent);
    w.setReport(&report, std::move(prepared));
    if (report.previewHook())
        report.previewHook()(w);
    return w.runModal();
}

// The way the window itself, the print and set-up dialogs, the open dialog and the text editor are
// run. Going through the service lets another instance, such as a scripted one, answer them
// without a user.
int PreviewWindow::runDialog(QDialog& dialog)
{
    return DialogService::instance().exec(&dialog);
}

// setWindowFlags() replaces the whole set and hides a window that is already visible, so this is
// to be called before the window is shown, for example from the preview hook.
void PreviewWindow::setSystemMenuOnly()
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
}

// Creates the widgets once; refresh() fills them later. The slots read members such as outline_
// and view_ when they run, so a command may be added before the widget it acts on exists. Direct
// connections and addShortcuts() need theirs created already.
void PreviewWindow::buildUi()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Commands on the upper bar; zoom and the navigator on the lower one, so that neither bar
    // runs out of room (a tool bar hides what does not fit behind an overflow arrow).
    auto* bar = commandBar_ = new QToolBar(this);
    bar->setObjectName(QStringLiteral("barraComandos"));
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    layout->addWidget(bar);
    auto* navBar = navBar_ = new QToolBar(this);
    navBar->setObjectName(QStringLiteral("barraNavegador"));
    navBar->setToolButtonStyle(Qt::ToolButtonTextOnly);

    auto addTo = [&](QToolBar* target, const QString& text, const QString& tip, auto slot) {
        QAction* a = target->addAction(text);
        a->setToolTip(tip);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    auto add = [&](const QString& text, const QString& tip, auto slot) {
        return addTo(bar, text, tip, slot);
    };
    auto nav = [&](const QString& text, const QString& tip, auto slot) {
        return addTo(navBar, text, tip, slot);
    };
    add(QStringLiteral("Imprimir"), QStringLiteral("Imprimir el reporte"), [this] { print(); });
    add(QStringLiteral("Abrir"), QStringLiteral("Abrir un reporte preparado"),
        [this] { openFile(); });
    add(QStringLiteral("Guardar"), QStringLiteral("Guardar el reporte preparado"),
        [this] { saveFile(); });
    QAction* exportAction = bar->addAction(QStringLiteral("Exportar"));
    exportAction->setToolTip(QStringLiteral("Exportar a PDF, RTF, Excel o BMP"));
    auto* exportMenu = new QMenu(this);
    exportMenu->setObjectName(QStringLiteral("menuExportar"));
    const std::pair<const char*, const char*> formats[] = {{"Archivo PDF...", "pdf"},
                                                           {"Archivo RTF...", "rtf"},
                                                           {"Archivo Excel...", "xlsx"},
                                                           {"Imagen BMP...", "bmp"}};
    for (const auto& [text, format] : formats) {
        // Copied into a string that the slot holds by value, because the menu entry is chosen long
        // after this loop has ended.
        const QString f = QString::fromLatin1(format);
        exportMenu->addAction(QString::fromUtf8(text), this, [this, f] { exportAs(f); });
    }
    exportAction->setMenu(exportMenu);
    // Makes a click anywhere on the button open the menu; the action itself has no command of its
    // own.
    if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(exportAction)))
        button->setPopupMode(QToolButton::InstantPopup);
    add(QStringLiteral("PDF"), QStringLiteral("Exportación rápida a PDF"),
        [this] { quickExport(); });
    bar->addSeparator();
    add(QStringLiteral("Buscar"), QStringLiteral("Buscar texto (Ctrl+F)"), [this] { showFind(); });
    QAction* outlineAction = bar->addAction(QStringLiteral("Esquema"));
    outlineAction->setToolTip(QStringLiteral("Mostrar u ocultar el esquema"));
    outlineAction->setCheckable(true);
    pageSetupAction_ =
        add(QStringLiteral("Configurar página"),
            QStringLiteral("Configurar la página y preparar de nuevo"), [this] { pageSetup(); });
    auto* tools = new QToolButton(this);
    tools->setText(QStringLiteral("Herramientas"));
    tools->setPopupMode(QToolButton::InstantPopup);
    auto* toolsMenu = new QMenu(tools);
    toolsMenu->addAction(QStringLiteral("Expandir esquema"), this,
                         [this] { outline_->expandAll(); });
    toolsMenu->addAction(QStringLiteral("Contraer esquema"), this,
                         [this] { outline_->collapseAll(); });
    toolsMenu->addAction(QStringLiteral("Copiar texto de la página"), this, [this] {
        QApplication::clipboard()->setText(preparedPageText(prepared_.page(currentPage())));
    });
    tools->setMenu(toolsMenu);
    bar->addWidget(tools);
    editAction_ = bar->addAction(QStringLiteral("Editar"));
    editAction_->setToolTip(QStringLiteral("Doble clic sobre un texto para cambiarlo"));
    editAction_->setCheckable(true);
    // Stays hidden until refresh() finds that the prepared report allows editing. onDoubleClick()
    // asks for it to be both visible and checked.
    editAction_->setVisible(false);
    bar->addSeparator();
    add(QStringLiteral("Cerrar"), QStringLiteral("Cerrar la vista preliminar"),
        [this] { accept(); });

    nav(QStringLiteral("Acercar"), QStringLiteral("Acercar"), [this] { setZoom(zoom() * 1.25); });
    nav(QStringLiteral("Alejar"), QStringLiteral("Alejar"), [this] { setZoom(zoom() / 1.25); });
    nav(QStringLiteral("Ancho de página"), QStringLiteral("Ajustar al ancho de la página"),
        [this] { zoomPageWidth(); });
    nav(QStringLiteral("Página completa"), QStringLiteral("Mostrar la página completa"),
        [this] { zoomWholePage(); });
    zoomLabel_ = new QLabel(this);
    zoomLabel_->setMinimumWidth(50);
    zoomLabel_->setAlignment(Qt::AlignCenter);
    navBar->addWidget(zoomLabel_);
    navBar->addSeparator();
    nav(QStringLiteral("|<"), QStringLiteral("Primera página"), [this] { goToPage(0); });
    nav(QStringLiteral("<"), QStringLiteral("Página anterior"),
        [this] { goToPage(currentPage() - 1); });
    pageBox_ = new QSpinBox(this);
    pageBox_->setObjectName(QStringLiteral("numeroPagina"));
    pageBox_->setMinimum(1);
    // Without this, typing 12 would report 1 first and jump to that page on the way.
    pageBox_->setKeyboardTracking(false);
    navBar->addWidget(pageBox_);
    pageCount_ = new QLabel(this);
    navBar->addWidget(pageCount_);
    connect(pageBox_, &QSpinBox::valueChanged, this, [this](int v) {
        // A number equal to the page already shown is ignored, since goToPage() would move the
        // view back to the top of that page.
        if (v - 1 != currentPage())
            goToPage(v - 1);
    });
    nav(QStringLiteral(">"), QStringLiteral("Página siguiente"),
        [this] { goToPage(currentPage() + 1); });
    nav(QStringLiteral(">|"), QStringLiteral("Última página"),
        [this] { goToPage(prepared_.pageCount() - 1); });

    auto* split = new QSplitter(this);
    outline_ = new QTreeWidget(split);
    outline_->setHeaderHidden(true);
    outline_->setVisible(false);
    connect(outlineAction, &QAction::toggled, outline_, &QWidget::setVisible);
    // Uses the page and the height in points that fillOutline() stored in the item. goToPage()
    // comes first and the exact position replaces its scroll value; at 96 dpi and 100 %, y = 36
    // lies 48 pixels below the page's top edge.
    connect(outline_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) {
        const int page = item->data(0, Qt::UserRole).toInt();
        const double y = item->data(0, Qt::UserRole + 1).toDouble();
        goToPage(page);
        scroll_->verticalScrollBar()->setValue(view_->pageRect(page).top() +
                                               int(y * view_->scale()));
    });
    scroll_ = new QScrollArea(split);
    scroll_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // The page area sets its own size from the pages and the zoom; a resizable widget would be
    // stretched to the viewport instead.
    scroll_->setWidgetResizable(false);
    view_ = new PageView;
    scroll_->setWidget(view_);
    split->setStretchFactor(1, 1);
    layout->addWidget(split, 1);
    connect(view_, &PageView::itemDoubleClicked, this, &PreviewWindow::onDoubleClick);
    // Any scrolling, by wheel, drag or command, brings the page box up to date this way.
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { updateNavigator(); });

    findBar_ = new QWidget(this);
    auto* fl = new QHBoxLayout(findBar_);
    fl->setContentsMargins(6, 3, 6, 3);
    fl->addWidget(new QLabel(QStringLiteral("Buscar:"), findBar_));
    findEdit_ = new QLineEdit(findBar_);
    findEdit_->setObjectName(QStringLiteral("textoBuscar"));
    fl->addWidget(findEdit_, 1);
    auto* next = new QPushButton(QStringLiteral("Siguiente"), findBar_);
    fl->addWidget(next);
    auto* closeFind = new QPushButton(QStringLiteral("Cerrar"), findBar_);
    fl->addWidget(closeFind);
    // Enter in the text box searches once: neither button may also take it as the dialog's
    // default button.
    next->setAutoDefault(false);
    closeFind->setAutoDefault(false);
    findBar_->setVisible(false);
    layout->addWidget(findBar_);
    layout->addWidget(navBar);
    auto* statusBar = new QStatusBar(this);
    statusBar->setSizeGripEnabled(false);
    status_ = new QLabel(statusBar);
    status_->setObjectName(QStringLiteral("estadoArchivos"));
    // Rich text, because showWritten() puts links in the label. File names therefore have to be
    // escaped before they go in.
    status_->setTextFormat(Qt::RichText);
    status_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(status_, &QLabel::linkActivated, this, &PreviewWindow::openWritten);
    statusBar->addWidget(status_, 1);
    layout->addWidget(statusBar);
    fitBars();
    // Shared by the button and the Enter key. An empty text does nothing, rather than matching
    // every text item.
    auto doFind = [this] {
        const QString t = findEdit_->text();
        if (t.isEmpty())
            return;
        if (!findNext(t))
            showMessage(QStringLiteral("No se encontró el texto \"%1\"").arg(t));
    };
    connect(next, &QPushButton::clicked, this, doFind);
    connect(findEdit_, &QLineEdit::returnPressed, this, doFind);
    connect(closeFind, &QPushButton::clicked, this, [this] { this->closeFind(); });
    addShortcuts();
}

// Makes actions that exist only for their keys and show up on neither bar. They repeat the
// commands of the bars, so a change to a command's slot in buildUi() has to be made here too.
void PreviewWindow::addShortcuts()
{
    // A shortcut works only through a widget that holds its action, so each action is added to the
    // given owner or, without one, to the window. The window remains the parent that deletes it in
    // both cases.
    auto keys = [this](std::initializer_list<QKeySequence> sequences, auto slot,
                       Qt::ShortcutContext context = Qt::WindowShortcut, QWidget* owner = nullptr) {
        auto* a = new QAction(this);
        a->setShortcuts(QList<QKeySequence>(sequences));
        a->setShortcutContext(context);
        (owner ? owner : this)->addAction(a);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    keys({QKeySequence(Qt::CTRL | Qt::Key_F)}, [this] { showFind(); });
    // Ctrl and the "+" key or the keypad's, and Ctrl+= where "+" needs Shift.
    keys({QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal),
          QKeySequence(Qt::ControlModifier | Qt::KeypadModifier | Qt::Key_Plus)},
         [this] { setZoom(zoom() * 1.25); });
    keys({QKeySequence(Qt::CTRL | Qt::Key_Minus),
          QKeySequence(Qt::ControlModifier | Qt::KeypadModifier | Qt::Key_Minus)},
         [this] { setZoom(zoom() / 1.25); });
    keys({QKeySequence(Qt::CTRL | Qt::Key_P)}, [this] { print(); });
    keys({QKeySequence(Qt::Key_PageUp)}, [this] { goToPage(currentPage() - 1); });
    keys({QKeySequence(Qt::Key_PageDown)}, [this] { goToPage(currentPage() + 1); });
    // Esc in the find text closes the find bar; elsewhere it closes the window.
    keys(
        {QKeySequence(Qt::Key_Escape)}, [this] { closeFind(); }, Qt::WidgetShortcut, findEdit_);
}

// Selecting the former text lets the user type over it at once or press Enter to go on to the next
// match.
void PreviewWindow::showFind()
{
    findBar_->setVisible(true);
    findEdit_->setFocus();
    findEdit_->selectAll();
}

void PreviewWindow::closeFind()
{
    findEdit_->clear();
    findBar_->setVisible(false);
    view_->setHighlight(-1, -1);
    // lastFind_ is left as it is; the page of -1 is enough to make the next search start from the
    // first page, even for the same text.
    foundPage_ = foundItem_ = -1;
    scroll_->setFocus();
}

void PreviewWindow::fitBars()
{
    // The window never gets narrower than its bars, so no command hides behind an arrow.
    setMinimumWidth(std::max(commandBar_->sizeHint().width(), navBar_->sizeHint().width()));
}

// Takes over the prepared pages and keeps a plain pointer to the report, which may be null; page
// set-up is then disabled.
void PreviewWindow::setReport(Report* report, PreparedReport prepared)
{
    // The old report gets its set-up back while report_ still points to it, and only then is the
    // saved copy overwritten. For the same report the copy is kept, since its present set-up may
    // already be a changed one.
    if (report != report_) {
        restoreReportSetup();
        if (report)
            reportSetup_ = report->pageSetup();
    }
    report_ = report;
    prepared_ = std::move(prepared);
    refresh();
}

// Has to run whenever prepared_ is replaced: the page area, outline, page count and found text all
// depend on it. It keeps the zoom and, as far as the new pages allow, the page number.
void PreviewWindow::refresh()
{
    view_->setReport(&prepared_);
    editAction_->setVisible(prepared_.allowEdit());
    // Showing or hiding the edit command changes the width that the upper bar needs.
    fitBars();
    pageSetupAction_->setEnabled(report_ != nullptr);
    // The pages are new: a text found on the former ones is no longer where it was.
    foundPage_ = foundItem_ = -1;
    view_->setHighlight(-1, -1);
    fillOutline();
    // The limit is set before updateNavigator() writes the page, because a spin box cuts a value
    // down to its maximum. A report without pages still gets the range 1 to 1.
    pageBox_->setMaximum(std::max(1, prepared_.pageCount()));
    pageCount_->setText(QStringLiteral(" de %1 ").arg(prepared_.pageCount()));
    setZoom(zoom());
    updateNavigator();
}

// Turns the flat list of levels into a tree. parents holds the open branch, with the item of level
// k at index k. Levels 0, 1, 1, 0 give a root with two children and then a second root.
void PreviewWindow::fillOutline()
{
    outline_->clear();
    std::vector<QTreeWidgetItem*> parents;
    for (const PreparedOutlineEntry& e : prepared_.outline()) {
        const std::size_t level = std::size_t(std::max(0, e.level));
        while (parents.size() > level)
            parents.pop_back();
        QTreeWidgetItem* item =
            parents.empty() ? new QTreeWidgetItem(outline_) : new QTreeWidgetItem(parents.back());
        item->setText(0, e.text);
        item->setData(0, Qt::UserRole, e.page);
        item->setData(0, Qt::UserRole + 1, double(e.y));
        // An entry that skips a level hangs from the deepest open item and is not opened itself.
        // After level 0, two entries of level 2 thus become siblings under it, and a later level 1
        // still finds its place at index 1.
        if (parents.size() == level)
            parents.push_back(item);
    }
}

// Starts at 100 % on the first page whatever the hook did to zoom or position. The set-up is
// restored as soon as the loop ends, so the report is as it was even if the window object lives
// on.
int PreviewWindow::runModal()
{
    setZoom(1.0);
    goToPage(0);
    const int result = runDialog(*this);
    restoreReportSetup();
    return result;
}

double PreviewWindow::zoom() const
{
    return view_->zoom();
}

void PreviewWindow::setZoom(double z)
{
    // Read before the zoom changes, because currentPage() derives it from page heights in pixels.
    // Going back to it afterwards keeps the page, though not the place within it.
    const int page = currentPage();
    view_->setZoom(z);
    // Shows the zoom the page area reports, not the z that was asked for.
    zoomLabel_->setText(QStringLiteral("%1 %").arg(qRound(view_->zoom() * 100)));
    goToPage(page);
}

// Divides the free width by the page's width at 100 %. At 96 dpi a page of 612 points is 816
// pixels wide, so a viewport of 1224 pixels leaves 1200 and gives a zoom of about 1.47.
void PreviewWindow::zoomPageWidth()
{
    const double avail = scroll_->viewport()->width() - 2 * kPageGap;
    setZoom(avail / (prepared_.pageSize().width() * view_->logicalDpiX() / 72.0));
}

void PreviewWindow::zoomWholePage()
{
    const double availH = scroll_->viewport()->height() - 2 * kPageGap;
    const double availW = scroll_->viewport()->width() - 2 * kPageGap;
    const double k = view_->logicalDpiX() / 72.0;
    // The tighter of the two ratios wins. A page of 612 by 792 points at 96 dpi is 816 by 1056
    // pixels; with 1200 by 600 free, the height decides: 600 / 1056, about 0.57.
    setZoom(std::min(availH / (prepared_.pageSize().height() * k),
                     availW / (prepared_.pageSize().width() * k)));
}

// Derives the page from the scroll position, taking the height of the first page for them all.
// Without pages it returns 0, so callers need not test for a negative number.
int PreviewWindow::currentPage() const
{
    if (prepared_.pageCount() == 0)
        return 0;
    const int h = view_->pageRect(0).height() + kPageGap;
    // A third of a page is added so that the next page counts as current once two thirds of this
    // one have scrolled away. With h = 1068, a scroll value of 711 is still page 0 and 712 is page
    // 1.
    const int y = scroll_->verticalScrollBar()->value() + h / 3;
    return std::clamp(y / std::max(1, h), 0, prepared_.pageCount() - 1);
}

// Numbers outside the report are brought to the first or last page, so the previous and next
// commands can pass the current page minus or plus one without a check.
void PreviewWindow::goToPage(int page)
{
    if (prepared_.pageCount() == 0)
        return;
    page = std::clamp(page, 0, prepared_.pageCount() - 1);
    scroll_->verticalScrollBar()->setValue(view_->pageRect(page).top() - kPageGap);
    updateNavigator();
}

void PreviewWindow::updateNavigator()
{
    // The change comes from the view, so the box must not send it back as a request to go to a
    // page.
    const QSignalBlocker b(pageBox_);
    pageBox_->setValue(currentPage() + 1);
}

// Finds the next text item containing the text, without regard to case, and goes on from the last
// match as long as the text is the same. It wraps round at the end of the report.
bool PreviewWindow::findNext(const QString& text)
{
    if (text != lastFind_) {
        lastFind_ = text;
        foundPage_ = -1;
        foundItem_ = -1;
    }
    const int pages = prepared_.pageCount();
    int startPage = foundPage_ < 0 ? 0 : foundPage_;
    // One past the last match, so that repeating a search moves on.
    int startItem = foundPage_ < 0 ? 0 : foundItem_ + 1;
    // Runs to pages inclusive so that the starting page is visited twice: first from startItem,
    // last from its beginning. With 3 pages and a match on page 2, the order is 2, 0, 1, 2, and a
    // sole match is found again.
    for (int n = 0; n <= pages; ++n) {
        const int p = (startPage + n) % std::max(1, pages);
        const PreparedPage& page = view_->decoded(p);
        for (int i = (n == 0 ? startItem : 0); i < int(page.items.size()); ++i) {
            const PreparedItem& it = page.items[std::size_t(i)];
            if (it.kind == PreparedKind::Text && it.text.contains(text, Qt::CaseInsensitive)) {
                foundPage_ = p;
                foundItem_ = i;
                view_->setHighlight(p, i);
                const QRect r = view_->pageRect(p);
                // Item positions are in points on the page; scale() turns them into pixels of the
                // page area. The margins of 50 and 80 pixels keep the match off the edge of the
                // viewport.
                scroll_->ensureVisible(r.left() + int(it.x * view_->scale()),
                                       r.top() + int(it.y * view_->scale()), 50, 80);
                updateNavigator();
                return true;
            }
        }
    }
    return false;
}

// Changes one text item in a copy of the page and then puts the whole page back. Returns false,
// with nothing changed, if the index is out of range or the item is not text.
bool PreviewWindow::editText(int pageIndex, int item, const QString& text)
{
    PreparedPage page = prepared_.page(pageIndex);
    if (item < 0 || item >= int(page.items.size()) ||
        page.items[std::size_t(item)].kind != PreparedKind::Text)
        return false;
    PreparedItem& it = page.items[std::size_t(item)];
    const PreparedFont font =
        it.font < prepared_.fonts().size() ? prepared_.fonts()[it.font] : PreparedFont{};
    // Both anchors are taken before the width changes. An item at x = 100 with w = 40 has its
    // right edge at 140 and its centre at 120; at a new width of 60 it moves to x = 80 if
    // right-aligned, or 90 if centred.
    const float right = it.x + it.w;
    const float centre = it.x + it.w / 2;
    it.text = text;
    // The new text is free text, so the item no longer counts as a number or a date.
    it.isNumber = false;
    it.isDate = false;
    // The edited text is what the object shows now, also in the exports' data tables.
    for (PreparedItem& other : page.items) {
        // Clears the stored value of the text items on this page that share the item's group;
        // group 0 means none, so an ungrouped item leaves the others alone.
        if (other.kind == PreparedKind::Text && it.group && other.group == it.group)
            other.value.clear();
    }
    it.w = float(TextMeasurer::width(font, text));
    if (it.hAlign == 1)
        it.x = centre - it.w / 2;
    else if (it.hAlign == 2)
        it.x = right - it.w;
    prepared_.replacePage(pageIndex, page);
    // The page area keeps decoded pages, which would go on showing the old text.
    view_->invalidate();
    return true;
}

void PreviewWindow::onDoubleClick(int pageIndex, QPointF pt)
{
    if (!editAction_->isVisible() || !editAction_->isChecked())
        return;
    const PreparedPage& page = view_->decoded(pageIndex);
    // Searches from the end, so where items overlap the later one in the page's list is taken.
    for (int i = int(page.items.size()) - 1; i >= 0; --i) {
        const PreparedItem& it = page.items[std::size_t(i)];
        if (it.kind != PreparedKind::Text || !QRectF(it.x, it.y, it.w, it.h).contains(pt))
            continue;
        QInputDialog dlg(this);
        dlg.setWindowTitle(QStringLiteral("Editar texto"));
        dlg.setLabelText(QStringLiteral("Texto:"));
        dlg.setTextValue(it.text);
        dlg.setOkButtonText(QStringLiteral("Aceptar"));
        dlg.setCancelButtonText(QStringLiteral("Cancelar"));
        // Only the index and the dialog's text are used from here on. editText() drops the decoded
        // pages that page and it refer to, which is why the loop must not go on after it.
        if (runDialog(dlg) == QDialog::Accepted)
            editText(pageIndex, i, dlg.textValue());
        return;
    }
}

void PreviewWindow::showMessage(const QString& text)
{
    DialogService::instance().message(this, windowTitle(), text, MsgIcon::Information, mbOK);
}

// Rethrows the stored failure to find its type. bad_alloc has its clause before std::exception,
// from which it derives; a type matched by none of the named clauses keeps the general text.
void PreviewWindow::showFailure(std::exception_ptr failure)
{
    QString text = QStringLiteral("Error no controlado.");
    try {
        std::rethrow_exception(failure);
    } catch (const Exception& e) {
        text = e.Message();
    } catch (const std::bad_alloc&) {
        text = EOutOfMemory().Message();
    } catch (const std::exception& e) {
        text = QString::fromUtf8(e.what());
    } catch (...) {
    }
    try {
        DialogService::instance().message(this, windowTitle(), text, MsgIcon::Error, mbOK);
    } catch (...) {
        // The message itself could not be shown: the standard error is all that is left.
        std::fprintf(stderr, "%s\n", qUtf8Printable(text));
    }
}

// Runs a command and turns what it throws into a message, because an exception must not pass
// through Qt's event loop. True means only that nothing was thrown: a command that returns early
// on a cancelled dialog also gives true.
bool PreviewWindow::attempt(const std::function<void()>& command)
{
    try {
        command();
        return true;
    } catch (...) {
        showFailure(std::current_exception());
    }
    return false;
}

// Returns an empty string when the user cancels. The folder of the chosen file is remembered for
// later dialogs.
QString PreviewWindow::chooseOpenFile(const QString& filter)
{
    QFileDialog dlg(this);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setNameFilter(filter);
    dlg.setWindowTitle(QStringLiteral("Abrir"));
    if (!DialogService::defaultFolder().isEmpty())
        dlg.setDirectory(DialogService::defaultFolder());
    if (runDialog(dlg) != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return {};
    DialogService::rememberFolderOf(dlg.selectedFiles().constFirst());
    return dlg.selectedFiles().constFirst();
}

// Asks until a name is accepted, and returns it with its suffix, or returns an empty string when
// the dialog is cancelled. targets lists the files the command would write for a given name, so
// that each can be checked.
QString PreviewWindow::chooseSaveFile(const QString& title, const QString& filter,
                                      const QString& suffix,
                                      const std::function<QStringList(const QString&)>& targets)
{
    SaveDialogSettings settings;
    settings.title = title;
    settings.filter = filter;
    settings.defaultExt = suffix;
    settings.fileName = prepared_.title().isEmpty() ? QString() : prepared_.title();
    // Asked here rather than by the dialog: of the name with its suffix, and of every file the
    // command writes (the pages of a BMP export).
    settings.overwritePrompt = false;
    for (;;) {
        if (!DialogService::instance().saveFile(this, settings))
            return {};
        QString path = settings.fileName;
        // The suffix is added unless the name already ends in it, in capitals or not: with pdf,
        // "informe" becomes "informe.pdf" and "informe.txt" becomes "informe.txt.pdf".
        if (!path.endsWith(QLatin1Char('.') + suffix, Qt::CaseInsensitive))
            path += QLatin1Char('.') + suffix;
        QStringList existing;
        for (const QString& f : targets(path)) {
            const QFileInfo info(f);
            // exists() follows a link and is false when its target is missing, so a link is tested
            // for separately.
            if (info.exists() || info.isSymLink())
                existing << f;
        }
        if (DialogService::instance().confirmReplace(this, windowTitle(), existing))
            return path;
        // After a refusal the dialog opens again with the name just tried.
        settings.fileName = path;
    }
}

// The status label holds markup; going through a document gives the text as read on the screen,
// without tags or entities.
QString PreviewWindow::statusText() const
{
    QTextDocument d;
    d.setHtml(status_->text());
    return d.toPlainText();
}

// Shows what was written in the status bar and keeps the list for openWritten(). An empty list
// clears both the label and its tip.
void PreviewWindow::showWritten(const QStringList& files, bool exported)
{
    written_ = files;
    if (files.isEmpty()) {
        status_->clear();
        status_->setToolTip(QString());
        return;
    }
    auto name = [](const QString& f) { return QFileInfo(f).fileName().toHtmlEscaped(); };
    QString names;
    // Up to three names are given in full; of more, only the first and last, with the complete
    // paths in the tool tip.
    if (files.size() <= 3) {
        QStringList l;
        for (const QString& f : files)
            l << name(f);
        names = l.join(QStringLiteral(", "));
    } else {
        names = name(files.constFirst()) + QStringLiteral(" … ") + name(files.constLast());
    }
    const QString folder =
        QDir::toNativeSeparators(QFileInfo(files.constFirst()).absolutePath()).toHtmlEscaped();
    // Names and folder go into one arg() call, which replaces its markers together. In chained
    // calls a name containing "%3" would itself be filled in.
    QString text = files.size() == 1 ? QStringLiteral("%1 %2 en %3")
                                           .arg(exported ? QStringLiteral("Exportado")
                                                         : QStringLiteral("Guardado"),
                                                names, folder)
                                     : QStringLiteral("Exportados %1 archivos (%2) en %3")
                                           .arg(files.size())
                                           .arg(names, folder);
    // A prepared report has no program of the desktop: only its folder is offered.
    if (exported)
        text += QStringLiteral(" &nbsp; <a href=\"archivo\">Abrir</a>");
    text += QStringLiteral(" &nbsp; <a href=\"carpeta\">Abrir carpeta</a>");
    status_->setText(text);
    QStringList all;
    for (const QString& f : files)
        all << QDir::toNativeSeparators(f);
    status_->setToolTip(all.join(QLatin1Char('\n')));
}

// The link is one of the two href values set by showWritten(): "carpeta" opens the folder, the
// other the first file written.
void PreviewWindow::openWritten(const QString& link)
{
    if (written_.isEmpty())
        return;
    const QString path = link == QLatin1String("carpeta")
                             ? QFileInfo(written_.constFirst()).absolutePath()
                             : written_.constFirst();
    if (!DialogService::instance().openExternally(path))
        DialogService::instance().message(
            this, windowTitle(),
            QStringLiteral("No se pudo abrir \"%1\": el escritorio no tiene un programa para "
                           "abrirlo")
                .arg(QDir::toNativeSeparators(path)),
            MsgIcon::Error, mbOK);
}

void PreviewWindow::print()
{
    attempt([this] {
        // The default printer, with the report's paper: given as a paper size and an
        // orientation (not as a wide custom page), so that the print dialog recognises the
        // paper and keeps a landscape report landscape.
        QPrinter printer(QPrinter::HighResolution);
        printer.setFullPage(true);
        printer.setDocName(prepared_.title().isEmpty() ? windowTitle() : prepared_.title());
        const QSizeF pt = prepared_.pageSize();
        const bool landscape = pt.width() > pt.height();
        const QPageSize size(landscape ? pt.transposed() : pt, QPageSize::Point, QString(),
                             QPageSize::FuzzyMatch);
        printer.setPageLayout(QPageLayout(
            size, landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF()));
        printer.setFromTo(1, prepared_.pageCount());
        QPrintDialog dlg(&printer, this);
        dlg.setMinMax(1, std::max(1, prepared_.pageCount()));
        if (runDialog(dlg) != QDialog::Accepted)
            return;
        // The printer counts pages from 1 and the report from 0: a range of 2 to 3 becomes 1 to 2.
        // The end is held to the last page; printing everything keeps the full span.
        int from = 0, to = prepared_.pageCount() - 1;
        if (printer.printRange() == QPrinter::PageRange) {
            from = std::max(0, printer.fromPage() - 1);
            to = std::min(to, printer.toPage() - 1);
        } else if (printer.printRange() == QPrinter::CurrentPage) {
            from = to = currentPage();
        }
        // Declared after the printer and so destroyed before it, which matters when a page throws
        // half way.
        QPainter p;
        if (!p.begin(&printer))
            throw Exception(QStringLiteral("No se puede imprimir en la impresora elegida. Revise "
                                           "que esté encendida y conectada, o elija otra"));
        PageRenderOptions opt;
        // Page positions are in points, 72 to the inch, so a printer at 600 dpi gets a scale of
        // about 8.33.
        opt.scale = printer.resolution() / 72.0;
        opt.paintPaper = false;
        for (int i = from; i <= to; ++i) {
            // begin() already opens the first sheet; a new page here as well would put out a blank
            // one.
            if (i > from)
                printer.newPage();
            PageRenderer::paint(p, prepared_, prepared_.checkedPage(i), opt);
        }
        // A job can fail after its last page is painted, so the result is tested when the painter
        // closes.
        if (!p.end() || printer.printerState() == QPrinter::Error)
            throw Exception(QStringLiteral("No se pudo terminar la impresión en la impresora "
                                           "elegida. Revise la impresora e intente de nuevo"));
    });
}

// Changes the paper, orientation and margins of the caller's report and prepares it again. An
// opened file has no report behind it, so nothing happens then.
void PreviewWindow::pageSetup()
{
    if (!report_)
        return;
    attempt([this] {
        ReportPageSetup ps = report_->pageSetup();
        QPrinter printer;
        const QPageSize size(QSizeF(ps.paperWidth, ps.paperHeight), QPageSize::Millimeter);
        printer.setPageLayout(
            QPageLayout(size, ps.landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                        QMarginsF(ps.marginLeft, ps.marginTop, ps.marginRight, ps.marginBottom),
                        QPageLayout::Millimeter));
        QPageSetupDialog dlg(&printer, this);
        if (runDialog(dlg) != QDialog::Accepted)
            return;
        const QPageLayout l = printer.pageLayout();
        const QSizeF mm = l.pageSize().size(QPageSize::Millimeter);
        ps.paperWidth = mm.width();
        ps.paperHeight = mm.height();
        ps.landscape = l.orientation() == QPageLayout::Landscape;
        const QMarginsF m = l.margins(QPageLayout::Millimeter);
        ps.marginLeft = m.left();
        ps.marginTop = m.top();
        ps.marginRight = m.right();
        ps.marginBottom = m.bottom();
        // Set before the report is touched, so that the old set-up is put back even if preparing
        // throws. In that case prepared_ is not assigned and the former pages stay on view.
        setupChanged_ = true;
        report_->setPageSetup(ps);
        prepared_ = report_->prepare();
        refresh();
    });
}

void PreviewWindow::openFile()
{
    const QString path = chooseOpenFile(QStringLiteral("Reporte preparado (*.zrp)"));
    if (path.isEmpty())
        return;
    // Loaded into a separate object, so a file that cannot be read leaves the current report as it
    // was.
    PreparedReport r;
    if (!attempt([&] { r.load(path); }))
        return;
    // Must come before report_ is cleared, as it needs the pointer to give the caller's report its
    // set-up back.
    restoreReportSetup();
    report_ = nullptr; // an opened report is not prepared again
    prepared_ = std::move(r);
    refresh();
    goToPage(0);
}

void PreviewWindow::saveFile()
{
    const QString path =
        chooseSaveFile(QStringLiteral("Guardar"), QStringLiteral("Reporte preparado|*.zrp"),
                       QStringLiteral("zrp"), [](const QString& p) { return QStringList{p}; });
    // The status bar is updated only when the file has been written; a failed save has already
    // been reported by attempt().
    if (!path.isEmpty() && attempt([&] { prepared_.save(path); }))
        showWritten({QFileInfo(path).absoluteFilePath()}, false);
}

// Writes the export with a progress bar that can cancel it. Returns true only when files were
// written; a failure or a cancellation is told to the user here.
bool PreviewWindow::exportTo(const QString& format, const QString& path)
{
    QProgressDialog progress(QStringLiteral("Exportando..."), QStringLiteral("Cancelar"), 0,
                             std::max(1, prepared_.pageCount()), this);
    progress.setWindowTitle(windowTitle());
    // Blocks input to the preview while step() processes events, so no command can replace
    // prepared_ in the middle of the export.
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    progress.setValue(0);
    const ExportProgress step = [&progress](int done, int total) {
        progress.setMaximum(total);
        progress.setValue(done);
        // The export runs in this thread, so the click on the cancel button is seen only when
        // events are processed here. Returning false asks the exporter to stop.
        QApplication::processEvents();
        return !progress.wasCanceled();
    };
    QStringList written;
    std::exception_ptr failure;
    try {
        written = exportReport(prepared_, format, path, step);
    } catch (...) {
        failure = std::current_exception();
    }
    // The progress bar goes before any message, so that the message is not behind it.
    progress.reset();
    if (failure) {
        showFailure(failure);
        return false;
    }
    // No exception and no files is taken to mean that the user cancelled.
    if (written.isEmpty()) {
        showMessage(QStringLiteral("Exportación cancelada"));
        return false;
    }
    showWritten(written, true);
    return true;
}

// The format serves as the file suffix as well. A format other than rtf, xlsx or bmp gets the PDF
// filter.
void PreviewWindow::exportAs(const QString& format)
{
    const QString filter = format == QLatin1String("rtf") ? QStringLiteral("Archivo RTF|*.rtf")
                           : format == QLatin1String("xlsx")
                               ? QStringLiteral("Archivo Excel|*.xlsx")
                           : format == QLatin1String("bmp") ? QStringLiteral("Imagen BMP|*.bmp")
                                                            : QStringLiteral("Archivo PDF|*.pdf");
    const int pages = prepared_.pageCount();
    const QString path =
        chooseSaveFile(QStringLiteral("Exportar"), filter, format,
                       [&](const QString& p) { return exportFileNames(format, p, pages); });
    if (!path.isEmpty())
        exportTo(format, path);
}

// Saves only the choice of format: the file name and the overwrite question still come up.
void PreviewWindow::quickExport()
{
    exportAs(QStringLiteral("pdf"));
}
