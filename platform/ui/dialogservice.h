// The dialog service: every modal dialog of the module passes through it (message boxes,
// questions, the save and colour dialogs, the date picker, the selection dialog and any other
// modal form such as the About box or the notes), and so does opening a written file or its
// folder in the desktop's program. The real service shows Qt dialogs; the scripted one answers
// from a queue and records what was asked, for tests and batch runs.
// Around every modal dialog it signals modalBegin/modalEnd, which the report form's modal guard
// listens to. One service is current at a time (DialogService::instance()).
#pragma once

#include "platform/core/tdatetime.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QDialog;
class QWidget;

// Message box kinds and buttons, as the module asks for them.
enum class MsgIcon
{
    None,
    Information,
    Warning,
    Error,
    Question
};
enum MsgButton : int
{
    mbNone = 0,
    mbOK = 1,
    mbCancel = 2,
    mbYes = 4,
    mbNo = 8
};

// The settings of a save dialog; they stay on the object between uses, as the module expects.
struct SaveDialogSettings
{
    QString title;
    QString defaultExt; // without the dot, e.g. "txt"
    QString filter;     // "Texto|*.txt" pairs separated by '|'
    QString initialDir;
    QString fileName; // proposed name in, chosen name out
    // A chosen name that is an existing file is confirmed through confirmReplace(); No shows
    // the dialog again.
    bool overwritePrompt = true;
};

// One thing the module asked through the service.
struct AskedDialog
{
    enum class Kind
    {
        Message,
        Save,
        Color,
        Date,
        Modal,
        Open // a file or folder opened in the desktop's program; text: its local path
    };
    Kind kind = Kind::Message;
    QString caption;
    QString text; // message text, the dialog's object name for Modal, the first date for Date
    MsgIcon icon = MsgIcon::None;
    int buttons = mbNone;
};

class DialogService : public QObject
{
    Q_OBJECT

public:
    ~DialogService() override;

    // The current service; a real one is created on first use when none was set.
    static DialogService& instance();
    // Makes service current (taking it); returns the previous one.
    static std::unique_ptr<DialogService> setInstance(std::unique_ptr<DialogService> service);

    // The folder a save or open dialog starts in when its caller proposes none, whichever
    // service is current: the module's work folder, set by the form at start-up, then the
    // folder of the last file chosen in any of them. Empty until set.
    static QString defaultFolder();
    static void setDefaultFolder(const QString& folder);
    // The folder of a file just chosen becomes the default one.
    static void rememberFolderOf(const QString& fileName);

    // Returns the button pressed (one of buttons; the cancel-like one when closed).
    int message(QWidget* parent, const QString& caption, const QString& text, MsgIcon icon,
                int buttons);
    // True with settings.fileName set when the user confirms a name. Without an initialDir the
    // dialog starts in defaultFolder(); the folder of a confirmed name becomes the default.
    bool saveFile(QWidget* parent, SaveDialogSettings& settings);
    // True with *chosen set when the user picks a colour.
    bool chooseColor(QWidget* parent, const QColor& initial, QColor* chosen);
    // True with *chosen set when the user picks a date.
    bool pickDate(QWidget* parent, TDateTime initial, TDateTime* chosen);
    // Shows a modal form (About box, notes, selection dialog); returns its exec() result.
    int exec(QDialog* dialog);
    // Asks whether the existing files named may be replaced (Yes / No, a warning); true on Yes.
    bool confirmReplace(QWidget* parent, const QString& caption, const QStringList& existing);
    // Opens a file or a folder in the desktop's program for it, without waiting for it; false
    // when the desktop has none (the caller says so).
    bool openExternally(const QString& path);

signals:
    void modalBegin();
    void modalEnd();

protected:
    DialogService() = default;
    virtual int doMessage(QWidget* parent, const QString& caption, const QString& text,
                          MsgIcon icon, int buttons) = 0;
    virtual bool doSaveFile(QWidget* parent, SaveDialogSettings& settings) = 0;
    virtual bool doChooseColor(QWidget* parent, const QColor& initial, QColor* chosen) = 0;
    virtual bool doPickDate(QWidget* parent, TDateTime initial, TDateTime* chosen) = 0;
    virtual int doExec(QDialog* dialog) = 0;
    virtual bool doOpenExternally(const QString& path) = 0;
};

// Shows real Qt dialogs.
class QtDialogService final : public DialogService
{
    Q_OBJECT
public:
    QtDialogService() = default;

protected:
    int doMessage(QWidget* parent, const QString& caption, const QString& text, MsgIcon icon,
                  int buttons) override;
    bool doSaveFile(QWidget* parent, SaveDialogSettings& settings) override;
    bool doChooseColor(QWidget* parent, const QColor& initial, QColor* chosen) override;
    bool doPickDate(QWidget* parent, TDateTime initial, TDateTime* chosen) override;
    int doExec(QDialog* dialog) override;
    bool doOpenExternally(const QString& path) override;
};

// Answers from a queue. A dialog asked with nothing queued gets the cancel-like answer (the
// last button of a message, false for the others, QDialog::Rejected for a modal form), so
// a batch run never waits for a person. Every question is recorded in asked(), and so is a
// file or folder to open, which is not opened.
class ScriptedDialogService final : public DialogService
{
    Q_OBJECT
public:
    struct Answer
    {
        int button = mbOK;                    // for a message
        bool accept = true;                   // for save, colour, date and modal forms
        QString fileName;                     // for save
        QColor color;                         // for colour
        TDateTime date;                       // for date
        std::function<int(QDialog*)> onModal; // for a modal form: acts on it, gives exec()
    };

    ScriptedDialogService() = default;

    void push(Answer answer) { queue_.push_back(std::move(answer)); }
    void pushButton(int button);
    void pushFile(const QString& fileName);
    void pushColor(const QColor& color);
    void pushCancel();
    std::size_t pending() const { return queue_.size(); }

    const std::vector<AskedDialog>& asked() const { return asked_; }
    void clearAsked() { asked_.clear(); }
    // The text of the last message asked, empty when none.
    QString lastMessage() const;
    // Settings the last save dialog was shown with.
    const SaveDialogSettings& lastSave() const { return lastSave_; }

protected:
    int doMessage(QWidget* parent, const QString& caption, const QString& text, MsgIcon icon,
                  int buttons) override;
    bool doSaveFile(QWidget* parent, SaveDialogSettings& settings) override;
    bool doChooseColor(QWidget* parent, const QColor& initial, QColor* chosen) override;
    bool doPickDate(QWidget* parent, TDateTime initial, TDateTime* chosen) override;
    int doExec(QDialog* dialog) override;
    bool doOpenExternally(const QString& path) override;

private:
    bool take(Answer* answer);

    std::deque<Answer> queue_;
    std::vector<AskedDialog> asked_;
    SaveDialogSettings lastSave_;
};

// Makes a scripted service current for a scope and restores the previous one, and the default
// folder, after.
class ScopedScriptedDialogs final
{
public:
    ScopedScriptedDialogs();
    ~ScopedScriptedDialogs();
    ScriptedDialogService& operator*() { return *service_; }
    ScriptedDialogService* operator->() { return service_; }

private:
    ScriptedDialogService* service_;
    std::unique_ptr<DialogService> previous_;
    QString previousFolder_;
};
