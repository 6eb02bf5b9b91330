// Shows and logs the errors of the suite's programs.
#include "suite/zoperror.h"

#include "platform/core/widestring.h"
#include "platform/os/fileerror.h"
#include "platform/os/installroot.h"
#include "platform/os/outputfile.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

namespace {
ZOpErrorObserver gObserver = nullptr;
void* gObserverCtx = nullptr;

QString text(const char16_t* s)
{
    return s ? QString::fromUtf16(s) : QString();
}

QString oneLine(QString s)
{
    s.replace(QLatin1String("\r\n"), QLatin1String(" "));
    s.replace('\r', ' ').replace('\n', ' ').replace('\t', ' ');
    return s;
}

bool hasDisplay()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    const QString p = QGuiApplication::platformName();
    return p != QLatin1String("offscreen") && p != QLatin1String("minimal");
}

// The log records what users typed: it is for its owner only, like the database and the
// profiles, also when an earlier version left it open to others. It grows in place, one checked
// write a line, under the output file's checks of the name; a line it cannot take is told on
// the standard error, since the error display has nowhere else to tell it.
void appendLog(const QString& line)
{
    const QString path = ZentarPath(QStringLiteral("Log/ZOpError.log"));
    if (checkOutputTarget(path).error == ENOENT)
        QDir().mkpath(QFileInfo(path).absolutePath());
    OutputTarget target;
    const int fd = openOutputInPlace(path, &target);
    int error = target.error;
    QString reason = target.reason;
    if (fd >= 0) {
        struct stat st = {};
        if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid())
            ::fchmod(fd, S_IRUSR | S_IWUSR);
        error = writeOutputFully(fd, line.toUtf8() + '\n');
        if (error)
            reason = FileErrorReason(path, error, QString());
        ::close(fd);
    }
    if (error)
        std::fprintf(stderr, "No se pudo escribir en el registro de errores %s: %s\n",
                     qUtf8Printable(path), qUtf8Printable(reason));
}

// A database, resources or general error is a failure the clerk cannot mend alone; any other
// (a date out of order, a value that cannot be read) is a warning about what was entered.
QMessageBox::Icon iconFor(const QString& code)
{
    return code == QLatin1String("X") || code == QLatin1String("C") ? QMessageBox::Warning
                                                                    : QMessageBox::Critical;
}
} // namespace

extern "C" void PGnMostrarError(std::uintptr_t window, const char16_t* titulo,
                                const char16_t* codigo, std::int32_t, const ZOpErrorInfo* error)
{
    try {
        const QString code = text(codigo);
        const QString message = error ? text(error->mensaje) : QString();
        const QString program = error ? text(error->programa) : QString();
        const QString user = error ? text(error->usuario) : QString();
        appendLog(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                  '\t' + oneLine(program) + '\t' + oneLine(user) + '\t' + code + '\t' +
                  oneLine(message));
        if (gObserver) {
            gObserver(codigo, error ? error->mensaje : nullptr, gObserverCtx);
            return;
        }
        const QString shown = QString(message).replace('\r', '\n');
        if (!hasDisplay()) {
            std::fprintf(stderr, "%s [%s] %s\n", qUtf8Printable(text(titulo)), qUtf8Printable(code),
                         qUtf8Printable(shown));
            return;
        }
        // The form may stand inside its host's frame: the box goes over the window it is in.
        QWidget* parent = window ? QWidget::find(WId(window)) : nullptr;
        if (parent)
            parent = parent->window();
        QMessageBox box(iconFor(code), text(titulo),
                        shown.isEmpty() ? QStringLiteral("Error") : shown, QMessageBox::NoButton,
                        parent);
        box.addButton(QMessageBox::Ok)->setText(QStringLiteral("Aceptar"));
        // The code is for the log and for support; the clerk reads the message.
        box.setDetailedText(QStringLiteral("Código de error: ") + code);
        box.exec();
    } catch (...) {
        std::fprintf(stderr, "ZOpError: no se pudo mostrar el error\n");
    }
}

extern "C" void ZOpErrorSetObserver(ZOpErrorObserver observer, void* ctx)
{
    gObserver = observer;
    gObserverCtx = ctx;
}
