// Dialogs of a batch run.
#include "batch/dialogoslote.h"

#include "platform/preview/previewwindow.h"

#include <QDialog>

#include <utility>

void DialogosLote::preguntaInesperada(const QString& texto)
{
    // Later questions are dropped, so Pregunta() keeps naming the first one even when its answer
    // leads to others.
    if (pregunta_.isEmpty())
        pregunta_ = texto;
}

int DialogosLote::doMessage(QWidget*, const QString& caption, const QString& text, MsgIcon icon,
                            int buttons)
{
    // Line breaks and runs of blanks collapse to one space: "A\r\nB" is kept as "A B".
    const QString shown = QString(text).replace('\r', ' ').simplified();
    switch (icon) {
    case MsgIcon::Error:
    case MsgIcon::Warning:
        errores_ << shown;
        break;
    case MsgIcon::Question:
        preguntaInesperada(shown);
        break;
    case MsgIcon::Information:
    case MsgIcon::None:
        // An information box with any button besides OK expects a choice, so it counts as a
        // question; OK alone, or no buttons, is a notice.
        if ((buttons & ~mbOK) != 0)
            preguntaInesperada(shown);
        else
            avisos_ << shown;
        break;
    }
    // The cancel-like answer: the last button asked for.
    for (int b : {mbNo, mbCancel, mbYes, mbOK})
        if (buttons & b)
            return b;
    // Reached only when buttons holds none of the four; Yes, No and Cancel together have already
    // answered No.
    return mbOK;
}

bool DialogosLote::doSaveFile(QWidget*, SaveDialogSettings& settings)
{
    if (archivo_.isEmpty()) {
        preguntaInesperada(QStringLiteral("el diálogo \"%1\"").arg(settings.title));
        return false;
    }
    settings.fileName = archivo_;
    settings.overwritePrompt = false; // the run replaces the file it was given
    return true;
}

bool DialogosLote::doChooseColor(QWidget*, const QColor&, QColor*)
{
    preguntaInesperada(QStringLiteral("la elección de un color"));
    return false;
}

bool DialogosLote::doPickDate(QWidget*, TDateTime, TDateTime*)
{
    preguntaInesperada(QStringLiteral("la elección de una fecha"));
    return false;
}

int DialogosLote::doExec(QDialog* dialog)
{
    if (auto* vista = qobject_cast<PreviewWindow*>(dialog)) {
        if (!ruta_.isEmpty()) {
            // The path is emptied before exporting, so one SetExportacion serves one preview; a
            // later preview exports nothing and leaves exportado_ as it was.
            const QString ruta = std::exchange(ruta_, QString());
            exportado_ = vista->exportTo(formato_, ruta);
        }
        return QDialog::Rejected;
    }
    // The dialog is never executed; its caller sees a cancelled one.
    preguntaInesperada(QStringLiteral("la ventana \"%1\"").arg(dialog->windowTitle()));
    return QDialog::Rejected;
}
