// The module's application object.
#include "report_form/aplicacion.h"

#include "platform/core/exceptions.h"
#include "platform/ui/dialogservice.h"
#include "platform/ui/errorguard.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdio>

namespace {

// The module's display of an error that a handler raised: the application's error handler (the
// base form's error display). Should that display fail, a plain message is shown instead.
void MostrarError(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        try {
            Application().HandleException(&e);
        } catch (const EOutOfMemory& oom) {
            // Raised again by the error display; nothing more can be shown safely.
            std::fprintf(stderr, "%s\n", qUtf8Printable(oom.Message()));
        } catch (const Exception& again) {
            // The error display itself failed (its library is missing): a plain message.
            DialogService::instance().message(nullptr, Application().Title, again.Message(),
                                              MsgIcon::Error, mbOK);
        }
    } catch (...) {
        Application().HandleException(nullptr);
    }
}

} // namespace

TAplicacion& TAplicacion::Instance()
{
    static TAplicacion* app = [] {
        ErrorGuard::SetHandler(MostrarError);
        return new TAplicacion;
    }();
    return *app;
}

void TAplicacion::SetHint(const QString& hint)
{
    hint_ = hint;
    if (OnHint)
        OnHint(hint);
}

void TAplicacion::HandleException(const std::exception* error)
{
    if (OnException) {
        OnException(error);
        return;
    }
    const auto* e = dynamic_cast<const Exception*>(error);
    const QString text = e       ? e->Message()
                         : error ? QString::fromLocal8Bit(error->what())
                                 : QString();
    DialogService::instance().message(nullptr, Title, text, MsgIcon::Error, mbOK);
}

void TAplicacion::Terminate()
{
    if (terminated_)
        return;
    terminated_ = true;
    ErrorGuard::SingleShot(0, this, [this] { cerrarAlTerminar(); });
}

void TAplicacion::cerrarAlTerminar()
{
    // Only from the application's own loop: inside a dialog's loop (a message the start-up still
    // shows) the form would close under the dialog, before its host has taken it.
    if (QApplication::activeModalWidget()) {
        ErrorGuard::SingleShot(50, this, [this] { cerrarAlTerminar(); });
        return;
    }
    emit terminationRequested();
    if (mainForm_)
        mainForm_->close();
}

void TAplicacion::ProcessMessages()
{
    QCoreApplication::processEvents();
}

void TAplicacion::SetCursorEspera()
{
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

void TAplicacion::SetCursorDefault()
{
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
}

void TAplicacion::Reiniciar()
{
    hint_.clear();
    OnHint = nullptr;
    OnException = nullptr;
    HelpFile.clear();
    Cursors.clear();
    Tag = 0;
    mainForm_ = nullptr;
    terminated_ = false;
}

bool EjecutarProtegido(const std::function<void()>& work)
{
    Application(); // installs the module's display of errors
    return ErrorGuard::Run(work);
}
