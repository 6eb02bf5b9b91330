// Reading a password from a file, the terminal (without echo) or a pipe.
#include "passwordinput.h"

#include "platform/core/exceptions.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

namespace {

int gTerminal = -1;
termios gSaved{};

// An interrupt while the echo is off gives the terminal back as it was.
void restoreAndExit(int)
{
    if (gTerminal >= 0)
        ::tcsetattr(gTerminal, TCSAFLUSH, &gSaved);
    ::_exit(130);
}

// One line from the descriptor, byte by byte, so that nothing past it is taken from a pipe
// that a script shares among several commands. False at the end of input with nothing read.
bool readLine(int fd, QByteArray& out)
{
    out.clear();
    char c = 0;
    bool any = false;
    for (;;) {
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return any;
        any = true;
        if (c == '\n')
            return true;
        out.append(c);
    }
}

QString fromTerminal(int tty, const QString& prompt)
{
    // The echo goes off (and what was typed ahead is dropped) before the question shows, so an
    // answer typed once it shows is never lost.
    termios quiet = gSaved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    quiet.c_lflag |= ECHONL;
    ::tcsetattr(tty, TCSAFLUSH, &quiet);
    const QByteArray p = prompt.toUtf8();
    [[maybe_unused]] ssize_t w = ::write(tty, p.constData(), size_t(p.size()));
    QByteArray line;
    const bool got = readLine(tty, line);
    ::tcsetattr(tty, TCSAFLUSH, &gSaved);
    if (!got)
        throw Exception(QStringLiteral("No se leyó ninguna contraseña."));
    if (line.endsWith('\r'))
        line.chop(1);
    const QString text = QString::fromUtf8(line);
    line.fill('\0');
    return text;
}

QString fromFile(const QString& file)
{
    QByteArray line;
    if (file == QLatin1String("-")) {
        if (!readLine(STDIN_FILENO, line))
            throw Exception(QStringLiteral("La entrada estándar no trajo ninguna contraseña."));
    } else {
        const QFileInfo info(file);
        if (!info.isFile())
            throw Exception(QStringLiteral("No existe el archivo de la contraseña %1.").arg(file));
        if (info.permissions() & (QFile::ReadGroup | QFile::ReadOther))
            throw Exception(QStringLiteral("El archivo de la contraseña %1 puede ser leído por "
                                           "otros usuarios; déjelo legible solo por su dueño "
                                           "(chmod 600).")
                                .arg(file));
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly))
            throw Exception(QStringLiteral("No se pudo leer el archivo de la contraseña %1: %2.")
                                .arg(file, in.errorString()));
        line = in.readLine();
        if (line.endsWith('\n'))
            line.chop(1);
    }
    if (line.endsWith('\r'))
        line.chop(1);
    const QString text = QString::fromUtf8(line);
    line.fill('\0');
    return text;
}

} // namespace

QString ReadPassword(const PasswordSource& source, const QString& prompt, bool confirm)
{
    if (!source.file.isEmpty())
        return fromFile(source.file);
    if (!::isatty(STDIN_FILENO))
        return fromFile(QStringLiteral("-"));
    const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (tty < 0 || ::tcgetattr(tty, &gSaved) != 0) {
        if (tty >= 0)
            ::close(tty);
        throw Exception(QStringLiteral("No hay una terminal donde escribir la contraseña; "
                                       "désela en un archivo con --archivo-clave."));
    }
    gTerminal = tty;
    struct sigaction act
    {
    }, oldInt{}, oldTerm{};
    act.sa_handler = restoreAndExit;
    ::sigaction(SIGINT, &act, &oldInt);
    ::sigaction(SIGTERM, &act, &oldTerm);
    struct Restore
    {
        int tty;
        struct sigaction oldInt, oldTerm;
        ~Restore()
        {
            ::sigaction(SIGINT, &oldInt, nullptr);
            ::sigaction(SIGTERM, &oldTerm, nullptr);
            gTerminal = -1;
            ::close(tty);
        }
    } restore{tty, oldInt, oldTerm};
    const QString first = fromTerminal(tty, prompt);
    if (confirm) {
        const QString again = fromTerminal(tty, QStringLiteral("Repítala: "));
        if (again != first)
            throw Exception(QStringLiteral("Las dos contraseñas escritas no coinciden; no se "
                                           "cambió nada."));
    }
    return first;
}
