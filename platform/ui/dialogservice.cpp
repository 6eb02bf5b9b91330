// The real and the scripted dialog services.
#include "platform/ui/dialogservice.h"

#include "platform/core/dateformat.h"
#include "platform/ui/datecalendar.h"

#include <QApplication>
#include <QColorDialog>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {
// The unique_ptr lives inside the function, so it is built on the first call and is ready whatever
// the start-up order of other static objects. It owns the current service; null means none is set.
std::unique_ptr<DialogService>& current()
{
    static std::unique_ptr<DialogService> s;
    return s;
}

// Kept apart from the service objects, so replacing the service leaves the default folder as it
// is.
QString& folder()
{
    static QString f;
    return f;
}

// Emits modalBegin/modalEnd around a dialog, also when it throws.
class ModalScope final
{
public:
    // Scopes can nest: when saveFile() asks about an existing file, confirmReplace() goes through
    // message(), so listeners get begin, begin, end, end. They have to count the pairs rather than
    // keep a single flag.
    explicit ModalScope(DialogService& s) : s_(s) { emit s_.modalBegin(); }
    ~ModalScope() { emit s_.modalEnd(); }

private:
    DialogService& s_;
};

// "Texto|*.txt|Todos|*.*" -> "Texto (*.txt);;Todos (*.*)"
QString qtFilter(const QString& filter)
{
    const QStringList parts = filter.split('|');
    QStringList out;
    // Parts are taken two at a time, and a last description without a pattern is dropped. Several
    // patterns in one pair become space-separated, as Qt wants them: "Datos|*.txt;*.csv" gives
    // "Datos (*.txt *.csv)". An empty filter gives an empty string.
    for (int i = 0; i + 1 < parts.size(); i += 2)
        out << parts[i] + " (" + QString(parts[i + 1]).replace(';', ' ') + ")";
    return out.join(";;");
}

// A dialog stands over its parent's window; while that window is kept off the screen (a module's
// form before its host embeds it), over the window the user is working in.
QWidget* visibleParent(QWidget* parent)
{
    QWidget* w = parent ? parent->window() : nullptr;
    if (w && (w->testAttribute(Qt::WA_DontShowOnScreen) || !w->isVisible()))
        if (QWidget* active = QApplication::activeWindow())
            return active;
    // Reached with a null parent, with one whose window is on screen, or when no window is active
    // to stand in for a hidden one.
    return parent;
}

// Picks the least committing button on offer, in the order Cancel, No, OK, Yes. For mbYes | mbNo
// (12) the test on mbCancel (2) fails and mbNo (8) is returned; a box with only mbOK gives mbOK.
int cancelLike(int buttons)
{
    for (int b : {mbCancel, mbNo, mbOK, mbYes})
        if (buttons & b)
            return b;
    return mbOK;
}
} // namespace

DialogService::~DialogService() = default;

DialogService& DialogService::instance()
{
    if (!current())
        current() = std::make_unique<QtDialogService>();
    return *current();
}

// Moving out of current() leaves it null before the new service goes in. Passing null is allowed:
// the next instance() call then creates a real service. The caller owns the returned service, and
// dropping it destroys the object, so references obtained earlier from instance() must not be used
// after that. Signal connections belong to the old object and do not pass to the new one.
std::unique_ptr<DialogService> DialogService::setInstance(std::unique_ptr<DialogService> s)
{
    std::unique_ptr<DialogService> previous = std::move(current());
    current() = std::move(s);
    return previous;
}

int DialogService::message(QWidget* parent, const QString& caption, const QString& text,
                           MsgIcon icon, int buttons)
{
    ModalScope scope(*this);
    // A request for mbNone becomes mbOK here, so doMessage() has at least one button to show or to
    // answer with.
    return doMessage(parent, caption, text, icon, buttons == mbNone ? mbOK : buttons);
}

QString DialogService::defaultFolder()
{
    return folder();
}

void DialogService::setDefaultFolder(const QString& f)
{
    folder() = f;
}

// An empty name leaves the folder unchanged. A relative name is resolved against the process's
// current directory, so the stored folder is absolute.
void DialogService::rememberFolderOf(const QString& fileName)
{
    if (!fileName.isEmpty())
        folder() = QFileInfo(fileName).absolutePath();
}

bool DialogService::saveFile(QWidget* parent, SaveDialogSettings& settings)
{
    ModalScope scope(*this);
    // The settings keep no folder of ours: the next dialog starts at the then last one.
    const bool ownFolder = settings.initialDir.isEmpty();
    if (ownFolder)
        settings.initialDir = defaultFolder();
    bool ok = false;
    // Each turn shows the dialog once. It ends on a cancel, on a name that needs no question, or
    // on a Yes. With a scripted service each turn takes its own answers: a queued file that exists
    // needs a queued mbYes after it. Without one the question yields mbNo, the next turn finds the
    // queue empty, and the result is false.
    for (;;) {
        ok = doSaveFile(parent, settings);
        const QFileInfo chosen(settings.fileName);
        // exists() follows links and is false for a link whose target is gone; isSymLink() makes
        // such a name be asked about too.
        if (!ok || !settings.overwritePrompt || !(chosen.exists() || chosen.isSymLink()))
            break;
        if (confirmReplace(parent, settings.title, {settings.fileName}))
            break;
        // No: the dialog again, on the name chosen, for another one.
    }
    if (ownFolder)
        settings.initialDir.clear();
    // Done after the loop, so a name whose replacement was refused does not change the default
    // folder.
    if (ok)
        rememberFolderOf(settings.fileName);
    return ok;
}

bool DialogService::confirmReplace(QWidget* parent, const QString& caption,
                                   const QStringList& existing)
{
    if (existing.isEmpty())
        return true;
    const QString name = QDir::toNativeSeparators(existing.constFirst());
    // The count is filled in before the name, so a "%1" or "%2" inside a path is never taken for a
    // placeholder. Three files give "Ya existen 3 de los archivos..." followed by the first path.
    const QString text =
        existing.size() == 1
            ? QStringLiteral("El archivo \"%1\" ya existe.\r¿Desea reemplazarlo?").arg(name)
            : QStringLiteral("Ya existen %1 de los archivos que se van a escribir, desde \"%2\"."
                             "\r¿Desea reemplazarlos?")
                  .arg(existing.size())
                  .arg(name);
    // Closing the box without choosing comes back as mbNo through cancelLike(), so it counts as a
    // refusal.
    return message(parent, caption, text, MsgIcon::Warning, mbYes | mbNo) == mbYes;
}

// No ModalScope here: nothing modal is shown, so modalBegin and modalEnd are not emitted.
bool DialogService::openExternally(const QString& path)
{
    return doOpenExternally(path);
}

bool DialogService::chooseColor(QWidget* parent, const QColor& initial, QColor* chosen)
{
    ModalScope scope(*this);
    return doChooseColor(parent, initial, chosen);
}

bool DialogService::pickDate(QWidget* parent, TDateTime initial, TDateTime* chosen)
{
    ModalScope scope(*this);
    return doPickDate(parent, initial, chosen);
}

int DialogService::exec(QDialog* dialog)
{
    ModalScope scope(*this);
    return doExec(dialog);
}

// ---- real dialogs

int QtDialogService::doMessage(QWidget* parent, const QString& caption, const QString& text,
                               MsgIcon icon, int buttons)
{
    QMessageBox box(visibleParent(parent));
    box.setWindowTitle(caption);
    // The system's messages break lines with a carriage return.
    box.setText(QString(text).replace('\r', '\n'));
    switch (icon) {
    case MsgIcon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case MsgIcon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case MsgIcon::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case MsgIcon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    case MsgIcon::None:
        break;
    }
    // One table serves both directions: which Qt buttons to add for the bits asked, and which bit
    // to return for the Qt button pressed.
    struct Pair
    {
        int ours;
        QMessageBox::StandardButton qt;
        const char* caption;
    };
    // The buttons carry the system's Spanish captions whatever translations Qt has installed.
    const Pair pairs[] = {{mbYes, QMessageBox::Yes, "&Sí"},
                          {mbNo, QMessageBox::No, "&No"},
                          {mbOK, QMessageBox::Ok, "Aceptar"},
                          {mbCancel, QMessageBox::Cancel, "Cancelar"}};
    for (const Pair& p : pairs)
        if (buttons & p.ours)
            box.addButton(p.qt)->setText(QString::fromUtf8(p.caption));
    // A warning that asks (replacing a file) has the answer that changes nothing as default.
    if (icon == MsgIcon::Warning && (buttons & mbNo))
        box.setDefaultButton(QMessageBox::No);
    // A short message still leaves room for the whole title: a row of its own under the buttons,
    // added last because setting the icon builds the box's grid anew. Nothing may bound the
    // label's width (a style sheet's min-width did, and cut long texts): the box sizes itself
    // from the label's own measure of its text.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(box.fontMetrics().horizontalAdvance(caption) + 160, 0,
                                      QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    box.exec();
    const auto pressed = box.standardButton(box.clickedButton());
    for (const Pair& p : pairs)
        if (pressed == p.qt)
            return p.ours;
    // No listed button was clicked, as when the box is closed by other means.
    return cancelLike(buttons);
}

bool QtDialogService::doSaveFile(QWidget* parent, SaveDialogSettings& s)
{
    // The folder the program proposes exists before the clerk is shown it.
    if (!s.initialDir.isEmpty() && !QFileInfo::exists(s.initialDir))
        QDir().mkpath(s.initialDir);
    QFileDialog dlg(visibleParent(parent), s.title, s.initialDir, qtFilter(s.filter));
    // Qt's own dialog: in the suite's language whatever the desktop's, large enough to read
    // its columns.
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setLocale(QLocale(QLocale::Spanish, QLocale::Spain));
    dlg.setViewMode(QFileDialog::Detail);
    // Each dimension is raised separately to its minimum: a hint of 900 x 500 becomes 900 x 540.
    dlg.resize(dlg.sizeHint().expandedTo(QSize(880, 540)));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setDefaultSuffix(s.defaultExt);
    // Replacing a file is asked by the service itself (confirmReplace), in the module's words.
    dlg.setOption(QFileDialog::DontConfirmOverwrite);
    // After a refused replacement this is the full path chosen before, which also takes the dialog
    // back to that folder.
    if (!s.fileName.isEmpty())
        dlg.selectFile(s.fileName);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return false;
    s.fileName = dlg.selectedFiles().first();
    return true;
}

bool QtDialogService::doChooseColor(QWidget* parent, const QColor& initial, QColor* chosen)
{
    const QColor c = QColorDialog::getColor(initial, visibleParent(parent));
    // getColor() returns an invalid colour on cancel; *chosen is then left untouched.
    if (!c.isValid())
        return false;
    *chosen = c;
    return true;
}

bool QtDialogService::doPickDate(QWidget* parent, TDateTime initial, TDateTime* chosen)
{
    QDialog dlg(visibleParent(parent));
    dlg.setWindowTitle(QStringLiteral("Fecha"));
    dlg.setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // The layout and the widgets are children of dlg, which deletes them when it goes out of
    // scope.
    auto* layout = new QVBoxLayout(&dlg);
    auto* cal = new DateCalendar(&dlg);
    cal->setSelectedDate(DateTimeToQDate(initial));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    layout->addWidget(cal);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    // A double click or Enter on a day accepts the dialog without the OK button.
    QObject::connect(cal, &DateCalendar::activated, &dlg, &QDialog::accept);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    // The result is built from year, month and day alone, so a time of day in initial is not
    // carried over.
    const QDate d = cal->selectedDate();
    *chosen = EncodeDate(d.year(), d.month(), d.day());
    return true;
}

int QtDialogService::doExec(QDialog* dialog)
{
    QWidget* over = visibleParent(dialog->parentWidget());
    // Qt places a dialog by its own parent, which here is not on screen, so it is centred by hand
    // on the window in use. adjustSize() comes first because the move depends on the final size.
    // For a window centred at (500, 400) and a 200 x 100 dialog, whose rect() centre is (99, 49),
    // the top left corner goes to (401, 351).
    if (over && over != dialog->parentWidget()) {
        dialog->adjustSize();
        dialog->move(over->frameGeometry().center() - dialog->rect().center());
    }
    return dialog->exec();
}

bool QtDialogService::doOpenExternally(const QString& path)
{
    // The desktop starts its program and returns at once.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

// ---- scripted answers

bool ScriptedDialogService::take(Answer* answer)
{
    if (queue_.empty())
        return false;
    *answer = std::move(queue_.front());
    queue_.pop_front();
    return true;
}

void ScriptedDialogService::pushButton(int button)
{
    Answer a;
    a.button = button;
    push(a);
}

void ScriptedDialogService::pushFile(const QString& fileName)
{
    Answer a;
    a.fileName = fileName;
    push(a);
}

void ScriptedDialogService::pushColor(const QColor& color)
{
    Answer a;
    a.color = color;
    push(a);
}

void ScriptedDialogService::pushCancel()
{
    // Sets both fields because messages look only at button, while the other dialogs look at
    // accept.
    Answer a;
    a.accept = false;
    a.button = mbCancel;
    push(a);
}

QString ScriptedDialogService::lastMessage() const
{
    // Searches from the newest entry back, skipping other kinds of dialog. Questions from
    // confirmReplace() count as messages too.
    for (auto it = asked_.rbegin(); it != asked_.rend(); ++it)
        if (it->kind == AskedDialog::Kind::Message)
            return it->text;
    return QString();
}

int ScriptedDialogService::doMessage(QWidget*, const QString& caption, const QString& text,
                                     MsgIcon icon, int buttons)
{
    asked_.push_back({AskedDialog::Kind::Message, caption, text, icon, buttons});
    Answer a;
    if (!take(&a))
        return cancelLike(buttons);
    // A queued button the box does not offer is replaced by the cancel-like one: pushCancel() on a
    // Yes/No box gives 2 & 12 = 0, hence mbNo. The answer is used up all the same.
    return (a.button & buttons) ? a.button : cancelLike(buttons);
}

bool ScriptedDialogService::doSaveFile(QWidget*, SaveDialogSettings& settings)
{
    asked_.push_back(
        {AskedDialog::Kind::Save, settings.title, settings.fileName, MsgIcon::None, mbNone});
    // Copied before the answer is applied, so it holds the proposed name and the starting folder
    // that saveFile() filled in.
    lastSave_ = settings;
    Answer a;
    if (!take(&a) || !a.accept || a.fileName.isEmpty())
        return false;
    QString name = a.fileName;
    // Only the part after the last '/' is searched for a dot, so one in a folder name does not
    // count: with "txt", "/tmp/a.b/lista" becomes "/tmp/a.b/lista.txt", while "/tmp/lista.csv"
    // stays as it is.
    if (!settings.defaultExt.isEmpty() && !name.section('/', -1).contains('.'))
        name += '.' + settings.defaultExt;
    settings.fileName = name;
    return true;
}

bool ScriptedDialogService::doChooseColor(QWidget*, const QColor&, QColor* chosen)
{
    asked_.push_back({AskedDialog::Kind::Color, QString(), QString(), MsgIcon::None, mbNone});
    Answer a;
    if (!take(&a) || !a.accept || !a.color.isValid())
        return false;
    *chosen = a.color;
    return true;
}

bool ScriptedDialogService::doPickDate(QWidget*, TDateTime initial, TDateTime* chosen)
{
    asked_.push_back(
        {AskedDialog::Kind::Date, QString(), DateToStr(initial), MsgIcon::None, mbNone});
    Answer a;
    if (!take(&a) || !a.accept)
        return false;
    *chosen = a.date;
    return true;
}

int ScriptedDialogService::doExec(QDialog* dialog)
{
    asked_.push_back({AskedDialog::Kind::Modal, dialog->windowTitle(), dialog->objectName(),
                      MsgIcon::None, mbNone});
    Answer a;
    if (!take(&a))
        return QDialog::Rejected;
    // The callback works on the dialog in place of a user, and its return value is the result;
    // accept is then ignored. The dialog's own exec() is not called here.
    if (a.onModal)
        return a.onModal(dialog);
    return a.accept ? QDialog::Accepted : QDialog::Rejected;
}

bool ScriptedDialogService::doOpenExternally(const QString& path)
{
    // Takes nothing from the queue, so a script needs no answer for it, and reports success.
    asked_.push_back({AskedDialog::Kind::Open, QString(), path, MsgIcon::None, mbNone});
    return true;
}

ScopedScriptedDialogs::ScopedScriptedDialogs() : previousFolder_(DialogService::defaultFolder())
{
    auto s = std::make_unique<ScriptedDialogService>();
    // The raw pointer is kept for access only; ownership passes to the current service slot. It
    // stays valid while this scripted service is the current one.
    service_ = s.get();
    previous_ = DialogService::setInstance(std::move(s));
}

// The returned scripted service is discarded and so destroyed, along with its record of questions;
// read asked() before the scope ends. Nested scopes must end in reverse order, as local variables
// do. If no service existed before, null is put back.
ScopedScriptedDialogs::~ScopedScriptedDialogs()
{
    DialogService::setInstance(std::move(previous_));
    // Needed because a scripted save also goes through rememberFolderOf(), which changes the
    // folder shared by all services.
    DialogService::setDefaultFolder(previousFolder_);
}
