// The one path of user-interface errors to the program's error display.
#include "platform/ui/errorguard.h"

#include "platform/core/exceptions.h"
#include "platform/ui/dialogservice.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

ErrorGuard::Handler& handler()
{
    static ErrorGuard::Handler h;
    return h;
}

// Reporting an error may itself fail (a dialog cannot be built); the error is then written to
// the standard error, and nothing more is tried.
void plainMessage(std::exception_ptr error)
{
    QString text = QStringLiteral("Error no controlado.");
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        text = e.Message();
    } catch (const std::exception& e) {
        text = QString::fromLocal8Bit(e.what());
    } catch (...) {
    }
    DialogService::instance().message(nullptr, QCoreApplication::applicationName(), text,
                                      MsgIcon::Error, mbOK);
}

} // namespace

void ErrorGuard::SetHandler(Handler h)
{
    handler() = std::move(h);
}

bool ErrorGuard::Run(const std::function<void()>& work) noexcept
{
    try {
        work();
        return true;
    } catch (...) {
        Report(std::current_exception());
    }
    return false;
}

void ErrorGuard::Report(std::exception_ptr error) noexcept
{
    try {
        if (handler())
            handler()(error);
        else
            plainMessage(error);
    } catch (...) {
        // The display failed: the error goes to the standard error.
        try {
            std::rethrow_exception(error);
        } catch (const Exception& e) {
            std::fprintf(stderr, "%s\n", qUtf8Printable(e.Message()));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "Error no controlado al mostrar un error\n");
        }
    }
}
