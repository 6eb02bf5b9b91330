// The dialog service of a batch run: nobody is there to answer. The save dialog gets the
// output file the command was given, which the run replaces without asking, as the batch's
// manual says; the preview closes as soon as it opens (the run has
// already exported what it needed through the report's preview hook); a message is kept and
// answered with OK. Any question, or any other dialog, is recorded as an unexpected question,
// which ends the run with exit code 4 naming it.
#pragma once

#include "platform/ui/dialogservice.h"

#include <QStringList>

class DialogosLote final : public DialogService
{
    Q_OBJECT

public:
    DialogosLote() = default;

    // The name every save dialog answers with.
    void SetArchivo(const QString& archivo) { archivo_ = archivo; }
    // The next preview that opens exports its report to path in format ("pdf", "rtf", "xlsx",
    // "bmp") before it closes; Exportado() tells whether it did.
    void SetExportacion(const QString& formato, const QString& ruta)
    {
        formato_ = formato;
        ruta_ = ruta;
        exportado_ = false;
    }
    bool Exportado() const { return exportado_; }

    // Error and warning messages shown, in order.
    const QStringList& Errores() const { return errores_; }
    // Information messages shown, in order.
    const QStringList& Avisos() const { return avisos_; }
    // The first question or dialog that would have waited for a person, empty when none.
    const QString& Pregunta() const { return pregunta_; }

protected:
    int doMessage(QWidget* parent, const QString& caption, const QString& text, MsgIcon icon,
                  int buttons) override;
    bool doSaveFile(QWidget* parent, SaveDialogSettings& settings) override;
    bool doChooseColor(QWidget* parent, const QColor& initial, QColor* chosen) override;
    bool doPickDate(QWidget* parent, TDateTime initial, TDateTime* chosen) override;
    int doExec(QDialog* dialog) override;
    // Nothing is opened on a desktop nobody looks at.
    bool doOpenExternally(const QString&) override { return false; }

private:
    void preguntaInesperada(const QString& texto);

    QString archivo_;
    QString formato_;
    QString ruta_;
    bool exportado_ = false;
    QStringList errores_;
    QStringList avisos_;
    QString pregunta_;
};
